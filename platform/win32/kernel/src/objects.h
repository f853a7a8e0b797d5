// Internal: the process-wide handle table and the waitable objects behind kernel handles.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "win32/types.h"

namespace win32::detail {

// One lock and one condition guard the state of every waitable object, so a wait on several
// objects sees them consistently. Any change that may signal an object notifies all waiters.
std::mutex& WaitMutex();
std::condition_variable& WaitChanged();

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // Called with WaitMutex held.
    virtual bool Waitable() const { return false; }
    virtual bool Signalled(std::thread::id) const { return false; }
    virtual void Acquire(std::thread::id) {}
};

// Registers an object and returns its new handle (null when the table is full).
HANDLE Insert(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null.
std::shared_ptr<KernelObject> Find(HANDLE handle);

template <typename T>
std::shared_ptr<T> FindAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(Find(handle));
}

// An object that becomes signalled once, for good (threads and processes).
class EndObject : public KernelObject {
  public:
    bool Waitable() const override { return true; }
    bool Signalled(std::thread::id) const override { return ended; }
    // Under WaitMutex.
    bool ended = false;
    DWORD exit_code = 259;  // STILL_ACTIVE
};

}  // namespace win32::detail
