/*
 * Checks the KRT layer of mutexes, events, threads and number formatting through its public calls.
 * Events carry most of the thread tests: the worker waits on one, and the main thread sets it to
 * stop the worker or let it go on. The argument structs live on the test's stack, so each test
 * waits for its worker before it returns.
 */
#include "krt/krt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

TEST(KrtMutex, IsReentrantAndGuardReleasesOnce) {
    KRT_Mutex mutex;
    KRT_Guard outer(mutex);
    {
        KRT_Guard inner(&mutex);  // same thread locks again
        inner.Release();
        // If this unlocked again, it would take away the hold that outer still has.
        inner.Release();  // second release does nothing
    }
    outer.Release();
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}

TEST(KrtEvent, AutoResetWaitsTimeOutWith258) {
    KRT_EVENT event = KRT_CreateEvent(0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(KRT_WaitForSingleObject(event, 10), KRT_WAIT_TIMEOUT);
    EXPECT_EQ(KRT_WAIT_TIMEOUT, 258);
    KRT_SetEvent(event);
    EXPECT_EQ(KRT_WaitForSingleObject(event, 10), KRT_WAIT_OBJECT_0);
    // The successful wait above used up the signal, so even a wait of zero times out.
    EXPECT_EQ(KRT_WaitForSingleObject(event, 0), KRT_WAIT_TIMEOUT);  // auto-reset
    KRT_CloseEvent(event);
    EXPECT_EQ(KRT_WaitForSingleObject(nullptr, 0), KRT_WAIT_FAILED);
}

TEST(KrtEvent, ManualResetStaysSignalled) {
    KRT_EVENT event = KRT_CreateEvent(1);
    KRT_SetEvent(event);
    EXPECT_EQ(KRT_WaitForSingleObject(event, 0), KRT_WAIT_OBJECT_0);
    EXPECT_EQ(KRT_WaitForSingleObject(event, 0), KRT_WAIT_OBJECT_0);
    KRT_ResetEvent(event);
    EXPECT_EQ(KRT_WaitForSingleObject(event, 0), KRT_WAIT_TIMEOUT);
    KRT_CloseEvent(event);
}

TEST(KrtThread, RunsProcedureAndWaitReturnsExitCode) {
    struct Arg {
        KRT_EVENT stop;
        std::atomic<int> ticks{0};
    } arg{KRT_CreateEvent(0)};
    KRT_THREAD thread = KRT_Thread_Create(
        [](void* p) -> unsigned {
            // The 1 ms wait serves as both tick and stop check: each timeout counts one tick, and
            // the signalled event ends the loop.
            auto* a = static_cast<Arg*>(p);
            while (KRT_WaitForSingleObject(a->stop, 1) == KRT_WAIT_TIMEOUT) ++a->ticks;
            return 7;
        },
        &arg, 0, 0, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (arg.ticks < 3) KRT_Sleep(1);
    KRT_SetEvent(arg.stop);
    EXPECT_EQ(KRT_Thread_Wait(thread), 7u);
    KRT_CloseEvent(arg.stop);
}

TEST(KrtItoa, FormatsInRadix) {
    struct Case {
        int value;
        int radix;
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int
        // before the minus is applied.
        const char* text;
    } cases[] = {{0, 10, "0"},    {9000, 10, "9000"}, {-42, 10, "-42"}, {-2147483647 - 1, 10, "-2147483648"},
                 {255, 16, "ff"}, {5, 2, "101"}};
    for (const auto& c : cases) {
        char buf[40];
        EXPECT_STREQ(KRT_Itoa(c.value, buf, c.radix), c.text) << c.value;
    }
}

TEST(KrtThread, ThreadMayWaitOnItsOwnHandle) {
    struct Arg {
        KRT_THREAD self = nullptr;
        // Manual reset, so the signal stays even if it is set before the thread begins to wait.
        KRT_EVENT started = KRT_CreateEvent(1);
        KRT_EVENT done = KRT_CreateEvent(1);
    } arg;
    arg.self = KRT_Thread_Create(
        [](void* p) -> unsigned {
            auto* a = static_cast<Arg*>(p);
            // arg.self is assigned only after KRT_Thread_Create returns, so the thread must not
            // read it before the main thread sets this event.
            KRT_WaitForSingleObject(a->started, KRT_INFINITE);
            KRT_Thread_Wait(a->self);  // frees the handle; the thread goes on
            KRT_SetEvent(a->done);
            return 3;
        },
        &arg);
    ASSERT_NE(arg.self, nullptr);
    KRT_SetEvent(arg.started);
    EXPECT_EQ(KRT_WaitForSingleObject(arg.done, 5000), KRT_WAIT_OBJECT_0);
    KRT_Sleep(20);  // let the detached thread store its result and end
    KRT_CloseEvent(arg.started);
    KRT_CloseEvent(arg.done);
}
