// Test input at a point of a window: routing to children, capture, disabled windows (and the
// owner a modal loop disables), double clicks made of two presses, activation by a press of
// any thread, the pointer's leave, wheel and painting on demand.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "recorder.h"

using rec::Take;
using rec::WindowTest;
using Lines = std::vector<std::string>;
namespace wt = win32::testing;

// Rectangles are left, top, right, bottom, each in the parent's client area. The button thus
// covers x 60 to 90 and y 50 to 70 of `top`, the window in which the clicked points are measured.
TEST_F(WindowTest, ClicksGoToTheDeepestVisibleChildInItsCoordinates) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {100, 100, 300, 250});
    HWND panel = rec::Make("panel", top, WS_CHILD | WS_VISIBLE, {50, 40, 150, 140});
    HWND button = rec::Make("button", panel, WS_CHILD | WS_VISIBLE, {10, 10, 40, 30});
    // Lies over both points clicked inside `top`, (65, 55) and (5, 5), but lacks WS_VISIBLE, so a
    // hit test that forgot visibility could answer with it.
    HWND hidden = rec::Make("hidden", top, WS_CHILD, {0, 0, 200, 150});
    (void)hidden;
    LPARAM down = 0;
    rec::On(button, [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
        if (msg == WM_LBUTTONDOWN) down = lp;
        return false;
    });
    Take();
    EXPECT_EQ(wt::Click(top, 65, 55), button);
    EXPECT_EQ(Take(), (Lines{"button:LBUTTONDOWN", "button:LBUTTONUP"}));
    // 65 less the panel's 50 less the button's 10 is 5; vertically 55 - 40 - 10 is 5 too.
    EXPECT_EQ(GET_X_LPARAM(down), 5);
    EXPECT_EQ(GET_Y_LPARAM(down), 5);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 165);
    EXPECT_EQ(cursor.y, 155);
    EXPECT_EQ(wt::Click(top, 5, 5), top);
    EXPECT_EQ(wt::Click(top, 500, 5), nullptr) << "outside the window";
    Take();

    // A disabled window (or one under a disabled parent) gets no input: no clicks, no keys.
    EnableWindow(panel, FALSE);
    Take();
    // The button itself is still enabled; its disabled parent is enough. The click is lost, not
    // handed up to `top`.
    EXPECT_EQ(wt::Click(top, 65, 55), nullptr);
    wt::KeyPress('A', button);
    wt::TypeText("z", panel);
    EXPECT_EQ(Take(), Lines{});
    EnableWindow(panel, TRUE);

    // Capture takes the mouse wherever it is.
    SetCapture(panel);
    Take();
    // (5, 5) lies outside the panel, which starts at (50, 40); without the capture this would go
    // to `top`.
    EXPECT_EQ(wt::ButtonUp(top, 5, 5), panel);
    EXPECT_EQ(Take(), Lines{"panel:LBUTTONUP"});
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, DoubleClicksNeedTheClassStyle) {
    rec::Register("Dbl", CS_DBLCLKS);
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND dbl = rec::Make("dbl", top, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, "Dbl");
    Take();
    // The second press arrives as LBUTTONDBLCLK in place of LBUTTONDOWN, not in addition to it, so
    // a handler for downs alone misses it.
    wt::DoubleClick(top, 10, 10);
    EXPECT_EQ(Take(), (Lines{"dbl:LBUTTONDOWN", "dbl:LBUTTONUP", "dbl:LBUTTONDBLCLK", "dbl:LBUTTONUP"}));
    wt::DoubleClick(top, 70, 70);
    EXPECT_EQ(Take(), (Lines{"top:LBUTTONDOWN", "top:LBUTTONUP", "top:LBUTTONDOWN", "top:LBUTTONUP"}));
    (void)dbl;
}

// The presses are sent one by one and the clock is moved by hand, so that the limit can be tested
// to the millisecond: 500 still pairs, 501 does not.
TEST_F(WindowTest, ASecondPressWithinTheDoubleClickTimeAndRectangleIsADoubleClick) {
    wt::VirtualClock clock;
    EXPECT_EQ(GetDoubleClickTime(), 500u);
    // A width of 4 centred on the first press leaves 2 pixels to either side: after (10, 10) a
    // press at (12, 8) pairs, one at x 13 does not.
    EXPECT_EQ(GetSystemMetrics(SM_CXDOUBLECLK), 4);
    EXPECT_EQ(GetSystemMetrics(SM_CYDOUBLECLK), 4);
    rec::Register("Dbl", CS_DBLCLKS);
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    rec::Make("dbl", top, WS_CHILD | WS_VISIBLE, {0, 0, 100, 100}, "Dbl");
    rec::Make("other", top, WS_CHILD | WS_VISIBLE, {100, 0, 150, 100}, "Dbl");
    // The top window's own area (x 150 and on) has a class without CS_DBLCLKS.
    struct Press {
        UINT down;
        int x, y;
        DWORD after;  // ms after the press before it
    };
    const UINT L = WM_LBUTTONDOWN, R = WM_RBUTTONDOWN, M = WM_MBUTTONDOWN;
    const struct {
        const char* what;
        std::vector<Press> presses;
        Lines downs;  // the press messages, ups left out
    } cases[] = {
        {"two left presses", {{L, 10, 10, 0}, {L, 10, 10, 500}}, {"dbl:LBUTTONDOWN", "dbl:LBUTTONDBLCLK"}},
        {"the third press starts over",
         {{L, 10, 10, 0}, {L, 10, 10, 100}, {L, 10, 10, 100}},
         {"dbl:LBUTTONDOWN", "dbl:LBUTTONDBLCLK", "dbl:LBUTTONDOWN"}},
        {"too late", {{L, 10, 10, 0}, {L, 10, 10, 501}}, {"dbl:LBUTTONDOWN", "dbl:LBUTTONDOWN"}},
        {"two pixels away", {{L, 10, 10, 0}, {L, 12, 8, 100}}, {"dbl:LBUTTONDOWN", "dbl:LBUTTONDBLCLK"}},
        {"three pixels away", {{L, 10, 10, 0}, {L, 13, 10, 100}}, {"dbl:LBUTTONDOWN", "dbl:LBUTTONDOWN"}},
        {"right", {{R, 10, 10, 0}, {R, 10, 10, 100}}, {"dbl:RBUTTONDOWN", "dbl:RBUTTONDBLCLK"}},
        {"middle", {{M, 10, 10, 0}, {M, 10, 10, 100}}, {"dbl:MBUTTONDOWN", "dbl:MBUTTONDBLCLK"}},
        {"another button between",
         {{L, 10, 10, 0}, {R, 10, 10, 50}, {L, 10, 10, 50}},
         {"dbl:LBUTTONDOWN", "dbl:RBUTTONDOWN", "dbl:LBUTTONDOWN"}},
        {"another window", {{L, 98, 10, 0}, {L, 101, 10, 50}}, {"dbl:LBUTTONDOWN", "other:LBUTTONDOWN"}},
        {"a class without double clicks",
         {{L, 160, 10, 0}, {L, 160, 10, 50}},
         {"top:LBUTTONDOWN", "top:LBUTTONDOWN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wt::VirtualClock::Advance(1000);  // nothing of the case before counts
        Take();
        for (const Press& p : c.presses) {
            wt::VirtualClock::Advance(p.after);
            wt::ButtonDown(top, p.x, p.y, p.down);
            // Works because WM_LBUTTONDOWN, WM_RBUTTONDOWN and WM_MBUTTONDOWN are each followed
            // directly by the number of their up message; a press message put in `down` must keep
            // to that.
            wt::ButtonUp(top, p.x, p.y, p.down + 1);
        }
        EXPECT_EQ(rec::Only(Take(), {"LBUTTONDOWN", "LBUTTONDBLCLK", "RBUTTONDOWN", "RBUTTONDBLCLK",
                                     "MBUTTONDOWN", "MBUTTONDBLCLK"}),
                  c.downs);
    }
}

TEST_F(WindowTest, APressFromAnotherThreadActivatesItsWindowOnTheOwningThreadBeforeThePress) {
    HWND main = rec::Make("main", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
    // WS_POPUP makes `main` the owner, not the parent, so the panel's rectangle is in screen
    // coordinates and the panel can be active by itself. The click at (10, 10) misses it.
    HWND panel = rec::Make("panel", main, WS_POPUP | WS_VISIBLE, {50, 50, 100, 100});
    ASSERT_EQ(GetActiveWindow(), panel);
    Take();
    // As the X screen's event thread or the thread serving another process's clicks would.
    std::thread([&] { EXPECT_EQ(wt::Click(main, 10, 10), main); }).join();
    EXPECT_EQ(GetActiveWindow(), panel) << "done by this thread, when it takes its messages";
    wt::PumpUntilIdle();
    EXPECT_EQ(GetActiveWindow(), main);
    // The panel hears that it loses activation before `main` hears that it gains it, and the press
    // comes after both, so a press handler can rely on its window being active.
    EXPECT_EQ(rec::Only(Take(), {"ACTIVATE", "LBUTTONDOWN", "LBUTTONUP"}),
              (Lines{"panel:ACTIVATE", "main:ACTIVATE", "main:LBUTTONDOWN", "main:LBUTTONUP"}));
    // A press on the window already active changes nothing.
    std::thread([&] { wt::Click(main, 10, 10); }).join();
    wt::PumpUntilIdle();
    EXPECT_EQ(rec::Only(Take(), {"ACTIVATE", "LBUTTONDOWN"}), Lines{"main:LBUTTONDOWN"});
}

// Windows that ask for WM_MOUSELEAVE whenever the pointer moves in them, as hover looks do.
TEST_F(WindowTest, WindowsTrackingThePointerHearItLeaveHoweverFastItMoved) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 100});
    HWND a = rec::Make("a", top, WS_CHILD | WS_VISIBLE, {0, 0, 100, 100});
    HWND b = rec::Make("b", top, WS_CHILD | WS_VISIBLE, {100, 0, 200, 100});
    // A request for WM_MOUSELEAVE serves for one leave only, so it is made again at every move.
    auto track = [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_MOUSEMOVE) {
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
            TrackMouseEvent(&t);
        }
        return false;
    };
    rec::On(a, track);
    rec::On(b, track);
    auto leaves = [] { return rec::Only(Take(), {"MOUSELEAVE"}); };
    wt::MouseMove(top, 10, 10);
    wt::MouseMove(top, 20, 10);
    EXPECT_EQ(leaves(), Lines{}) << "still inside";
    wt::MouseMove(top, 150, 10);
    EXPECT_EQ(leaves(), Lines{"a:MOUSELEAVE"}) << "onto a sibling";
    // x 250 is past the right edge of `b` at 200 but within `top`, 300 wide; moving from a child
    // onto its parent counts as leaving the child.
    wt::MouseMove(top, 250, 10);
    EXPECT_EQ(leaves(), Lines{"b:MOUSELEAVE"}) << "onto the parent";
    wt::MouseMove(top, 10, 10);
    wt::MouseMove(top, 500, 10);
    EXPECT_EQ(leaves(), Lines{"a:MOUSELEAVE"}) << "out of every window";

    // A flick carried by another thread: the pointer crossed `a` and went on before `a` saw
    // its move and asked; it hears of the leave at once.
    std::thread([&] {
        wt::MouseMove(top, 10, 10);
        wt::MouseMove(top, 250, 10);
    }).join();
    // Only now does `a` handle its move and ask for the leave, with the pointer already at x 250.
    // A request made that late must be answered at once rather than wait for a move that never
    // comes.
    wt::PumpUntilIdle();
    EXPECT_EQ(leaves(), Lines{"a:MOUSELEAVE"});

    // Tracking cancelled: no leave.
    wt::MouseMove(top, 10, 10);
    TRACKMOUSEEVENT cancel{sizeof cancel, TME_LEAVE | TME_CANCEL, a, 0};
    EXPECT_TRUE(TrackMouseEvent(&cancel));
    wt::MouseMove(top, 250, 10);
    EXPECT_EQ(leaves(), Lines{});
    // A destroyed window is forgotten; the pointer, over none now, tracks anew.
    wt::MouseMove(top, 150, 10);
    // `b` asked for its leave at the move just before and is destroyed with the request open; the
    // next move must neither send to the stale handle nor report a leave.
    DestroyWindow(b);
    wt::MouseMove(top, 250, 10);
    EXPECT_EQ(leaves(), Lines{});
}

TEST_F(WindowTest, WheelCarriesDeltaAndScreenPointAndBubblesToTheParent) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {10, 20, 110, 120});
    HWND child = rec::Make("child", top, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50});
    WPARAM wp = 0;
    LPARAM lp = 0;
    // The hook is on the parent, so the values checked below are those that came up through the
    // child, with the point not converted on the way.
    rec::On(top, [&](HWND, UINT msg, WPARAM w, LPARAM l, LRESULT*) {
        if (msg == WM_MOUSEWHEEL) {
            wp = w;
            lp = l;
        }
        return false;
    });
    Take();
    EXPECT_EQ(wt::Wheel(top, 5, 6, -WHEEL_DELTA), child);
    EXPECT_EQ(Take(), (Lines{"child:MOUSEWHEEL", "top:MOUSEWHEEL"}));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wp), -WHEEL_DELTA);
    // The screen point is 10 + 5 and 20 + 6, unlike the button messages, whose point is relative
    // to the receiving window.
    EXPECT_EQ(GET_X_LPARAM(lp), 15);
    EXPECT_EQ(GET_Y_LPARAM(lp), 26);
}

TEST_F(WindowTest, KeysGoToTheFocusWindow) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE);
    HWND edit = rec::Make("edit", top, WS_CHILD | WS_VISIBLE);
    SetFocus(edit);
    Take();
    // With no window named, the input goes to the focus. One KeyPress makes the down, the
    // character and the up; TypeText makes a character with no key messages around it.
    wt::KeyPress('A');
    wt::TypeText("z");
    EXPECT_EQ(Take(), (Lines{"edit:KEYDOWN", "edit:CHAR", "edit:KEYUP", "edit:CHAR"}));
}

// ModalOwner disables the owner in its constructor and gives it back in its destructor, so each
// way out of the scope below runs the same clean-up.
TEST_F(WindowTest, AModalLoopsOwnerTakesNoInputUntilItIsGivenBackEnabledAndActive) {
    // However the loop ends: the dialog ended it, an exception left it, or the owner went.
    enum class End { kDialogEnded, kException, kOwnerDestroyed };
    const struct {
        const char* what;
        End end;
    } cases[] = {{"ended", End::kDialogEnded},
                 {"exception", End::kException},
                 {"owner destroyed", End::kOwnerDestroyed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
        HWND panel = rec::Make("panel", top, WS_CHILD | WS_VISIBLE, {0, 0, 300, 150});
        HWND edit = rec::Make("edit", panel, WS_CHILD | WS_VISIBLE, {10, 10, 100, 30});
        SetFocus(edit);
        HWND other = rec::Make("other", nullptr, WS_POPUP | WS_VISIBLE, {400, 0, 500, 100});
        try {
            // Made over the child, as a dialog of a window inside the owner is.
            win32::ModalOwner modal(panel);
            // The panel passed in is a child; the guard climbs to its top-level window, since
            // disabling only the panel would leave the rest of `top` open to input.
            EXPECT_EQ(modal.window(), top);
            EXPECT_FALSE(IsWindowEnabled(top));
            HWND dialog = rec::Make("dialog", panel, WS_POPUP | WS_VISIBLE, {50, 50, 150, 100});
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), top);
            Take();
            // Clicks and keys on the owner and its children go nowhere, the dialog's work.
            EXPECT_EQ(wt::Click(top, 20, 20), nullptr);
            wt::KeyPress('A', edit);
            wt::TypeText("z", top);
            EXPECT_EQ(wt::Click(dialog, 5, 5), dialog);
            EXPECT_EQ(Take(), (Lines{"dialog:LBUTTONDOWN", "dialog:LBUTTONUP"}));
            // Activation goes to an unrelated window, so finding `top` active later proves that
            // the guard put it there.
            SetActiveWindow(other);
            if (c.end == End::kException) throw std::runtime_error("a handler failed");
            // The guard is still alive here, so its destructor meets a handle that is no longer a
            // window and must leave activation with `other`.
            if (c.end == End::kOwnerDestroyed) DestroyWindow(top);
        } catch (const std::runtime_error&) {
        }
        if (c.end == End::kOwnerDestroyed) {
            EXPECT_FALSE(IsWindow(top));
            EXPECT_EQ(GetActiveWindow(), other);
            continue;
        }
        EXPECT_TRUE(IsWindowEnabled(top));
        EXPECT_EQ(GetActiveWindow(), top);
        Take();
        EXPECT_EQ(wt::Click(top, 20, 20), edit);
        EXPECT_EQ(Take(), (Lines{"edit:LBUTTONDOWN", "edit:LBUTTONUP"}));
        DestroyWindow(top);
        DestroyWindow(other);
    }

    // A window disabled before stays disabled; it is not made active.
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
    HWND other = rec::Make("other", nullptr, WS_POPUP | WS_VISIBLE, {400, 0, 500, 100});
    EnableWindow(top, FALSE);
    { win32::ModalOwner modal(top); }
    // The guard restores the state it found rather than simply enabling.
    EXPECT_FALSE(IsWindowEnabled(top));
    EXPECT_EQ(GetActiveWindow(), other);
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsOtherwiseEmpty) {
    HWND w = rec::Make("w", nullptr, WS_POPUP | WS_VISIBLE);
    int paints = 0;
    RECT painted{};
    rec::On(w, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        paints++;
        PAINTSTRUCT ps;
        // BeginPaint clears the update area. Without it the window would stay due for painting,
        // WM_PAINT would be made again and again and the pump would never run idle.
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        EndPaint(h, &ps);
        return true;
    });
    wt::PumpUntilIdle();
    EXPECT_EQ(paints, 1);
    RECT a{1, 2, 5, 6}, b{10, 10, 20, 12};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    wt::PumpUntilIdle();
    EXPECT_EQ(paints, 2) << "invalidations merge into one paint";
    // The painted rectangle is the smallest one around both areas: left edge 1 comes from `a`,
    // right edge 20 from `b`, although the two do not touch.
    EXPECT_EQ(painted.left, 1);
    EXPECT_EQ(painted.right, 20);
    InvalidateRect(w, nullptr, TRUE);
    // Paints at once, without the queue: the count is 3 before any pumping, and the pump after it
    // finds nothing to do and returns 0.
    UpdateWindow(w);
    EXPECT_EQ(paints, 3);
    EXPECT_EQ(wt::PumpUntilIdle(), 0);
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, TRUE);
    wt::PumpUntilIdle();
    EXPECT_EQ(paints, 3) << "hidden windows are not painted";
}
