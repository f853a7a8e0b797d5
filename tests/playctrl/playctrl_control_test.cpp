// Snapshots, digital zoom, fisheye sub-ports, colour and sound of a playing port.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "playctrl_fixture.h"
#include "win32/gdi.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace playctrl_test {
namespace {

// A port that has shown pictures of a 320x240 clip into window 5000.
class PlayingPort : public PlayTest {
  protected:
    // The base class must be set up first. A failed ASSERT here keeps the test body from running,
    // so the tests can count on a port with at least 20 pictures shown.
    void SetUp() override {
        PlayTest::SetUp();
        Bytes clip = MakeClip(dir_, 320, 240, 1);
        ASSERT_FALSE(clip.empty());
        port_ = OpenLive(Header(media_head::kSysPs, 1), window_);
        ASSERT_TRUE(Feed(port_, Split(clip, 4096)));
        ASSERT_TRUE(WaitFor([&] { return Stats(port_).framesShown >= 20; }));
    }

    // The test thread polls calls without the mutex and reads the other fields only after it has
    // seen the count rise. That works because OnSnap raises the atomic count last, after it has
    // written them.
    struct Snap {
        std::atomic<int> calls{0};
        std::string path;
        int error = -1;
        int kind = -1;
        std::mutex mutex;
    };
    // A plain function pointer carries no object, so the Snap to fill comes through user, which
    // must not be null.
    static void CALLBACK OnSnap(int, const char* saved, int error, VPLAY_SNAPSHOT_PARAM* param, void* user) {
        auto* s = static_cast<Snap*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->path = saved ? saved : "";
        s->error = error;
        s->kind = param->kind;
        ++s->calls;
    }
    // Everything not set here is zero. snprintf cuts a folder or name that is too long for its
    // array and still ends it with a zero byte. Type 0 asks for a JPEG and 1 for a BMP.
    VPLAY_SNAPSHOT_PARAM SnapParam(const std::string& folder, const char* name, int type) {
        VPLAY_SNAPSHOT_PARAM p{};
        p.kind = 1;
        p.picType = type;
        p.quality = 80;
        p.count = 1;
        snprintf(p.folder, sizeof p.folder, "%s", folder.c_str());
        snprintf(p.fileName, sizeof p.fileName, "%s", name);
        return p;
    }

    // Member initialisers run before SetUp, so the window is there when SetUp opens the port on
    // it.
    HWND window_ = Window(5000);
    int port_ = -1;
};

// FFmpeg's warnings while a snapshot is written (they reach a person's terminal).
std::mutex g_ffmpegWarningsMutex;
// Guarded by g_ffmpegWarningsMutex, since FFmpeg may log from a thread other than the test's.
std::vector<std::string> g_ffmpegWarnings;

void KeepFfmpegWarnings(void*, int level, const char* format, va_list args) {
    // FFmpeg's levels grow as messages matter less, so this drops information and debug output and
    // keeps warnings and errors.
    if (level > AV_LOG_WARNING) return;
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(g_ffmpegWarningsMutex);
    g_ffmpegWarnings.push_back(text);
}

TEST_F(PlayingPort, SnapshotIsAJpegOfThePictureSize) {
    av_log_set_callback(KeepFfmpegWarnings);
    // A failed ASSERT returns from the test at once. The destructor puts FFmpeg's own log function
    // back on that way out too, so later tests do not log into this list.
    struct RestoreLog {
        ~RestoreLog() { av_log_set_callback(av_log_default_callback); }
    } restore;
    Snap snap;
    // The folder is given with backslashes and does not exist yet.
    std::string folder = dir_.path() + "\\snaps\\tmp";
    VPLAY_SNAPSHOT_PARAM p = SnapParam(folder, "cam1_20240101120000_0.jpg", 0);
    ASSERT_EQ(VPLAY_StartSnapShot(port_, &p, OnSnap, &snap), 0);
    ASSERT_TRUE(WaitFor([&] { return snap.calls == 1; }));
    // The path handed to the callback has forward slashes throughout, and the name, which has its
    // extension already, does not get a second one.
    std::string expected = dir_.path() + "/snaps/tmp/cam1_20240101120000_0.jpg";
    EXPECT_EQ(snap.path, expected);
    EXPECT_EQ(snap.error, 0);
    EXPECT_EQ(snap.kind, 1);
    Bytes jpeg = media_test::ReadFile(expected);
    // Stops the test before the two reads below could go past the end of an empty file.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    bool ok = false;
    // ffprobe reads the file as a second opinion on codec and size, so it must be installed where
    // the tests run.
    std::string probe = media_test::Run(
        "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + expected, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(probe, "mjpeg,320,240\n");
    std::lock_guard<std::mutex> lock(g_ffmpegWarningsMutex);
    for (const std::string& warning : g_ffmpegWarnings)
        EXPECT_EQ(warning.find("deprecated pixel format"), std::string::npos) << warning;
}

TEST_F(PlayingPort, SnapshotAsBmpGetsItsExtension) {
    Snap snap;
    VPLAY_SNAPSHOT_PARAM p = SnapParam(dir_.path(), "still", 1);
    ASSERT_EQ(VPLAY_StartSnapShot(port_, &p, OnSnap, &snap), 0);
    ASSERT_TRUE(WaitFor([&] { return snap.calls == 1; }));
    EXPECT_EQ(snap.path, dir_.file("still.bmp"));
    Bytes bmp = media_test::ReadFile(snap.path);
    // 54 bytes of headers, then 240 rows of 320 * 3 = 960 bytes. 960 is a multiple of 4, so the
    // rows need no padding and the file has 230454 bytes.
    ASSERT_EQ(bmp.size(), 54u + 320 * 3 * 240);
    EXPECT_EQ(bmp[0], 'B');
    int32_t w, h;
    // Width and height lie at offsets 18 and 22 in little-endian order. memcpy avoids an unaligned
    // read but keeps the byte order, so this holds on a little-endian machine. A positive height
    // means that the rows are stored bottom first.
    std::memcpy(&w, &bmp[18], 4);
    std::memcpy(&h, &bmp[22], 4);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST_F(PlayingPort, SnapshotRefusesNamesThatLeaveTheFolder) {
    // Both kinds of slash count as separators, whatever the platform's own is. OnSnap gets no Snap
    // here and would write through a null pointer, so a refused request must not call back.
    for (const char* name : {"../escape.jpg", "a/b.jpg", "a\\b.jpg", "..", ""}) {
        VPLAY_SNAPSHOT_PARAM p = SnapParam(dir_.path(), name, 0);
        EXPECT_NE(VPLAY_StartSnapShot(port_, &p, OnSnap, nullptr), 0) << name;
        EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_PARA) << name;
    }
    // The name is a good one this time, so the refusal can come only from the port, which has no
    // picture yet.
    int idle = NewPort();
    VPLAY_SNAPSHOT_PARAM p = SnapParam(dir_.path(), "x.jpg", 0);
    EXPECT_NE(VPLAY_StartSnapShot(idle, &p, OnSnap, nullptr), 0);
    EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_NO_PICTURE);
}

TEST_F(PlayingPort, DigitalZoomFollowsRelativeAbsoluteAndZoomOutRequests) {
    std::atomic<int> zoom_draws{0};
    // A lambda that captures nothing converts to the plain function pointer the call takes, so the
    // counter travels through user.
    auto cb = [](int, HDC, void* user) { ++*static_cast<std::atomic<int>*>(user); };
    HWND zoom_window = Window(5001);
    ASSERT_EQ(VPLAY_EnterDigitalZoom(port_, zoom_window, cb, &zoom_draws), 0);
    // With the first flag set the rectangle is relative to the part now shown. From the whole
    // picture it gives left 0.5 and width 0.5. The same request again gives left 0.5 + 0.5 * 0.5 =
    // 0.75 and width 0.5 * 0.5 = 0.25.
    VPLAY_ZOOM_RECT r{0.5f, 0.5f, 0.5f, 0.5f, true, false}, got{};
    ASSERT_EQ(VPLAY_SetDisplayZoom(port_, &r), 0);
    VPLAY_GetDisplayZoom(port_, &got);
    EXPECT_FLOAT_EQ(got.left, 0.5f);
    EXPECT_FLOAT_EQ(got.width, 0.5f);
    ASSERT_EQ(VPLAY_SetDisplayZoom(port_, &r), 0);
    VPLAY_GetDisplayZoom(port_, &got);
    EXPECT_FLOAT_EQ(got.left, 0.75f);
    EXPECT_FLOAT_EQ(got.top, 0.75f);
    EXPECT_FLOAT_EQ(got.width, 0.25f);
    EXPECT_FLOAT_EQ(got.height, 0.25f);

    struct Refused {
        const char* what;
        VPLAY_ZOOM_RECT rect;
    };
    // These set the second flag, so they are measured on the whole picture and not on the zoomed
    // part. 0.04 of 320x240 is 12.8 by 9.6 pixels, under the limit of 16, and 0.8 + 0.5 = 1.3 runs
    // past the right edge.
    for (const auto& c : {Refused{"whole picture", {0, 0, 1, 1, false, true}},
                          Refused{"below 16 pixels", {0.9f, 0.9f, 0.04f, 0.04f, false, true}},
                          Refused{"outside", {0.8f, 0.1f, 0.5f, 0.5f, false, true}},
                          Refused{"negative", {-0.1f, 0.1f, 0.5f, 0.5f, false, true}}}) {
        EXPECT_EQ(VPLAY_SetDisplayZoom(port_, &c.rect), -1) << c.what;
    }
    VPLAY_GetDisplayZoom(port_, &got);
    EXPECT_FLOAT_EQ(got.width, 0.25f);  // refusals change nothing

    VPLAY_ZOOM_RECT out{0, 0, 0.5f, 0.5f, false, false};  // neither flag: zoom out by 2
    // Zooming out doubles the present size of 0.25 to 0.5.
    ASSERT_EQ(VPLAY_SetDisplayZoom(port_, &out), 0);
    VPLAY_GetDisplayZoom(port_, &got);
    EXPECT_FLOAT_EQ(got.width, 0.5f);
    EXPECT_FLOAT_EQ(got.height, 0.5f);

    // The zoom window shows the whole picture, the play window the zoomed part.
    ASSERT_EQ(VPLAY_RefreshPlay(port_), 0);
    ASSERT_TRUE(WaitFor([&] { return zoom_draws >= 1; }));
    int zw = 0, zh = 0;
    Bytes whole = Picture(zoom_window, &zw, &zh);
    Bytes zoomed = Picture(window_);
    EXPECT_EQ(zw, 320);
    // Equal sizes with different contents: the zoomed part is not delivered as a smaller picture.
    EXPECT_EQ(whole.size(), zoomed.size());
    EXPECT_NE(whole, zoomed);

    EXPECT_EQ(VPLAY_LeaveDigitalZoom(port_), 0);
    int after = zoom_draws;
    VPLAY_RefreshPlay(port_);
    ASSERT_TRUE(WaitFor([&] { return calls_.draws > 0; }));
    // A draw that must not happen cannot be waited for, so the test gives a late one 50 ms to show
    // itself in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zoom_draws, after);
}

TEST_F(PlayingPort, RefreshRedrawsTheLastPictureWithTheDrawCallback) {
    // Every shown picture draws once; a refresh draws once more without a new picture.
    auto extra = [&] { return calls_.draws - Stats(port_).framesShown; };
    // Pictures of the clip may still be coming, and the two counters are not read at the same
    // instant. The refresh has to start from a difference of 0, or the 1 below would prove
    // nothing.
    ASSERT_TRUE(WaitFor([&] { return extra() == 0; }));
    ASSERT_EQ(VPLAY_RefreshPlay(port_), 0);
    EXPECT_TRUE(WaitFor([&] { return extra() == 1; }));
}

TEST_F(PlayingPort, BrightnessChangesTheShownPixels) {
    Bytes neutral = Picture(window_);
    ASSERT_EQ(VPLAY_SetColorParam(port_, 128, 64, 64, 64), 0);
    int b, c, s, h;
    ASSERT_EQ(VPLAY_GetColorParam(port_, &b, &c, &s, &h), 0);
    EXPECT_EQ(b, 128);
    // The new colour shows in the window's picture only after another draw, so the count is taken
    // before the refresh and the picture is read once it has risen.
    int before = calls_.draws;
    VPLAY_RefreshPlay(port_);
    ASSERT_TRUE(WaitFor([&] { return calls_.draws > before; }));
    Bytes bright = Picture(window_);
    long sum_neutral = 0, sum_bright = 0;
    // A pixel has 4 bytes, and one colour byte of each is enough to compare brightness. The sum
    // stays below 320 * 240 * 255, about 19.6 million, which fits a 32-bit long.
    for (size_t i = 0; i < neutral.size(); i += 4) sum_neutral += neutral[i + 1];
    for (size_t i = 0; i < bright.size(); i += 4) sum_bright += bright[i + 1];
    EXPECT_GT(sum_bright, sum_neutral);
    // 128, set above, is the highest brightness taken; 129 is already refused.
    EXPECT_NE(VPLAY_SetColorParam(port_, 129, 64, 64, 64), 0);
}

TEST_F(PlayingPort, SoundStateAndVolume) {
    // Sound needs a port that is playing: on one that was only allocated the request is refused as
    // out of order.
    int idle = NewPort();
    EXPECT_NE(VPLAY_PlaySoundShare(idle), 0);
    EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_ORDER);
    int volume = 0;
    EXPECT_EQ(VPLAY_GetSoundState(port_, &volume), 0);
    ASSERT_EQ(VPLAY_PlaySoundShare(port_), 0);
    ASSERT_EQ(VPLAY_SetVolume(port_, 50), 0);
    EXPECT_EQ(VPLAY_GetSoundState(port_, &volume), 1);
    EXPECT_EQ(volume, 50);
    EXPECT_NE(VPLAY_SetVolume(port_, -1), 0);
    EXPECT_EQ(VPLAY_StopSoundShare(port_), 0);
    // The volume pointer may be null when only the on or off state is wanted.
    EXPECT_EQ(VPLAY_GetSoundState(port_, nullptr), 0);
}

TEST_F(PlayingPort, FisheyeSubPortsDrawTheirViewAndKeepTheirRecord) {
    unsigned sub = 0;
    EXPECT_NE(VPLAY_FEC_GetSubPort(port_, &sub, 3, VPLAY_FEC_CORRECT_PTZ), 0);  // not enabled yet
    ASSERT_EQ(VPLAY_FEC_Enable(port_), 0);
    ASSERT_EQ(VPLAY_FEC_GetSubPort(port_, &sub, 3, VPLAY_FEC_CORRECT_PTZ), 0);
    // An unknown correction is refused. sub is passed again and used below, so the refused call
    // must leave the number of the first sub-port in it.
    EXPECT_NE(VPLAY_FEC_GetSubPort(port_, &sub, 3, 100), 0);

    VPLAY_FEC_PARAM p{};
    ASSERT_EQ(VPLAY_FEC_GetParam(port_, sub, &p), 0);
    p.ptzX = 0.25f;
    p.zoom = 2;
    // Fills the bytes that have no named use, to check that the whole record is kept. The last of
    // the 64 is the one looked at, so a copy that stops short is noticed.
    std::memset(p.reserved, 0xAB, sizeof p.reserved);
    ASSERT_EQ(VPLAY_FEC_SetParam(port_, sub, &p), 0);
    VPLAY_FEC_PARAM back{};
    ASSERT_EQ(VPLAY_FEC_GetParam(port_, sub, &back), 0);
    EXPECT_FLOAT_EQ(back.ptzX, 0.25f);
    EXPECT_EQ(back.reserved[63], 0xAB);

    struct Drawn {
        std::atomic<int> calls{0};
        std::atomic<int> width{0};
    } drawn;
    // The width is stored before the count rises, so a test that has seen a call also reads the
    // width of a call.
    auto cb = [](void* user, int, int, HDC, int w, int) {
        auto* d = static_cast<Drawn*>(user);
        d->width = w;
        ++d->calls;
    };
    HWND view = Window(5002);
    ASSERT_EQ(VPLAY_FEC_SetWnd(port_, sub, view), 0);
    ASSERT_EQ(VPLAY_FEC_SetCallBack(port_, sub, cb, &drawn), 0);
    VPLAY_RefreshPlay(port_);
    ASSERT_TRUE(WaitFor([&] { return drawn.calls >= 1; }));
    EXPECT_EQ(drawn.width, 320);
    EXPECT_NE(Picture(view), Picture(window_));  // a crop, not the whole picture

    ASSERT_EQ(VPLAY_FEC_DelSubPort(port_, sub), 0);
    // Taken after the sub-port is deleted: from here on a refresh may no longer reach its
    // callback.
    int after = drawn.calls;
    VPLAY_RefreshPlay(port_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(drawn.calls, after);
    EXPECT_NE(VPLAY_FEC_GetParam(port_, sub, &p), 0);
}

}  // namespace
}  // namespace playctrl_test

namespace playctrl_test {
namespace {

// The window seam: a bound window gets the picture scaled into its own surface, and draw
// callbacks get the surface's device context.
struct BoundWindow {
    // Differs from the 320x240 clip in size and in shape, so the picture cannot be copied into it
    // unscaled.
    static constexpr int kWidth = 200, kHeight = 100;
    // The binder's functions get no user pointer, so what they share with the test is static. It
    // is not reset between tests.
    static inline std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight * 4, 0);
    static inline std::atomic<int> acquires{0}, releases{0};
    static inline std::atomic<int> picture_width{0};

    // Returning false says that the window is not bound. The surface is then left unfilled and
    // nothing is counted, so no release is expected for it.
    static bool Acquire(HWND window, int picture_w, int, VPLAY_SURFACE* s) {
        if (window != Window(8000)) return false;
        picture_width = picture_w;
        *s = VPLAY_SURFACE{pixels.data(), kWidth, kHeight, kWidth * 4, IntToHandle<HDC>(55)};
        ++acquires;
        return true;
    }
    static void Release(HWND, VPLAY_SURFACE*) { ++releases; }
};

TEST_F(PlayTest, BoundWindowsGetThePictureScaledIntoTheirSurface) {
    VPLAY_SetWindowBinder(BoundWindow::Acquire, BoundWindow::Release);
    std::atomic<HDC> seen{nullptr};
    auto cb = [](int, HDC hdc, void* user) { static_cast<std::atomic<HDC>*>(user)->store(hdc); };
    Bytes clip = MakeClip(dir_, 320, 240, 1);
    int port = OpenLive(Header(media_head::kSysPs, 1), Window(8000));
    ASSERT_EQ(VPLAY_SetDrawCallback(port, cb, &seen), 0);
    ASSERT_TRUE(Feed(port, Split(clip, 4096)));
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 10; }));
    // The play has to end before the binder is taken away and the counts are compared: a picture
    // being drawn could have acquired the surface and not yet released it.
    VPLAY_Stop(port);
    // The binder is set for no particular port, so it is removed here to keep later tests from
    // drawing through it.
    VPLAY_SetWindowBinder(nullptr, nullptr);
    EXPECT_EQ(seen.load(), IntToHandle<HDC>(55));
    EXPECT_EQ(BoundWindow::acquires.load(), BoundWindow::releases.load());
    EXPECT_EQ(BoundWindow::picture_width, 320);
    // The surface starts as zeros, so a sum above 0 shows that something was written into it.
    long sum = 0;
    for (uint8_t v : BoundWindow::pixels) sum += v;
    EXPECT_GT(sum, 0);
    EXPECT_TRUE(Picture(Window(8000)).empty());  // no memory picture for a bound window
}

TEST_F(PlayTest, DrawCallbacksOfARealWindowDrawOverThePicture) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 320, 240);
    ASSERT_NE(window, nullptr);
    struct Seen {
        HWND window;
        std::atomic<int> calls{0};
        std::atomic<bool> rightDc{false};
    } seen{window};
    // A green square in the top-left corner of every picture.
    auto cb = [](int, HDC hdc, void* user) {
        auto* s = static_cast<Seen*>(user);
        // A call without a device context is not counted, so the wait below ends only after five
        // squares have been painted.
        if (!hdc) return;
        s->rightDc = WindowFromDC(hdc) == s->window;
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        RECT square{0, 0, 40, 40};
        FillRect(hdc, &square, green);
        // The callback runs for each picture; without this, each run would leave a brush behind.
        DeleteObject(green);
        ++s->calls;
    };
    Bytes clip = MakeClip(dir_, 320, 240, 1);
    int port = OpenLive(Header(media_head::kSysPs, 1), window);
    ASSERT_EQ(VPLAY_SetDrawCallback(port, cb, &seen), 0);
    ASSERT_TRUE(Feed(port, Split(clip, 4096)));
    ASSERT_TRUE(WaitFor([&] { return seen.calls >= 5; }));
    VPLAY_Stop(port);
    EXPECT_TRUE(seen.rightDc);
    win32::testing::Picture picture = win32::testing::RenderWindow(window);
    // The mask drops the top byte, which holds no colour. FillRect leaves out the right and bottom
    // edges, so the square covers 0 to 39 both ways: (20, 20) is inside it and (200, 200) far
    // outside.
    EXPECT_EQ(picture.At(20, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_NE(picture.At(200, 200) & 0xFFFFFF, 0x00FF00u);
    DestroyWindow(window);
}

}  // namespace
}  // namespace playctrl_test
