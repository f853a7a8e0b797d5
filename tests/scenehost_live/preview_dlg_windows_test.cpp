// The live-view dialog with its own windows, driven through the window system's test input:
// each bottom-toolbar button acts on the real tile wall, each layout of the layout panel
// switches the wall, the label dialog hands its label to the main dialog, and what a person
// sees of the dialog, of the open layout panel and of full screen matches reviewed pictures
// (UPDATE_REFERENCES=1 rewrites them).
#include <functional>

#include "LableDlg.h"
#include "PreviewXml.h"
#include "SkinAccess.h"
#include "TipWnd.h"
#include "preview_dlg_fixture.h"
#include "screenshot_support.h"
#include "velum/velum_test.h"
#include "win32/codepage.h"
#include "win32/files.h"

namespace {

using namespace previewdlgtest;
namespace vt = velum::test;

std::string Reference(const char* name) {
    return std::string(SCENEHOST_LIVE_REFERENCES) + "/" + name;
}

// The sample camera shows a still picture, so that the dialog can be compared with a picture.
class LiveViewWindowsTest : public PreviewDlgTest {
  protected:
    SampleCameraProcess::Options CameraOptions() const override {
        SampleCameraProcess::Options options;
        options.still = true;
        return options;
    }
    void TearDown() override {
        wt::SetModalStartHook(nullptr);
        vt::SetMenuScript(nullptr);
        PreviewDlgTest::TearDown();
    }
    IDirectUI* ToolbarSurface() { return vt::FindSurface(dlg_.toolbar().GetSafeHwnd()); }
    IDirectUI* PanelSurface() { return vt::FindSurface(dlg_.toolbar().LayoutPanel().GetSafeHwnd()); }
    static bool ClickOn(IDirectUI* surface, const char* caption) {
        const bool clicked = vt::Click(surface, caption);
        wt::PumpUntilIdle();
        return clicked;
    }
    // Runs `user` on the label dialog's surface when the next modal loop starts.
    void OnLabelDialog(std::function<void(IDirectUI*, HWND)> user) {
        wt::SetModalStartHook([this, user](HWND modal) {
            ++labelDialogs_;
            IDirectUI* surface = vt::FindSurface(modal);
            ASSERT_NE(vt::FindControl(surface, "EditDescription"), nullptr) << "the label dialog";
            user(surface, modal);
        });
    }
    // Waits until the tip manager shows one more tip than `before`; its text.
    std::string NextTip(int before) {
        EXPECT_TRUE(PumpUntil([&] { return dlg_.tips()->count() > before; }, 5s));
        return dlg_.tips()->last();
    }

    int labelDialogs_ = 0;
};

TEST_F(LiveViewWindowsTest, EveryToolbarButtonReachesItsActionOnTheWall) {
    wt::SetMonitors({{{0, 0, 1280, 720}, {0, 0, 1280, 680}, true}});
    StartAndPlay("C001");
    OnLabelDialog([](IDirectUI* surface, HWND) { vt::Click(surface, "ButtonCancel"); });
    vt::ChooseNextMenuItem(2);
    const bool autoSize = dlg_.wall().IsAutoSize() != 0;
    size_t picturesBefore = 0;
    const struct {
        const char* caption;
        std::function<bool()> reached;
    } cases[] = {
        {"BTNBottomRecord", [&] { return dlg_.wall().IsRecording() != 0 && dlg_.toolbar().recordState(); }},
        {"BTNBottomRecord", [&] { return dlg_.wall().IsRecording() == 0 && !dlg_.toolbar().recordState(); }},
        {"BTNBottomSnapshot", [&] { return Pictures() == picturesBefore + 1; }},
        {"BTNSnapshotCheck", [&] { return dlg_.toolbar().SnapshotMode() == 1; }},
        {"BTNBottomSnapshot", [&] { return Pictures() == picturesBefore + 1; }},
        {"CHKAdaptive", [&] { return (dlg_.wall().IsAutoSize() != 0) != autoSize; }},
        {"CHKAdaptive", [&] { return (dlg_.wall().IsAutoSize() != 0) == autoSize; }},
        {"BTNSeparate", [&] { return dlg_.toolbar().LayoutPanel().IsWindowVisible() != FALSE; }},
        {"ButtonLable", [&] { return labelDialogs_ == 1; }},
        {"CHKFullScreen", [&] { return dlg_.isFullScreen() && dlg_.toolbar().fullScreenState(); }},
        {"CHKFullScreen", [&] { return !dlg_.isFullScreen() && !dlg_.toolbar().fullScreenState(); }},
        {"BTNCloseAll", [&] { return dlg_.wall().IsAllIdle() != 0 && !dlg_.toolbar().closeAllEnabled(); }},
    };
    size_t closedAt = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        picturesBefore = Pictures();
        closedAt = main_.events.size();
        ASSERT_TRUE(ClickOn(ToolbarSurface(), c.caption));
        EXPECT_TRUE(PumpUntil(c.reached, 10s));
    }
    EXPECT_TRUE(main_.labels.empty()) << "the label dialog was cancelled";
    // Closing all reports the selected window at once, and again once the tile's stream has
    // stopped, when the wall also reports every window idle: each of these reports says the
    // selected window does not play.
    EXPECT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_ALL_WNDIDLE) == 1; }, 10s));
    int idleReports = 0;
    for (size_t i = closedAt; i < main_.events.size(); ++i) {
        EXPECT_NE(main_.events[i].EvtType, oc::EVENT_PREVIEW_SUC)
            << "a report after closing all says it plays";
        idleReports += main_.events[i].EvtType == oc::EVENT_PREVIEW_FAIL;
    }
    EXPECT_GE(idleReports, 1) << "after closing all the selected window is idle";
    EXPECT_EQ(main_.Count(oc::EVENT_PREVIEW_FAIL), idleReports) << "no failure before closing all";
    EXPECT_EQ(vt::SelectionFaults(), 0);
}

TEST_F(LiveViewWindowsTest, EachLayoutOfThePanelSwitchesTheWall) {
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "BTNSeparate"));
    ASSERT_TRUE(dlg_.toolbar().LayoutPanel().IsWindowVisible());
    // The cursor rests on the panel, which then stays open however long the wall takes.
    wt::MouseMove(dlg_.toolbar().LayoutPanel().GetSafeHwnd(), 5, 5);
    const struct {
        const char* caption;
        int layout;
        unsigned windows;
    } cases[] = {
        {"BTNSplit4", 2, 4},       {"BTNSplit9", 3, 9},        {"BTNSplit1Add5", 4, 6},
        {"BTNSplit16", 5, 16},     {"BTNSplit1Add12", 6, 13},  {"BTNSplit2Add8", 7, 10},
        {"BTNSplit3Add4", 8, 7},   {"BTNSplit1Add7", 9, 8},    {"BTNSplit25", 10, 25},
        {"BTNSplit4Add9", 11, 13}, {"BTNSplit1Add16", 12, 17}, {"BTNSplit1A1A12", 13, 14},
        {"BTNSplit1Add9", 14, 10}, {"BTNSplit24", 19, 24},     {"BTNSplit1", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(ClickOn(PanelSurface(), c.caption));
        EXPECT_TRUE(PumpUntil([&] { return dlg_.wall().GetLayoutType() == c.layout; }, 5s));
        EXPECT_EQ(dlg_.wall().GetWindowCount(), c.windows);
        EXPECT_TRUE(dlg_.toolbar().LayoutPanel().IsWindowVisible()) << "choosing keeps the panel open";
    }
    // A click beside the buttons chooses nothing: the wall keeps its layout.
    RECT panel{};
    dlg_.toolbar().LayoutPanel().GetClientRect(&panel);
    vt::ClickAt(PanelSurface(), panel.right - 2, panel.bottom - 2);
    wt::PumpUntilIdle();
    EXPECT_EQ(dlg_.wall().GetLayoutType(), 1);
    EXPECT_EQ(dlg_.wall().GetWindowCount(), 1u);
}

TEST_F(LiveViewWindowsTest, AClickOnATileClosesTheOpenLayoutPanel) {
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "BTNSeparate"));
    CLayOutPanel& panel = dlg_.toolbar().LayoutPanel();
    ASSERT_TRUE(panel.IsWindowVisible());
    // A person clicks a tile beside the panel.
    std::vector<HWND> tiles;
    dlg_.wall().GetAllWndHwnds(tiles);
    ASSERT_FALSE(tiles.empty());
    ASSERT_NE(wt::Click(tiles[0], 20, 20), nullptr);
    // At once, not by the panel's hide timer four seconds later.
    wt::PumpUntilIdle();
    EXPECT_FALSE(panel.IsWindowVisible());
}

TEST_F(LiveViewWindowsTest, TheLabelDialogSendsTheTypedLabelOfTheSelectedCamera) {
    // No camera in the selected window: a tip says so and no dialog opens.
    int tips = dlg_.tips()->count();
    dlg_.PostMessage(WM_PREVIEW_ADDLABEL, 0, 0);
    EXPECT_EQ(NextTip(tips), "PTZ: " + skinaccess::LanText("LAN_SELET_PREVIEW_WIND"));
    EXPECT_EQ(labelDialogs_, 0);

    // A camera code longer than 33 characters arrives whole; the description is cut to the
    // record's 127 characters.
    const std::string longCode = "33010600001320000001-camera-in-the-hall-7";
    StartAndPlay(longCode.c_str());
    OnLabelDialog([](IDirectUI* surface, HWND) {
        vt::Click(vt::FindControl(surface, "CheckBoxRed"));
        vt::Type(vt::FindControl(surface, "EditDescription"), std::string(150, 'x') + "tail");
        vt::Click(vt::FindControl(surface, "ButtonSure"));
    });
    const int64_t playTime = dlg_.wall().GetPlayTimeByWndIndex(0);
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "ButtonLable"));
    ASSERT_TRUE(PumpUntil([&] { return main_.labels.size() == 1; }, 5s));
    EXPECT_EQ(std::string(main_.labels[0].cameraCode), longCode);
    EXPECT_EQ(std::string(main_.labels[0].remarks), std::string(127, 'x'));
    EXPECT_EQ(main_.labels[0].tagLevel, 3);
    EXPECT_GE(main_.labels[0].tagTime, playTime * 1000);
    EXPECT_LE(main_.labels[0].tagTime, (playTime + 5) * 1000);
    EXPECT_EQ(main_.labels[0].tagTime % 1000, 0);
    // What the main dialog sends the page of it.
    const std::string event = BuildVideoTagXml(main_.labels[0]);
    EXPECT_NE(event.find("tagRemarks=\"" + std::string(127, 'x') + "\""), std::string::npos) << event;
    EXPECT_NE(event.find("cameraSysCode=\"" + longCode + "\""), std::string::npos) << event;

    // OK without a description: a tip asks for one and the dialog stays; cancel sends nothing.
    tips = dlg_.tips()->count();
    OnLabelDialog([](IDirectUI* surface, HWND) {
        vt::Click(vt::FindControl(surface, "ButtonSure"));
        vt::Click(vt::FindControl(surface, "ButtonCancel"));
    });
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "ButtonLable"));
    EXPECT_EQ(NextTip(tips), "PTZ: " + skinaccess::LanText("LAN_ZEB_INPUT_LABLE_DESCRIPTION"));
    EXPECT_EQ(labelDialogs_, 2);
    EXPECT_EQ(main_.labels.size(), 1u);
}

// A refused PTZ command shows its fixed Chinese message in a tip as it is written, whether the
// process's code page is UTF-8 or GBK.
TEST_F(LiveViewWindowsTest, TheTipOfARefusedPtzCommandReadsTheSameUnderUtf8AndGbk) {
    for (UINT codePage : {CP_UTF8, CP_GBK}) {
        SCOPED_TRACE(codePage);
        screenshot::ScopedAnsiCodePage ansi(codePage);
        const int tips = dlg_.tips()->count();
        dlg_.PostMessage(WM_PREVIEW_PTZFAILED, 0, 0);
        NextTip(tips);
        auto* tip = dynamic_cast<CTipWnd*>(dlg_.tips()->Entries().back().tip);
        ASSERT_NE(tip, nullptr);
        // Both failures share the tip of key 0: its newest page.
        while (tip->CurrentIndex() + 1 < static_cast<int>(tip->Entries().size())) tip->NextPage();
        wt::PumpUntilIdle();
        IDUIControlBase* name = vt::FindControl(vt::FindSurface(tip->m_hWnd), tip->Form().nameStatic);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(vt::Inspect(name).text, "云台控制失败");
    }
}

TEST_F(LiveViewWindowsTest, ALabelMadeInFullScreenReachesTheMainDialog) {
    wt::SetMonitors({{{0, 0, 1280, 720}, {0, 0, 1280, 680}, true}});
    StartAndPlay("C001");
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "CHKFullScreen"));
    ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
    OnLabelDialog([](IDirectUI* surface, HWND) {
        vt::Type(vt::FindControl(surface, "EditDescription"), "Seen in full screen");
        vt::Click(vt::FindControl(surface, "ButtonSure"));
    });
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "ButtonLable"));
    ASSERT_TRUE(PumpUntil([&] { return main_.labels.size() == 1; }, 5s));
    EXPECT_EQ(std::string(main_.labels[0].remarks), "Seen in full screen");
    EXPECT_TRUE(dlg_.isFullScreen());
}

TEST_F(LiveViewWindowsTest, ATilesLabelButtonLabelsACascadedCameraUnderItsLabelCode) {
    PreviewParamBlock block = Camera("C001");
    block.cascade = 1;
    CopyField(block.labelCode, "cascade-label-code-42");
    ASSERT_EQ(dlg_.StartPreview(&block), 1);
    ASSERT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_PREVIEW_SUC) > 0; }, 60s));
    OnLabelDialog([](IDirectUI* surface, HWND modal) {
        vt::Type(vt::FindControl(surface, "EditDescription"), "Door opened");
        wt::KeyPress(VK_RETURN, modal);
    });
    // The tile's label button as the wall reports it.
    EXPECT_TRUE(CPreviewDlg::ToolBarMsgExFunc(207, true, 0, "C001", 0, &dlg_));
    ASSERT_TRUE(PumpUntil([&] { return main_.labels.size() == 1; }, 5s));
    EXPECT_EQ(std::string(main_.labels[0].cameraCode), "cascade-label-code-42");
    EXPECT_EQ(std::string(main_.labels[0].remarks), "Door opened");
    EXPECT_EQ(main_.labels[0].tagLevel, 1);
}

// The buttons of a tile's toolbar: the items of the toolbar list found among the windows of
// the tile's cell; -1 when the cell has no toolbar.
int ToolbarButtons(HWND cell) {
    std::vector<HWND> windows{cell};
    for (size_t i = 0; i < windows.size(); ++i) {
        if (IDirectUI* surface = vt::FindSurface(windows[i])) {
            if (IDUIControlBase* list = vt::FindControl(surface, "lstTools"))
                return static_cast<int>(vt::Inspect(list).items.size());
        }
        for (HWND c = ::GetWindow(windows[i], GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            windows.push_back(c);
    }
    return -1;
}

// Tiles made by switching from one window to four are set up as the first: each shows the
// snapshot and PTZ buttons, and the snapshot button of the bottom toolbar writes a picture of
// every tile into the snapshot folder, each reported by its file's path.
TEST_F(LiveViewWindowsTest, TheTilesOfAFourWindowLayoutShowTheirButtonsAndSnapIntoTheSnapshotFolder) {
    dlg_.PostMessage(WM_PREVIEW_LAYOUT, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().GetWindowCount() == 4; }, 5s));
    for (const char* code : {"C001", "C002", "C003", "C004"}) StartAndPlay(code);
    std::vector<HWND> cells;
    dlg_.wall().GetAllWndHwnds(cells);
    ASSERT_EQ(cells.size(), 4u);
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dlg_.wall().IsWndIdle(static_cast<int>(i)), 0);
        // The pointer over the tile shows its toolbar.
        RECT cell{};
        ::GetClientRect(cells[i], &cell);
        wt::MouseMove(cells[i], cell.right / 2, cell.bottom / 2);
        PumpUntil([&] { return ToolbarButtons(cells[i]) > 0; }, 5s);
        EXPECT_EQ(ToolbarButtons(cells[i]), 2);
    }

    const size_t before = Pictures();
    const int tips = dlg_.tips()->count();
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "BTNBottomSnapshot"));
    EXPECT_TRUE(PumpUntil([&] { return Pictures() == before + 4 && dlg_.tips()->count() >= tips + 4; }, 15s))
        << Pictures() - before << " pictures";
    // The last tip names a picture in the snapshot folder (its path before the camera's code),
    // with '/' as the wall reports it.
    const std::string folder = dlg_.GetSnapShotFolder();
    const std::string last = dlg_.tips()->last();
    ASSERT_EQ(last.rfind("snapshot: ", 0), 0u) << last;
    const std::string path = last.substr(10, last.find('|') - 10);
    EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << last << " in " << folder;
    ASSERT_GT(path.size(), 4u) << last;
    EXPECT_EQ(path.substr(path.size() - 4), ".jpg") << last;
}

// A toolbar snapshot that saved nothing (the window had no picture yet, or its file could not
// be kept) is told in words in its tip, with the camera's code after them, rather than with the
// code alone standing where a picture's name goes; a saved picture's tip names its file.
TEST_F(LiveViewWindowsTest, ASnapshotThatSavedNothingSaysSoInItsTip) {
    const std::string nothing = skinaccess::LanText("LAN_SNAP_NOTHING_SAVED");
    ASSERT_FALSE(nothing.empty());
    const struct {
        const char* what;
        const char* path;  // the wall's report
        long kind;
        std::string tip;
    } cases[] = {
        {"no picture to take", nullptr, 0, nothing + "|C009"},
        {"the file not kept", "", 2, nothing + "|C009"},
        {"a picture saved", "/snap/Gate 9_1.jpg", 2, "/snap/Gate 9_1.jpg|C009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int tips = dlg_.tips()->count();
        // As the tile reports a toolbar snapshot (the snapshot record's kind 1).
        CPreviewDlg::BusinessMsgExFunc(0, BUSINES_MSG_SNAP_DONE, c.path, c.kind, 1, "C009",
                                       reinterpret_cast<long>(&dlg_));
        EXPECT_EQ(NextTip(tips), "snapshot: " + c.tip);
    }
}

// The main window with a popup drawn over it where the popup lies on the screen.
wt::Picture WithPopup(HWND window, HWND popup) {
    wt::Picture picture = wt::RenderWindow(window);
    const wt::Picture over = wt::RenderWindow(popup);
    RECT base{}, top{};
    ::GetWindowRect(window, &base);
    ::GetWindowRect(popup, &top);
    for (int y = 0; y < over.height; ++y)
        for (int x = 0; x < over.width; ++x) {
            const int px = top.left - base.left + x, py = top.top - base.top + y;
            if (px >= 0 && py >= 0 && px < picture.width && py < picture.height)
                picture.pixels[py * picture.width + px] = over.pixels[y * over.width + x];
        }
    return picture;
}

// Two windows of four play; the information lines are off, so only the still picture shows.
const screenshot::Tolerance kLiveTolerance{40, 0.006};

TEST_F(LiveViewWindowsTest, PicturesOfTheDialogPlayingWithTheLayoutPanelOpenAndInFullScreen) {
    wt::SetMonitors({{{0, 0, 1280, 720}, {0, 0, 1280, 680}, true}});
    dlg_.PostMessage(WM_PREVIEW_LAYOUT, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().GetWindowCount() == 4; }, 5s));
    StartAndPlay("C001");
    StartAndPlay("C002");
    wt::PumpUntilIdle();
    EXPECT_TRUE(screenshot::MatchesReference(wt::RenderWindow(main_.GetSafeHwnd()),
                                             Reference("live_view_playing.png"), kLiveTolerance));

    ASSERT_TRUE(ClickOn(ToolbarSurface(), "BTNSeparate"));
    EXPECT_TRUE(screenshot::MatchesReference(
        WithPopup(main_.GetSafeHwnd(), dlg_.toolbar().LayoutPanel().GetSafeHwnd()),
        Reference("live_view_layout_panel.png"), kLiveTolerance));
    dlg_.toolbar().LayoutPanel().ShowWindow(SW_HIDE);
    wt::PumpUntilIdle();

    // Full screen: the wall over the whole monitor with the toolbar over its lower edge.
    wt::MouseMove(dlg_.toolbar().GetSafeHwnd(), 930, 25);
    ASSERT_TRUE(ClickOn(ToolbarSurface(), "CHKFullScreen"));
    ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
    PumpUntil([] { return false; }, 600ms);
    EXPECT_TRUE(screenshot::MatchesReference(wt::RenderWindow(dlg_.fullScreenWindow()),
                                             Reference("live_view_full_screen.png"), kLiveTolerance));
    // The cursor away from the toolbar for two seconds: it slides out; at the bottom edge of
    // the monitor it slides in again.
    wt::MouseMove(dlg_.fullScreenWindow(), 640, 300);
    EXPECT_TRUE(PumpUntil([&] { return !dlg_.toolbar().IsWindowVisible(); }, 5s));
    wt::MouseMove(dlg_.fullScreenWindow(), 640, 719);
    EXPECT_TRUE(PumpUntil([&] { return dlg_.toolbar().IsWindowVisible() != FALSE; }, 5s));
    wt::KeyPress(VK_ESCAPE, dlg_.GetSafeHwnd());
    EXPECT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s));
}

}  // namespace
