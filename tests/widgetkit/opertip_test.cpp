// Operation tips: placement, expiry and re-show on the virtual clock, self-freeing tips,
// refused shows and the focus.
#include "fixture.h"
#include "widgetkit/OperTipCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {
// Shows tips at chosen screen points and advances a virtual clock, so expiry is checked to the
// millisecond without waiting. A COperTipCtrl keeps one window over several shows, which the tests
// find by its position. Tips from ShowOperTip give the caller nothing to hold, so they are
// followed through the number of windows.
class OperTip : public wkt::KitTest {};

// The tip shown on top at a screen point.
HWND FindTip(POINT at) {
    // A window of another class at the point gives null too, so a match also shows that nothing
    // covers the tip there.
    HWND w = WindowFromPoint(at);
    return w && wkt::ClassOf(w) == "COperTipWnd" ? w : nullptr;
}
}  // namespace

TEST_F(OperTip, ReShowMovesRetextsAndRestartsTheTime) {
    wt::VirtualClock clock;
    COperTipCtrl tip;
    HWND focus = GetFocus();
    ASSERT_TRUE(tip.ShowTip(Owner(), "Saved", POINT{500, 400}, 2000));
    HWND hwnd = FindTip(POINT{500, 400});
    ASSERT_NE(hwnd, nullptr);
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, 500 - 100);  // the surface is 200 x 32
    EXPECT_EQ(rc.top, 400 - 16);
    EXPECT_EQ(wkt::View(hwnd, "stText").text, "Saved");
    EXPECT_EQ(GetFocus(), focus);  // never takes the focus

    wt::VirtualClock::Advance(1000);
    ASSERT_TRUE(tip.ShowTip(Owner(), "Copied", POINT{601, 301}, 2000));
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, 601 - 100);
    EXPECT_EQ(rc.top, 301 - 16);
    // The first show would have ended 1000 ms after the second one began. Being visible after 1999
    // ms shows that the full 2000 ms started again, and the next millisecond ends it.
    wt::VirtualClock::Advance(1999);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(wkt::View(hwnd, "stText").text, "Copied");
    wt::VirtualClock::Advance(1);
    // Hidden and emptied, but kept for the next show.
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(wkt::View(hwnd, "stText").text, "");
    ASSERT_TRUE(tip.ShowTip(Owner(), "Again", POINT{500, 400}, 500));
    EXPECT_EQ(FindTip(POINT{500, 400}), hwnd);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetFocus(), focus);
}

TEST_F(OperTip, SelfFreeingTipsExpireIndependently) {
    wt::VirtualClock clock;
    int before = wt::WindowCount();
    ASSERT_TRUE(ShowOperTip(Owner(), "one", POINT{100, 100}, 1000));
    ASSERT_TRUE(ShowOperTip(Owner(), "two", POINT{300, 100}, 3000));
    EXPECT_EQ(wt::WindowCount(), before + 2);
    // The clock reaches 1000, which ends only the first tip; the next 2000 bring it to 3000 and
    // end the second.
    wt::VirtualClock::Advance(1000);
    EXPECT_EQ(wt::WindowCount(), before + 1);
    wt::VirtualClock::Advance(2000);
    EXPECT_EQ(wt::WindowCount(), before);
    // A tip that frees itself must close its skin as well as its window.
    EXPECT_EQ(vt::OpenSkinCount(), 0);
}

TEST_F(OperTip, RefusedShowsShowNothingAndKeepNothing) {
    int before = wt::WindowCount();
    COperTipCtrl tip;
    struct Case {
        const char* text;
        int ms;
        bool failCreate;
    };
    const Case cases[] = {{nullptr, 1000, false}, {"x", 0, false}, {"x", -5, false}, {"x", 1000, true}};
    for (const Case& c : cases) {
        // Text and time are valid in this row, so only window creation can refuse it. Each of the
        // two shows below needs its own failure, hence 2.
        if (c.failCreate) wt::FailNextCreateWindow(2);
        EXPECT_FALSE(tip.ShowTip(Owner(), c.text, POINT{0, 0}, c.ms));
        EXPECT_FALSE(ShowOperTip(Owner(), c.text, POINT{0, 0}, c.ms));
        EXPECT_EQ(wt::WindowCount(), before);
    }
}
