// The toolbar parts of a play cell on their own: playback group, hidden toolbar, cling
// slider, the button state setters and the skin helpers.
#include <gtest/gtest.h>

#include "PlayWindowUnit/BtnStateSetters.h"
#include "PlayWindowUnit/ClingSlider.h"
#include "PlayWindowUnit/HiddenToolbar.h"
#include "PlayWindowUnit/PlaybackToolbar.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "cell_fixture.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "win32/paths.h"

namespace {

// Turns the playback group on for the cell that CellTest sets up. The tests read the controls
// through the toolbar's own surface, so they see what the group has written into them.
class PlaybackGroupTest : public CellTest {
  protected:
    bool WithPlayback() const override { return true; }
    // Looks the control up by caption and inspects it again on each call, so a view taken before a
    // state change does not show that change.
    vt::ControlView View(const char* caption) const {
        return vt::Inspect(vt::FindControl(Toolbar()->Surface(), caption));
    }
};

TEST_F(PlaybackGroupTest, StateFlagsDriveEnableCheckTipAndSpeed) {
    Play({5, 12, 17, 7, 22, 14, 33, 19});
    ASSERT_NE(Toolbar()->PlaybackGroup(), nullptr);
    EXPECT_TRUE(Toolbar()->PlaybackGroup()->IsShown());
    EXPECT_EQ(Toolbar()->PlaybackGroup()->GetWidth(), 216);
    // The group's width is not available to the buttons: (400 - 216) / 27 = 6 slots, less the
    // "BTNMore" reserve because 9 buttons do not fit.
    long count = 0;
    Select(Toolbar()->List());
    DUICast<IDUIListCtrl>(Toolbar()->List())->GetItemCount(&count);
    // 400 - 216 - 48 leaves 136 px, and integer division by 27 gives 5 buttons. Without the 48 px
    // reserve it would be 184 / 27 = 6.
    EXPECT_EQ(count, (400 - 216 - 48) / 27);

    struct Case {
        // Indices into PbToolbarState::flag that are set to 1. In these rows flag 0 goes with
        // stop, 1 with forward play and next frame, 2 with backward play and 3 with previous
        // frame.
        std::vector<int> flags;
        int speed;
        bool backEnabled, backChecked;
        // nullptr leaves the tip unchecked for that row, which is used where the backward button
        // is disabled.
        const char* backTip;
        bool fwdEnabled, fwdChecked;
        bool stop, prev, next;
        // The speed is a power of two: 1 gives "2X", 4 gives "16X" and -4 gives "1/16". At 5, past
        // the last named step, the text is empty.
        const char* speedText;
        bool slow, normal, fast;
    };
    // With flags set, the slow button goes off at -4, the fast button at 4 and above, and the
    // normal button at 0, where there is nothing to reset. With no flag set all three are off,
    // whatever the speed would allow.
    const Case cases[] = {
        {{}, 0, false, false, nullptr, false, false, false, false, false, "1X", false, false, false},
        {{1, 2, 4},
         0,
         true,
         false,
         "Play backwards",
         true,
         true,
         false,
         false,
         true,
         "1X",
         true,
         false,
         true},
        {{1, 2, 3, 4},
         1,
         true,
         false,
         "Play backwards",
         true,
         true,
         false,
         true,
         true,
         "2X",
         true,
         true,
         true},
        {{0, 1, 2},
         -4,
         true,
         true,
         "Pause reverse play",
         true,
         true,
         true,
         false,
         true,
         "1/16",
         false,
         true,
         true},
        {{1, 5}, 4, false, false, nullptr, true, false, false, false, true, "16X", true, true, false},
        {{1, 2, 6}, 5, true, false, "Play backwards", true, false, false, false, true, "", true, true, false},
    };
    // The rows run on the same controls without a reset, so each one also checks that the state of
    // the row before is fully replaced. The row's speed is in the failure text because the checks
    // share their lines.
    for (const Case& c : cases) {
        PbToolbarState state;
        for (int f : c.flags) state.flag[f] = 1;
        state.speed = c.speed;
        unit_->SetPbState(&state);
        std::string row = "speed " + std::to_string(c.speed);
        EXPECT_EQ(View("ckPlayback").enabled, c.backEnabled) << row;
        EXPECT_EQ(View("ckPlayback").check, c.backChecked ? 1 : 0) << row;
        if (c.backTip) {
            EXPECT_EQ(View("ckPlayback").tip, c.backTip) << row;
        }
        EXPECT_EQ(View("ckPlay").enabled, c.fwdEnabled) << row;
        EXPECT_EQ(View("ckPlay").check, c.fwdChecked ? 1 : 0) << row;
        EXPECT_EQ(View("btnStop").enabled, c.stop) << row;
        EXPECT_EQ(View("btnPrevFrame").enabled, c.prev) << row;
        EXPECT_EQ(View("btnNextFrame").enabled, c.next) << row;
        EXPECT_EQ(View("btnNormal").text, c.speedText) << row;
        EXPECT_EQ(View("btnSlow").enabled, c.slow) << row;
        EXPECT_EQ(View("btnNormal").enabled, c.normal) << row;
        EXPECT_EQ(View("btnFast").enabled, c.fast) << row;
    }
}

// Feeds states straight into the group and calls its button handler by hand, then reads the id and
// value that arrive at the owner. Only the last part goes through a real click.
TEST_F(PlaybackGroupTest, ClicksMapToPlaybackButtonIds) {
    Play({5});
    CPlaybackToolbar* group = Toolbar()->PlaybackGroup();
    ASSERT_NE(group, nullptr);
    IDirectUI* surface = Toolbar()->Surface();
    auto control = [&](const char* caption) { return vt::FindControl(surface, caption); };
    struct Case {
        int speed;
        std::vector<int> flags;
        const char* caption;
        int id;  // -1: no click
        // For id 206 this is the new speed, not the step: fast at -4 sends -3, slow at 5 sends 4,
        // and normal sends 0.
        int value;
    };
    // A checked ckPlayback or ckPlay sends 202, an unchecked one 200 or 201. Stop and the frame
    // buttons report even with no flag set, because the handler is called directly. Slow at -4,
    // fast at 4 and normal at 0 would change nothing and send nothing, and neither does a control
    // that is not one of the group's buttons.
    const Case cases[] = {
        {0, {1, 2, 4}, "ckPlayback", 200, 0}, {0, {1, 2}, "ckPlayback", 202, 0},
        {0, {1, 5}, "ckPlay", 201, 0},        {0, {1}, "ckPlay", 202, 0},
        {0, {}, "btnStop", 203, 0},           {0, {}, "btnPrevFrame", 204, 0},
        {0, {}, "btnNextFrame", 205, 0},      {-4, {}, "btnSlow", -1, 0},
        {-4, {}, "btnNormal", 206, 0},        {-4, {}, "btnFast", 206, -3},
        {0, {}, "btnNormal", -1, 0},          {4, {}, "btnFast", -1, 0},
        {5, {}, "btnSlow", 206, 4},           {0, {}, "lstTools", -1, 0},
    };
    for (const Case& c : cases) {
        PbToolbarState state;
        for (int f : c.flags) state.flag[f] = 1;
        state.speed = c.speed;
        group->SetState(state);
        // Drops the clicks of earlier rows, so that the size check below counts this row alone.
        owner_.clicks.clear();
        group->OnDUILButtonUp(control(c.caption));
        if (c.id < 0) {
            EXPECT_TRUE(owner_.clicks.empty()) << c.caption << " " << c.speed;
        } else {
            // Must be an ASSERT: the next line reads element 0.
            ASSERT_EQ(owner_.clicks.size(), 1u) << c.caption;
            EXPECT_EQ(owner_.clicks[0], std::make_pair(c.id, c.value)) << c.caption << " " << c.speed;
        }
    }
    // A real click reaches the group through the toolbar.
    PbToolbarState state;
    // Flag 0 enables btnStop, which the direct handler calls above did not need.
    state.flag[0] = 1;
    group->SetState(state);
    owner_.clicks.clear();
    ASSERT_TRUE(vt::Click(surface, "btnStop"));
    wt::PumpUntilIdle();
    ASSERT_EQ(owner_.clicks.size(), 1u);
    EXPECT_EQ(owner_.clicks[0].first, 203);
}

class SetterTest : public CellTest {};

TEST_F(SetterTest, StateSettersSkipOnlyTheMissingPicture) {
    BTN_ITEM item;
    item.id = 70;
    item.png = "label";
    // Disabled and checked at once: the button state must come out as disabled, while the tip is
    // still the one for the checked state.
    item.enable = false;
    item.check = true;
    item.tip = "plain";
    item.tipChecked = "checked";
    Play({});
    unit_->InsertToolBtns({item});
    wt::PumpUntilIdle();
    auto* list = Toolbar()->List();
    // Order: 13 (its own window), then 70: one item.
    auto view = vt::Inspect(vt::FindItemControl(list, 0, "btnItem"));
    EXPECT_EQ(view.state, DUI_BTN_DISABLE);
    EXPECT_EQ(view.tip, "checked");

    // Starts after the item is inserted, so log lines from the insertion are not counted.
    qlog::Capture capture;
    ASSERT_TRUE(unit_->SetBtnStateImgEx(70, 1, "nopicture", false));  // the hot picture is gone
    wt::PumpUntilIdle();
    EXPECT_EQ(capture.count("GetBtnStatePng(70) for state 1 FAILED"), 1u);
    // The same text without a state number counts the lines for all states: exactly one means that
    // no other picture of the button was missed.
    EXPECT_EQ(capture.count("GetBtnStatePng(70) for state"), 1u);
    capture.clear();
    ASSERT_TRUE(unit_->SetBtnStateImgEx(70, 0, "nopicture", false));  // and the normal one
    wt::PumpUntilIdle();
    EXPECT_EQ(capture.count("GetBtnStatePng(70) for state 0 FAILED"), 1u);
    EXPECT_EQ(capture.count("at DUI_BTN_FOCUS"), 0u);
}

TEST_F(SetterTest, CheckItemsGetEightPicturesAndTheirCheck) {
    Play({5, 12});
    auto* box = vt::FindItemControl(Toolbar()->List(), 0, "chkItem");
    ASSERT_NE(box, nullptr);
    qlog::Capture capture;
    BTN_ITEM sound;
    // Fills a local copy. The changes below reach the box through ApplyChkItem, while
    // SetChkAllStatePngs takes its pictures from the manager by button id.
    unit_->BtnMgr()->GetBtnInfo(5, &sound);
    sound.enable = false;
    sound.check = true;
    ApplyChkItem(box, sound);
    auto view = vt::Inspect(box);
    EXPECT_EQ(view.check, 1);
    EXPECT_EQ(view.state, 3);
    EXPECT_EQ(view.tip, "Turn sound off");
    SetChkAllStatePngs(box, 5, unit_->BtnMgr());
    // Checked before button 12 is tried, since its missing pictures add lines to the same capture.
    EXPECT_EQ(capture.count("FAILED"), 0u);
    // State 3 of a check box is its disabled look: the checked box shows its disabled picture.
    EXPECT_NE(vt::Inspect(box).image.find("disable"), std::string::npos) << vt::Inspect(box).image;
    SetChkAllStatePngs(box, 12, unit_->BtnMgr());  // 12 has no checked pictures: four lines
    EXPECT_EQ(capture.count("GetBtnStatePng(12) for state"), 4u);
}

// Runs the pop-up windows without a play cell: a button manager, a host window that can take the
// focus away, and a virtual clock, so that timers run only as far as a test advances them.
class PopupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skin must be held before any window is made from it; TearDown gives it back last,
        // after the windows are gone.
        SharedCellSkin::Instance().AddRef();
        std::vector<int> ids = {5, 12, 17, 3};
        mgr_.SetToolBarBtns(ids);
        // Gives the tests a button that the manager knows but that is not to be shown.
        mgr_.SetBtnShow(17, false);
        host_.Create(nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 200);
    }
    void TearDown() override {
        // hidden_ is still null in a test that never calls MakeHidden.
        DestroyOwnedWnd(hidden_);
        host_.DestroyWindow();
        wt::PumpUntilIdle();
        // Undoes SetMonitors, which would otherwise carry over into later tests.
        wt::ResetMonitors();
        SharedCellSkin::Instance().Release();
    }
    // Call it once per test: TearDown destroys only the window that hidden_ points to last. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value.
    CHiddenToolbar* MakeHidden(const std::vector<int>& ids) {
        hidden_ = new CHiddenToolbar;
        EXPECT_TRUE(hidden_->Create(&mgr_));
        hidden_->SetButtons(ids);
        return hidden_;
    }
    RECT RectOf(CWndBase* wnd) {
        RECT r{};
        wnd->GetWindowRect(&r);
        return r;
    }

    wt::VirtualClock clock_;
    CToolBtnMgr mgr_;
    HostWnd host_;
    CHiddenToolbar* hidden_ = nullptr;
};

TEST_F(PopupTest, HiddenToolbarRowsAndPlacement) {
    CHiddenToolbar* hidden = MakeHidden({13, 17, 12});  // close and a hidden button drop out
    hidden->ShowAt(500, 400);
    RECT r = RectOf(hidden);
    // Only button 12 is left, so 31 is the height of one row. The point given to ShowAt is the
    // bottom right corner.
    EXPECT_EQ(r.bottom - r.top, 31);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 400);

    hidden->SetButtons({});
    hidden->ShowAt(500, 400);
    r = RectOf(hidden);
    EXPECT_EQ(r.bottom - r.top, 0);

    // Near a monitor's right edge the pop-up moves left; near the top it starts at 0.
    wt::SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}});
    SetCursorPos(990, 10);
    hidden->SetButtons({5, 12, 3});
    // Three rows are 3 * 31 = 93 px high. The right edge would be 30 px off the monitor and is
    // pulled back to 1000; the top would be 50 - 93 = -43 and becomes 0, which puts the bottom at
    // 93.
    hidden->ShowAt(1030, 50);
    r = RectOf(hidden);
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 93);
}

TEST_F(PopupTest, HiddenToolbarStaysOpenForItsSliderAndClosesOtherwise) {
    CHiddenToolbar* hidden = MakeHidden({12, 5});
    hidden->ShowAt(500, 400);
    hidden->Show(true);
    wt::PumpUntilIdle();
    EXPECT_EQ(GetFocus(), hidden->GetHWND());
    // Pointer over the sound row: the slider opens (20 px left, 50 px lower) and takes the
    // focus, and the pop-up stays.
    ASSERT_TRUE(vt::HoverListItem(hidden->List(), 1, true));
    wt::PumpUntilIdle();
    ASSERT_NE(hidden->Slider(), nullptr);
    EXPECT_TRUE(hidden->Slider()->IsWindowVisible());
    EXPECT_TRUE(hidden->IsWindowVisible());
    // A click on a row reports the button and leaves the pop-up open.
    int clicks = 0;
    // The owner pointer is the counter itself, so the lambda needs no capture and can be passed as
    // a plain function.
    mgr_.SetBtnCallBack(&clicks, [](void* owner, int, int) { return ++*static_cast<int*>(owner); });
    vt::ClickListItem(hidden->List(), 0, "btnItem");
    wt::PumpUntilIdle();
    EXPECT_EQ(clicks, 1);
    // Focus anywhere else: the pop-up hides.
    hidden->Show(true);
    SetFocus(host_.GetHWND());
    wt::PumpUntilIdle();
    EXPECT_FALSE(hidden->IsWindowVisible());
}

TEST_F(PopupTest, ClingSliderHidesAfterLeaveAndFocusLoss) {
    CClingSlider slider;
    // The result is no success flag: the first call returns false, the same call again returns
    // true, and the slider works afterwards. The point given to ShowAt is its bottom left corner.
    EXPECT_FALSE(slider.Bind(5, 109, &mgr_));
    EXPECT_TRUE(slider.Bind(5, 109, &mgr_));
    slider.ShowAt(300, 300, false);
    RECT r = RectOf(&slider);
    EXPECT_EQ(r.bottom, 300);
    EXPECT_EQ(r.left, 300);
    slider.ShowAt(10, 10, true);  // visible: not moved
    EXPECT_EQ(RectOf(&slider).left, 300);
    EXPECT_TRUE(slider.SetPos(150));  // passed on unchanged
    EXPECT_EQ(vt::Inspect(slider.Slider()).pos, 150);

    wt::MouseLeave(slider.GetHWND());
    // After the pointer leaves, 1 ms is enough to hide the slider; the loss of focus below takes a
    // full second.
    wt::VirtualClock::Advance(1);
    EXPECT_FALSE(slider.IsWindowVisible());

    slider.ShowAt(300, 300, false);
    SetFocus(slider.GetHWND());
    EXPECT_TRUE(slider.IsWindowVisible());
    SetFocus(host_.GetHWND());
    EXPECT_TRUE(slider.IsWindowVisible());
    // 999 ms and then 1 more pin the delay to exactly 1000 ms.
    wt::VirtualClock::Advance(999);
    EXPECT_TRUE(slider.IsWindowVisible());
    wt::VirtualClock::Advance(1);
    EXPECT_FALSE(slider.IsWindowVisible());

    // The owner's 200 ms timer, stopped when the pointer reaches the slider.
    slider.ShowAt(300, 300, false);
    slider.StartHideTimer(200);
    wt::VirtualClock::Advance(100);
    wt::MouseMove(slider.GetHWND(), 5, 5);
    // 600 ms have now passed since the timer was started for 200, so it would have fired without
    // the mouse move.
    wt::VirtualClock::Advance(500);
    EXPECT_TRUE(slider.IsWindowVisible());

    // An unbound slider reports nothing.
    CClingSlider unbound;
    unbound.Bind(5, 109, nullptr);
    int calls = 0;
    // The callback is set on mgr_, which this slider was not given, so moving it must leave the
    // counter at 0.
    mgr_.SetBtnCallBack(&calls, [](void* owner, int, int) { return ++*static_cast<int*>(owner); });
    unbound.ShowAt(100, 100, false);
    vt::SlideTo(unbound.Slider(), 40);
    wt::PumpUntilIdle();
    EXPECT_EQ(calls, 0);
    // Both sliders are locals that TearDown does not know, so their windows are destroyed here,
    // before the objects go out of scope.
    slider.DestroyWindow();
    unbound.DestroyWindow();
}

TEST(SkinUtil, GuardRestoresTheFolderAndLookupsMissQuietly) {
    char before[260] = {0};
    GetCurrentDirectoryA(sizeof(before), before);
    {
        // The guard's destructor restores the folder, so the block must end before the folder is
        // read again.
        ModuleDirGuard guard;
        EXPECT_TRUE(guard.Switched());
        char now[260] = {0};
        GetCurrentDirectoryA(sizeof(now), now);
        // GetModulePath ends in a backslash and the current directory does not, hence the added
        // one.
        EXPECT_EQ(std::string(now) + "\\", GetModulePath());
    }
    char after[260] = {0};
    GetCurrentDirectoryA(sizeof(after), after);
    EXPECT_STREQ(after, before);

    // Holds only while nobody has a reference to the shared skin, so it also relies on earlier
    // tests having released theirs.
    EXPECT_EQ(SharedCellSkin::Instance().GetSkin(), nullptr);
    EXPECT_EQ(FindSkinCtrl(nullptr, DUI_RESTYPE_OBJECT, "x", true), nullptr);
    SharedCellSkin::Instance().AddRef();
    HostWnd host;
    host.Create(nullptr, "host", WS_POPUP, 0, 0, 0, 10, 10);
    IDirectUI* surface = OpenDirectUI(SharedCellSkin::Instance().GetSkin(), "DUIClose", host.GetHWND());
    ASSERT_NE(surface, nullptr);
    EXPECT_NE(FindSkinCtrl(surface, DUI_RESTYPE_OBJECT, "btnClose", true), nullptr);
    EXPECT_EQ(FindSkinCtrl(surface, DUI_RESTYPE_OBJECT, "noSuchCaption", true), nullptr);
    EXPECT_EQ(OpenDirectUI(SharedCellSkin::Instance().GetSkin(), "NoSurface", host.GetHWND()), nullptr);
    // The window goes before the last reference, because that Release drops the skin its surface
    // was opened from.
    host.DestroyWindow();
    SharedCellSkin::Instance().Release();
    EXPECT_EQ(SharedCellSkin::Instance().GetSkin(), nullptr);
}

}  // namespace
