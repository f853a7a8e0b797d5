// End to end on real peers: the sample camera's live stream, through a relaylink stream
// session and the play library, shows in a window of the window system.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "live_tile.h"
#include "sample_camera_process.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace {

// Empties the message queue before each check, since the window's messages are handled only when
// its own thread dispatches them. It must therefore be called on the thread that created the
// window. The last check after the limit catches a condition that came true during the final
// sleep.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A pixel is bright when its three channels add up to more than 384, an average above 128. Pure
// red, with a sum of 255, does not count.
long BrightPixels(const win32::testing::Picture& picture) {
    long bright = 0;
    for (DWORD p : picture.pixels)
        if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 3 * 128) ++bright;
    return bright;
}

TEST(CameraToWindow, CameraStreamShowsInTheWindowAndThePictureMoves) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "LiveDisplayTest";
    // Gives the empty window a black background, so bright pixels can only come from the video.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassExA(&wc);
    // A popup window without a border, so the picture has all 320 by 180 pixels.
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    win32::testing::Picture before = win32::testing::RenderWindow(window);
    EXPECT_EQ(BrightPixels(before), 0);  // black until video arrives

    {
        // The tile draws into the window, so this scope ends it before the window is destroyed.
        LiveTile tile(window);
        ASSERT_EQ(tile.Start("camera1", "127.0.0.1", camera.port()), 0);
        ASSERT_TRUE(PumpUntil([&] { return tile.frames_shown() >= 5; }, std::chrono::seconds(10)));
        win32::testing::Picture first = win32::testing::RenderWindow(window);
        // Read after the first picture was taken, so at least ten more frames lie between the two
        // pictures compared.
        int64_t shown = tile.frames_shown();
        ASSERT_TRUE(PumpUntil([&] { return tile.frames_shown() >= shown + 10; }, std::chrono::seconds(10)));
        win32::testing::Picture later = win32::testing::RenderWindow(window);

        ASSERT_EQ(first.width, 320);
        ASSERT_EQ(first.height, 180);
        EXPECT_GT(BrightPixels(first), 0);     // the camera's picture, scaled into the window
        EXPECT_NE(first.pixels, later.pixels);  // and it moves
    }
    DestroyWindow(window);
}

}  // namespace
