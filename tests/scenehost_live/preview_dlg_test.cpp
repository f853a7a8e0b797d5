// The live-view dialog in this process with its real tile wall playing the sample camera
// through the sample platform server: the start result names the window that started, full
// screen and its keyboard hook, and snapshots uploaded to a real HTTP server on 127.0.0.1.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "gatemap/gatemap.h"
#include "preview_dlg_fixture.h"
#include "protocol/DXProto.pb.h"
#include "upload_server.h"
#include "velum/velum_test.h"
#include "win32/files.h"
#include "win32/sysinfo.h"
#include "zul_client/zul_client.h"
#include "zul_client/zul_client_test.h"

namespace {

using namespace previewdlgtest;
using uploadtest::FormPart;
using uploadtest::UploadServer;

// A start that can bring no picture (nothing listens where the camera should be, so the tile's
// start is refused) ends the wait for its pictures at once, with that reason, instead of after
// a minute and a half.
TEST_F(PreviewDlgTest, AWaitForPicturesEndsAtOnceWithItsReasonWhenTheStartIsRefused) {
    PreviewParamBlock camera = Camera("R001");
    camera.mediaPort = 1;
    ::testing::TestPartResultArray failures;
    const auto begin = std::chrono::steady_clock::now();
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
        StartAndPlay(camera);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s) << "the wait ran on";
    ASSERT_GT(failures.size(), 0) << "a start that cannot play passed";
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("refused"), std::string::npos)
        << failures.GetTestPartResult(0).message();
}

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

    // Closing everything: the page learns that every window is idle. Each window's end of
    // play tells it again, as late as its tile reports it (before or after this close), so
    // the test waits for the first telling, not for a number of them.
    dlg_.PostMessage(WM_PREVIEW_STOPALL, 0, 0);
    dlg_.PostMessage(WM_PREVIEW_CLOSEONE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_ALL_WNDIDLE) >= 1; }, 10s));
    EXPECT_FALSE(dlg_.toolbar().closeAllEnabled());
}

// In the one-window layout a start goes into the window that plays: the play there ends first,
// and that end is no answer to the new start. The page hears only that the window plays, also
// when the new camera is the one that played.
TEST_F(PreviewDlgTest, AStartThatReplacesThePlayingWindowIsAnsweredOnlyWithItsOwnResult) {
    dlg_.PostMessage(WM_PREVIEW_LAYOUT, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().GetWindowCount() == 1; }, 5s));
    ASSERT_EQ(StartAndPlay("C001"), 0);
    const size_t before = main_.events.size();
    ASSERT_EQ(StartAndPlay("C002"), 0);
    ASSERT_EQ(StartAndPlay("C002"), 0);
    PumpUntil([] { return false; }, 1s);  // every end of the replaced plays has come by now
    std::vector<int> heard;
    for (size_t i = before; i < main_.events.size(); ++i) heard.push_back(main_.events[i].EvtType);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), oc::EVENT_PREVIEW_FAIL), 0);
    EXPECT_GE(std::count(heard.begin(), heard.end(), oc::EVENT_PREVIEW_SUC), 2);
    EXPECT_EQ(dlg_.wall().IsWndIdle(0), 0);

    // The end of a play that nothing replaced is still told.
    dlg_.PostMessage(WM_PREVIEW_CLOSEONE, 0, 1);
    ASSERT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_ALL_WNDIDLE) >= 1; }, 10s));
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

TEST_F(PreviewDlgTest, EnteringFullScreenShowsTheMainWindowBehindIt) {
    CWinApp app("scenehost");
    app.m_pMainWnd = &main_;
    main_.ShowWindow(SW_HIDE);
    dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
    EXPECT_TRUE(main_.IsWindowVisible());
    dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s));
}

TEST_F(PreviewDlgTest, LeavingFullScreenPutsAMaximisedMainWindowOverTheOthersAgain) {
    CWinApp app("scenehost");
    app.m_pMainWnd = &main_;
    struct Case {
        bool maximised;
        bool topMost;  // after full screen
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximised);
        main_.ShowWindow(c.maximised ? SW_MAXIMIZE : SW_SHOWNORMAL);
        ::SetWindowPos(main_.GetSafeHwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
        ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
        main_.ShowWindow(SW_HIDE);  // whatever hid it meanwhile
        dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s));
        EXPECT_TRUE(main_.IsWindowVisible()) << "the main window is shown again";
        EXPECT_EQ((::GetWindowLongA(main_.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, c.topMost);
        EXPECT_EQ(::IsZoomed(main_.GetSafeHwnd()) != FALSE, c.maximised) << "neither moved nor sized";
    }
}

TEST_F(PreviewDlgTest, CamerasKeptForThePageAreBoundedAndThoseOnWindowsStay) {
    ASSERT_EQ(dlg_.wall().SetLayoutType(2), 1);  // four windows, each playing
    wt::PumpUntilIdle();
    for (const char* code : {"C001", "C002", "C003", "C004"}) StartAndPlay(code);
    // The page goes on sending new camera codes; their gateway refuses them.
    const int sent = static_cast<int>(CPreviewDlg::kMaxCachedCameras) + 40;
    for (int i = 0; i < sent; ++i) {
        PreviewParamBlock block = Camera(("X" + std::to_string(i)).c_str());
        block.gatewayPort = 1;
        const int reported = main_.Count(oc::EVENT_PREVIEW_SUC) + main_.Count(oc::EVENT_PREVIEW_FAIL);
        ASSERT_EQ(dlg_.StartPreview(&block), 1);
        // The selected window takes it; its result is reported before the next start.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return main_.Count(oc::EVENT_PREVIEW_SUC) + main_.Count(oc::EVENT_PREVIEW_FAIL) > reported;
            },
            10s));
    }
    EXPECT_EQ(dlg_.cachedCameras(), CPreviewDlg::kMaxCachedCameras);
    std::set<std::string> shown;
    for (unsigned i = 0; i < dlg_.wall().GetWindowCount(); ++i) {
        char code[128] = {};
        if (dlg_.wall().GetWndCameraIndexCodeByIndex(static_cast<int>(i), code, sizeof code))
            shown.insert(code);
    }
    ASSERT_EQ(shown.count("C001") + shown.count("C002") + shown.count("C003"), 3u)
        << "the cameras still play";
    PreviewParamBlock kept{};
    for (const std::string& code : shown)
        EXPECT_TRUE(dlg_.GetCachedParams(code, &kept)) << code << " is on a window";
    EXPECT_TRUE(dlg_.GetCachedParams("X" + std::to_string(sent - 1), &kept)) << "the latest start stays";
    EXPECT_FALSE(dlg_.GetCachedParams("X0", &kept))
        << "the camera started longest ago that no window shows is dropped";
}

// The page's commands come on the pipe thread (start, snapshot) while the person switches full
// screen and the fisheye view on the UI thread, and uploads finish on the upload worker: each
// thread's work lands, and the checked builds find no race between them.
TEST_F(PreviewDlgTest, CommandsAndUploadsCrossFullScreenAndFisheyeSwitches) {
    wt::SetMonitors({{{0, 0, 1280, 720}, {0, 0, 1280, 680}, true}});
    ASSERT_EQ(dlg_.wall().SetLayoutType(2), 1);
    wt::PumpUntilIdle();
    PreviewParamBlock fisheye = Camera("F001");
    fisheye.cameraKind = 1;
    ASSERT_EQ(dlg_.StartPreview(&fisheye), 1);
    ASSERT_TRUE(
        PumpUntil([&] { return dlg_.wall().GetPlayTimeByWndIndex(0) > 0 && Drawn("F001") >= 5; }, 60s));
    dlg_.wall().SetSelWnd(0);
    wt::PumpUntilIdle();
    UploadServer server;
    server.Answer(200, "stored");
    const int seen = main_.Count(oc::EVENT_UPLOADRESULT);

    constexpr int kSnaps = 3;
    std::atomic<bool> pageDone{false};
    std::thread page([&] {
        PreviewParamBlock refused = Camera("C009");
        refused.gatewayPort = 1;
        for (int i = 0; i < kSnaps; ++i) {
            SnapUploadTask task = Task(server.Url(), "acc" + std::to_string(i));
            dlg_.SnapAndUpload(task);
        }
        for (int waited = 0; server.Requests().size() < kSnaps && waited < 30000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int j = 0; j < 15; ++j) {
            dlg_.StartPreview(&refused);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pageDone = true;
    });
    for (int round = 0; !pageDone || round < 3; ++round) {
        const bool on = round % 2 == 0;
        dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, on ? 1 : 0, 0);
        auto* code = new char[5];
        std::memcpy(code, "F001", 5);
        dlg_.PostMessage(WM_PREVIEW_FISHEYE, 0, reinterpret_cast<LPARAM>(code));
        EXPECT_TRUE(PumpUntil([&] { return dlg_.isFullScreen() == on; }, 5s));
    }
    page.join();
    dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_UPLOADRESULT) >= seen + kSnaps; }, 30s));
    EXPECT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s));
    EXPECT_EQ(server.Requests().size(), static_cast<size_t>(kSnaps));
}

// The keys an older keyboard hook of the same thread was passed.
std::vector<std::pair<WPARAM, bool>> g_olderHookKeys;
LRESULT CALLBACK OlderHook(int code, WPARAM key, LPARAM flags) {
    if (code == HC_ACTION)
        g_olderHookKeys.emplace_back(key, (static_cast<unsigned long>(flags) & 0x80000000UL) != 0);
    return 0;
}

TEST_F(PreviewDlgTest, ADialogClosedInFullScreenLeavesNoHookAndOlderHooksSeeEveryKey) {
    wt::SetMonitors({{{0, 0, 1280, 720}, {0, 0, 1280, 680}, true}});
    g_olderHookKeys.clear();
    HHOOK older = SetWindowsHookEx(WH_KEYBOARD, &OlderHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(older, nullptr);
    // The first dialog is closed while it shows full screen.
    dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
    dlg_.DestroyWindow();
    wt::PumpUntilIdle();

    // A second dialog in the same process goes full screen and back by Esc; every key,
    // the one that ends full screen too, reaches the older hook once.
    CPreviewDlg second;
    ASSERT_TRUE(second.Create(IDD_PREVIEW_DIALOG, &main_));
    second.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return second.isFullScreen(); }, 5s));
    wt::KeyDown('A', second.GetSafeHwnd());
    wt::KeyUp('A', second.GetSafeHwnd());
    wt::KeyDown(VK_ESCAPE, second.GetSafeHwnd());
    wt::KeyUp(VK_ESCAPE, second.GetSafeHwnd());
    EXPECT_TRUE(PumpUntil([&] { return !second.isFullScreen(); }, 5s));
    const std::vector<std::pair<WPARAM, bool>> expected = {
        {'A', false}, {'A', true}, {VK_ESCAPE, false}, {VK_ESCAPE, true}};
    EXPECT_EQ(g_olderHookKeys, expected);
    second.DestroyWindow();
    UnhookWindowsHookEx(older);
}

// The form a task's upload must carry: the window's camera code, the page's fields, a token
// made from the page's values, and the picture under its own file name.
void ExpectForm(const uploadtest::Request& request, const std::string& account,
                const std::string& requestTime, const std::string& fileName) {
    EXPECT_EQ(request.head.rfind("POST /upload HTTP/1.1", 0), 0u) << request.head;
    EXPECT_EQ(FormPart(request.body, "monitorNo"), "C001") << "the window's camera";
    EXPECT_EQ(FormPart(request.body, "accountId"), account);
    EXPECT_EQ(FormPart(request.body, "gatewayNo"), "g1");
    EXPECT_EQ(FormPart(request.body, "randomPatrolId"), "p1");
    EXPECT_EQ(FormPart(request.body, "requestTime"), requestTime);
    EXPECT_EQ(FormPart(request.body, "token"),
              Fun_MD5HexUpper(requestTime + account + "page-code" + "g1" + "p1" + "0123456789abcdefghij"));
    EXPECT_NE(request.body.find("name=\"uploadImg\"; filename=\"" + fileName + "\""), std::string::npos);
    const std::string picture = FormPart(request.body, "uploadImg");
    ASSERT_GT(picture.size(), 100u);
    EXPECT_EQ(static_cast<unsigned char>(picture[0]), 0xFF) << "a JPEG picture";
    EXPECT_EQ(static_cast<unsigned char>(picture[1]), 0xD8);
}

TEST_F(PreviewDlgTest, SnapshotsAreUploadedAndTheServersAnswerReachesThePage) {
    StartAndPlay("C001");
    UploadServer server;
    struct Case {
        int status;
        const char* answer;
        int intParam;
    } cases[] = {
        {200, R"({"code":"0","msg":"stored"})", 1}, {404, "no such place", 0}, {500, "server broke", 0}};
    int seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.Answer(c.status, c.answer);
        SnapUploadTask task = Task(server.Url(), "acc" + std::to_string(c.status));
        dlg_.SnapAndUpload(task);
        EXPECT_EQ(task.fileName.find_first_of("/\\"), std::string::npos) << task.fileName;
        EXPECT_EQ(task.fileName.find(".."), std::string::npos) << task.fileName;
        PreviewEventBlock result = NextUploadResult(seen++);
        EXPECT_EQ(result.intParam, c.intParam);
        EXPECT_EQ(result.xml, c.answer) << "the server's answer as it came";
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), static_cast<size_t>(seen));
        ExpectForm(requests.back(), task.accountId, task.requestTime, task.fileName);
        // Only a success hands the picture over for deletion; a failure keeps it.
        // The picture is written in the hidden tmp folder and moved into the snapshot folder.
        std::string written = win32::ToNativePath(dlg_.GetSnapShotFolder() + "\\" + task.fileName);
        EXPECT_TRUE(std::filesystem::exists(written)) << written;
        EXPECT_EQ(result.filePath.empty(), c.intParam == 0);
        if (c.intParam == 1) {
            EXPECT_EQ(win32::ToNativePath(result.filePath), written);
        }
    }
    EXPECT_EQ(dlg_.pendingSnapshots(), 0u);
}

TEST_F(PreviewDlgTest, TwoSnapshotsInFlightEachUploadTheirOwnPictureAndToken) {
    StartAndPlay("C001");
    UploadServer server;
    SnapUploadTask first = Task(server.Url(), "first");
    SnapUploadTask second = Task(server.Url(), "second");
    dlg_.SnapAndUpload(first);
    dlg_.SnapAndUpload(second);
    ASSERT_NE(first.fileName, second.fileName);
    NextUploadResult(1);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        const bool isFirst = FormPart(request.body, "accountId") == "first";
        const SnapUploadTask& task = isFirst ? first : second;
        ExpectForm(request, task.accountId, task.requestTime, task.fileName);
    }
    EXPECT_EQ(main_.Count(oc::EVENT_UPLOADRESULT), 2);
    for (auto& e : main_.events)
        if (e.EvtType == oc::EVENT_UPLOADRESULT) {
            EXPECT_EQ(e.intParam, 1);
        }
}

TEST_F(PreviewDlgTest, UploadsToOtherSchemesOrUnreachableServersFail) {
    StartAndPlay("C001");
    UploadServer closed;
    const std::string closedUrl = closed.Url();
    int seen = 0;
    const std::string urls[] = {"file:///etc/passwd", "ftp://127.0.0.1:1/x", "dict://127.0.0.1:1/x",
                                "http://127.0.0.1:1/upload"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        SnapUploadTask task = Task(url, "a");
        dlg_.SnapAndUpload(task);
        PreviewEventBlock result = NextUploadResult(seen++);
        EXPECT_EQ(result.intParam, 0);
        EXPECT_EQ(result.xml.find("root:"), std::string::npos) << "no local file reaches the page";
        EXPECT_TRUE(result.filePath.empty());
    }
}

TEST_F(PreviewDlgTest, AServerThatNeverAnswersTimesOut) {
    StartAndPlay("C001");
    UploadServer server;
    server.Answer(200, "late", true);
    SnapUploadTask task = Task(server.Url(), "a");
    dlg_.SnapAndUpload(task);
    PreviewEventBlock result = NextUploadResult(0, 15s);
    EXPECT_EQ(result.intParam, 0);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(PreviewDlgTest, AShortRecordingDriveIsToldEverySixthNotice) {
    static uint64_t freeBytes = kRecordFreeBytes - 1;
    win32::SetDiskSpaceSource([](const char*, uint64_t* toCaller, uint64_t* total, uint64_t* totalFree) {
        *toCaller = *totalFree = freeBytes;
        *total = freeBytes * 2;
        return true;
    });
    CTipWndManager* tips = dlg_.tips();
    ASSERT_NE(tips, nullptr);
    for (int notice = 1; notice <= 12; ++notice) {
        const int before = tips->count();
        dlg_.SendMessage(WM_PREVIEW_DISKLOW, 0, 0);
        EXPECT_EQ(tips->count() - before, notice % 6 == 0 ? 1 : 0) << notice;
    }
    EXPECT_EQ(tips->last().rfind("record: " + dlg_.GetRecordFolder(), 0), 0u) << tips->last();
    std::string message;
    EXPECT_FALSE(dlg_.CheckRecordFolder(message));
    EXPECT_TRUE(dlg_.CheckSnapFolder(message)) << "512 MiB and more are enough for snapshots";
    freeBytes = kRecordFreeBytes;
    EXPECT_TRUE(dlg_.CheckRecordFolder(message));
    win32::SetDiskSpaceSource(nullptr);
}

TEST_F(PreviewDlgTest, GatewayLoginsLastAsLongAsTheDialog) {
    // The gateway library's calls are counted for the whole program: earlier dialogs' count too.
    const int finished = zul_client_test::GetCalls().fini;
    ZUL_LOGIN_INFO login{};
    std::strcpy(login.szAddress, "127.0.0.1");
    login.nPort = 7660;
    std::strcpy(login.szUserName, "operator");
    const int handle = AddZulInfo(3, &login);
    ASSERT_GT(handle, 0) << "the dialog started the gateway client";
    EXPECT_EQ(GetZulClientHandleByZulId(3), handle);
    dlg_.DestroyWindow();
    EXPECT_EQ(GetZulClientHandleByZulId(3), -1);
    EXPECT_TRUE(zul_client_test::OpenSessions().empty()) << "logged out with the dialog";
    EXPECT_EQ(zul_client_test::GetCalls().fini, finished + 1) << "the gateway library finished once";
}

// The PTZ commands the platform server received: camera, command, action and speed.
std::vector<std::array<std::string, 4>> PtzReceived(const platform_server::SamplePlatformServer& server) {
    std::vector<std::array<std::string, 4>> out;
    for (const auto& received : server.Requests()) {
        if (!received.message.has_ptzctrlparammsg()) continue;
        cascpackage::DXProtocolMessage inner;
        if (!inner.ParseFromString(received.message.ptzctrlparammsg().ptzctrlparam())) continue;
        const auto& ptz = inner.ptzcontrol();
        out.push_back({ptz.camcode(), ptz.ptzcommand(), ptz.action(), ptz.speed()});
    }
    return out;
}

TEST_F(PreviewDlgTest, PtzOfAWindowReachesTheGatewayAtTheSpeedThePageSet) {
    StartAndPlay("C001");
    auto press = [&](long code) {
        char* camera = new char[8];
        std::strcpy(camera, "C001");
        dlg_.PostMessage(WM_PREVIEW_PTZMSG, reinterpret_cast<WPARAM>(camera), code);
    };
    // Up pressed and released at speed 6; zoom in at an unset speed (9 is kept as 4).
    dlg_.SetPTZSpeed("C001", 6);
    press(0x2100003);
    press(0x2100004);
    ASSERT_TRUE(PumpUntil([&] { return PtzReceived(platform_).size() >= 2; }, 20s));
    dlg_.SetPTZSpeed("C001", 9);
    press(0x2100011);
    ASSERT_TRUE(PumpUntil([&] { return PtzReceived(platform_).size() >= 3; }, 20s));

    const std::vector<std::array<std::string, 4>> expected = {
        {"C001", "21", "0", "6"}, {"C001", "21", "1", "6"}, {"C001", "11", "0", "4"}};
    EXPECT_EQ(PtzReceived(platform_), expected);
}

// The tile's button list under the wall window `cell`: the toolbar shows while the pointer
// is over the tile and fills once the tile plays.
IDUIControlBase* ToolbarListUnder(HWND cell) {
    for (HWND child = GetWindow(cell, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IDirectUI* surface = velum::test::FindSurface(child))
            if (IDUIControlBase* list = velum::test::FindControl(surface, "lstTools"))
                if (!velum::test::Inspect(list).items.empty()) return list;
        if (IDUIControlBase* list = ToolbarListUnder(child)) return list;
    }
    return nullptr;
}

TEST_F(PreviewDlgTest, PtzOnTheVideoDrivesTheCameraFromTheMouse) {
    const int window = StartAndPlay("C001");
    HWND cell = nullptr;
    int w = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(CellOf(window, &cell, &w, &h));

    // The pointer over the tile shows its toolbar; its PTZ button (the second of the dialog's
    // buttons: snapshot, PTZ) turns PTZ on the video on.
    wt::MouseMove(cell, w / 2, h / 2);
    IDUIControlBase* list = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (list = ToolbarListUnder(cell)) != nullptr; }, 10s));
    ASSERT_TRUE(velum::test::ClickListItem(list, 1, "chkItem") ||
                velum::test::ClickListItem(list, 1, "btnItem"));
    wt::PumpUntilIdle();

    // Pressed and released in the middle of the upper edge: up, started then stopped.
    wt::ButtonDown(cell, w / 2, 60);
    wt::ButtonUp(cell, w / 2, 60);
    ASSERT_TRUE(PumpUntil([&] { return PtzReceived(platform_).size() >= 2; }, 20s));
    // The wheel turned away from the user: zoom in, then its stop.
    wt::Wheel(cell, w / 2, h / 2, 120);
    ASSERT_TRUE(PumpUntil([&] { return PtzReceived(platform_).size() >= 4; }, 20s));

    const std::vector<std::array<std::string, 4>> expected = {{"C001", "21", "0", "4"},
                                                              {"C001", "21", "1", "4"},
                                                              {"C001", "11", "0", "4"},
                                                              {"C001", "11", "1", "4"}};
    EXPECT_EQ(PtzReceived(platform_), expected);
    // PTZ logs reach the page only from the main dialog's PTZ result messages; a PTZ action
    // on the video sends none.
    EXPECT_EQ(main_.Count(oc::EVENT_PTZLOG), 0);
}

// Where the PTZ commands the platform server received aim: command and coordinates.
std::vector<std::string> AimedPtzReceived(const platform_server::SamplePlatformServer& server) {
    std::vector<std::string> out;
    for (const auto& received : server.Requests()) {
        if (!received.message.has_ptzctrlparammsg()) continue;
        cascpackage::DXProtocolMessage inner;
        if (!inner.ParseFromString(received.message.ptzctrlparammsg().ptzctrlparam())) continue;
        const auto& ptz = inner.ptzcontrol();
        std::string line = ptz.camcode() + " " + ptz.ptzcommand();
        if (ptz.has_coordinates()) {
            const auto& c = ptz.coordinates();
            line += " at " + std::to_string(c.x1()) + " " + std::to_string(c.y1());
            if (c.has_x2()) line += " " + std::to_string(c.x2()) + " " + std::to_string(c.y2());
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(PreviewDlgTest, A3DBoxAndAnEagleEyePointReachTheGatewayWithWhereTheyAim) {
    PreviewParamBlock eagleCamera = Camera("C001");
    eagleCamera.cameraKind = 2;  // a camera that offers eagle eye
    const int window = StartAndPlay(eagleCamera);
    HWND cell = nullptr;
    int w = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(CellOf(window, &cell, &w, &h));

    // 3D positioning: a box dragged from the upper left toward the lower right of the video
    // sends command 99 with its two corners in 0..255 of the video.
    dlg_.Set3DMode("C001", 1);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().Get3DMode() == 1; }, 5s));
    POINT corners[2] = {{w / 4, h / 3}, {w * 3 / 4, h * 2 / 3}};
    HWND video = wt::ButtonDown(cell, corners[0].x, corners[0].y);
    ASSERT_NE(video, nullptr);
    wt::ButtonUp(cell, corners[1].x, corners[1].y);
    RECT v{};
    ::GetClientRect(video, &v);
    ::MapWindowPoints(cell, video, corners, 2);
    const std::string box = "C001 99 at " + std::to_string(corners[0].x * 255 / v.right) + " " +
                            std::to_string(corners[0].y * 255 / v.bottom) + " " +
                            std::to_string(corners[1].x * 255 / v.right) + " " +
                            std::to_string(corners[1].y * 255 / v.bottom);
    ASSERT_TRUE(PumpUntil([&] { return AimedPtzReceived(platform_).size() >= 1; }, 20s));
    dlg_.Set3DMode("C001", 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().Get3DMode() == 0; }, 5s));

    // Eagle eye, turned on with the tile's own button: a click sends command 301 with the
    // point in 0..1000 of the cell.
    dlg_.wall().SetToolBar({12, 9, 1007}, -1);
    wt::MouseMove(cell, w / 2, h / 2);
    IDUIControlBase* list = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (list = ToolbarListUnder(cell)) != nullptr; }, 10s));
    ASSERT_TRUE(velum::test::ClickListItem(list, 2, "chkItem") ||
                velum::test::ClickListItem(list, 2, "btnItem"));
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().GetEagleMode() != 0; }, 5s));
    wt::ButtonDown(cell, w * 3 / 5, h / 2);
    wt::ButtonUp(cell, w * 3 / 5, h / 2);
    ASSERT_TRUE(PumpUntil([&] { return AimedPtzReceived(platform_).size() >= 2; }, 20s));
    const std::string point =
        "C001 301 at " + std::to_string(w * 3 / 5 * 1000 / w) + " " + std::to_string(h / 2 * 1000 / h);

    // An ordinary command aims nowhere.
    char* camera = new char[8];
    std::strcpy(camera, "C001");
    dlg_.PostMessage(WM_PREVIEW_PTZMSG, reinterpret_cast<WPARAM>(camera), 0x2100003);
    ASSERT_TRUE(PumpUntil([&] { return AimedPtzReceived(platform_).size() >= 3; }, 20s));
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(AimedPtzReceived(platform_), (std::vector<std::string>{box, point, "C001 21"}));
}

// Uploads with a long time-out: only the shutdown can end one early.
class SlowUploadTest : public PreviewDlgTest {
  protected:
    void SetUp() override {
        uploadTimeoutSec_ = 120;
        PreviewDlgTest::SetUp();
    }
};

TEST_F(SlowUploadTest, ShutdownIsQuickWhileAServerDoesNotAnswer) {
    StartAndPlay("C001");
    UploadServer server;
    server.Answer(200, "late", true);
    SnapUploadTask task = Task(server.Url(), "a");
    dlg_.SnapAndUpload(task);
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 1; }, 15s));
    const auto start = std::chrono::steady_clock::now();
    dlg_.DestroyWindow();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the hanging upload was given up";
}

}  // namespace
