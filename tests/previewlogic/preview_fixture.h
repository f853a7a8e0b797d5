// What the preview-logic tests share: a module folder of their own with the settings file
// each test writes, the sample camera and the sample platform server on loopback, a window
// to play into, and a business sink that records every code with the thread it came on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PreviewLogic.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/paths.h"
#include "win32/window.h"
#include "yardlink/settings.h"

namespace previewtest {

using namespace std::chrono_literals;

struct Event {
    int code;
    std::string text;
    bool textNull;
    long p1, p2;
    std::string camera;
    std::thread::id thread;
};

// Records the business codes of one logic. Thread-safe.
class Sink {
  public:
    static void CALLBACK Entry(int code, const char* text, long p1, long p2, const char* camera, void* user) {
        auto* sink = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> lock(sink->mutex_);
        sink->events_.push_back({code, text ? text : "", text == nullptr, p1, p2, camera ? camera : "",
                                 std::this_thread::get_id()});
        sink->changed_.notify_all();
    }
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Event& e : Events()) codes.push_back(e.code);
        return codes;
    }
    size_t Count(int code) const {
        size_t n = 0;
        for (const Event& e : Events()) n += e.code == code;
        return n;
    }
    // Waits until `code` has come `times` times in all.
    bool WaitFor(int code, size_t times = 1, std::chrono::milliseconds limit = 20s) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            size_t n = 0;
            for (const Event& e : events_) n += e.code == code;
            return n >= times;
        });
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// The codes of `codes` from index `from` on, keeping only those in `keep`.
inline std::vector<int> Only(const std::vector<int>& codes, std::initializer_list<int> keep,
                             size_t from = 0) {
    std::vector<int> out;
    for (size_t i = from; i < codes.size(); ++i)
        for (int k : keep)
            if (codes[i] == k) out.push_back(codes[i]);
    return out;
}

inline bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

inline int64_t FramesShown(int port) {
    VPLAY_PORT_STATS stats{};
    if (port < 0 || VPLAY_GetPortStats(port, &stats) != 0) return 0;
    return stats.framesShown;
}

// A module folder of the test's own, holding the "DefCfg.ini" it writes. Must exist before
// the library first asks for its module folder.
class ModuleFolder {
  public:
    explicit ModuleFolder(const std::string& settings) {
        char pattern[] = "/tmp/previewlogic-XXXXXX";
        path_ = mkdtemp(pattern);
        std::ofstream(path_ + "/DefCfg.ini") << "[Test]\n" << settings;
        win32::SetModuleFolderOverride(path_.c_str());
    }
    ~ModuleFolder() {
        win32::SetModuleFolderOverride(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline HWND MakeWindow(int width = 320, int height = 180) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PreviewLogicTest";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassExA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

inline _tagRealPlayParam Block(int gatewayPort, int mediaPort, const char* gatewayIp = "127.0.0.1") {
    _tagRealPlayParam block{};
    block.gatewayPort = gatewayPort;
    block.mediaPort = mediaPort;
    std::strcpy(block.cameraName, "Lobby");
    std::strcpy(block.cameraIndexCode, "cam1");
    std::strcpy(block.gatewayIp, gatewayIp);
    std::strcpy(block.mediaIp, "127.0.0.1");
    block.reportValue1 = 11;
    block.reportValue2 = 22;
    return block;
}

// A live tile's surroundings: settings, camera, platform server, window, sink, logic.
class LiveFixture : public ::testing::Test {
  protected:
    // Settings lines of the [Test] section.
    virtual std::string Settings() const { return "TimeOutSpan=20\n"; }

    void SetUp() override {
        module_ = std::make_unique<ModuleFolder>(Settings());
        yardlink::SetReplyWaitMs(3000);
        ASSERT_TRUE(server_.Start(0, "127.0.0.1"));
        camera_ = std::make_unique<SampleCameraProcess>();
        ASSERT_TRUE(camera_->ok()) << camera_->error();
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        logic_ = std::make_unique<CPreviewLogic>();
        logic_->SetBusinessSink(&Sink::Entry, &sink_);
    }
    void TearDown() override {
        if (logic_) logic_->StopRealPlay(true);
        logic_.reset();
        if (window_) DestroyWindow(window_);
    }

    _tagRealPlayParam LiveBlock() const { return Block(server_.port(), camera_->port()); }

    // Starts the camera's live view and waits until frames show.
    void StartAndWaitForFrames() {
        ASSERT_TRUE(logic_->StartRealPlay(LiveBlock(), window_, nullptr, nullptr));
        ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_START_PREVIEW));
        ASSERT_TRUE(PollUntil([&] { return FramesShown(logic_->GetPlayPort()) >= 5; }));
    }

    std::unique_ptr<ModuleFolder> module_;
    platform_server::SamplePlatformServer server_;
    std::unique_ptr<SampleCameraProcess> camera_;
    HWND window_ = nullptr;
    Sink sink_;
    std::unique_ptr<CPreviewLogic> logic_;
};

}  // namespace previewtest
