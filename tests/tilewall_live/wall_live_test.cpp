// A four-by-four wall playing sixteen live streams of the sample camera at once.
#include <algorithm>
#include <atomic>
#include <set>

#include "playctrl/playctrl_display.h"
#include "tile_fixture.h"
#include "tilewall/TilewallImpl.h"

namespace {

using namespace tiletest;

std::atomic<int> g_started{0};

void CALLBACK CountStarts(int, int code, const char*, long, long, const char*, long) {
    if (code == BUSINES_MSG_START_PREVIEW) ++g_started;
}

// A window binder that counts the pictures drawn into windows (into memory pictures: it binds
// no window), before and after the test's stop.
std::atomic<int> g_drawn{0};
std::atomic<int> g_drawn_after_stop{0};
std::atomic<bool> g_stopped{false};
bool CountDrawing(HWND, int, int, VPLAY_SURFACE*) {
    ++(g_stopped ? g_drawn_after_stop : g_drawn);
    return false;
}
void EndDrawing(HWND, VPLAY_SURFACE*) {}

class LiveWallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ModuleFolder::Instance().WriteSettings(ModuleFolder::DefaultSettings());
        SetEnglishTexts();
        yardlink::SetReplyWaitMs(3000);
        ASSERT_TRUE(server_.Start(0, "127.0.0.1"));
        camera_ = std::make_unique<SampleCameraProcess>();
        ASSERT_TRUE(camera_->ok()) << camera_->error();
        host_.Create(nullptr, "wall", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1282, 722);
        ASSERT_NE(host_.GetHWND(), nullptr);
    }
    void TearDown() override {
        wall_.StopAllPrview();
        wall_.FiniPreview();
        host_.DestroyWindow();
        wt::PumpUntilIdle();
        Polyglot_ClearTexts();
    }
    _tagRealPlayParam Block(int camera) const {
        _tagRealPlayParam block{};
        block.gatewayPort = server_.port();
        block.mediaPort = camera_->port();
        std::snprintf(block.cameraName, sizeof block.cameraName, "Camera %d", camera);
        std::snprintf(block.cameraIndexCode, sizeof block.cameraIndexCode, "cam%d", camera);
        std::strcpy(block.gatewayIp, "127.0.0.1");
        std::strcpy(block.mediaIp, "127.0.0.1");
        return block;
    }

    platform_server::SamplePlatformServer server_;
    std::unique_ptr<SampleCameraProcess> camera_;
    HostWnd host_;
    CTilewallImpl wall_;
};

TEST_F(LiveWallTest, SixteenTilesPlaySixteenStreams) {
    ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);
    wall_.MoveWindow(0, 0, 1282, 722);
    wall_.SetStatusBarVisible(1);
    wall_.RegisterBusinessMsgCbfEx(&CountStarts, 0);
    ASSERT_EQ(wall_.SetLayoutType(5), 1);
    ASSERT_EQ(wall_.GetWindowCount(), 16u);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(wall_.StartPreviewByIndex(Block(i + 1), i, nullptr, nullptr), 1) << i;

    // Every tile shows pictures: its play port has a picture time.
    auto allShow = [&] {
        for (int i = 0; i < 16; ++i) {
            if (wall_.GetPlayTimeByWndIndex(i) <= 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(PumpUntil([&] { return allShow() && g_started == 16; }, 90s))
        << g_started << " streams started";
    EXPECT_EQ(wall_.IsAllIdle(), 0);
    std::string playing;
    wall_.GetAllPreviewCameraIndexCode(playing, true);
    std::set<std::string> codes;
    for (size_t at = 0, comma; (comma = playing.find(',', at)) != std::string::npos; at = comma + 1) {
        codes.insert(playing.substr(at, comma - at));
    }
    EXPECT_EQ(codes.size(), 16u);
    PumpUntil([] { return false; }, 500ms);

    // The picture of the wall: each of the sixteen tiles shows the camera's moving ball (white
    // on black), and a moment later the ball has moved in every tile.
    auto white = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200; };
    // White pixels of tile `index` (4 x 4 grid of 320 x 180 cells inside the 2-pixel interval).
    auto whiteIn = [&](const wt::Picture& picture, int index) {
        std::vector<bool> mask;
        int x0 = 2 + index % 4 * 320, y0 = 2 + index / 4 * 180;
        for (int y = y0 + 4; y < y0 + 174; ++y) {
            for (int x = x0 + 4; x < x0 + 314; ++x) mask.push_back(white(picture.At(x, y)));
        }
        return mask;
    };
    auto count = [](const std::vector<bool>& mask) { return std::count(mask.begin(), mask.end(), true); };
    // Slow runs (sanitizers) may show a tile's first picture late: wait for every ball.
    wt::Picture before;
    PumpUntil(
        [&] {
            before = wt::RenderWindow(host_.GetHWND());
            for (int i = 0; i < 16; ++i) {
                if (count(whiteIn(before, i)) <= 10) return false;
            }
            return true;
        },
        30s);
    std::string path = ::testing::TempDir() + "tilewall_live_4x4.png";
    ASSERT_TRUE(wt::RenderWindowToPng(host_.GetHWND(), path));
    ASSERT_EQ(before.width, 1282);
    std::vector<std::vector<bool>> first;
    for (int i = 0; i < 16; ++i) first.push_back(whiteIn(before, i));
    for (int i = 0; i < 16; ++i) EXPECT_GT(count(first[i]), 10) << "tile " << i << " shows no picture";
    // A moment later the ball has moved in every tile.
    std::vector<bool> moved(16, false);
    PumpUntil(
        [&] {
            wt::Picture later = wt::RenderWindow(host_.GetHWND());
            for (int i = 0; i < 16; ++i) moved[i] = moved[i] || whiteIn(later, i) != first[i];
            return std::count(moved.begin(), moved.end(), true) == 16;
        },
        10s);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(moved[i]) << "tile " << i << " does not move";
}

// Closing all tiles takes the pictures off them at once: the stream stops on the tile's task
// loop afterwards, and not one picture of it is drawn after the stop returns (a stale picture
// would stay in the cleared tile). Fifty starts and stops, each stop while pictures come.
TEST_F(LiveWallTest, NoPictureIsDrawnAfterStopAllReturns) {
    ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);
    wall_.MoveWindow(0, 0, 640, 360);
    ASSERT_EQ(wall_.SetLayoutType(1), 1);
    VPLAY_SetWindowBinder(&CountDrawing, &EndDrawing);
    int late = 0;
    for (int i = 0; i < 50 && !HasFatalFailure(); ++i) {
        SCOPED_TRACE(i);
        g_stopped = false;
        g_drawn = 0;
        g_drawn_after_stop = 0;
        ASSERT_EQ(wall_.StartPreviewByIndex(Block(i + 1), 0, nullptr, nullptr), 1);
        // Stopped after one to three pictures: at different points of the port's work.
        const int pictures = 1 + i % 3;
        ASSERT_TRUE(PumpUntil([&] { return g_drawn >= pictures; }, 20s)) << "no picture";
        wall_.StopAllPrview();
        g_stopped = true;
        EXPECT_EQ(wall_.IsAllIdle(), 1);
        // The stream has ended once the tile has no stream time left.
        ASSERT_TRUE(PumpUntil([&] { return wall_.GetPlayTimeByWndIndex(0) == 0; }, 20s));
        if (g_drawn_after_stop > 0) ++late;
    }
    VPLAY_SetWindowBinder(nullptr, nullptr);
    EXPECT_EQ(late, 0) << "stops after which a picture was still drawn";
}

}  // namespace
