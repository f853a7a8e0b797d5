#include "krt/krt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

#include "faultcap/faultcap.h"

struct krt_event {
    std::mutex mutex;
    std::condition_variable cv;
    bool manual = false;
    bool signalled = false;
};

KRT_EVENT KRT_CreateEvent(int manual) {
    auto* event = new (std::nothrow) krt_event;
    if (event) event->manual = manual != 0;
    return event;
}

bool KRT_SetEvent(KRT_EVENT event) {
    if (!event) return false;
    // Notify under the lock: a waiter woken by this set may close the event as soon as it
    // returns, so nothing of the event may be touched after the lock is released.
    std::lock_guard lock(event->mutex);
    event->signalled = true;
    if (event->manual)
        event->cv.notify_all();
    else
        event->cv.notify_one();
    return true;
}

bool KRT_ResetEvent(KRT_EVENT event) {
    if (!event) return false;
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return true;
}

void KRT_CloseEvent(KRT_EVENT event) { delete event; }

int KRT_WaitForSingleObject(KRT_EVENT event, unsigned milliseconds) {
    if (!event) return KRT_WAIT_FAILED;
    std::unique_lock lock(event->mutex);
    auto ready = [event] { return event->signalled; };
    if (milliseconds == KRT_INFINITE) {
        event->cv.wait(lock, ready);
    } else if (!event->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return KRT_WAIT_TIMEOUT;
    }
    if (!event->manual) event->signalled = false;
    return KRT_WAIT_OBJECT_0;
}

// The exit code lives in state shared by the handle and the running thread, so a thread
// that waits on (and so frees) its own handle can still finish and store its result.
struct krt_thread {
    std::thread thread;
    std::shared_ptr<std::atomic<unsigned>> exit_code = std::make_shared<std::atomic<unsigned>>(0);
};

KRT_THREAD KRT_Thread_Create(KRT_ThreadProc proc, void* arg, int, int, int, unsigned* thread_id) {
    if (!proc) return nullptr;
    auto* handle = new (std::nothrow) krt_thread;
    if (!handle) return nullptr;
    try {
        handle->thread = std::thread([code = handle->exit_code, proc, arg] {
            FaultCap_PrepareThread();
            code->store(proc(arg));
        });
    } catch (...) {
        delete handle;
        return nullptr;
    }
    if (thread_id) *thread_id = static_cast<unsigned>(std::hash<std::thread::id>{}(handle->thread.get_id()));
    return handle;
}

unsigned KRT_Thread_Wait(KRT_THREAD thread) {
    if (!thread) return 0;
    if (thread->thread.joinable()) {
        if (thread->thread.get_id() == std::this_thread::get_id())
            thread->thread.detach();  // waiting on oneself would never end
        else
            thread->thread.join();
    }
    unsigned code = thread->exit_code->load();
    delete thread;
    return code;
}

int KRT_GetSystemLastError() { return errno; }

char* KRT_Itoa(int value, char* buf, int radix) {
    if (!buf) return buf;
    if (radix < 2 || radix > 36) {
        buf[0] = '\0';
        return buf;
    }
    char digits[40];
    int n = 0;
    bool negative = value < 0 && radix == 10;
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        unsigned d = magnitude % static_cast<unsigned>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    int out = 0;
    if (negative) buf[out++] = '-';
    while (n) buf[out++] = digits[--n];
    buf[out] = '\0';
    return buf;
}

void KRT_Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint64_t KRT_GetTickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
