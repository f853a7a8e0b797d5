// What the tests of the live-view dialog share: the dialog in this process inside a stand-in
// main dialog that keeps the events and labels it is sent, its real tile wall playing the
// sample camera through the sample platform server, and upload settings for a small HTTP
// server of the tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostMessages.h"
#include "HostUtil.h"
#include "PreviewDlg.h"
#include "PreviewRecords.h"
#include "SnapUpload.h"
#include "mainframe.pb.h"
#include "tile_fixture.h"
#include "win32/paths.h"

namespace previewdlgtest {

using namespace tiletest;

// The main dialog's part: it keeps the events the live view posts.
class MainStandIn : public CWnd {
  public:
    std::vector<PreviewEventBlock> events;
    int Count(int type) const {
        int n = 0;
        for (auto& e : events) n += e.EvtType == type;
        return n;
    }

    // The labels the label dialog handed over.
    std::vector<VideoTagRecord> labels;

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_PREVIEW_EVENT) {
            std::unique_ptr<PreviewEventBlock> block(reinterpret_cast<PreviewEventBlock*>(wParam));
            if (block) events.push_back(*block);
        } else if (message == WM_INSERT_LABEL) {
            std::unique_ptr<VideoTagRecord> record(reinterpret_cast<VideoTagRecord*>(wParam));
            if (record) labels.push_back(*record);
        } else {
            return CWnd::OnWndMsg(message, wParam, lParam, result);
        }
        if (result) *result = 0;
        return TRUE;
    }
};

class PreviewDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ModuleFolder::Instance().WriteSettings(ModuleFolder::DefaultSettings());
        // The host's language files beside its skin: without them the toolbar finds no
        // snapshot-mode menu and keeps none of the buttons after it.
        std::error_code exists;
        std::filesystem::create_directory_symlink(std::string(TILE_MODULE_DIR) + "/Language",
                                                  ModuleFolder::Instance().path() + "/Language", exists);
        std::ofstream(ModuleFolder::Instance().path() + "/Scenehost.ini")
            << "[Upload]\nConnectTimeout=2\nTimeout=" << uploadTimeoutSec_ << "\nSalt=" << kSalt << "\n";
        SetEnglishTexts();
        ASSERT_TRUE(platform_.Start(0, "127.0.0.1"));
        camera_ = std::make_unique<SampleCameraProcess>(CameraOptions());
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
        // Counts the pictures the wall draws for each camera; the dialog itself draws nothing
        // over them.
        dlg_.wall().RegisterWindowDrawCB(
            [](HDC, const RECT&, const char* camera, long user) {
                auto* drawn = reinterpret_cast<DrawCount*>(user);
                std::lock_guard<std::mutex> lock(drawn->lock);
                ++drawn->pictures[camera ? camera : ""];
            },
            reinterpret_cast<long>(&drawn_));
    }
    void TearDown() override {
        dlg_.DestroyWindow();
        main_.DestroyWindow();
        wt::PumpUntilIdle();
        wt::ResetMonitors();
    }
    virtual SampleCameraProcess::Options CameraOptions() const { return {}; }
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
    // Starts `code` and waits until its window shows pictures and its start is reported;
    // returns that window.
    // The tile window of wall window `window` and its size, which must leave room for the
    // direction zones of PTZ on the video.
    void CellOf(int window, HWND* cell, int* w, int* h) {
        std::vector<HWND> cells;
        dlg_.wall().GetAllWndHwnds(cells);
        ASSERT_GT(cells.size(), static_cast<size_t>(window));
        *cell = cells[static_cast<size_t>(window)];
        RECT r{};
        ::GetClientRect(*cell, &r);
        *w = r.right - r.left;
        *h = r.bottom - r.top;
        ASSERT_GE(*w, 250);
        ASSERT_GE(*h, 250);
    }
    int StartAndPlay(const char* code) { return StartAndPlay(Camera(code)); }
    int StartAndPlay(const PreviewParamBlock& camera) {
        const char* code = camera.cameraCode;
        const int window = dlg_.wall().GetSelWndIndex();
        const int started = main_.Count(oc::EVENT_PREVIEW_SUC);
        const size_t seen = main_.events.size();
        PreviewParamBlock block = camera;
        EXPECT_EQ(dlg_.StartPreview(&block), 1);
        // The window's start was refused or its play ended: the page is told that the window
        // does not play (or that none does).
        auto ended = [&] {
            for (size_t i = seen; i < main_.events.size(); ++i) {
                const PreviewEventBlock& e = main_.events[i];
                if ((e.EvtType == oc::EVENT_PREVIEW_FAIL && e.intParam == window) ||
                    e.EvtType == oc::EVENT_ALL_WNDIDLE)
                    return std::string("window ") + std::to_string(window) + " of " + code +
                           " stopped playing: its start was refused or its play ended";
            }
            return std::string();
        };
        EXPECT_TRUE(PumpUntilOr(
            [&] {
                return dlg_.wall().GetPlayTimeByWndIndex(window) > 0 &&
                       main_.Count(oc::EVENT_PREVIEW_SUC) > started;
            },
            ended, 60s));
        // A few pictures of the camera drawn after its start was reported: the window shows it
        // and snapshots have a picture to take.
        const int drawn = Drawn(code);
        EXPECT_TRUE(PumpUntilOr([&] { return Drawn(code) >= drawn + 5; }, ended, 30s))
            << "no pictures of " << code;
        wt::PumpUntilIdle();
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

    // Waits for the next upload result after `seen` events.
    PreviewEventBlock NextUploadResult(int seen, std::chrono::milliseconds limit = 20s) {
        EXPECT_TRUE(PumpUntil([&] { return main_.Count(oc::EVENT_UPLOADRESULT) > seen; }, limit));
        for (auto& e : main_.events)
            if (e.EvtType == oc::EVENT_UPLOADRESULT && seen-- == 0) return e;
        return {};
    }

    // Pictures in the snapshot folder.
    size_t Pictures() const {
        std::error_code error;
        size_t n = 0;
        for (auto it =
                 std::filesystem::directory_iterator(win32::ToNativePath(dlg_.GetSnapShotFolder()), error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            n += it->path().extension() == ".jpg";
        return n;
    }

    static constexpr const char* kSalt = "0123456789abcdefghij";
    int uploadTimeoutSec_ = 3;
    platform_server::SamplePlatformServer platform_;
    std::unique_ptr<SampleCameraProcess> camera_;
    // Pictures drawn by the wall per camera code (play threads).
    struct DrawCount {
        std::mutex lock;
        std::map<std::string, int> pictures;
    } drawn_;
    int Drawn(const std::string& camera) {
        std::lock_guard<std::mutex> lock(drawn_.lock);
        return drawn_.pictures[camera];
    }
    MainStandIn main_;
    CPreviewDlg dlg_;
};

}  // namespace previewdlgtest
