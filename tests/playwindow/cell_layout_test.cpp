// What a person sees of a cell's bars at many sizes: the replay toolbar's groups never overlap,
// the status bar's close control appears inside the bar, and the owner learns when the
// pointer leaves the video.
#include <gtest/gtest.h>

#include "PlayWindowUnit/PlayWindowUnit.h"
#include "PlayWindowUnit/ReplayToolbar.h"
#include "PlayWindowUnit/WindowStatusBar.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "cell_fixture.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace {

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Describe(const RECT& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.right) + ")";
}

class CellLayoutTest : public CellTest {};

}  // namespace

TEST_F(CellLayoutTest, ReplayToolbarGroupsNeverOverlapAtAnyWidth) {
    Play({3, 5});
    unit_->SetReplayMode(true);
    wt::PumpUntilIdle();
    CReplayToolbar* replay = unit_->ToolBar()->ReplayToolbar();
    ASSERT_NE(replay, nullptr);
    IDirectUI* surface = replay->Surface();
    auto view = [&](const char* caption) { return vt::Inspect(vt::FindControl(surface, caption)); };
    ASSERT_TRUE(view("UIFPlay").visible);

    for (int width = 200; width <= 720; width += 7) {
        SCOPED_TRACE("bar width " + std::to_string(width));
        unit_->MoveWindow(0, 0, width, 300, TRUE);
        wt::PumpUntilIdle();
        vt::ControlView play = view("UIFPlay"), save = view("BTNSave"), total = view("STATotal"),
                        current = view("STACurrent"), slider = view("SLDPlayback");
        // Play, pause and the frame steps stay in reach at every width a cell has.
        ASSERT_TRUE(play.shown);
        EXPECT_LE(play.rect.right, save.rect.left)
            << Describe(play.rect) << " against save " << Describe(save.rect);
        for (const vt::ControlView& progress : {current, slider, total}) {
            if (!progress.shown) continue;
            EXPECT_FALSE(Overlap(play.rect, progress.rect))
                << Describe(play.rect) << " covers " << progress.caption << " " << Describe(progress.rect);
        }
        // The times come back once there is room for them beside the play group.
        if (width >= 400) {
            EXPECT_TRUE(total.shown);
        }
    }
}

TEST_F(CellLayoutTest, StatusBarCloseControlAppearsInsideTheBar) {
    Play({5});
    CWindowStatusBar* bar = unit_->StatusBar();
    ASSERT_NE(bar, nullptr);
    IDirectUI* surface = vt::FindSurface(bar->GetHWND());
    auto close = [&] { return vt::Inspect(vt::FindControl(surface, "btnClose")); };

    // With a mark: the close control follows the marks and the bar grows to hold it.
    unit_->SetBtnState(TBTN_SOUND, true);
    unit_->SetCloseBtnVisible(1);
    wt::PumpUntilIdle();
    ASSERT_TRUE(bar->IsWindowVisible());
    RECT sound = vt::Inspect(vt::FindControl(surface, "btnSound")).rect;
    EXPECT_TRUE(close().shown);
    EXPECT_GE(close().rect.left, sound.right);
    EXPECT_LE(close().rect.right, bar->BarWidth());
    RECT client{};
    bar->GetClientRect(&client);
    EXPECT_EQ(client.right, bar->BarWidth());
    // A person sees the close picture, not the bar's background, in the bar's window.
    wt::Picture picture = wt::RenderWindow(bar->GetHWND());
    RECT r = close().rect;
    EXPECT_NE(picture.At((r.left + r.right) / 2, (r.top + r.bottom) / 2), RGB(0x1E, 0x1E, 0x1E));

    // Hidden again: the bar is as wide as its marks.
    unit_->SetCloseBtnVisible(0);
    wt::PumpUntilIdle();
    EXPECT_FALSE(close().shown);
    EXPECT_EQ(bar->BarWidth(), sound.right);

    // Without any mark the close control alone shows the bar.
    unit_->SetBtnState(TBTN_SOUND, false);
    unit_->SetCloseBtnVisible(1);
    wt::PumpUntilIdle();
    EXPECT_TRUE(bar->IsWindowVisible());
    EXPECT_EQ(close().rect.left, 2);
    EXPECT_EQ(bar->BarWidth(), close().rect.right);
    unit_->SetCloseBtnVisible(0);
    wt::PumpUntilIdle();
    EXPECT_FALSE(bar->IsWindowVisible());
}

TEST_F(CellLayoutTest, OwnerLearnsWhenThePointerLeavesTheVideo) {
    wt::MouseMove(Video(), 30, 30);
    wt::MouseHover(Video(), 30, 30);
    EXPECT_EQ(owner_.Count(PLAYUNIT_MSG_CURSOR_LEFT), 0);  // hovering is not leaving
    wt::MouseLeave(Video());
    wt::PumpUntilIdle();
    ASSERT_EQ(owner_.Count(PLAYUNIT_MSG_CURSOR_LEFT), 1);
    EXPECT_EQ(owner_.Last(PLAYUNIT_MSG_CURSOR_LEFT)->wParam, 0);
    EXPECT_EQ(owner_.Last(PLAYUNIT_MSG_CURSOR_LEFT)->lParam, 0);
    // Each time the pointer comes back and goes again.
    wt::MouseMove(Video(), 40, 40);
    wt::MouseLeave(Video());
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.Count(PLAYUNIT_MSG_CURSOR_LEFT), 2);
}
