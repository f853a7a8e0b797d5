// liveview_road: the main job's driver. Starts the sample camera on 127.0.0.1, plays its
// live stream through a relaylink stream session and the play library into a window of
// the window system, and writes a screenshot of that window into the output folder. Then
// the same for a fisheye camera (mounted on the ceiling), whose corrected views (a PTZ view
// and the full panorama) the play library draws into two more windows, each screenshot too.
//
//   liveview_road OUTPUT_DIR [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "live_tile.h"
#include "playctrl/playctrl.h"
#include "sample_camera_process.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

HWND CreateVideoWindow(int width, int height, const char* title = "camera1") {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "LiveviewRoadVideo";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassExA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, title, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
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

    // The fisheye camera: its picture in one window, two corrected views in two more.
    SampleCameraProcess::Options fisheye_options;
    fisheye_options.source = "ceiling";
    SampleCameraProcess fisheye_camera(fisheye_options);
    HWND fisheye_window = CreateVideoWindow(480, 480, "fisheye");
    HWND ptz_window = CreateVideoWindow(480, 360, "fisheye PTZ view");
    HWND panorama_window = CreateVideoWindow(960, 240, "fisheye panorama");
    int64_t fisheye_frames = 0;
    bool views_written = false;
    if (fisheye_camera.ok() && fisheye_window && ptz_window && panorama_window) {
        PumpFor(std::chrono::milliseconds(50));
        LiveTile fisheye_tile(fisheye_window);
        if (fisheye_tile.Start("camera2", "127.0.0.1", fisheye_camera.port()) == 0) {
            // Correction needs an open port: wait (bounded) for the first pictures.
            for (int i = 0; i < 500 && fisheye_tile.frames_shown() == 0; ++i)
                PumpFor(std::chrono::milliseconds(10));
            const int port = fisheye_tile.port();
            unsigned ptz = 0, panorama = 0;
            if (VPLAY_FEC_Enable(port) == 0 &&
                VPLAY_FEC_GetSubPort(port, &ptz, VPLAY_FEC_PLACE_CEILING, VPLAY_FEC_CORRECT_PTZ) == 0 &&
                VPLAY_FEC_GetSubPort(port, &panorama, VPLAY_FEC_PLACE_CEILING,
                                     VPLAY_FEC_CORRECT_PANORAMA_FULL) == 0) {
                VPLAY_FEC_PARAM view{};
                VPLAY_FEC_GetParam(port, ptz, &view);
                view.ptzX = 0.5f;  // the wall at the top of the picture
                view.ptzY = 0.2f;
                view.zoom = 1.5f;
                VPLAY_FEC_SetParam(port, ptz, &view);
                VPLAY_FEC_SetWnd(port, ptz, ptz_window);
                VPLAY_FEC_SetWnd(port, panorama, panorama_window);
            }
            PumpFor(std::chrono::seconds(seconds));
            fisheye_frames = fisheye_tile.frames_shown();
            views_written =
                win32::RenderWindowToPng(fisheye_window, (out_dir + "/fisheye.png").c_str()) &&
                win32::RenderWindowToPng(ptz_window, (out_dir + "/fisheye-ptz.png").c_str()) &&
                win32::RenderWindowToPng(panorama_window, (out_dir + "/fisheye-panorama.png").c_str());
        }
        fisheye_tile.Stop();
    }
    for (HWND w : {fisheye_window, ptz_window, panorama_window})
        if (w) DestroyWindow(w);

    std::printf(
        "below the host: sample camera -> relaylink stream session -> play library -> window (%lld frames "
        "shown), screenshot %s%s; fisheye camera with a PTZ view and a panorama (%lld frames shown), "
        "screenshots fisheye.png, fisheye-ptz.png, fisheye-panorama.png%s.\n",
        static_cast<long long>(frames), png.c_str(), written ? "" : " NOT WRITTEN",
        static_cast<long long>(fisheye_frames), views_written ? "" : " NOT WRITTEN");
    // The last line names what did not happen, so a failed run says why at a glance.
    std::string failed;
    auto note = [&failed](bool ok, const char* what) {
        if (!ok) failed += std::string(failed.empty() ? "" : "; ") + what;
    };
    note(frames > 0, "no frame of the sample camera was shown");
    note(written, "the live view's screenshot was not written");
    note(fisheye_frames > 0, "no frame of the fisheye camera was shown");
    note(views_written, "the fisheye screenshots were not written");
    if (failed.empty()) return 0;
    std::printf("liveview_road FAILED: %s\n", failed.c_str());
    return 1;
}
