// krt: the portable runtime the system's libraries share: re-entrant mutexes, a scoped
// guard, auto/manual-reset events with timed waits, joinable threads and a few helpers.
//
// Thread-safety: every function may be called from any thread. Handles are owned by the
// caller and released with the matching Close/Wait call.
#pragma once

#include <cstdint>
#include <mutex>

// Result codes of KRT_WaitForSingleObject, with the values the callers compare against.
constexpr int KRT_WAIT_OBJECT_0 = 0;
constexpr int KRT_WAIT_TIMEOUT = 258;
constexpr int KRT_WAIT_FAILED = -1;
constexpr unsigned KRT_INFINITE = 0xFFFFFFFFu;

// A re-entrant mutex: the owning thread may lock it again; it is released when every
// Lock has been matched by an Unlock. Not copyable.
class KRT_Mutex {
public:
    KRT_Mutex() = default;
    ~KRT_Mutex() = default;
    KRT_Mutex(const KRT_Mutex&) = delete;
    KRT_Mutex& operator=(const KRT_Mutex&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Locks a KRT_Mutex for the guard's scope. Release() unlocks early; a second Release()
// (or the destructor after it) does nothing. A null mutex makes a guard that guards nothing.
class KRT_Guard {
public:
    explicit KRT_Guard(KRT_Mutex* mutex) : mutex_(mutex) {
        if (mutex_) mutex_->Lock();
    }
    explicit KRT_Guard(KRT_Mutex& mutex) : KRT_Guard(&mutex) {}
    ~KRT_Guard() { Release(); }
    KRT_Guard(const KRT_Guard&) = delete;
    KRT_Guard& operator=(const KRT_Guard&) = delete;

    void Release() {
        if (mutex_) {
            mutex_->Unlock();
            mutex_ = nullptr;
        }
    }

private:
    KRT_Mutex* mutex_;
};

// Events. A null handle is refused by every call (KRT_WaitForSingleObject returns
// KRT_WAIT_FAILED, the others false).
typedef struct krt_event* KRT_EVENT;

// Creates an event, not signalled. manual != 0: stays signalled until KRT_ResetEvent;
// manual == 0: a successful wait resets it (auto-reset).
KRT_EVENT KRT_CreateEvent(int manual);
bool KRT_SetEvent(KRT_EVENT event);
bool KRT_ResetEvent(KRT_EVENT event);
void KRT_CloseEvent(KRT_EVENT event);
// Waits up to `milliseconds` (KRT_INFINITE: forever): KRT_WAIT_OBJECT_0 when signalled,
// KRT_WAIT_TIMEOUT (258) when the time ran out.
int KRT_WaitForSingleObject(KRT_EVENT event, unsigned milliseconds);

// Threads. The procedure runs on a new thread with `arg`; its result is the thread's
// exit code. KRT_Thread_Wait joins the thread and frees the handle (call it exactly once).
typedef struct krt_thread* KRT_THREAD;
typedef unsigned (*KRT_ThreadProc)(void* arg);
KRT_THREAD KRT_Thread_Create(KRT_ThreadProc proc, void* arg, int stack_size = 0, int priority = 0,
                             int flags = 0, unsigned* thread_id = nullptr);
unsigned KRT_Thread_Wait(KRT_THREAD thread);

// The calling thread's last system error (errno).
int KRT_GetSystemLastError();
// Writes `value` in `radix` (2..36) with a sign for negative decimals into `buf`, which
// holds at least 33 bytes; returns buf.
char* KRT_Itoa(int value, char* buf, int radix);
// Sleeps the calling thread.
void KRT_Sleep(unsigned milliseconds);
// Milliseconds from a monotonic clock.
uint64_t KRT_GetTickCount();
