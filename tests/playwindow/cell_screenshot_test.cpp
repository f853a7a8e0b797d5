// Pictures of a play cell as a person sees it, compared with reviewed references: a playing
// tile with its toolbar and status marks, and the replay toolbar.
#include <gtest/gtest.h>

#include <optional>

#include "PlayWindowUnit/PlayWindowUnit.h"
#include "PlayWindowUnit/ReplayToolbar.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "cell_fixture.h"
#include "screenshot_support.h"
#include "win32/testing.h"

namespace {

// Renders whole cells and bars and compares them with stored reference pictures. Each test fixes
// the cell's size, buttons, marks and texts, then pumps messages so that all of it is painted
// before the comparison. The tip test makes its own cell for each language, while the others use
// the one from the fixture.
class CellPicture : public CellTest {
  protected:
    static std::string Reference(const char* name) { return std::string(PLAYWINDOW_REFERENCES) + "/" + name; }
};

}  // namespace

TEST_F(CellPicture, PlayingTileWithToolbarAndMarks) {
    unit_->MoveWindow(0, 0, 480, 300, TRUE);
    // A 16:9 picture in a 480 pixel wide cell is 270 high, so the image also shows the bands above
    // and below the video.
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

TEST_F(CellPicture, AToolbarButtonsTipShowsInTheUsersLanguage) {
    struct Case {
        const char* languageFile;  // null: the language as shipped (English)
        const char* tip;
        const char* reference;
    };
    const Case cases[] = {
        {nullptr, "Snapshot", "tile_button_tip.png"},
        {"MultiLanDefine_Zh.xml", "抓图", "tile_button_tip_zh.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // Holds the language for one round of the loop. It is declared before the cell, so it is
        // destroyed after it and the cell never outlives its language.
        std::optional<screenshot::ShippedLanguage> language;
        if (c.languageFile) language.emplace(c.languageFile);
        // A cell made while the language is in use, beside the fixture's.
        CPlayWindowUnit cell;
        ASSERT_TRUE(cell.Create(host_.GetHWND(), true, false));
        // The fixture's cell is 400 pixels wide, so x = 420 keeps the two apart.
        cell.MoveWindow(420, 0, 480, 300, TRUE);
        cell.SetToolBarShowMode(1);
        cell.SetToolBarBtns({5, 12, 17, 7, 22, 10, 9});
        cell.SetPlayState(true, false);
        wt::PumpUntilIdle();
        CCommonToolbar* toolbar = cell.ToolBar() ? cell.ToolBar()->CommonToolbar() : nullptr;
        ASSERT_NE(toolbar, nullptr);
        // Item 1 is the second id in the list, 12, which is the snapshot button.
        RECT button = vt::Inspect(vt::FindItemControl(toolbar->List(), 1, "btnItem")).rect;
        int x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
        wt::MouseMove(toolbar->GetHWND(), x, y);
        // The tip waits for the pointer to rest, and the virtual clock supplies that time without
        // a real delay.
        wt::VirtualClock::Advance(500);
        vt::TipView tip = vt::ShownTip(toolbar->GetHWND());
        ASSERT_NE(tip.window, nullptr);
        EXPECT_EQ(tip.text, c.tip);
        // The tip is a window of its own, so rendering the cell alone would leave it out.
        EXPECT_TRUE(screenshot::MatchesReference(screenshot::RenderScreenArea({cell.GetHWND(), tip.window}),
                                                 Reference(c.reference)));
        wt::MouseLeave(toolbar->GetHWND());
        EXPECT_EQ(vt::ShownTip(toolbar->GetHWND()).window, nullptr);
    }
}

TEST_F(CellPicture, ReplayToolbar) {
    unit_->MoveWindow(0, 0, 480, 300, TRUE);
    Play({3, 5, 12});
    unit_->SetReplayMode(true);
    // Reads as 01:15 of 05:00 and puts the slider at a quarter of its range.
    unit_->SetReplayTime(75, 300);
    wt::PumpUntilIdle();
    CReplayToolbar* replay = unit_->ToolBar()->ReplayToolbar();
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(
        screenshot::MatchesReference(wt::RenderWindow(replay->GetHWND()), Reference("replay_toolbar.png")));
}
