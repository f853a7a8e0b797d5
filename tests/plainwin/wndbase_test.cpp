// CWndBase: creation, modal loops ended by Close, destruction order and self-deleting
// windows.
#include "plainwin/wndbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/testing.h"

namespace wt = win32::testing;
using Lines = std::vector<std::string>;

namespace {

Lines g_log;

// Records its lifecycle calls in g_log under its name and lets a test plug in behaviour through
// the three hooks. A message that no case answers goes on to CWndBase::HandleMessage.
class TestWnd : public CWndBase {
  public:
    explicit TestWnd(std::string name) : name_(std::move(name)) {}
    ~TestWnd() override { g_log.push_back(name_ + ":~"); }
    LPCSTR GetWindowClassName() const override { return "CTestWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        switch (uMsg) {
            case WM_CREATE:
                g_log.push_back(name_ + ":CREATE hwnd=" + (GetHWND() ? "set" : "null"));
                // With a hook set, its result becomes the answer to WM_CREATE and the base class
                // is not asked. An answer of -1 makes Create fail.
                if (onCreate) return onCreate();
                break;
            case WM_DESTROY:
                g_log.push_back(name_ + ":DESTROY");
                // The hook runs before the base class sees WM_DESTROY, so it can still destroy a
                // child through that child's own object.
                if (onDestroy) onDestroy();
                break;
            case WM_TIMER:
                if (onTimer) {
                    // The handler may delete this window: run a copy and touch nothing after.
                    auto handler = onTimer;
                    handler(wParam);
                    return 0;
                }
                break;
            case WM_USER + 5:
                g_log.push_back(name_ + ":USER5");
                // Differs from the 7 of HandleChildMessage, so the result of SendMessageA tells
                // whether the child or its parent answered.
                return 55;
        }
        return CWndBase::HandleMessage(uMsg, wParam, lParam);
    }
    LRESULT HandleChildMessage(UINT uMsg, WPARAM wParam, LPARAM) override {
        g_log.push_back(name_ + ":child " + std::to_string(uMsg - WM_USER) + "," + std::to_string(wParam));
        return 7;
    }
    void OnFinalMessage(HWND hWnd) override {
        // Logs both handles because they differ here: the object has already let go of its window,
        // while the argument still names it.
        g_log.push_back(name_ + ":FINAL hwnd=" + (GetHWND() ? "set" : "null") +
                        " arg=" + (hWnd ? "set" : "null"));
        // Has to stay the last statement, since no member may be touched afterwards. Only windows
        // made with new may set deleteSelf; those on the stack keep it false.
        if (deleteSelf) delete this;
    }

    std::string name_;
    std::function<LRESULT()> onCreate;
    std::function<void()> onDestroy;
    std::function<void(WPARAM)> onTimer;
    bool deleteSelf = false;
};

class WndBaseTest : public ::testing::Test {
  protected:
    void SetUp() override { g_log.clear(); }
    // Google Test calls this after the test body has returned, so local TestWnd objects and
    // variables captured by reference in their hooks are already gone.
    void TearDown() override {
        wt::DestroyThreadWindows();
        wt::ResetScripts();
        wt::ResetMonitors();
    }
};

}  // namespace

TEST_F(WndBaseTest, CreateDeliversCreateBeforeReturningAndRegistersTheClass) {
    TestWnd w("w");
    HWND h = w.Create(nullptr, "title", WS_POPUP, 0, 10, 20, 300, 200);
    ASSERT_TRUE(h);
    EXPECT_EQ(g_log, Lines{"w:CREATE hwnd=set"});
    EXPECT_EQ(w.GetHWND(), h);
    EXPECT_EQ(CWndBase::FromHandle(h), &w);
    char cls[32];
    GetClassNameA(h, cls, sizeof cls);
    EXPECT_STREQ(cls, "CTestWnd");
    WNDCLASSEXA wc;
    ASSERT_TRUE(GetClassInfoExA(nullptr, "CTestWnd", &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
    // The refused second call must leave the first window in place; the checks below still read
    // its width of 300.
    EXPECT_EQ(w.Create(nullptr, "again", WS_POPUP, 0), nullptr) << "one window per object";
    RECT rc;
    w.GetClientRect(&rc);
    EXPECT_EQ(rc.right, 300);
    EXPECT_EQ(w.SendMessageA(WM_USER + 5), 55);
}

TEST_F(WndBaseTest, CreateFailsWhenCreateAnswersMinusOne) {
    TestWnd w("w");
    w.onCreate = [] { return static_cast<LRESULT>(-1); };
    EXPECT_EQ(w.Create(nullptr, "", WS_POPUP, 0, RECT{0, 0, 10, 10}), nullptr);
    EXPECT_EQ(w.GetHWND(), nullptr);
    // The handle is attached during WM_CREATE, so a refused creation still goes through WM_DESTROY
    // and OnFinalMessage. There is no "w:~" entry because w lives on the stack and has not left
    // scope.
    EXPECT_EQ(g_log, (Lines{"w:CREATE hwnd=set", "w:DESTROY", "w:FINAL hwnd=null arg=set"}));
}

TEST_F(WndBaseTest, ShowModalReturnsTheCloseCode) {
    wt::VirtualClock clock;
    TestWnd w("dlg");
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 100, 100));
    // Runs inside the loop of ShowModal. The window was created without WS_VISIBLE and nothing
    // here shows it, so the visibility check proves that ShowModal does.
    w.onTimer = [&](WPARAM) {
        w.KillTimer(1);
        EXPECT_TRUE(w.IsWindowVisible());
        w.Close(IDOK);
    };
    w.SetTimer(1, 5000);
    EXPECT_EQ(w.ShowModal(), static_cast<UINT>(IDOK));
    EXPECT_FALSE(w.IsWindowVisible()) << "Close hides";
    EXPECT_TRUE(IsWindow(w.GetHWND())) << "Close keeps the window for the caller to read";
    w.DestroyWindow();
    EXPECT_EQ(w.GetHWND(), nullptr);
    w.DestroyWindow();  // harmless without a window
}

TEST_F(WndBaseTest, CloseBeforeShowModalReturnsAtOnceAndNoWindowReturnsZero) {
    TestWnd w("dlg");
    w.onCreate = [&] {
        // Close runs while Create is still on the stack, so the code 2 has to be kept until
        // ShowModal asks for it.
        w.Close(2);
        return static_cast<LRESULT>(0);
    };
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    EXPECT_EQ(w.ShowModal(), 2u);
    // Tells a proper return apart from a loop that was given up as idle.
    EXPECT_EQ(wt::StuckModalLoops(), 0);
    w.DestroyWindow();
    EXPECT_EQ(w.ShowModal(), 0u) << "no window: returns at once";
}

TEST_F(WndBaseTest, WmCloseEndsTheModalLoopAsCancel) {
    TestWnd w("dlg");
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    // Posted rather than sent, so the message waits in the queue and is handled by the loop of
    // ShowModal, not before it starts.
    w.PostMessageA(WM_CLOSE);
    EXPECT_EQ(w.ShowModal(), static_cast<UINT>(IDCANCEL));
    EXPECT_TRUE(IsWindow(w.GetHWND()));
}

// The outer timer opens the inner box from within the outer loop. The inner timer closes that box
// with 6, control returns to the outer handler, and only then is the outer one closed with 3.
// Different codes show that neither loop takes the other's result.
TEST_F(WndBaseTest, NestedModalLoopsEachEndWithTheirOwnCode) {
    wt::VirtualClock clock;
    TestWnd outer("outer"), inner("inner");
    ASSERT_TRUE(outer.Create(nullptr, "", WS_POPUP, 0, 0, 0, 200, 200));
    UINT innerCode = 0;
    outer.onTimer = [&](WPARAM id) {
        outer.KillTimer(id);
        ASSERT_TRUE(inner.Create(outer.GetHWND(), "", WS_POPUP, 0, 0, 0, 50, 50));
        inner.onTimer = [&](WPARAM iid) {
            inner.KillTimer(iid);
            EXPECT_FALSE(IsWindowEnabled(outer.GetHWND()))
                << "the owner is disabled while the inner box runs";
            inner.Close(6);
        };
        inner.SetTimer(2, 1000);
        innerCode = inner.ShowModal();
        // Checked before the inner window is destroyed, so it is the end of the modal loop that
        // enables the owner again.
        EXPECT_TRUE(IsWindowEnabled(outer.GetHWND()));
        inner.DestroyWindow();
        outer.Close(3);
    };
    outer.SetTimer(1, 1000);
    EXPECT_EQ(outer.ShowModal(), 3u);
    EXPECT_EQ(innerCode, 6u);
    EXPECT_EQ(wt::ModalDepth(), 0);
}

TEST_F(WndBaseTest, CloseFromAnotherThreadEndsTheLoop) {
    TestWnd w("dlg");
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    std::thread closer([&] {
        // The argument is in microseconds: 20 ms for the main thread to get into ShowModal.
        usleep(20000);
        w.Close(9);
    });
    EXPECT_EQ(w.ShowModal(), 9u);
    // The thread uses w by reference, so it must have ended before w leaves scope.
    closer.join();
    wt::PumpUntilIdle();
    EXPECT_FALSE(w.IsWindowVisible());
}

TEST_F(WndBaseTest, ModalStartHookCanDriveABoxOpenedDeepInside) {
    TestWnd w("box");
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    wt::SetModalStartHook([](HWND h) {
        // The hook gets only a handle, and FromHandle leads back to the object. This suits a box
        // whose object the test cannot reach directly.
        if (CWndBase* box = CWndBase::FromHandle(h)) box->Close(IDYES);
    });
    EXPECT_EQ(w.ShowModal(), static_cast<UINT>(IDYES));
}

TEST_F(WndBaseTest, ModalLoopWaitingOnNothingIsGivenUp) {
    wt::VirtualClock clock;
    wt::SetModalIdleLimit(30);
    TestWnd w("forgotten");
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    // No timer, message or hook will ever close this window, so the idle limit has to end the
    // loop. The -1 arrives as the largest UINT.
    EXPECT_EQ(w.ShowModal(), static_cast<UINT>(-1));
    EXPECT_EQ(wt::StuckModalLoops(), 1);
}

// The objects free themselves in OnFinalMessage, so the test never deletes them. The parent hears
// WM_DESTROY first, its hook takes b down completely, a follows as the remaining child, and the
// parent's final message comes after both.
TEST_F(WndBaseTest, DestroyOrderWithSelfDeletingChildren) {
    auto* parent = new TestWnd("p");
    parent->deleteSelf = true;
    ASSERT_TRUE(parent->Create(nullptr, "", WS_POPUP, 0, 0, 0, 100, 100));
    auto* a = new TestWnd("a");
    a->deleteSelf = true;
    ASSERT_TRUE(a->Create(parent->GetHWND(), "", WS_CHILD, 0, 0, 0, 10, 10));
    auto* b = new TestWnd("b");
    b->deleteSelf = true;
    ASSERT_TRUE(b->Create(parent->GetHWND(), "", WS_CHILD, 0, 20, 0, 10, 10));
    // The parent destroys one child itself while it hears WM_DESTROY.
    parent->onDestroy = [b] { b->DestroyWindow(); };
    g_log.clear();
    // The handles are copied first because the objects no longer exist once DestroyWindow returns.
    HWND ph = parent->GetHWND(), ah = a->GetHWND();
    parent->DestroyWindow();
    EXPECT_EQ(g_log, (Lines{"p:DESTROY", "b:DESTROY", "b:FINAL hwnd=null arg=set", "b:~", "a:DESTROY",
                            "a:FINAL hwnd=null arg=set", "a:~", "p:FINAL hwnd=null arg=set", "p:~"}));
    EXPECT_FALSE(IsWindow(ph));
    EXPECT_FALSE(IsWindow(ah));
}

TEST_F(WndBaseTest, DeletingAnObjectWithAWindowDestroysTheWindow) {
    auto* w = new TestWnd("w");
    ASSERT_TRUE(w->Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    HWND h = w->GetHWND();
    delete w;
    EXPECT_FALSE(IsWindow(h));
    // ~TestWnd only logs, so the window is destroyed later, in the base destructor. Virtual calls
    // no longer reach TestWnd by then, which leaves "w:~" as the last entry.
    EXPECT_EQ(g_log.back(), "w:~");
}

TEST_F(WndBaseTest, WindowThatDeletesItselfInsideAMessageIsLeftAlone) {
    auto* w = new TestWnd("w");
    ASSERT_TRUE(w->Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10));
    HWND h = w->GetHWND();
    w->onTimer = [w](WPARAM) { delete w; };
    SetTimer(h, 1, 1, nullptr);
    // The condition tests the copied handle, since w dangles once the timer has fired.
    wt::PumpUntil([&] { return !IsWindow(h); }, 2000);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WndBaseTest, UnconsumedUserMessagesOfAChildReachTheParent) {
    TestWnd parent("p"), child("c");
    ASSERT_TRUE(parent.Create(nullptr, "", WS_POPUP, 0, 0, 0, 100, 100));
    ASSERT_TRUE(child.Create(parent.GetHWND(), "", WS_CHILD, 0, 0, 0, 10, 10));
    g_log.clear();
    EXPECT_EQ(child.SendMessageA(WM_USER + 1497, 3, 0), 7);
    EXPECT_EQ(child.SendMessageA(WM_USER + 5), 55) << "consumed messages stay with the child";
    // Had HandleChildMessage been called, the answer would be 7 and the log would hold another
    // line.
    EXPECT_EQ(parent.SendMessageA(WM_USER + 9), 0) << "a top-level window has no parent to tell";
    EXPECT_EQ(g_log, (Lines{"p:child 1497,3", "c:USER5"}));
}

TEST_F(WndBaseTest, CenterWindowUsesTheOwnerOrTheWorkArea) {
    wt::SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}});
    TestWnd box("box");
    ASSERT_TRUE(box.Create(nullptr, "", WS_POPUP, 0, 0, 0, 200, 100));
    box.CenterWindow();
    RECT r;
    box.GetWindowRect(&r);
    // Centred on the work area: (1000 - 200) / 2 = 400 and (760 - 100) / 2 = 330. The full monitor
    // height of 800 would give a top of 350.
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 330);

    TestWnd owner("owner"), owned("owned");
    ASSERT_TRUE(owner.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 100, 100, 400, 300));
    ASSERT_TRUE(owned.Create(owner.GetHWND(), "", WS_POPUP, 0, 0, 0, 100, 50));
    owned.CenterWindow();
    owned.GetWindowRect(&r);
    // The owner spans 100 to 500 across and 100 to 400 down, so its centre is 300, 250. Taking off
    // half of 100 by 50 gives 250, 225.
    EXPECT_EQ(r.left, 250);
    EXPECT_EQ(r.top, 225);
    // Kept on the work area.
    owner.MoveWindow(900, 700, 100, 100);
    owned.CenterWindow();
    owned.GetWindowRect(&r);
    // Centring alone gives left 900 and top 725. The right edge just fits at 1000, but the bottom
    // would be 775, so the box moves up by 15.
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.bottom, 760);
}

TEST_F(WndBaseTest, ShowWindowFormsAndStaticScreenToClient) {
    TestWnd w("w");
    ASSERT_TRUE(w.Create(nullptr, "", WS_POPUP, 0, 50, 60, 100, 100));
    // The result is the earlier visibility, not success, hence false for a window that was hidden.
    EXPECT_FALSE(w.ShowWindow(SW_SHOW));
    EXPECT_TRUE(w.IsWindowVisible());
    EXPECT_EQ(GetActiveWindow(), w.GetHWND());
    w.ShowWindow(false, false);
    EXPECT_FALSE(w.IsWindowVisible());
    w.ShowWindow(true, false);
    EXPECT_TRUE(w.IsWindowVisible());
    POINT p{60, 70};
    EXPECT_TRUE(CWndBase::ScreenToClient(w.GetHWND(), &p));
    // A plain popup has no frame, so its client area starts at 50, 60 and the point 60, 70 becomes
    // 10, 10.
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 10);
    // EnableWindow reports whether the window was disabled before the call, and it was not.
    EXPECT_TRUE(w.EnableWindow(FALSE) == FALSE);
    EXPECT_FALSE(IsWindowEnabled(w.GetHWND()));
}
