// Window life cycle, message order and cross-thread delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

#include "qlog/qlog.h"
#include "recorder.h"

using rec::Take;
using rec::WindowTest;
using Lines = std::vector<std::string>;

namespace {

// A thread that owns windows and pumps its queue until WM_QUIT.
class UiThread {
  public:
    // Returns only once `setup` has run and the thread has a queue, so a test may read what the
    // setup stored and send or post to the thread right away.
    explicit UiThread(std::function<void()> setup = nullptr) {
        // Started here and not in an initialiser: `thread_` is declared first, so a thread begun
        // with it could use the mutex and the condition variable before they were constructed.
        thread_ = std::thread([this, setup] {
            if (setup) setup();
            MSG m;
            // A thread without a queue takes no posts, so this comes before the id is handed out;
            // otherwise the destructor's WM_QUIT could be refused and its join would wait forever.
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
            {
                std::lock_guard<std::mutex> g(mu_);
                tid_ = win32::CurrentThreadId();
                ready_ = true;
            }
            cv_.notify_all();
            while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
            win32::testing::DestroyThreadWindows();
        });
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [&] { return ready_; });
    }
    // WM_QUIT makes GetMessageA return 0, which ends the loop. Hooks may still run while the
    // thread's windows are destroyed, so whatever they capture must be declared before the
    // UiThread and outlive it.
    ~UiThread() {
        PostThreadMessageA(tid_, WM_QUIT, 0, 0);
        thread_.join();
    }
    DWORD tid() const { return tid_; }

  private:
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    DWORD tid_ = 0;
};

}  // namespace

TEST_F(WindowTest, CreateSendsCreationMessagesBeforeReturning) {
    HWND parent = rec::Make("p");
    ASSERT_TRUE(parent);
    // Handles fit in 31 bits and are never 0.
    EXPECT_GT(HandleToInt(parent), 0);
    EXPECT_EQ(IntToHandle<HWND>(HandleToInt(parent)), parent);
    // A class whose procedure logs under a fixed name, so the messages sent inside
    // CreateWindowExA are seen.
    struct Order {
        // MsgName gives null for messages it has no name for; those stay out of the log yet still
        // reach DefWindowProcA, whose answer to WM_NCCREATE lets the creation go on.
        static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
            if (const char* n = rec::MsgName(msg)) {
                std::lock_guard<std::mutex> g(rec::L().mu);
                rec::L().lines.push_back(std::string("o:") + n);
            }
            return DefWindowProcA(hwnd, msg, wp, lp);
        }
    };
    WNDCLASSEXA wc{sizeof wc, 0,       &Order::Proc, 0,       0,          nullptr,
                   nullptr,   nullptr, nullptr,      nullptr, "OrderWnd", nullptr};
    RegisterClassExA(&wc);
    Take();
    HWND c = CreateWindowExA(0, "OrderWnd", "", WS_CHILD | WS_VISIBLE, 5, 6, 30, 40, parent, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(c);
    // At creation SIZE comes before MOVE, the reverse of what MoveWindow causes later in a
    // window's life. All five are sent, not posted, so they are here without any pumping.
    EXPECT_EQ(Take(), (Lines{"o:NCCREATE", "o:CREATE", "o:SIZE", "o:MOVE", "o:SHOWWINDOW"}));
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom, 46);
}

TEST_F(WindowTest, CreateFailsWhenCreateAnswersMinusOne) {
    struct Refuse {
        static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
            if (const char* n = rec::MsgName(msg)) {
                std::lock_guard<std::mutex> g(rec::L().mu);
                rec::L().lines.push_back(std::string("r:") + n);
            }
            if (msg == WM_CREATE) return -1;
            return DefWindowProcA(hwnd, msg, wp, lp);
        }
    };
    WNDCLASSEXA wc{sizeof wc, 0,       &Refuse::Proc, 0,       0,        nullptr,
                   nullptr,   nullptr, nullptr,       nullptr, "Refuse", nullptr};
    RegisterClassExA(&wc);
    int before = win32::testing::WindowCount();
    EXPECT_EQ(CreateWindowExA(0, "Refuse", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // By WM_CREATE the window exists, so the refusal takes it down with the usual DESTROY and
    // NCDESTROY; a procedure that frees its state in NCDESTROY needs no separate path for this
    // failure.
    EXPECT_EQ(Take(), (Lines{"r:NCCREATE", "r:CREATE", "r:DESTROY", "r:NCDESTROY"}));
    EXPECT_EQ(win32::testing::WindowCount(), before);
}

TEST_F(WindowTest, BadCreateArgumentsFailCleanly) {
    qlog::Capture cap;
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(cap.contains("NoSuchClass"));
    EXPECT_EQ(CreateWindowExA(0, "RecWnd", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    win32::testing::FailNextCreateWindow();
    // The forced failure is used up by one call: the next creation succeeds.
    EXPECT_EQ(rec::Make("x"), nullptr);
    EXPECT_NE(rec::Make("y"), nullptr);
    WNDCLASSEXA dup{sizeof dup, 0,       &rec::Proc, 0,       0,        nullptr,
                    nullptr,    nullptr, nullptr,    nullptr, "recwnd", nullptr};
    EXPECT_EQ(RegisterClassExA(&dup), 0) << "class names compare without case";
}

TEST_F(WindowTest, DestroyGoesParentFirstThenChildrenAndFinishesBottomUp) {
    HWND p = rec::Make("p");
    HWND a = rec::Make("a", p, WS_CHILD);
    HWND a1 = rec::Make("a1", a, WS_CHILD);
    HWND b = rec::Make("b", p, WS_CHILD);
    // WS_POPUP makes `p` the owner, not the parent. GetParent answers with the owner for such a
    // window, so it takes GW_OWNER to tell the two relations apart.
    HWND owned = rec::Make("owned", p, WS_POPUP);
    EXPECT_EQ(GetParent(owned), p);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), p);
    Take();
    ASSERT_TRUE(DestroyWindow(p));
    // Owned windows go first and completely. Then DESTROY runs from the top down, so a parent can
    // still use its children in its handler, and NCDESTROY from the bottom up, each parent after
    // its last child.
    EXPECT_EQ(rec::Only(Take(), {"DESTROY", "NCDESTROY"}),
              (Lines{"owned:DESTROY", "owned:NCDESTROY", "p:DESTROY", "a:DESTROY", "a1:DESTROY", "b:DESTROY",
                     "a1:NCDESTROY", "a:NCDESTROY", "b:NCDESTROY", "p:NCDESTROY"}));
    for (HWND h : {p, a, a1, b, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(p)) << "a stale handle is refused";
    HWND again = rec::Make("again");
    // Otherwise a caller still holding the old handle would reach the new window by mistake.
    EXPECT_NE(again, p) << "a freed handle is not handed out again at once";
}

TEST_F(WindowTest, ChildDestroyedInsideParentsDestroyIsNotDestroyedTwice) {
    HWND p = rec::Make("p");
    HWND c = rec::Make("c", p, WS_CHILD);
    rec::On(p, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        // The child goes while the parent is in the middle of its own destruction; the walk over
        // the children that follows must notice that `c` is gone.
        if (msg == WM_DESTROY) DestroyWindow(c);
        return false;
    });
    // A window destroying itself again from its own WM_DESTROY is harmless too.
    rec::On(c, [&](HWND self, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_DESTROY) {
            // The nested call reports success but starts no second round of messages, so the hook
            // does not recurse.
            EXPECT_TRUE(DestroyWindow(self));
        }
        return false;
    });
    Take();
    DestroyWindow(p);
    EXPECT_EQ(rec::Only(Take(), {"DESTROY", "NCDESTROY"}),
              (Lines{"p:DESTROY", "c:DESTROY", "c:NCDESTROY", "p:NCDESTROY"}));
}

TEST_F(WindowTest, PostedMessagesComeInOrderBeforeTimersAndQuitComesLast) {
    HWND h = rec::Make("w");
    Take();
    SetTimer(h, 1, 1, nullptr);
    // Longer than the timer's 1 ms, so it is due before anything is posted; if timers came first,
    // WM_TIMER would head the `got` list.
    usleep(3000);
    PostMessageA(h, WM_USER, 1, 0);
    PostMessageA(h, WM_USER + 1, 2, 0);
    // Quit is a mark on the queue, not a message in line: the post made after it still comes
    // before it.
    PostQuitMessage(7);
    PostMessageA(h, WM_USER + 2, 3, 0);
    MSG m;
    std::vector<UINT> got;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        got.push_back(m.message);
        DispatchMessageA(&m);
    }
    // The loop ended with WM_QUIT left in `m`, which carries the exit code in wParam.
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2}));
    // The quit is gone; the due timer comes next.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    KillTimer(h, 1);
}

TEST_F(WindowTest, SendMessageAcrossThreadsWaitsForTheOwnerAndReturnsItsResult) {
    HWND remote = nullptr;
    std::atomic<DWORD> handledOn{0};
    UiThread ui([&] {
        remote = rec::Make("remote");
        rec::On(remote, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
            if (msg != WM_USER) return false;
            handledOn = win32::CurrentThreadId();
            *r = static_cast<LRESULT>(wp * 2);
            return true;
        });
    });
    EXPECT_EQ(SendMessageA(remote, WM_USER, 21, 0), 42);
    EXPECT_EQ(handledOn.load(), ui.tid());
    EXPECT_NE(handledOn.load(), win32::CurrentThreadId());
    EXPECT_EQ(GetWindowThreadProcessId(remote, nullptr), ui.tid());
    EXPECT_FALSE(DestroyWindow(remote)) << "only the owning thread destroys a window";
}

TEST_F(WindowTest, StateChangesFromAnotherThreadRunTheProcedureOnTheOwner) {
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        std::vector<UINT> msgs;
    };
    const std::vector<Case> cases = {
        {"MoveWindow", [](HWND h) { MoveWindow(h, 5, 6, 70, 80, TRUE); }, {WM_MOVE, WM_SIZE}},
        {"SetWindowPos",
         [](HWND h) { SetWindowPos(h, nullptr, 9, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         {WM_MOVE}},
        {"ShowWindow", [](HWND h) { ShowWindow(h, SW_SHOWNA); }, {WM_SHOWWINDOW}},
        {"EnableWindow", [](HWND h) { EnableWindow(h, FALSE); }, {WM_ENABLE}},
    };
    for (const auto& c : cases) {
        HWND remote = nullptr;
        std::mutex mu;
        std::map<UINT, DWORD> ranOn;
        // Declared after `mu` and `ranOn`, which its hook uses, and before the lock taken below.
        // That lock is thus released before the destructor waits for the thread, whose hook may
        // need `mu` while the window is destroyed; the other order could hang.
        UiThread ui([&] {
            remote = rec::Make("remote");
            // Hooked after Make has returned, so the SIZE and MOVE that creation sends do not
            // count as the effect of `act`.
            rec::On(remote, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
                std::lock_guard<std::mutex> g(mu);
                ranOn[msg] = win32::CurrentThreadId();
                return false;
            });
        });
        c.act(remote);
        // The call returned: every notification already ran, on the owner's thread.
        std::lock_guard<std::mutex> g(mu);
        for (UINT m : c.msgs) {
            ASSERT_TRUE(ranOn.count(m)) << c.what << " " << rec::MsgName(m);
            EXPECT_EQ(ranOn[m], ui.tid()) << c.what << " " << rec::MsgName(m);
        }
    }
}

TEST_F(WindowTest, SendersServeSendsToThemWhileTheyWait) {
    HWND local = rec::Make("local");
    rec::On(local, [](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
        if (msg != WM_USER + 1) return false;
        *r = static_cast<LRESULT>(wp + 1);
        return true;
    });
    HWND remote = nullptr;
    UiThread ui([&] {
        remote = rec::Make("remote");
        rec::On(remote, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
            if (msg != WM_USER) return false;
            // Calls back into the thread that is waiting for this very call.
            *r = SendMessageA(local, WM_USER + 1, wp, 0) * 10;
            return true;
        });
    });
    // (4 + 1) * 10. This thread runs the local window's procedure while blocked in the call; if it
    // did not serve incoming sends, each thread would wait for the other forever.
    EXPECT_EQ(SendMessageA(remote, WM_USER, 4, 0), 50);
}

TEST_F(WindowTest, PostsFromManyThreadsAllArrive) {
    HWND h = rec::Make("w");
    std::atomic<int> count{0};
    rec::On(h, [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_USER) count++;
        return false;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; t++)
        posters.emplace_back([h] {
            for (int i = 0; i < 250; i++) PostMessageA(h, WM_USER, i, 0);
        });
    for (auto& t : posters) t.join();
    win32::testing::PumpUntilIdle();
    EXPECT_EQ(count.load(), 1000);
}

TEST_F(WindowTest, SendToAThreadThatEndsWithoutPumpingReturnsZero) {
    HWND remote = nullptr;
    std::atomic<bool> release{false};
    std::mutex mu;
    std::condition_variable cv;
    bool made = false;
    std::thread t([&] {
        remote = rec::Make("gone");
        {
            std::lock_guard<std::mutex> g(mu);
            made = true;
        }
        cv.notify_all();
        while (!release) usleep(1000);
    });
    {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return made; });
    }
    // The delay gives the send below time to be waiting when the owner ends, so the case is a wait
    // cut short, not a window already gone.
    std::thread releaser([&] {
        usleep(20000);
        release = true;
    });
    // The owner's end must wake the sender with 0; a wait for the answer alone would never return.
    EXPECT_EQ(SendMessageA(remote, WM_USER, 1, 0), 0);
    t.join();
    releaser.join();
    EXPECT_FALSE(PostMessageA(remote, WM_USER, 0, 0))
        << "no queue takes posts for a window of an ended thread";
}

TEST_F(WindowTest, PostThreadMessageReachesTheThreadQueue) {
    std::atomic<int> got{0};
    std::thread t;
    std::atomic<DWORD> tid{0};
    t = std::thread([&] {
        MSG m;
        // The queue has to exist before `tid` is published, since the test posts as soon as it
        // sees a nonzero id.
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        tid = win32::CurrentThreadId();
        // A null window handle marks a message posted to the thread itself; having no window, it
        // has no procedure to be dispatched to, so the loop must pick it up here.
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            if (m.message == WM_USER && m.hwnd == nullptr) got = static_cast<int>(m.wParam);
    });
    while (!tid) usleep(1000);
    EXPECT_TRUE(PostThreadMessageA(tid, WM_USER, 9, 0));
    EXPECT_TRUE(PostThreadMessageA(tid, WM_QUIT, 0, 0));
    t.join();
    EXPECT_EQ(got.load(), 9);
    EXPECT_FALSE(PostThreadMessageA(tid, WM_USER, 0, 0));
}

TEST_F(WindowTest, FocusMovesWithKillFocusSeeingTheNewWindow) {
    HWND top = rec::Make("top", nullptr, WS_POPUP);
    HWND a = rec::Make("a", top, WS_CHILD | WS_VISIBLE);
    HWND b = rec::Make("b", top, WS_CHILD | WS_VISIBLE);
    SetFocus(a);
    HWND focusDuringKill = nullptr;
    WPARAM killParam = 0;
    rec::On(a, [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
        if (msg == WM_KILLFOCUS) {
            // The focus has already moved when the loser is told: GetFocus gives `b`, and wParam
            // names the same window.
            focusDuringKill = GetFocus();
            killParam = wp;
        }
        return false;
    });
    Take();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(Take(), (Lines{"a:KILLFOCUS", "b:SETFOCUS"}));
    EXPECT_EQ(focusDuringKill, b);
    EXPECT_EQ(killParam, reinterpret_cast<WPARAM>(b));
    // Hiding the focused window's parent takes the focus away.
    ShowWindow(top, SW_SHOWNOACTIVATE);
    // `b` holds the focus as a child; hiding an ancestor makes it invisible too, and the focus
    // must not stay in a window nobody sees.
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, ShowingAPopupActivatesItAndHidingItDeactivates) {
    HWND owner = rec::Make("owner");
    ShowWindow(owner, SW_SHOW);
    HWND popup = rec::Make("popup", owner, WS_POPUP);
    HWND tool = rec::Make("tool", owner, WS_POPUP);
    SetWindowLongPtrA(tool, GWL_EXSTYLE, WS_EX_NOACTIVATE);
    Take();
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetFocus(), popup);
    ShowWindow(tool, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), popup) << "WS_EX_NOACTIVATE windows do not take activation";
    ShowWindow(popup, SW_HIDE);
    auto lines = Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "popup:ACTIVATE"), lines.end());
    // Activation falls back to the owner, visible since the start, rather than to nothing.
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(WindowTest, GeometryFollowsParents) {
    HWND top = rec::Make("top", nullptr, WS_POPUP, {100, 50, 500, 350});
    HWND child = rec::Make("child", top, WS_CHILD, {10, 20, 110, 70});
    HWND grand = rec::Make("grand", child, WS_CHILD, {1, 2, 11, 12});
    RECT r;
    GetWindowRect(grand, &r);
    // Offsets add up through the parents: 100 + 10 + 1 across, 50 + 20 + 2 down.
    EXPECT_EQ(r.left, 111);
    EXPECT_EQ(r.top, 72);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 50);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 110);
    // `p` still holds the screen point (110, 70). The origin of `grand` is (111, 72), which leaves
    // (-1, -2).
    ScreenToClient(grand, &p);
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -2);
    Take();
    // The arguments are a corner and a size: 10, 20, then 110 - 10 and 70 - 20, just what the
    // child has.
    MoveWindow(child, 10, 20, 100, 50, TRUE);
    EXPECT_EQ(Take(), Lines{}) << "no change, no messages";
    MoveWindow(child, 0, 0, 60, 30, TRUE);
    EXPECT_EQ(Take(), (Lines{"child:MOVE", "child:SIZE"}));
    // Visibility needs every ancestor.
    ShowWindow(grand, SW_SHOW);
    ShowWindow(child, SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(grand));
    ShowWindow(top, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(grand));
    // Re-parenting keeps the position relative to the new parent.
    EXPECT_EQ(SetParent(grand, top), child);
    // Its place in its parent is still (1, 2), so with `child` out of the chain the left edge is
    // 100 + 1.
    GetWindowRect(grand, &r);
    EXPECT_EQ(r.left, 101);
    EXPECT_FALSE(IsChild(child, grand));
    EXPECT_TRUE(IsChild(top, grand));
}

TEST_F(WindowTest, SetParentKeepsAForeignParentAsGiven) {
    HWND w = rec::Make("w");
    HWND foreign = IntToHandle<HWND>(0x7ABCDE);  // a window of another process
    // `w` had no parent window, yet the answer is not null, because null is how SetParent reports
    // failure.
    EXPECT_NE(SetParent(w, foreign), nullptr);
    EXPECT_EQ(GetParent(w), foreign);
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(WindowTest, WindowDataTextAndSubclassing) {
    HWND w = rec::Make("w");
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 1234);
    SetWindowTextA(w, "hello");
    char buf[4];
    // The size counts the terminator, so 4 bytes hold three characters. The stored text stays
    // whole: its length is 5.
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(GetWindowTextLengthA(w), 5);
    static WNDPROC previous;
    struct Sub {
        static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
            if (m == WM_USER) return 77;
            return CallWindowProcA(previous, h, m, wp, lp);
        }
    };
    previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Sub::Proc)));
    EXPECT_EQ(previous, &rec::Proc);
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 77);
    Take();
    SendMessageA(w, WM_USER + 1, 0, 0);
    EXPECT_EQ(Take(), Lines{"w:USER1"}) << "the subclass passes the rest on";
    int dummy = 0;
    win32::SetWindowObject(w, &dummy);
    EXPECT_EQ(win32::GetWindowObject(w), &dummy);
}

TEST_F(WindowTest, KeyboardHooksRunNewestFirstAndCanDropKeys) {
    static std::vector<std::string> calls;
    static HHOOK first, second;
    // The list is static for the callbacks' sake, so entries from an earlier run of this test in
    // the same process would still be there.
    calls.clear();
    struct Hooks {
        static LRESULT CALLBACK First(int code, WPARAM wp, LPARAM lp) {
            calls.push_back("first:" + std::to_string(wp));
            return CallNextHookEx(first, code, wp, lp);
        }
        static LRESULT CALLBACK Second(int code, WPARAM wp, LPARAM lp) {
            calls.push_back("second:" + std::to_string(wp));
            // A nonzero answer without CallNextHookEx drops the key: neither the older hook nor
            // the window sees it.
            if (wp == VK_ESCAPE) return 1;  // swallowed
            return CallNextHookEx(second, code, wp, lp);
        }
    };
    HWND w = rec::Make("w");
    ShowWindow(w, SW_SHOW);
    first = SetWindowsHookExA(WH_KEYBOARD, &Hooks::First, nullptr, win32::CurrentThreadId());
    second = SetWindowsHookExA(WH_KEYBOARD, &Hooks::Second, nullptr, 0);
    Take();
    win32::testing::KeyDown('A');
    win32::testing::KeyDown(VK_ESCAPE);
    EXPECT_EQ(calls, (std::vector<std::string>{"second:65", "first:65", "second:27"}));
    EXPECT_EQ(Take(), Lines{"w:KEYDOWN"});
    EXPECT_TRUE(GetKeyState('A') & 0x8000);
    EXPECT_TRUE(UnhookWindowsHookEx(first));
    EXPECT_TRUE(UnhookWindowsHookEx(second));
    EXPECT_FALSE(UnhookWindowsHookEx(second));
    win32::testing::KeyUp('A');
    EXPECT_FALSE(GetKeyState('A') & 0x8000);

    // Low-level hooks would be called with the wrong record: refused, and said so.
    qlog::Capture capture;
    EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD_LL, &Hooks::First, nullptr, 0), nullptr);
    EXPECT_TRUE(capture.contains("low-level keyboard hooks are not offered"));
    calls.clear();
    // Both hooks were removed above, so an entry now could only come from the refused one.
    win32::testing::KeyDown('B');
    win32::testing::KeyUp('B');
    EXPECT_TRUE(calls.empty());
}

TEST_F(WindowTest, MonitorsCanBeSetByTests) {
    POINT far{5000, 10};
    // The point is on no monitor: this default picks the nearest one all the same, while
    // MONITOR_DEFAULTTONULL below admits it.
    HMONITOR m = MonitorFromPoint(far, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    ASSERT_TRUE(GetMonitorInfoA(m, &mi));
    EXPECT_EQ(mi.rcWork.bottom, 1040);
    EXPECT_EQ(MonitorFromPoint(far, MONITOR_DEFAULTTONULL), nullptr);
    win32::testing::SetMonitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 984}, true},
                                 {{1280, 0, 3200, 1080}, {1280, 0, 3200, 1040}, false}});
    // x 1500 falls on the second monitor, which starts at 1280 and is not the primary one, hence
    // the flags of 0.
    HWND w = rec::Make("w", nullptr, WS_POPUP, {1500, 100, 1700, 300});
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_EQ(mi.rcMonitor.left, 1280);
    EXPECT_EQ(mi.dwFlags, 0u);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // SM_CXSCREEN is the primary monitor's width, not the 3200 of both together.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    win32::testing::SetMonitors({});
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), nullptr);
    // Even with an empty list the primary default must give a handle that can be queried, so
    // callers who ask for it need not handle a null.
    EXPECT_TRUE(GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &mi));
}
