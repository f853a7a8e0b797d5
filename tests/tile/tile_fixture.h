// A real tile of the wall on a host window, playing the sample camera through the sample
// platform server, with an owner that records what the tile reports. Input comes through the
// window system's test input; the UI thread is the test's thread and is pumped while waiting.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayWindowUnit/CommonToolbar.h"
#include "PlayWindowUnit/RealPlayWnd.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "PreviewOper.h"
#include "plainwin/wndbase.h"
#include "platform_server/SamplePlatformServer.h"
#include "polyglot/polyglot.h"
#include "sample_camera_process.h"
#include "velum/velum_test.h"
#include "win32/messages.h"
#include "win32/paths.h"
#include "win32/testing.h"
#include "yardlink/settings.h"

namespace tiletest {

namespace wt = win32::testing;
namespace vt = velum::test;
using namespace std::chrono_literals;

// A module folder of the tests' own: the built resources (skins, script, direction images)
// linked in, and a settings file the tests write. Set before the library first asks for its
// module folder, so it is made once for the whole program.
class ModuleFolder {
  public:
    static ModuleFolder& Instance() {
        static ModuleFolder folder;
        return folder;
    }
    const std::string& path() const { return path_; }
    void WriteSettings(const std::string& text) { std::ofstream(path_ + "/DefCfg.ini") << text; }
    ~ModuleFolder() {
        win32::SetModuleFolderOverride(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

  private:
    ModuleFolder() {
        char pattern[] = "/tmp/tiletest-XXXXXX";
        path_ = mkdtemp(pattern);
        for (const char* name : {"skin", "scripts", "ptz"}) {
            std::error_code ignored;
            std::filesystem::create_directory_symlink(std::string(TILE_MODULE_DIR) + "/" + name,
                                                      path_ + "/" + name, ignored);
        }
        WriteSettings(DefaultSettings());
        win32::SetModuleFolderOverride(path_.c_str());
    }

  public:
    static std::string DefaultSettings() {
        return "[Test]\nTimeOutSpan=20\nForcePlay=0\n[CameraInfo]\nName=1\nDecode=1\nTransf=1\nFrameRate=1\n"
               "Pix=1\nBitRate=1\nSubStream=1\n";
    }

  private:
    std::string path_;
};

class HostWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "TileTestHost"; }
};

struct Business {
    int code;
    std::string text;
    bool textNull;
    int p1, p2;
    std::string code2;
    int windowGroup;
};

struct WndMsg {
    int message;
    int wParam;
    long lParam;
    std::string code;
    std::vector<int> box;  // the 3D record, copied during the call
};

struct Ask {
    int id;
    bool state;
    int value;
};

// The tile's owner: records every callback; the toolbar answer is settable per button.
class Owner {
  public:
    static void CALLBACK OnBusiness(int code, const char* text, int p1, int p2, const char* code2,
                                    int windowGroup, void* user) {
        auto* self = static_cast<Owner*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->business_.push_back(
            {code, text ? text : "", text == nullptr, p1, p2, code2 ? code2 : "", windowGroup});
    }
    static int CALLBACK OnWndMsg(int message, int wParam, long lParam, const char* code, void* user) {
        auto* self = static_cast<Owner*>(user);
        WndMsg m{message, wParam, lParam, code ? code : "", {}};
        if (message == PTZ_WND_3D_POSITION && lParam) {
            const int* record = reinterpret_cast<const int*>(lParam);
            m.box.assign(record, record + 5);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->wndMsgs_.push_back(m);
        return 0;
    }
    static bool CALLBACK OnToolBar(int id, bool state, int value, const char*, void* user) {
        auto* self = static_cast<Owner*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->asks_.push_back({id, state, value});
        for (int refused : self->refused_)
            if (refused == id) return false;
        return true;
    }
    static void CALLBACK OnDraw(HDC, RECT*, const char*, void* user) { ++static_cast<Owner*>(user)->draws_; }

    std::vector<int> Codes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> codes;
        for (const Business& b : business_) codes.push_back(b.code);
        return codes;
    }
    std::vector<Business> BusinessMsgs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return business_;
    }
    bool HasCode(int code) const {
        for (int c : Codes())
            if (c == code) return true;
        return false;
    }
    // Window messages other than mouse moves and paints, in order.
    std::vector<WndMsg> WndMsgs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return wndMsgs_;
    }
    std::vector<int> MessagesFrom(size_t from) const {
        std::vector<int> out;
        std::vector<WndMsg> all = WndMsgs();
        for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].message);
        return out;
    }
    size_t WndMsgCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return wndMsgs_.size();
    }
    std::vector<Ask> Asks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asks_;
    }
    void Refuse(std::vector<int> ids) {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_ = std::move(ids);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        business_.clear();
        wndMsgs_.clear();
        asks_.clear();
    }
    std::atomic<int> draws_{0};

  private:
    mutable std::mutex mutex_;
    std::vector<Business> business_;
    std::vector<WndMsg> wndMsgs_;
    std::vector<Ask> asks_;
    std::vector<int> refused_;
};

// Ends the program when a test outlives its limit. A tile whose threads wait for each other
// never returns to the test, so no wait of the test itself could end it: this fails the run
// within the limit instead of leaving it to the run's time-out.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

  private:
    void Watch() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, limit_, [&] { return done_; })) return;
        std::fprintf(stderr, "%s still runs after %lld s: the tile hangs\n", name.c_str(),
                     static_cast<long long>(limit_.count()));
        std::abort();
    }

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

// Pumps the UI thread until `done` or the time limit.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        wt::PumpUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    wt::PumpUntilIdle();
    return done();
}

// Pumps the UI thread until `done`, and stops early once `hopeless` names a reason why `done`
// can no longer come (a start refused, a play ended): a test that cannot succeed fails at once
// with that reason instead of running out its wait.
inline ::testing::AssertionResult PumpUntilOr(const std::function<bool()>& done,
                                              const std::function<std::string()>& hopeless,
                                              std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        wt::PumpUntilIdle();
        if (done()) return ::testing::AssertionSuccess();
        if (std::string reason = hopeless(); !reason.empty()) return ::testing::AssertionFailure() << reason;
        if (std::chrono::steady_clock::now() >= end)
            return ::testing::AssertionFailure() << "not within " << limit.count() << " ms";
        std::this_thread::sleep_for(5ms);
    }
}

// Why a play reported with business code `code` can bring no (more) pictures; null for the
// codes of a play that goes on.
inline const char* EndOfPlay(int code) {
    if (code == BUSINES_MSG_PLAY_FAILED) return "the start was refused (BUSINES_MSG_PLAY_FAILED)";
    if (code == BUSINES_MSG_PLAY_END) return "the play ended (BUSINES_MSG_PLAY_END)";
    return nullptr;
}

inline void SetEnglishTexts() {
    const char* const texts[][2] = {
        {"LAN_PRECTRL_ONCONN_WAIT", "Connecting to %s..."},
        {"LAN_PRECTRL_RECONN_TRY", "Reconnecting (%d left) to %s: %s"},
        {"LAN_PRECTRL_PLAY_FAILED_NET", "Play failed: network error"},
        {"LAN_PRECTRL_INITPLAY_FAILED", "Play failed: the picture cannot be shown"},
        {"LAN_PRETRL_OUTOF_RES", "Play failed: out of resources"},
        {"LAN_PRETRL_PLAY_KICKET", "Play ended: taken over by another user"},
        {"LAN_PRECTRL_OPENSOUND_FAILED", "Sound cannot be opened"},
        {"LAN_PRECTRL_FRAMERATE", "Frame rate: "},
        {"LAN_PRECTRL_FRAMERATE_UNIT", " fps"},
        {"LAN_PRECTRL_BITRATE", "Bit rate: "},
        {"LAN_PRECTRL_RESOLUTION", "Resolution: "},
        {"LAN_PRECTRL_CAMERA_INFO", "Camera: "},
        {"LANFRAME_MAIN_STREAM", "Main stream"},
        {"LANFRAME_SUB_STREAM", "Sub stream"},
        {"LANFRAME_TRANSFER_TYPE", "Transfer: "},
        {"LANFRAME_DECODE_TYPE", "Codec: "},
        {"LAN_TOOLBAR_ONEBYONE", "Next frame"},
        {"LAN_TOOLBAR_ONEBYONEBACK", "Previous frame"},
        {"LAN_TOOLBAR_SAVEPB", "Save playback"},
        {"LAN_TOOLBAR_CLOSEPB", "Close playback"},
        {"LAN_TOOLBAR_PB", "Instant playback"},
        {"LAN_ENTER_PB_FAILED", "Instant playback cannot start"},
        {"LAN_SAVE_PB_FAILED", "The playback could not be saved"},
        {"LAN_SAVE_PB_FAILED_SPACE", "Less than %d MB free: the playback was not saved"},
    };
    for (const auto& t : texts) Polyglot_SetText(t[0], t[1]);
}

// The tile's toolbar: camera information, sound, stream, zoom, playback, PTZ, record,
// snapshot, 3D positioning.
inline const std::vector<int>& ToolbarIds() {
    static const std::vector<int> ids = {0, 5, 6, 7, 8, 9, 10, 12, 22};
    return ids;
}

// One tile on a host window, with the sample camera and platform server running.
class TileTest : public ::testing::Test {
  protected:
    virtual bool FishEyeMode() const { return false; }
    // The sample camera's picture and sound; a moving ball by default.
    virtual SampleCameraProcess::Options CameraOptions() const { return {}; }

    void SetUp() override {
        watchdog_ = std::make_unique<Watchdog>(std::chrono::seconds(120));
        ModuleFolder::Instance().WriteSettings(ModuleFolder::DefaultSettings());
        wt::ResetScripts();
        // A box no test asked for is a failure, and is closed so the test goes on.
        wt::SetModalStartHook([](HWND box) {
            ADD_FAILURE() << "unexpected modal box";
            if (IDirectUI* surface = vt::FindSurface(box)) vt::Click(surface, "BTNClose");
        });
        SetEnglishTexts();
        yardlink::SetReplyWaitMs(3000);
        ASSERT_TRUE(server_.Start(0, "127.0.0.1"));
        camera_ = std::make_unique<SampleCameraProcess>(CameraOptions());
        ASSERT_TRUE(camera_->ok()) << camera_->error();
        host_.Create(nullptr, "wall", WS_POPUP | WS_VISIBLE, 0, 100, 100, 660, 420);
        ASSERT_NE(host_.GetHWND(), nullptr);
        tile_ = std::make_unique<CPreviewOper>();
        tile_->SetBusinessCallBack(&Owner::OnBusiness, &owner_);
        tile_->SetWndMsgCallBack(&Owner::OnWndMsg, &owner_);
        tile_->SetToolBarCallBack(&Owner::OnToolBar, &owner_);
        tile_->SetDrawCallBack(&Owner::OnDraw, &owner_);
        ASSERT_EQ(tile_->Init(host_.GetHWND(), FishEyeMode(), true), 1);
        tile_->Move(10, 10, 640, 400);
        tile_->SetToolBarAlwaysShow(true);
        tile_->SetToolBar(ToolbarIds());
        wt::PumpUntilIdle();
    }
    void TearDown() override {
        if (tile_) {
            tile_->Destroy();
            tile_.reset();
        }
        host_.DestroyWindow();
        wt::PumpUntilIdle();
        vt::SetMenuScript(nullptr);
        wt::SetModalStartHook(nullptr);
        wt::ResetScripts();
        Polyglot_ClearTexts();
    }

    _tagRealPlayParam Block(const char* code = "cam1", const char* name = "Lobby") const {
        _tagRealPlayParam block{};
        block.gatewayPort = server_.port();
        block.mediaPort = camera_->port();
        std::strcpy(block.cameraName, name);
        std::strcpy(block.cameraIndexCode, code);
        std::strcpy(block.gatewayIp, "127.0.0.1");
        std::strcpy(block.mediaIp, "127.0.0.1");
        block.windowGroup = 2;
        block.reportValue1 = 11;
        block.reportValue2 = 22;
        return block;
    }

    // Starts the camera and waits until the tile plays and shows pictures.
    void StartAndPlay() { StartAndPlay(Block()); }
    void StartAndPlay(const _tagRealPlayParam& block) {
        const size_t seen = owner_.Codes().size();
        ASSERT_EQ(tile_->StartRealPlay(block, false), 1);
        // The start was refused, or the play ended: no picture can come.
        auto ended = [&] {
            const std::vector<int> codes = owner_.Codes();
            for (size_t i = seen; i < codes.size(); ++i)
                if (const char* reason = EndOfPlay(codes[i])) return std::string(reason);
            return std::string();
        };
        ASSERT_TRUE(PumpUntilOr([&] { return tile_->IsPlaying() == 1; }, ended)) << "no START_PREVIEW";
        ASSERT_TRUE(PumpUntilOr(
            [&] {
                VPLAY_PORT_STATS stats{};
                int port = tile_->GetPlayPort();
                return port >= 0 && VPLAY_GetPortStats(port, &stats) == 0 && stats.framesShown >= 5;
            },
            ended))
            << "no pictures";
        wt::PumpUntilIdle();
    }

    HWND Video() const { return tile_->GetPlayHWND(); }
    // Width and height of the video window.
    SIZE VideoSize() const {
        RECT r = VideoScreen();
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    // A left-button drag on the video window from one client point to another.
    void Drag(POINT from, POINT to) {
        wt::ButtonDown(Video(), from.x, from.y);
        wt::MouseMove(Video(), to.x, to.y, MK_LBUTTON);
        wt::ButtonUp(Video(), to.x, to.y);
        wt::PumpUntilIdle();
    }
    // Digital zoom into the middle half of the picture, drawn as a box on the video.
    void ZoomIntoTheMiddle() {
        ASSERT_EQ(tile_->EnterDigitalZoom(), 1);
        SIZE v = VideoSize();
        Drag(POINT{v.cx / 4, v.cy / 4}, POINT{v.cx * 3 / 4, v.cy * 3 / 4});
    }
    RECT VideoScreen() const {
        RECT r{};
        ::GetWindowRect(Video(), &r);
        return r;
    }
    // Client point of the video window for a screen point.
    POINT ToVideo(int sx, int sy) const {
        POINT p{sx, sy};
        ScreenToClient(Video(), &p);
        return p;
    }

    // Clicks the toolbar button `id` through the skin's list.
    bool ClickButton(int id) {
        // The toolbar comes with the first play state, posted to the UI thread.
        PumpUntil([&] { return tile_->Unit().IsToolBarVisible(); }, 10s);
        CWindowToolBar* bar = tile_->Unit().ToolBar();
        if (!bar || !bar->CommonToolbar()) return false;
        const std::vector<int>& ids = ToolbarIds();
        auto it = std::find(ids.begin(), ids.end(), id);
        if (it == ids.end()) return false;
        long index = static_cast<long>(it - ids.begin());
        auto* list = bar->CommonToolbar()->List();
        bool clicked = vt::ClickListItem(list, index, "btnItem") || vt::ClickListItem(list, index, "chkItem");
        wt::PumpUntilIdle();
        return clicked;
    }

    // First member: watches the whole test, the members' destruction included.
    std::unique_ptr<Watchdog> watchdog_;
    platform_server::SamplePlatformServer server_;
    std::unique_ptr<SampleCameraProcess> camera_;
    HostWnd host_;
    Owner owner_;
    std::unique_ptr<CPreviewOper> tile_;
};

}  // namespace tiletest
