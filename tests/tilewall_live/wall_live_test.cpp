// A four-by-four wall playing sixteen live streams of the sample camera at once.
#include <atomic>
#include <set>

#include "tile_fixture.h"
#include "tilewall/TilewallImpl.h"

namespace {

using namespace tiletest;

std::atomic<int> g_started{0};

void CALLBACK CountStarts(int, int code, const char*, long, long, const char*, long) {
    if (code == BUSINES_MSG_START_PREVIEW) ++g_started;
}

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
    std::string path = ::testing::TempDir() + "tilewall_live_4x4.png";
    ASSERT_TRUE(wt::RenderWindowToPng(host_.GetHWND(), path));
    wt::Picture before = wt::RenderWindow(host_.GetHWND());
    PumpUntil([] { return false; }, 400ms);
    wt::Picture after = wt::RenderWindow(host_.GetHWND());
    ASSERT_EQ(before.width, 1282);
    auto white = [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200; };
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            int whiteBefore = 0, changed = 0;
            int x0 = 2 + col * 320, y0 = 2 + row * 180;
            for (int y = y0 + 4; y < y0 + 174; ++y) {
                for (int x = x0 + 4; x < x0 + 314; ++x) {
                    whiteBefore += white(before.At(x, y));
                    changed += white(before.At(x, y)) != white(after.At(x, y));
                }
            }
            EXPECT_GT(whiteBefore, 50) << "tile " << row * 4 + col << " shows no picture";
            EXPECT_GT(changed, 0) << "tile " << row * 4 + col << " does not move";
        }
    }
}

}  // namespace
