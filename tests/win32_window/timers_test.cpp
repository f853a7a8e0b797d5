// Timers on the virtual clock and modal loops.
#include <gtest/gtest.h>

#include <thread>

#include "qlog/qlog.h"
#include "recorder.h"

using rec::Take;
using rec::WindowTest;
using win32::testing::VirtualClock;
using Lines = std::vector<std::string>;

TEST_F(WindowTest, TimersFireOnTheVirtualClockOnly) {
    VirtualClock clock;
    HWND w = rec::Make("w");
    std::vector<std::pair<UINT_PTR, DWORD>> fired;
    rec::On(w, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
        if (msg == WM_TIMER) fired.push_back({wp, VirtualClock::Now()});
        return false;
    });
    DWORD t0 = VirtualClock::Now();
    EXPECT_EQ(SetTimer(w, 1, 200, nullptr), 1u);
    EXPECT_EQ(SetTimer(w, 2, 300, nullptr), 2u);
    usleep(5000);
    win32::testing::PumpUntilIdle();
    EXPECT_TRUE(fired.empty()) << "wall time does not move the virtual clock";
    // Advance delivers the due timers itself, with no pump afterwards, and stops at each due time
    // on the way: the handler reads 200, 300, 400 and so on past t0, not 600 for every message.
    VirtualClock::Advance(600);
    std::vector<std::pair<UINT_PTR, DWORD>> expected{
        {1, t0 + 200}, {1, t0 + 400}, {2, t0 + 300}, {1, t0 + 600}, {2, t0 + 600}};
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(win32::TickCount(), t0 + 600);

    // Setting a running timer again restarts it; a killed timer is silent.
    fired.clear();
    // The clock now stands at t0 + 750. Restarting timer 1 moves its next due time from 800 to
    // 950, and killing timer 2 cancels the one due at 900. The next step ends at 900, so it would
    // catch either timer if its call had no effect.
    VirtualClock::Advance(150);
    SetTimer(w, 1, 200, nullptr);
    KillTimer(w, 2);
    VirtualClock::Advance(150);
    EXPECT_TRUE(fired.empty());
    VirtualClock::Advance(50);
    EXPECT_EQ(fired, (std::vector<std::pair<UINT_PTR, DWORD>>{{1, t0 + 950}}));
    EXPECT_FALSE(KillTimer(w, 2));
}

TEST_F(WindowTest, TimerProcAndThreadTimers) {
    VirtualClock clock;
    // A timer procedure is a plain function pointer with no context argument, so the counter has
    // to be static. It is cleared by hand because a static keeps its value if the test runs again
    // in the same process.
    static int calls = 0;
    calls = 0;
    struct P {
        static void CALLBACK Proc(HWND, UINT msg, UINT_PTR, DWORD) {
            if (msg == WM_TIMER) calls++;
        }
    };
    // Without a window the id passed in is not used; the call returns a new one, which KillTimer
    // needs later.
    UINT_PTR id = SetTimer(nullptr, 0, 1000, &P::Proc);
    ASSERT_NE(id, 0u);
    VirtualClock::Advance(3000);
    EXPECT_EQ(calls, 3);
    // A hand-made WM_TIMER with some lParam is not taken for a timer procedure.
    MSG forged{nullptr, WM_TIMER, id, 0x1234, 0, {0, 0}};
    DispatchMessageA(&forged);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_EQ(SetTimer(IntToHandle<HWND>(12345), 1, 10, nullptr), 0u) << "a stale window gets no timer";
}

TEST_F(WindowTest, ThirtySecondTimeOutInAModalLoopTakesNoWallTime) {
    VirtualClock clock;
    HWND w = rec::Make("dlg");
    bool done = false;
    rec::On(w, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_TIMER) {
            // Timers repeat until killed, so this one is stopped on its first message.
            KillTimer(h, 9);
            done = true;
        }
        return false;
    });
    SetTimer(w, 9, 30000, nullptr);
    DWORD t0 = VirtualClock::Now();
    auto start = std::chrono::steady_clock::now();
    // Nothing here calls Advance. The loop itself has to move the virtual clock to the next due
    // timer when it has no messages, and it lands exactly on 30000.
    EXPECT_EQ(win32::RunModalLoop(w, [&] { return done; }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(VirtualClock::Now(), t0 + 30000);
}

TEST_F(WindowTest, ModalLoopsNestAndEndInnerFirst) {
    VirtualClock clock;
    HWND outer = rec::Make("outer");
    HWND inner = rec::Make("inner");
    bool outerDone = false, innerDone = false;
    std::vector<std::string> order;
    rec::On(inner, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_TIMER) {
            EXPECT_EQ(win32::testing::ModalDepth(), 2);
            KillTimer(inner, 1);
            innerDone = true;
            // Posted while the inner loop is still running. The expected order holds only if that
            // loop tests its condition again before it takes another message, leaving this one to
            // the outer loop.
            PostMessageA(outer, WM_USER + 1, 0, 0);
        }
        return false;
    });
    rec::On(outer, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_USER) {
            EXPECT_EQ(win32::testing::ModalDepth(), 1);
            // Runs inside the outer window's handler, which stays on the stack until the inner
            // loop returns; hence the depth of 2 seen by the timer.
            win32::RunModalLoop(inner, [&] { return innerDone; });
            order.push_back("inner ended");
        }
        if (msg == WM_USER + 1) {
            order.push_back("outer closing");
            outerDone = true;
        }
        return false;
    });
    SetTimer(inner, 1, 500, nullptr);
    // The posted message must be handled before the clock moves to the timer at 500, or the timer
    // would fire at depth 1.
    PostMessageA(outer, WM_USER, 0, 0);
    EXPECT_EQ(win32::RunModalLoop(outer, [&] { return outerDone; }), 0);
    EXPECT_EQ(order, (Lines{"inner ended", "outer closing"}));
    EXPECT_EQ(win32::testing::ModalDepth(), 0);
}

TEST_F(WindowTest, ModalLoopWaitingOnNothingGivesUpInsteadOfHanging) {
    VirtualClock clock;
    win32::testing::SetModalIdleLimit(50);
    HWND w = rec::Make("stuck");
    qlog::Capture cap;
    // The counter is compared with its earlier value, so stuck loops counted before this point do
    // not matter.
    int before = win32::testing::StuckModalLoops();
    // The result tells how a loop ended: 0 when its condition came true, -1 on a quit message, -2
    // when it gave up.
    EXPECT_EQ(win32::RunModalLoop(w, [] { return false; }), -2);
    EXPECT_EQ(win32::testing::StuckModalLoops(), before + 1);
    EXPECT_TRUE(cap.contains("waits on nothing"));
}

TEST_F(WindowTest, ModalStartHookAndPostsFromOtherThreadsEndALoop) {
    HWND w = rec::Make("dlg");
    HWND seen = nullptr;
    std::atomic<bool> done{false};
    win32::testing::SetModalStartHook([&](HWND h) { seen = h; });
    rec::On(w, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_USER) done = true;
        return false;
    });
    // No virtual clock is used here. The 10 ms delay normally lets the loop start waiting first,
    // so the post has to wake it.
    std::thread poster([w] {
        usleep(10000);
        PostMessageA(w, WM_USER, 0, 0);
    });
    EXPECT_EQ(win32::RunModalLoop(w, [&] { return done.load(); }), 0);
    // A std::thread must be joined before it is destroyed, or the program terminates.
    poster.join();
    EXPECT_EQ(seen, w);
}

TEST_F(WindowTest, QuitEndsAModalLoopAndStaysForTheOuterLoop) {
    HWND w = rec::Make("dlg");
    PostQuitMessage(3);
    EXPECT_EQ(win32::RunModalLoop(w, [] { return false; }), -1);
    MSG m;
    // GetMessage returns FALSE only for the quit message, whose wParam is the exit code. Had the
    // modal loop swallowed it, this call would block.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(WindowTest, VirtualClockEndsWithRealTimersKeepingTheirRest) {
    HWND w = rec::Make("w");
    {
        VirtualClock clock;
        SetTimer(w, 1, 1000000, nullptr);
        // Leaves 999990 ms of the timer when the clock's scope ends. Counted in real time from
        // there, it cannot be due at the peek below.
        VirtualClock::Advance(10);
    }
    EXPECT_FALSE(win32::testing::VirtualClockEnabled());
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}
