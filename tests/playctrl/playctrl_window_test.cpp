// A playing port's pictures land inside its window's surface, whatever size the window has and
// while the window is resized and moved between parents; what is shown of the window, in
// memory and on an X server, is always one whole picture.
#include <cairo.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "playctrl_fixture.h"
#include "win32/gdi.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "xserver.h"

namespace playctrl_test {
namespace {

// A bound window whose surface is followed by a guard zone that drawing must leave alone.
struct GuardedSurface {
    static constexpr size_t kGuard = 256;
    static constexpr uint8_t kMark = 0xA5;
    static inline int width = 0, height = 0;
    static inline std::vector<uint8_t> memory;

    static void Make(int w, int h) {
        width = w;
        height = h;
        memory.assign(static_cast<size_t>(w) * h * 4 + kGuard, 0);
        std::fill(memory.end() - kGuard, memory.end(), kMark);
    }
    static bool GuardIntact() {
        return std::all_of(memory.end() - kGuard, memory.end(), [](uint8_t b) { return b == kMark; });
    }
    static bool LastRowDrawn() {
        auto row = memory.end() - kGuard - width * 4;
        return std::any_of(row, row + width * 4, [](uint8_t b) { return b != 0; });
    }
    static bool Acquire(HWND window, int, int, VPLAY_SURFACE* s) {
        if (window != Window(8100)) return false;
        *s = VPLAY_SURFACE{memory.data(), width, height, width * 4, nullptr};
        return true;
    }
    static void Release(HWND, VPLAY_SURFACE*) {}
};

// Window sizes around a 320x240 picture: enlarged in both directions or one, the picture's
// own size, reduced; widths on and off 16-pixel blocks, even and odd heights.
TEST_F(PlayTest, PicturesStayInsideTheSurfaceAtEveryWindowSize) {
    const struct {
        int width, height;
    } sizes[] = {{328, 242}, {955, 538}, {650, 482}, {957, 539}, {344, 100},
                 {88, 250},  {320, 240}, {200, 150}, {63, 36}};
    Bytes clip = MakeClip(dir_, 320, 240, 1);
    ASSERT_FALSE(clip.empty());
    VPLAY_SetWindowBinder(GuardedSurface::Acquire, GuardedSurface::Release);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        GuardedSurface::Make(size.width, size.height);
        int port = OpenLive(Header(media_head::kSysPs, 1), Window(8100));
        ASSERT_TRUE(Feed(port, Split(clip, 4096)));
        ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 3; }));
        VPLAY_Stop(port);
        EXPECT_TRUE(GuardedSurface::GuardIntact());
        EXPECT_TRUE(GuardedSurface::LastRowDrawn());
    }
    VPLAY_SetWindowBinder(nullptr, nullptr);
}

// A scaled picture looks as the picture converted at its own size and then scaled bilinearly
// does (libyuv): the port shows the same picture whole in its own window, unscaled (a memory
// picture), and in a zoom window of the size under test. A still clip, so that both hold the
// same picture whichever was drawn last. Enlarged, shrunk a little, by half and by more than
// four; widths on and off 8- and 16-pixel steps, odd heights.
TEST_F(PlayTest, ScaledPicturesLookLikeThePictureScaledAfterConversion) {
    const struct {
        int width, height;
    } sizes[] = {{637, 477}, {955, 538}, {317, 237}, {299, 221}, {160, 120}, {159, 119}, {71, 50}};
    Bytes clip = MakeClip(dir_, 320, 240, 1, "libx264", "vob", 25, 0, "loop=loop=-1:size=1");
    ASSERT_FALSE(clip.empty());
    VPLAY_SetWindowBinder(GuardedSurface::Acquire, GuardedSurface::Release);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        GuardedSurface::Make(size.width, size.height);
        int port = OpenLive(Header(media_head::kSysPs, 1), Window(8101));
        ASSERT_EQ(VPLAY_EnterDigitalZoom(port, Window(8100), nullptr, nullptr), 0);
        ASSERT_TRUE(Feed(port, Split(clip, 4096)));
        ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 3; }));
        VPLAY_Stop(port);
        int width = 0, height = 0;
        Bytes own = Picture(Window(8101), &width, &height);
        ASSERT_EQ(width, 320);
        ASSERT_EQ(height, 240);
        std::vector<uint8_t> expected(static_cast<size_t>(size.width) * size.height * 4);
        libyuv::ARGBScale(own.data(), width * 4, width, height, expected.data(), size.width * 4, size.width,
                          size.height, libyuv::kFilterBilinear);
        // Rounding moves a colour by a few steps; at sharp colour edges a pixel may take more
        // or less of its neighbour's colour.
        int64_t total = 0, far = 0;
        for (size_t i = 0; i < expected.size(); i += 4) {
            int most = 0;
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(expected[i + c] - GuardedSurface::memory[i + c]));
            total += most;
            far += most > 40;
        }
        const double pixels = static_cast<double>(expected.size() / 4);
        EXPECT_LT(total / pixels, 3.0);
        EXPECT_LT(far / pixels, 0.01);
        EXPECT_TRUE(GuardedSurface::GuardIntact());
        VPLAY_ForgetWindowPicture(Window(8101));
    }
    VPLAY_SetWindowBinder(nullptr, nullptr);
}

// The UI thread resizes the play window through many sizes and moves it between two parents
// while the port thread draws into it; every picture goes into whichever surface the window
// has at the time.
TEST_F(PlayTest, AWindowResizedAndReparentedWhileItPlaysKeepsShowingThePicture) {
    HWND parents[2];
    for (HWND& parent : parents) {
        parent = MakeWindow(WS_POPUP | WS_VISIBLE, 1000, 600);
        ASSERT_NE(parent, nullptr);
    }
    HWND window = MakeWindow(WS_CHILD | WS_VISIBLE, 320, 240, parents[0]);
    ASSERT_NE(window, nullptr);

    Bytes clip = MakeClip(dir_, 320, 240, 4);
    ASSERT_FALSE(clip.empty());
    int port = OpenLive(Header(media_head::kSysPs, 1), window);
    std::thread feeder([&] { Feed(port, Split(clip, 4096)); });
    const struct {
        int width, height;
    } sizes[] = {{328, 242}, {955, 538}, {160, 120}, {650, 482}, {344, 100}, {88, 250}, {957, 539}};
    // Resizes and moves go on until most of the clip's 100 pictures were shown (bounded).
    int changes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((changes < 40 || Stats(port).framesShown < 60) && std::chrono::steady_clock::now() < deadline) {
        const auto& size = sizes[changes % std::size(sizes)];
        SetParent(window, parents[changes % 2]);
        MoveWindow(window, 0, 0, size.width, size.height, TRUE);
        ++changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(Stats(port).framesShown, 60);
    feeder.join();
    // The last picture drawn again at the final size.
    MoveWindow(window, 0, 0, 328, 242, TRUE);
    const int draws = calls_.draws;
    ASSERT_EQ(VPLAY_RefreshPlay(port), 0);
    ASSERT_TRUE(WaitFor([&] { return calls_.draws > draws; }));
    VPLAY_Stop(port);
    // The last picture fills the window's surface down to its last row: no row is left as
    // the white background.
    cairo_surface_t* surface = win32::WindowReferenceSurface(window);
    ASSERT_NE(surface, nullptr);
    cairo_surface_flush(surface);
    ASSERT_EQ(cairo_image_surface_get_width(surface), 328);
    ASSERT_EQ(cairo_image_surface_get_height(surface), 242);
    for (int y : {0, 120, 241}) {
        const uint8_t* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        int white = 0;
        for (int x = 0; x < 328; ++x) white += (row[4 * x] & row[4 * x + 1] & row[4 * x + 2]) == 0xFF;
        EXPECT_LT(white, 328) << "row " << y;
    }
    cairo_surface_destroy(surface);
    DestroyWindow(window);
    for (HWND parent : parents) DestroyWindow(parent);
}

// Counts, in pictures of a playing window, those that are one whole picture of a clip whose
// pictures are all black and all white in turn, and those that mix two pictures.
struct WholePictureCheck {
    int black = 0, white = 0, mixed = 0;
    // `pixels` as 0x00RRGGBB (the picture's size); pixels near neither colour are ignored.
    void Look(const std::vector<uint32_t>& pixels) {
        size_t dark = 0, light = 0;
        for (uint32_t p : pixels) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            dark += r < 60 && g < 60 && b < 60;
            light += r > 195 && g > 195 && b > 195;
        }
        const size_t some = pixels.size() / 100;
        if (dark > some && light > some)
            ++mixed;
        else if (dark > light)
            ++black;
        else
            ++white;
    }
};

// The picture lock in use: the screen and pictures of the window take what a port draws
// whole, never the top of one picture over the bottom of the one before. The window's picture
// is read in memory and, on an X server, back from the server, as fast as it can be while
// the port plays pictures that are black and white in turn.
class WholePictureTest : public PlayTest, public ::testing::WithParamInterface<bool> {
  protected:
    void TearDown() override {
        if (GetParam()) win32::screen::Detach();
        PlayTest::TearDown();
    }
};

TEST_P(WholePictureTest, WhatIsShownOfAPlayingWindowIsAlwaysOneWholePicture) {
    const bool onScreen = GetParam();
    std::unique_ptr<xserver::Xvfb> x;
    if (onScreen) {
        x = std::make_unique<xserver::Xvfb>(800, 600);
        ASSERT_TRUE(x->ok()) << x->error();
        ASSERT_TRUE(win32::screen::Attach(x->name().c_str()));
    }
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 660, 380);
    ASSERT_NE(top, nullptr);
    MoveWindow(top, 40, 30, 660, 380, TRUE);  // away from the screen's corner, as a desktop has it
    HWND video = MakeWindow(WS_CHILD | WS_VISIBLE, 640, 360, top);
    ASSERT_NE(video, nullptr);
    MoveWindow(video, 10, 10, 640, 360, TRUE);
    Bytes clip = MakeClip(dir_, 640, 360, 4, "libx264", "vob", 25, 0,
                          "\"geq=lum='if(mod(N\\,2)\\,235\\,16)':cb=128:cr=128\"");
    ASSERT_FALSE(clip.empty());
    int port = OpenLive(Header(media_head::kSysPs, 1), video);
    // Fed over about three seconds, so that the pictures follow each other as a camera's do
    // while the window is looked at.
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        const std::vector<Bytes> blocks = Split(clip, 4096);
        const auto pause = std::chrono::milliseconds(3000 / std::max<size_t>(blocks.size(), 1));
        for (const Bytes& block : blocks) {
            Feed(port, {block});
            std::this_thread::sleep_for(pause);
        }
        fed = true;
    });
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 2; }));

    // Looked at until the clip's 100 pictures were nearly all shown (slow builds decode more
    // slowly than they are fed), within a bound.
    WholePictureCheck check;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!fed || Stats(port).framesShown < 95) && std::chrono::steady_clock::now() < deadline) {
        if (onScreen) {
            win32::testing::PumpUntilIdle();
            std::vector<uint32_t> pixels = x->Read(win32::screen::XWindowOf(top), 10, 10, 640, 360);
            if (pixels.size() == 640u * 360u) check.Look(pixels);
        } else {
            win32::testing::Picture picture = win32::testing::RenderWindow(top);
            ASSERT_EQ(picture.width, 660);
            std::vector<uint32_t> pixels;
            pixels.reserve(640u * 360u);
            for (int y = 10; y < 370; ++y)
                for (int x0 = 10; x0 < 650; ++x0)
                    pixels.push_back(picture.pixels[static_cast<size_t>(y) * 660 + x0] & 0xFFFFFF);
            check.Look(pixels);
        }
    }
    feeder.join();
    VPLAY_Stop(port);
    EXPECT_GE(check.black + check.white, 5) << "too few looks at the window";  // hundreds unless slowed
    EXPECT_GT(check.black, 0);
    EXPECT_GT(check.white, 0);
    EXPECT_EQ(check.mixed, 0) << check.black << " black " << check.white << " white; of "
                              << check.black + check.white + check.mixed << " looks";
    DestroyWindow(video);
    DestroyWindow(top);
}

INSTANTIATE_TEST_SUITE_P(InMemoryAndOnAnXServer, WholePictureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnAnXServer" : "InMemory";
                         });

}  // namespace
}  // namespace playctrl_test
