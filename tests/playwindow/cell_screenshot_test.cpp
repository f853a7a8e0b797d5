// Pictures of a play cell as a person sees it, compared with reviewed references: a playing
// tile with its toolbar and status marks, and the replay toolbar.
#include <gtest/gtest.h>

#include "PlayWindowUnit/PlayWindowUnit.h"
#include "PlayWindowUnit/ReplayToolbar.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "cell_fixture.h"
#include "screenshot_support.h"
#include "win32/testing.h"

namespace {

class CellPicture : public CellTest {
  protected:
    static std::string Reference(const char* name) { return std::string(PLAYWINDOW_REFERENCES) + "/" + name; }
};

}  // namespace

TEST_F(CellPicture, PlayingTileWithToolbarAndMarks) {
    unit_->MoveWindow(0, 0, 480, 300, TRUE);
    unit_->SetPictureSize(true, 1920, 1080);
    // Sound, snapshot, continuous snapshots, digital zoom, 3D zoom, recording, PTZ, close.
    Play({5, 12, 17, 7, 22, 10, 9});
    unit_->SetBtnState(TBTN_URGENT_RECORD, true);
    unit_->SetBtnState(TBTN_SOUND, true);
    unit_->SetAlarmMark(true);
    unit_->SetPlayWndText("Connecting to Gate 1...");
    wt::PumpUntilIdle();
    EXPECT_TRUE(
        screenshot::MatchesReference(wt::RenderWindow(unit_->GetHWND()), Reference("playing_tile.png")));
}

TEST_F(CellPicture, ReplayToolbar) {
    unit_->MoveWindow(0, 0, 480, 300, TRUE);
    Play({3, 5, 12});
    unit_->SetReplayMode(true);
    unit_->SetReplayTime(75, 300);
    wt::PumpUntilIdle();
    CReplayToolbar* replay = unit_->ToolBar()->ReplayToolbar();
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(
        screenshot::MatchesReference(wt::RenderWindow(replay->GetHWND()), Reference("replay_toolbar.png")));
}
