/*
 * Implements handles, waits and threads on top of the C++ standard library. Each object lives as a
 * shared_ptr in one handle table, and calls turn a handle into a reference first, then work on the
 * object with the table lock already released. Object state is guarded by WaitMutex; whoever
 * changes it in a way that could satisfy a wait then notifies WaitChanged, and
 * WaitForMultipleObjects tests its objects again on every wake-up. A wait asks Signalled first and
 * calls Acquire only after a yes, both under the same hold of WaitMutex, so no other thread can
 * take the object in between.
 */
#include "objects.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "faultcap/faultcap.h"
#include "win32/error.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"

namespace win32::detail {

// Never destroyed: detached reaper and CreateThread threads may still signal at process exit.
std::mutex& WaitMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Shared by all objects, so a notification wakes waiters that have no interest in the change.
// Every wait on it must therefore test its own condition again after waking.
std::condition_variable& WaitChanged() {
    static auto* changed = new std::condition_variable;
    return *changed;
}

namespace {

// Owns one reference to each object that has an open handle. The key is the handle's numeric
// value, and `next` is the value handed out last.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives every static destructor that closes
    return *table;
}

}  // namespace

// Returns null only after 2^20 candidate values in a row turn out to be taken. One object may be
// inserted several times and then has several independent handles.
HANDLE Insert(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Multiples of 4 below 2^31, as Windows hands out, so a handle fits an int field.
    for (int tries = 0; tries < (1 << 20); ++tries) {
        // Starting from 0 the first handle is 4, so null is never handed out. After 0x7FFFFFF0 the
        // count starts again at 4, and the lookup below skips values that are still open from the
        // previous round.
        table.next = table.next >= 0x7FFFFFF0u ? 4 : table.next + 4;
        if (!table.objects.count(table.next)) {
            table.objects.emplace(table.next, std::move(object));
            return reinterpret_cast<HANDLE>(table.next);
        }
    }
    return nullptr;
}

// The caller gets its own reference, so the object stays alive through the call even if another
// thread closes the handle meanwhile.
std::shared_ptr<KernelObject> Find(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

namespace {

// A manual-reset event stays signalled through Acquire and releases every waiter until it is
// reset. An auto-reset event is cleared by the first wait it satisfies, so the other threads woken
// by the same notification find it unsignalled and go back to sleep.
class EventObject : public KernelObject {
  public:
    EventObject(bool manual, bool signalled) : manual_(manual), signalled_(signalled) {}
    bool Waitable() const override { return true; }
    bool Signalled(std::thread::id) const override { return signalled_; }
    void Acquire(std::thread::id) override {
        if (!manual_) signalled_ = false;
    }
    void Set(bool on) { signalled_ = on; }

  private:
    bool manual_;
    bool signalled_;
};

// A recursive lock: it counts as signalled for the thread that already owns it, so that thread's
// waits succeed at once and raise `count_`. `owner_` has a meaning only while `count_` is above 0.
class MutexObject : public KernelObject {
  public:
    bool Waitable() const override { return true; }
    bool Signalled(std::thread::id me) const override { return count_ == 0 || owner_ == me; }
    void Acquire(std::thread::id me) override {
        owner_ = me;
        ++count_;
    }
    // Undoes one Acquire. After two waits by the same thread the first Release leaves `count_` at
    // 1 and the mutex still owned; the second frees it for others.
    bool Release(std::thread::id me) {
        if (count_ == 0 || owner_ != me) return false;
        if (--count_ == 0) owner_ = std::thread::id();
        return true;
    }

  private:
    std::thread::id owner_;
    unsigned count_ = 0;
};

// Keeps 0 <= count_ <= maximum_. CreateSemaphoreA checks the starting values, Release guards the
// upper end, and Acquire relies on Signalled having just seen a count above 0.
class SemaphoreObject : public KernelObject {
  public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
    bool Waitable() const override { return true; }
    bool Signalled(std::thread::id) const override { return count_ > 0; }
    void Acquire(std::thread::id) override { --count_; }
    bool Release(LONG n, LONG* previous) {
        // Comparing against the room left avoids the overflow that `count_ + n` could run into.
        // With a count of 2 and a maximum of 5, n = 3 passes and n = 4 is refused, leaving both
        // the count and `*previous` untouched.
        if (n <= 0 || n > maximum_ - count_) return false;
        if (previous) *previous = count_;
        count_ += n;
        return true;
    }

  private:
    LONG count_;
    LONG maximum_;
};

// The end flag and exit code come from EndObject, so a wait on the thread's handle is satisfied
// once the thread's routine has returned.
class ThreadObject : public EndObject {
  public:
    bool resumed = false;  // under WaitMutex
    DWORD thread_id = 0;   // under WaitMutex, 0 until the thread reported it
};

// Lets a function that returns a handle set the last error and return null in one statement.
HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

// Removes only the handle. The object lives on while another handle, a wait in progress or a
// running thread still holds a reference, so closing a thread's handle does not stop the thread.
BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> closing;  // released outside the table lock
    {
        // This inner scope ends the table lock before `closing` goes out of scope, so an object's
        // destructor never runs with the table locked.
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        closing = std::move(it->second);
        table.objects.erase(it);
    }
    return TRUE;
}

// The security and name arguments are ignored: two calls with the same name make two separate
// events.
HANDLE CreateEventA(void*, BOOL manual_reset, BOOL initial_state, LPCSTR) {
    HANDLE h = Insert(std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE));
    return h ? h : Fail(ERROR_NOT_ENOUGH_MEMORY);
}

HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, LPCWSTR) {
    return CreateEventA(security, manual_reset, initial_state, nullptr);
}

namespace {
// Shared by SetEvent and ResetEvent. The state changes under WaitMutex, so a waiter cannot test
// the event, miss the change and then fall asleep. Only switching on notifies, because a reset
// cannot satisfy a wait.
BOOL SetEventState(HANDLE handle, bool on) {
    auto event = FindAs<EventObject>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(WaitMutex());
        event->Set(on);
    }
    if (on) WaitChanged().notify_all();
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) {
    return SetEventState(event, true);
}
BOOL ResetEvent(HANDLE event) {
    return SetEventState(event, false);
}

HANDLE CreateMutexA(void*, BOOL initial_owner, LPCSTR) {
    auto mutex = std::make_shared<MutexObject>();
    // Needs no WaitMutex, since no other thread can reach the object before Insert publishes it.
    if (initial_owner) mutex->Acquire(std::this_thread::get_id());
    HANDLE h = Insert(mutex);
    return h ? h : Fail(ERROR_NOT_ENOUGH_MEMORY);
}

HANDLE CreateMutexW(void* security, BOOL initial_owner, LPCWSTR) {
    return CreateMutexA(security, initial_owner, nullptr);
}

// Fails with ERROR_NOT_OWNER when the calling thread does not hold the mutex. Waiters are notified
// after every successful release, also when the owner still holds it recursively; they then test
// again and keep waiting.
BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = FindAs<MutexObject>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(WaitMutex());
        if (!mutex->Release(std::this_thread::get_id())) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
    }
    WaitChanged().notify_all();
    return TRUE;
}

HANDLE CreateSemaphoreA(void*, LONG initial_count, LONG maximum_count, LPCSTR) {
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count)
        return Fail(ERROR_INVALID_PARAMETER);
    HANDLE h = Insert(std::make_shared<SemaphoreObject>(initial_count, maximum_count));
    return h ? h : Fail(ERROR_NOT_ENOUGH_MEMORY);
}

// Notifies all waiters even for a count of 1, because waiters for unrelated objects sleep on the
// same condition and a single wake-up could go to one of those.
BOOL ReleaseSemaphore(HANDLE handle, LONG release_count, LONG* previous_count) {
    auto semaphore = FindAs<SemaphoreObject>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(WaitMutex());
        if (!semaphore->Release(release_count, previous_count)) {
            // Release refuses for two reasons: a count that is not positive, or one that would
            // pass the maximum. The argument alone tells which it was.
            SetLastError(release_count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
    }
    WaitChanged().notify_all();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// With `wait_all` nothing is acquired until all objects are signalled in the same look, so a
// waiting thread never holds a part of the set. Otherwise the lowest signalled index wins: if
// objects 1 and 2 are both ready, the result is WAIT_OBJECT_0 + 1 and object 2 stays as it was.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Resolved once, before the wait, so a handle closed during the wait does not disturb it.
    // Declared ahead of `lock`, so the references are dropped after WaitMutex is released.
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = Find(handles[i]);
        if (!object || !object->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    const auto me = std::this_thread::get_id();
    // A fixed point in time, so wake-ups for other objects do not lengthen the wait. It is not
    // used when the timeout is INFINITE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(WaitMutex());
    // Each pass looks first and sleeps afterwards, so an object that is ready is taken even with a
    // timeout of 0. When the deadline passes, `last_look` allows one more test, which catches a
    // change made just as the wait ran out.
    for (bool last_look = false;;) {
        if (wait_all) {
            bool all = true;
            for (auto& object : objects) all = all && object->Signalled(me);
            if (all) {
                for (auto& object : objects) object->Acquire(me);
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->Signalled(me)) {
                    objects[i]->Acquire(me);
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (last_look) return WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            WaitChanged().wait(lock);
        } else if (WaitChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
            last_look = true;
        }
    }
}

// Returns once the new thread has reported its id, also for a suspended one. Such a thread does
// exist in the system, but it sleeps on WaitChanged until ResumeThread sets `resumed`, and only
// then calls `start`.
HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD thread_id) {
    if (!start) return Fail(ERROR_INVALID_PARAMETER);
    auto object = std::make_shared<ThreadObject>();
    object->resumed = (flags & CREATE_SUSPENDED) == 0;
    HANDLE handle = Insert(object);
    if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    try {
        // The lambda owns a reference to the object, so the detached thread can record its end
        // even after its handle has been closed.
        std::thread([object, start, parameter] {
            FaultCap_PrepareThread();
            {
                std::unique_lock lock(WaitMutex());
                object->thread_id = static_cast<DWORD>(syscall(SYS_gettid));
                WaitChanged().notify_all();
                WaitChanged().wait(lock, [&] { return object->resumed; });
            }
            DWORD code = start(parameter);
            {
                // The exit code and the end flag change under one lock, so a waiter that sees
                // `ended` also reads the final code.
                std::lock_guard lock(WaitMutex());
                object->exit_code = code;
                object->ended = true;
            }
            WaitChanged().notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The handle was registered before the thread could be started, so it must be taken back
        // when std::thread throws.
        CloseHandle(handle);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::unique_lock lock(WaitMutex());
    WaitChanged().wait(lock, [&] { return object->thread_id != 0; });
    if (thread_id) *thread_id = object->thread_id;
    return handle;
}

// Suspension is a flag, not a counter: the result is 1 for the call that releases the thread and 0
// for later ones.
DWORD ResumeThread(HANDLE handle) {
    auto thread = FindAs<ThreadObject>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous;
    {
        std::lock_guard lock(WaitMutex());
        previous = thread->resumed ? 0 : 1;
        thread->resumed = true;
    }
    WaitChanged().notify_all();
    return previous;
}

// Looks for an EndObject, so it serves process handles as well; GetExitCodeProcess depends on
// that.
BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
    auto object = FindAs<EndObject>(handle);
    if (!object || !exit_code) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(WaitMutex());
    *exit_code = object->ended ? object->exit_code : STILL_ACTIVE;
    return TRUE;
}

// The mutex is recursive, so the owning thread may enter again and has to leave as often as it
// entered.
void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->lock = new std::recursive_mutex;
}
void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete section->lock;
    section->lock = nullptr;
}
void EnterCriticalSection(LPCRITICAL_SECTION section) {
    section->lock->lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    section->lock->unlock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return section->lock->try_lock() ? TRUE : FALSE;
}

LONG InterlockedIncrement(volatile LONG* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(volatile LONG* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// When the values differ, the builtin writes the value it found into `comparand`; when they match,
// `comparand` already equals the old value. Returning it gives the old value both ways: with 5 in
// the target and a comparand of 3, nothing is stored and 5 comes back.
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// The same kernel id that CreateThread reports for a new thread.
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
