// The layout panel, shown from a stand-in toolbar inside a stand-in live-view dialog: every
// layout button posts its layout code to the dialog, the panel closes on losing the
// activation and by its hide timer unless the cursor rests on it, and it looks right.
#include <gtest/gtest.h>

#include "LayOutPanel.h"
#include "SkinAccess.h"
#include "host_windows_fixture.h"
#include "screenshot_support.h"

namespace vt = velum::test;
namespace wt = win32::testing;
using hostwin_test::Posted;
using hostwin_test::RecordingWnd;

namespace {

class LayOutPanelTest : public hostwin_test::HostSkinTest {
  protected:
    void SetUp() override {
        HostSkinTest::SetUp();
        ASSERT_TRUE(dialog_.Make("Live view", WS_POPUP | WS_VISIBLE, {100, 100, 900, 700}, nullptr));
        ASSERT_TRUE(toolbar_.Make("Toolbar", WS_CHILD | WS_VISIBLE, {0, 560, 800, 600}, dialog_.m_hWnd));
        ASSERT_NE(panel_.Create(toolbar_.m_hWnd, skin_), nullptr);
        surface_ = vt::FindSurface(panel_.m_hWnd);
        ASSERT_NE(surface_, nullptr);
    }
    void ShowPanel() {
        panel_.MoveWindow(654, 420, CLayOutPanel::kWidth, CLayOutPanel::kHeight);
        panel_.ShowWindow(SW_SHOW);
        wt::PumpUntilIdle();
        ASSERT_TRUE(panel_.IsWindowVisible());
    }

    RecordingWnd dialog_, toolbar_;
    CLayOutPanel panel_;
    IDirectUI* surface_ = nullptr;
};

TEST_F(LayOutPanelTest, EveryLayoutButtonPostsItsLayoutCodeToTheLiveViewDialogAndTheButtonsStayOpen) {
    const struct {
        const char* caption;
        WPARAM code;
    } cases[] = {
        {"BTNSplit1", 1},       {"BTNSplit4", 2},      {"BTNSplit9", 3},      {"BTNSplit1Add5", 4},
        {"BTNSplit16", 5},      {"BTNSplit1Add12", 6}, {"BTNSplit2Add8", 7},  {"BTNSplit3Add4", 8},
        {"BTNSplit1Add7", 9},   {"BTNSplit25", 10},    {"BTNSplit4Add9", 11}, {"BTNSplit1Add16", 12},
        {"BTNSplit1A1A12", 13}, {"BTNSplit1Add9", 14}, {"BTNSplit24", 19},
    };
    ShowPanel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        dialog_.received.clear();
        ASSERT_TRUE(vt::Click(surface_, c.caption));
        wt::PumpUntilIdle();
        EXPECT_EQ(dialog_.Take(WM_LAYOUT_CHOSEN), (std::vector<Posted>{{WM_LAYOUT_CHOSEN, c.code, 0}}));
        EXPECT_TRUE(panel_.IsWindowVisible());
    }
    EXPECT_TRUE(toolbar_.Take(WM_LAYOUT_CHOSEN).empty());
}

TEST_F(LayOutPanelTest, AClickOnAnyOtherControlPostsCodeZeroAndAnEmptyClickNothing) {
    ShowPanel();
    // A control that is none of the fifteen buttons: one of another form of the skin.
    RecordingWnd scratch;
    ASSERT_TRUE(scratch.Make("Scratch", WS_POPUP, {0, 0, 40, 120}, nullptr));
    IDirectUI* other = skinaccess::BuildSurface(skin_, "DUISoundBar", scratch.m_hWnd);
    IDUIControlBase* stranger = skinaccess::FindControl(other, "SoundBar");
    ASSERT_NE(stranger, nullptr);
    panel_.SendMessage(WM_DUI_LBUTTONUP, reinterpret_cast<WPARAM>(stranger), 0);
    panel_.SendMessage(WM_DUI_LBUTTONUP, 0, 0);
    wt::PumpUntilIdle();
    EXPECT_EQ(dialog_.Take(WM_LAYOUT_CHOSEN), (std::vector<Posted>{{WM_LAYOUT_CHOSEN, 0, 0}}));
}

TEST_F(LayOutPanelTest, HidesAtTheFirstCheckFromFourSecondsOnWithTheCursorOutside) {
    wt::VirtualClock clock;
    wt::MouseMove(dialog_.m_hWnd, 10, 10);
    ShowPanel();
    wt::VirtualClock::Advance(3000);
    EXPECT_TRUE(panel_.IsWindowVisible());
    wt::VirtualClock::Advance(1000);
    EXPECT_FALSE(panel_.IsWindowVisible());
    // Hiding the active panel deactivates it, so the toolbar learns that it closed.
    wt::PumpUntilIdle();
    EXPECT_FALSE(toolbar_.Take(WM_LAYOUTPANEL_CLOSED).empty());
}

TEST_F(LayOutPanelTest, StaysOpenWhileTheCursorRestsOnItAndHidesFourSecondsAfterItLeaves) {
    wt::VirtualClock clock;
    ShowPanel();
    wt::MouseMove(panel_.m_hWnd, 40, 40);
    wt::VirtualClock::Advance(20000);
    EXPECT_TRUE(panel_.IsWindowVisible());
    wt::MouseMove(dialog_.m_hWnd, 10, 10);
    wt::VirtualClock::Advance(3000);
    EXPECT_TRUE(panel_.IsWindowVisible());
    wt::VirtualClock::Advance(1000);
    EXPECT_FALSE(panel_.IsWindowVisible());
}

TEST_F(LayOutPanelTest, ALayoutButtonsTipLeavesThePanelActiveAndOpen) {
    // The tip is a pop-up of its own that never takes the activation, so the panel, which
    // closes when it loses the activation, stays open under it.
    wt::VirtualClock clock;
    ShowPanel();
    toolbar_.received.clear();
    wt::MouseMove(panel_.m_hWnd, 40, 40);
    wt::VirtualClock::Advance(500);
    vt::TipView tip = vt::ShownTip(panel_.m_hWnd);
    ASSERT_NE(tip.window, nullptr);
    EXPECT_EQ(tip.text, "1 window");
    wt::PumpUntilIdle();
    EXPECT_EQ(::GetActiveWindow(), panel_.m_hWnd);
    EXPECT_TRUE(toolbar_.Take(WM_LAYOUTPANEL_CLOSED).empty());
    EXPECT_TRUE(panel_.IsWindowVisible());
}

TEST_F(LayOutPanelTest, LosingTheActivationTellsTheToolbar) {
    ShowPanel();
    toolbar_.received.clear();
    ::SetActiveWindow(dialog_.m_hWnd);
    wt::PumpUntilIdle();
    EXPECT_EQ(toolbar_.Take(WM_LAYOUTPANEL_CLOSED), (std::vector<Posted>{{WM_LAYOUTPANEL_CLOSED, 0, 0}}));
}

TEST_F(LayOutPanelTest, CreationNeedsAnOwnerWindowAndAMissingFormLeavesThePanelInert) {
    CLayOutPanel orphan;
    EXPECT_EQ(orphan.Create(nullptr, skin_), nullptr);
    CLayOutPanel bare;
    ASSERT_NE(bare.Create(toolbar_.m_hWnd, nullptr), nullptr);
    EXPECT_EQ(vt::FindSurface(bare.m_hWnd), nullptr);
    EXPECT_EQ(bare.LayoutCodeOf(nullptr), 0);
}

TEST_F(LayOutPanelTest, LooksLikeTheReviewedPanel) {
    ShowPanel();
    EXPECT_TRUE(screenshot::MatchesReference(wt::RenderWindow(panel_.m_hWnd),
                                             SCENEHOST_REFERENCES "/layout_panel.png"));
}

}  // namespace
