// Test input at a point of a window: routing to children, capture, disabled windows,
// double clicks, wheel and painting on demand.
#include <gtest/gtest.h>

#include "recorder.h"

using rec::Take;
using rec::WindowTest;
using Lines = std::vector<std::string>;
namespace wt = win32::testing;

TEST_F(WindowTest, ClicksGoToTheDeepestVisibleChildInItsCoordinates) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {100, 100, 300, 250});
    HWND panel = rec::Make("panel", top, WS_CHILD | WS_VISIBLE, {50, 40, 150, 140});
    HWND button = rec::Make("button", panel, WS_CHILD | WS_VISIBLE, {10, 10, 40, 30});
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
    EXPECT_EQ(GET_X_LPARAM(down), 5);
    EXPECT_EQ(GET_Y_LPARAM(down), 5);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 165);
    EXPECT_EQ(cursor.y, 155);
    EXPECT_EQ(wt::Click(top, 5, 5), top);
    EXPECT_EQ(wt::Click(top, 500, 5), nullptr) << "outside the window";
    Take();

    // A disabled window (or one under a disabled parent) gets no input.
    EnableWindow(panel, FALSE);
    EXPECT_EQ(wt::Click(top, 65, 55), nullptr);
    EnableWindow(panel, TRUE);

    // Capture takes the mouse wherever it is.
    SetCapture(panel);
    Take();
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
    wt::DoubleClick(top, 10, 10);
    EXPECT_EQ(Take(), (Lines{"dbl:LBUTTONDOWN", "dbl:LBUTTONUP", "dbl:LBUTTONDBLCLK", "dbl:LBUTTONUP"}));
    wt::DoubleClick(top, 70, 70);
    EXPECT_EQ(Take(), (Lines{"top:LBUTTONDOWN", "top:LBUTTONUP", "top:LBUTTONDOWN", "top:LBUTTONUP"}));
    (void)dbl;
}

TEST_F(WindowTest, WheelCarriesDeltaAndScreenPointAndBubblesToTheParent) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {10, 20, 110, 120});
    HWND child = rec::Make("child", top, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50});
    WPARAM wp = 0;
    LPARAM lp = 0;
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
    EXPECT_EQ(GET_X_LPARAM(lp), 15);
    EXPECT_EQ(GET_Y_LPARAM(lp), 26);
}

TEST_F(WindowTest, KeysGoToTheFocusWindow) {
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE);
    HWND edit = rec::Make("edit", top, WS_CHILD | WS_VISIBLE);
    SetFocus(edit);
    Take();
    wt::KeyPress('A');
    wt::TypeText("z");
    EXPECT_EQ(Take(), (Lines{"edit:KEYDOWN", "edit:CHAR", "edit:KEYUP", "edit:CHAR"}));
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsOtherwiseEmpty) {
    HWND w = rec::Make("w", nullptr, WS_POPUP | WS_VISIBLE);
    int paints = 0;
    RECT painted{};
    rec::On(w, [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        paints++;
        PAINTSTRUCT ps;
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
    EXPECT_EQ(painted.left, 1);
    EXPECT_EQ(painted.right, 20);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(paints, 3);
    EXPECT_EQ(wt::PumpUntilIdle(), 0);
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, TRUE);
    wt::PumpUntilIdle();
    EXPECT_EQ(paints, 3) << "hidden windows are not painted";
}
