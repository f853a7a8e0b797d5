/*
 * Gives a drawing somewhere to write: the surface the installed acquire callback returns, or a
 * per-window buffer in memory when it returns none. The choice is made once, when a canvas is
 * constructed, and its destructor either releases the surface or unlocks the buffer. Buffers
 * outlive their canvases in a map keyed by window handle, so the last drawing can be copied out
 * later.
 */
#include "display.h"

#include "window_binder.h"

#include <cstring>
#include <map>
#include <vector>

namespace playctrl {
namespace {

// Rows are packed, four bytes per pixel. A canvas holds the mutex for its whole life, so readers
// wait for a finished drawing.
struct MemoryPicture {
    std::mutex mutex;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};

struct Binder {
    std::mutex mutex;
    VPLAY_AcquireSurfaceFn acquire = AcquireWindowSurface;
    VPLAY_ReleaseSurfaceFn release = ReleaseWindowSurface;
};

Binder& binder() {
    static Binder b;
    return b;
}

std::mutex& pictures_mutex() {
    static std::mutex m;
    return m;
}

std::map<HWND, std::shared_ptr<MemoryPicture>>& pictures() {
    static std::map<HWND, std::shared_ptr<MemoryPicture>> p;
    return p;
}

// The map's lock ends on return, before callers lock the picture, so a long drawing doesn't hold
// up lookups for other windows.
std::shared_ptr<MemoryPicture> picture_of(HWND window, bool create) {
    std::lock_guard<std::mutex> lock(pictures_mutex());
    auto it = pictures().find(window);
    if (it != pictures().end()) return it->second;
    if (!create) return nullptr;
    auto p = std::make_shared<MemoryPicture>();
    pictures()[window] = p;
    return p;
}

}  // namespace

Canvas::Canvas(HWND window, int pictureWidth, int pictureHeight) : window_(window) {
    if (!window || pictureWidth <= 0 || pictureHeight <= 0) return;
    VPLAY_AcquireSurfaceFn acquire;
    {
        // Only the pointer is read under the lock; the callback runs outside it and may itself
        // change the binder without deadlock.
        std::lock_guard<std::mutex> lock(binder().mutex);
        acquire = binder().acquire;
    }
    if (acquire && acquire(window, pictureWidth, pictureHeight, &surface_) && surface_.pixels &&
        surface_.width > 0 && surface_.height > 0) {
        bound_ = true;
        return;
    }
    // A failed acquire may have filled in some fields.
    surface_ = {};
    auto picture = picture_of(window, true);
    memory_lock_ = std::unique_lock<std::mutex>(picture->mutex);
    // At an unchanged size the previous pixels stay; a new size starts zeroed, 640 x 360 taking
    // 921600 bytes.
    if (picture->width != pictureWidth || picture->height != pictureHeight) {
        picture->pixels.assign(static_cast<size_t>(pictureWidth) * pictureHeight * 4, 0);
        picture->width = pictureWidth;
        picture->height = pictureHeight;
    }
    surface_.pixels = picture->pixels.data();
    surface_.width = pictureWidth;
    surface_.height = pictureHeight;
    surface_.stride = pictureWidth * 4;
    memory_picture_ = std::move(picture);
}

Canvas::~Canvas() {
    if (bound_) {
        VPLAY_ReleaseSurfaceFn release;
        {
            std::lock_guard<std::mutex> lock(binder().mutex);
            release = binder().release;
        }
        if (release) release(window_, &surface_);
        return;
    }
    // Unlocks before the members go, as dropping the last share destroys the mutex.
    if (memory_lock_.owns_lock()) memory_lock_.unlock();
}

}  // namespace playctrl

void VPLAY_SetWindowBinder(VPLAY_AcquireSurfaceFn acquire, VPLAY_ReleaseSurfaceFn release) {
    auto& b = playctrl::binder();
    std::lock_guard<std::mutex> lock(b.mutex);
    // A null acquire with a non-null release sends drawings to memory.
    bool restore_default = !acquire && !release;
    b.acquire = restore_default ? playctrl::AcquireWindowSurface : acquire;
    b.release = restore_default ? playctrl::ReleaseWindowSurface : release;
}

int VPLAY_GetWindowPicture(HWND window, uint8_t* buffer, int bufferSize, int* width, int* height) {
    auto picture = playctrl::picture_of(window, false);
    if (!picture) return -1;
    std::lock_guard<std::mutex> lock(picture->mutex);
    if (width) *width = picture->width;
    if (height) *height = picture->height;
    if (picture->pixels.empty()) return -1;
    // A null buffer asks for the size only.
    if (!buffer) return 0;
    if (bufferSize < 0 || static_cast<size_t>(bufferSize) < picture->pixels.size()) return -1;
    std::memcpy(buffer, picture->pixels.data(), picture->pixels.size());
    return 0;
}

// A canvas still drawing keeps its own share.
void VPLAY_ForgetWindowPicture(HWND window) {
    std::lock_guard<std::mutex> lock(playctrl::pictures_mutex());
    playctrl::pictures().erase(window);
}
