// The picture lock of a window's surface, kept with the surface as cairo user data and made
// with it, so that pictures drawn from other threads are shown whole.
#include <cairo.h>

#include <condition_variable>
#include <mutex>

#include "internal.h"
#include "win32/gdi.h"

namespace {

// One writer or any number of readers. A reader waits only while a writer draws, never for a
// writer that waits: so a thread that already reads one surface may read it again (the screen
// holds a surface it sent until the server has copied it, and may compose it meanwhile).
class PictureLock {
  public:
    void Lock() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !writing_ && readers_ == 0; });
        writing_ = true;
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writing_ = false;
        }
        changed_.notify_all();
    }
    void LockShared() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !writing_; });
        ++readers_;
    }
    void UnlockShared() {
        bool last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --readers_ == 0;
        }
        if (last) changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int readers_ = 0;
    bool writing_ = false;
};

const cairo_user_data_key_t kPictureLock{};

PictureLock* PictureLockOf(cairo_surface_t* surface) {
    return surface ? static_cast<PictureLock*>(cairo_surface_get_user_data(surface, &kPictureLock)) : nullptr;
}

}  // namespace

namespace win32 {

void LockPicture(cairo_surface_t* surface) {
    if (PictureLock* lock = PictureLockOf(surface)) lock->Lock();
}

void UnlockPicture(cairo_surface_t* surface) {
    if (PictureLock* lock = PictureLockOf(surface)) lock->Unlock();
}

void LockPictureShared(cairo_surface_t* surface) {
    if (PictureLock* lock = PictureLockOf(surface)) lock->LockShared();
}

void UnlockPictureShared(cairo_surface_t* surface) {
    if (PictureLock* lock = PictureLockOf(surface)) lock->UnlockShared();
}

}  // namespace win32

namespace win32::detail {

void AttachPictureLock(cairo_surface_t* surface) {
    auto* lock = new PictureLock;
    if (cairo_surface_set_user_data(surface, &kPictureLock, lock, [](void* p) {
            delete static_cast<PictureLock*>(p);
        }) != CAIRO_STATUS_SUCCESS)
        delete lock;
}

}  // namespace win32::detail
