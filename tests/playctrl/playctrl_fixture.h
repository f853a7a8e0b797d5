// Shared fixture of the play library tests: a port playing a stream into a window whose
// memory picture the test reads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "media_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "playctrl/playctrl_display.h"
#include "win32/window.h"

namespace playctrl_test {

using media_test::Bytes;
using media_test::Header;
using media_test::MakeClip;
using media_test::Split;
using media_test::WaitFor;

// Counts what the port calls back.
struct Calls {
    std::atomic<int> draws{0};
    std::atomic<int> enc_changes{0};
    std::atomic<int> file_ends{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleep_ms{0};

    static void CALLBACK OnDraw(int, HDC, void* user) {
        auto* c = static_cast<Calls*>(user);
        c->inside = true;
        if (c->sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(c->sleep_ms.load()));
        ++c->draws;
        c->inside = false;
    }
    static void CALLBACK OnEncChange(int, void* user) { ++static_cast<Calls*>(user)->enc_changes; }
    static void CALLBACK OnFileEnd(int, void* user) { ++static_cast<Calls*>(user)->file_ends; }
};

inline HWND Window(int n) {
    return IntToHandle<HWND>(n);
}

// A real window of the window system (a plain class that paints nothing of its own).
inline HWND MakeWindow(DWORD style, int width, int height, HWND parent = nullptr) {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "PlayTestWindow";
        return RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "PlayTestWindow", "", style, 0, 0, width, height, parent, nullptr, nullptr,
                           nullptr);
}

// The window's memory picture (B, G, R, X), empty when there is none.
inline Bytes Picture(HWND window, int* width = nullptr, int* height = nullptr) {
    int w = 0, h = 0;
    if (VPLAY_GetWindowPicture(window, nullptr, 0, &w, &h) != 0) return {};
    Bytes pixels(static_cast<size_t>(w) * h * 4);
    if (VPLAY_GetWindowPicture(window, pixels.data(), static_cast<int>(pixels.size()), &w, &h) != 0)
        return {};
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

inline VPLAY_PORT_STATS Stats(int port) {
    VPLAY_PORT_STATS s{};
    VPLAY_GetPortStats(port, &s);
    return s;
}

// Feeds blocks, retrying while the pool is full.
inline bool Feed(int port, const std::vector<Bytes>& blocks) {
    for (const auto& b : blocks) {
        bool taken = media_test::WaitFor(
            [&] { return VPLAY_InputStreamData(port, b.data(), static_cast<int>(b.size()), 0) == 0; });
        if (!taken) return false;
    }
    return true;
}

class PlayTest : public ::testing::Test {
  protected:
    void SetUp() override { VPLAY_Init(); }
    void TearDown() override {
        for (int port : ports_) VPLAY_FreePlayHandle(port);
        VPLAY_Fini();
    }
    // A port opened on a stream with `header`, playing into `window`, callbacks to calls_.
    int OpenLive(const Bytes& header, HWND window, int64_t pool = 1 << 20) {
        int port = NewPort();
        EXPECT_EQ(VPLAY_SetStreamOpenMode(port, 0), 0);
        EXPECT_EQ(VPLAY_OpenStream(port, header.data(), static_cast<int>(header.size()), pool), 0);
        EXPECT_EQ(VPLAY_SetDrawCallback(port, Calls::OnDraw, &calls_), 0);
        EXPECT_EQ(VPLAY_SetEncTypeChangeCallBack(port, Calls::OnEncChange, &calls_), 0);
        EXPECT_EQ(VPLAY_Play(port, window), 0);
        return port;
    }
    int NewPort() {
        int port = VPLAY_GetPlayHandle(nullptr);
        EXPECT_GE(port, 1);
        ports_.push_back(port);
        return port;
    }

    media_test::TempDir dir_;
    Calls calls_;
    std::vector<int> ports_;
};

}  // namespace playctrl_test
