// The live-view dialog in this process with its real tile wall playing the sample camera
// through the sample platform server: the start result names the window that started, full
// screen and its keyboard hook, and snapshots uploaded to a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "HostMessages.h"
#include "PreviewDlg.h"
#include "SnapUpload.h"
#include "mainframe.pb.h"
#include "tile_fixture.h"
#include "upload_server.h"

namespace {

using namespace tiletest;
using uploadtest::FormPart;
using uploadtest::UploadServer;

// The main dialog's part: it keeps the events the live view posts.
class MainStandIn : public CWnd {
  public:
    std::vector<PreviewEventBlock> events;
    int Count(int type) const {
        int n = 0;
        for (auto& e : events) n += e.EvtType == type;
        return n;
    }

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message != WM_PREVIEW_EVENT) return CWnd::OnWndMsg(message, wParam, lParam, result);
        std::unique_ptr<PreviewEventBlock> block(reinterpret_cast<PreviewEventBlock*>(wParam));
        if (block) events.push_back(*block);
        if (result) *result = 0;
        return TRUE;
    }
};

class PreviewDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ModuleFolder::Instance().WriteSettings(ModuleFolder::DefaultSettings());
        std::ofstream(ModuleFolder::Instance().path() + "/Scenehost.ini")
            << "[Upload]\nConnectTimeout=2\nTimeout=2\nSalt=0123456789abcdefghij\n";
        SetEnglishTexts();
        ASSERT_TRUE(platform_.Start(0, "127.0.0.1"));
        camera_ = std::make_unique<SampleCameraProcess>();
        ASSERT_TRUE(camera_->ok()) << camera_->error();
        DialogTemplate preview;
        preview.style = WS_CHILD | WS_VISIBLE;
        AfxGetAppModuleState()->AddDialog(IDD_PREVIEW_DIALOG, preview);
        RECT rect{0, 0, 960, 591};
        ASSERT_TRUE(
            main_.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, rect, static_cast<HWND>(nullptr), 0));
        ASSERT_TRUE(dlg_.Create(IDD_PREVIEW_DIALOG, &main_));
        dlg_.MoveWindow(0, 0, 960, 591);
        dlg_.ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        dlg_.DestroyWindow();
        main_.DestroyWindow();
        wt::PumpUntilIdle();
        wt::ResetMonitors();
    }
    PreviewParamBlock Camera(const char* code) const {
        PreviewParamBlock block{};
        CopyField(block.cameraName, std::string("Gate ") + code);
        CopyField(block.cameraCode, code);
        CopyField(block.gatewayIp, "127.0.0.1");
        CopyField(block.mediaIp, "127.0.0.1");
        block.gatewayPort = platform_.port();
        block.mediaPort = camera_->port();
        block.rights[1] = 1;
        return block;
    }
    // Starts `code` and waits until its window shows pictures; returns that window.
    int StartAndPlay(const char* code) {
        const int window = dlg_.wall().GetSelWndIndex();
        PreviewParamBlock block = Camera(code);
        EXPECT_EQ(dlg_.StartPreview(&block), 1);
        EXPECT_TRUE(PumpUntil([&] { return dlg_.wall().GetPlayTimeByWndIndex(window) > 0; }, 60s));
        return window;
    }
    SnapUploadTask Task(const std::string& url, const std::string& account) {
        SnapUploadTask task;
        task.uploadUrl = url;
        task.monitorNo = "page-code";
        task.monitorName = "Gate/..\\1";
        task.gatewayNo = "g1";
        task.accountId = account;
        task.randomPatrolId = "p1";
        return task;
    }

    platform_server::SamplePlatformServer platform_;
    std::unique_ptr<SampleCameraProcess> camera_;
    MainStandIn main_;
    CPreviewDlg dlg_;
};

TEST_F(PreviewDlgTest, StartResultNamesTheWindowThatStartedAndTheWallPlays) {
    // Four windows: after the start the selection moves on to the next idle window, and the
    // result still describes the window that started.
    dlg_.PostMessage(WM_PREVIEW_LAYOUT, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().GetWindowCount() >= 4; }, 5s));
    ASSERT_EQ(StartAndPlay("C001"), 0);
    ASSERT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_PREVIEW_SUC) >= 1; }, 30s));
    EXPECT_EQ(dlg_.wall().GetSelWndIndex(), 1) << "the selection moved to the next idle window";
    EXPECT_EQ(main_.Count(oc::EVENT_PREVIEW_FAIL), 0);
    EXPECT_EQ(main_.events.front().EvtType, oc::EVENT_PREVIEW_SUC);
    EXPECT_EQ(main_.events.front().intParam, 0);
    EXPECT_TRUE(dlg_.toolbar().closeAllEnabled());
    EXPECT_TRUE(dlg_.toolbar().snapshotEnabled());

    // The second camera goes to window 1, the selected one.
    ASSERT_EQ(StartAndPlay("C002"), 1);
    ASSERT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_PREVIEW_SUC) >= 2; }, 30s));
    PumpUntil([] { return false; }, 600ms);
    const std::string path = ::testing::TempDir() + "preview_dialog_playing.png";
    ASSERT_TRUE(wt::RenderWindowToPng(main_.GetSafeHwnd(), path));
    wt::Picture picture = wt::RenderWindow(main_.GetSafeHwnd());
    auto white = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200; };
    int whiteLeft = 0, whiteRight = 0;
    for (int y = 20; y < 250; ++y)
        for (int x = 20; x < 460; ++x) {
            whiteLeft += white(picture.At(x, y));
            whiteRight += white(picture.At(x + 480, y));
        }
    EXPECT_GT(whiteLeft, 50) << "window 0 shows the camera";
    EXPECT_GT(whiteRight, 50) << "window 1 shows the camera";

    // Closing everything: the page learns that every window is idle.
    dlg_.PostMessage(WM_PREVIEW_STOPALL, 0, 0);
    dlg_.PostMessage(WM_PREVIEW_CLOSEONE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_ALL_WNDIDLE) == 1; }, 10s));
    EXPECT_FALSE(dlg_.toolbar().closeAllEnabled());
}

TEST_F(PreviewDlgTest, FullScreenCoversTheMonitorAndEscEndsItWithItsHook) {
    wt::SetMonitors({{{0, 0, 1280, 720}, {0, 0, 1280, 680}, true}});
    StartAndPlay("C001");
    RECT before;
    dlg_.GetWindowRect(&before);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
        ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
        RECT full;
        dlg_.GetWindowRect(&full);
        EXPECT_EQ(full.right - full.left, 1280);
        EXPECT_EQ(full.bottom - full.top, 720);
        EXPECT_TRUE(dlg_.toolbar().fullScreenState());
        if (round == 0) {
            PumpUntil([] { return false; }, 600ms);
            ASSERT_TRUE(wt::RenderWindowToPng(dlg_.fullScreenWindow(),
                                              ::testing::TempDir() + "preview_dialog_full_screen.png"));
        }
        // Esc pressed: nothing yet; released: full screen ends and the hook is gone.
        wt::KeyDown(VK_ESCAPE, dlg_.GetSafeHwnd());
        wt::PumpUntilIdle();
        EXPECT_TRUE(dlg_.isFullScreen());
        wt::KeyUp(VK_ESCAPE, dlg_.GetSafeHwnd());
        ASSERT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s));
        RECT after;
        dlg_.GetWindowRect(&after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.right - after.left, before.right - before.left);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        EXPECT_FALSE(dlg_.toolbar().fullScreenState());
    }
    // The hook went with full screen: Alt+F4 now reaches the dialog's window untouched, and
    // entering once more still works with one Esc.
    wt::KeyDown(VK_F4, dlg_.GetSafeHwnd(), true);
    wt::KeyUp(VK_F4, dlg_.GetSafeHwnd(), true);
    wt::PumpUntilIdle();
    EXPECT_FALSE(dlg_.isFullScreen());
    dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
    wt::KeyDown(VK_F4, dlg_.GetSafeHwnd(), true);
    ASSERT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s)) << "Alt+F4 ends full screen";
}

}  // namespace
