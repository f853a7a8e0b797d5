/*
 * Exercises the Win32 synchronisation calls, with real threads where ownership or blocking
 * matters, and checks wait results together with last-error codes. A successful wait can change
 * state: it consumes an auto-reset event or a semaphore count and adds a level to a mutex, so the
 * order of the checks matters. Zero or short timeouts show that an object is not signalled without
 * hanging the test.
 */
#include "win32/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "win32/error.h"
#include "win32/sysinfo.h"

TEST(Win32Sync, EventsAutoAndManualReset) {
    HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Created already signalled, so both waits below succeed without a SetEvent; a manual-reset
    // event stays set until ResetEvent.
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 10), WAIT_TIMEOUT);
    SetEvent(automatic);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // reset by the wait
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // The delay lets the main thread block first. If the set wins the race, the event stays
    // signalled and the infinite wait still returns.
    std::thread setter([&] {
        Sleep(20);
        SetEvent(automatic);
    });
    EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(automatic);
    CloseHandle(manual);
    // The stale handle value must fail at once rather than time out.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Sync, WaitAnyGivesLowestSignalledIndexAndWaitAllNeedsAll) {
    HANDLE events[3];
    for (auto& e : events) e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Set in reverse order, so the result of index 1 shows that array position decides, not which
    // event was signalled first.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // events[0] is still unset. Being manual-reset, the other two keep their state through every
    // wait here.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 10), WAIT_TIMEOUT);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
    for (auto& e : events) CloseHandle(e);
}

TEST(Win32Sync, MutexIsReentrantAndOwnedBySemaphoreCounts) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // re-entrant
    std::thread other([&] {
        // Ownership belongs to the thread, so a second thread can neither take nor release what
        // the main thread holds.
        EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    });
    other.join();
    // Two waits took two levels, so two releases free the mutex and the third fails.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    std::thread taker([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
        ReleaseMutex(mutex);
    });
    taker.join();
    CloseHandle(mutex);

    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);
    LONG previous = -1;
    // The count goes from 0 to 1 and the old value 0 is reported. A further release would make 2,
    // so it fails and leaves 1, enough for exactly one wait.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));  // over the maximum
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);
}

TEST(Win32Sync, SuspendedThreadRunsAfterResumeAndIsWaitable) {
    // Static, so the captureless lambda can reach it and still convert to a thread function; reset
    // for repeated runs in one process.
    static std::atomic<int> ran{0};
    ran = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID arg) -> DWORD {
            ++ran;
            return static_cast<DWORD>(reinterpret_cast<uintptr_t>(arg));
        },
        reinterpret_cast<LPVOID>(uintptr_t{42}), CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(ran, 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Returns the previous suspend count: 1 drops to 0 and the thread starts.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
}

TEST(Win32Sync, CriticalSectionAndInterlocked) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    // Not atomic: only the critical section keeps its increments from being lost.
    long plain = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                InterlockedIncrement(&counter);
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);  // re-entrant
                ++plain;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    for (auto& t : threads) t.join();
    DeleteCriticalSection(&section);
    EXPECT_EQ(counter, 4000);
    EXPECT_EQ(plain, 4000);
    // Exchange returns the old 4000 and stores 5; the compare matches 5, stores 9 and returns 5;
    // decrement returns the new value, 8.
    EXPECT_EQ(InterlockedExchange(&counter, 5), 4000);
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 5), 5);
    EXPECT_EQ(InterlockedDecrement(&counter), 8);
}
