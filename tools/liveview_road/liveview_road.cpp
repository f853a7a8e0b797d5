// liveview_road: the main job's driver. Starts the sample camera on 127.0.0.1, plays its
// live stream through a relaylink stream session and the play library into a window of
// the window system, and writes a screenshot of that window into the output folder.
//
//   liveview_road OUTPUT_DIR [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "live_tile.h"
#include "sample_camera_process.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

HWND CreateVideoWindow(int width, int height) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "LiveviewRoadVideo";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassExA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "camera1", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

void PumpFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: liveview_road OUTPUT_DIR [SECONDS]\n");
        return 2;
    }
    std::string out_dir = argv[1];
    int seconds = argc > 2 ? std::atoi(argv[2]) : 3;

    SampleCameraProcess camera;
    if (!camera.ok()) {
        std::fprintf(stderr, "liveview_road: sample camera did not start: %s\n", camera.error().c_str());
        return 1;
    }
    HWND window = CreateVideoWindow(640, 360);
    if (!window) {
        std::fprintf(stderr, "liveview_road: cannot create the video window\n");
        return 1;
    }
    PumpFor(std::chrono::milliseconds(50));  // first paint (the black background) before video

    LiveTile tile(window);
    int result = tile.Start("camera1", "127.0.0.1", camera.port());
    if (result != 0) {
        std::fprintf(stderr, "liveview_road: stream start refused (%d)\n", result);
        return 1;
    }
    PumpFor(std::chrono::seconds(seconds));
    int64_t frames = tile.frames_shown();
    std::string png = out_dir + "/liveview.png";
    bool written = win32::RenderWindowToPng(window, png.c_str());
    tile.Stop();
    DestroyWindow(window);

    std::printf(
        "main job: sample camera -> relaylink stream session -> play library -> window (%lld frames shown), "
        "screenshot %s%s; the tile wall, host and control stages do not exist yet.\n",
        static_cast<long long>(frames), png.c_str(), written ? "" : " NOT WRITTEN");
    return written && frames > 0 ? 0 : 1;
}
