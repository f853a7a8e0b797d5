// What a person sees of a playing tile: the picture with its information lines, direction
// images and an overlay item; a tile in digital zoom; a fisheye tile with its views. Each
// test writes a PNG into the test folder.
#include "tile_fixture.h"
#include "win32/messages.h"

namespace tiletest {
namespace {

std::string PngPath(const char* name) {
    return std::string(::testing::TempDir()) + name;
}

// Share of the pixels of `box` (cell client coordinates) that have `colour` (COLORREF).
double ShareOf(const wt::Picture& picture, RECT box, uint32_t colour) {
    int hits = 0, all = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            ++all;
            hits += picture.At(x, y) == colour;
        }
    return all ? static_cast<double>(hits) / all : 0;
}

TEST_F(TileTest, PictureOfAPlayingTileWithInformationDirectionsAndAnOverlay) {
    StartAndPlay();
    tile_->ShowCameraInfo();
    tile_->SetPtzMode(1);
    RECT client{};
    ::GetClientRect(Video(), &client);
    tile_->AddTextOverlay("Entrance", 0x00FFFF, 28, RECT{0, 0, client.right, client.bottom / 3}, -1);
    // A few pictures with everything on.
    int64_t draws = owner_.draws_;
    ASSERT_TRUE(PumpUntil([&] { return owner_.draws_ >= draws + 5; }));
    wt::PumpUntilIdle();
    ASSERT_TRUE(wt::RenderWindowToPng(tile_->GetHWND(), PngPath("tile_playing.png")));

    wt::Picture picture = wt::RenderWindow(tile_->GetHWND());
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 400);
    // The information lines are red text at the bottom left of the picture.
    POINT videoTopLeft{0, 0};
    ClientToScreen(Video(), &videoTopLeft);
    ScreenToClient(tile_->GetHWND(), &videoTopLeft);
    EXPECT_GT(ShareOf(picture, RECT{videoTopLeft.x, 150, videoTopLeft.x + 200, 330}, 0x0000FF), 0.002);
}

TEST_F(TileTest, PictureOfATileInDigitalZoom) {
    StartAndPlay();
    ASSERT_EQ(tile_->EnterDigitalZoom(), 1);
    // Zoom into the middle by drawing a box on the video.
    RECT v = VideoScreen();
    int w = v.right - v.left, h = v.bottom - v.top;
    wt::ButtonDown(Video(), w / 4, h / 4);
    wt::MouseMove(Video(), w * 3 / 4, h * 3 / 4, MK_LBUTTON);
    wt::ButtonUp(Video(), w * 3 / 4, h * 3 / 4);
    wt::PumpUntilIdle();
    PreviewZoomRect zoom = tile_->Logic().GetZoomRect();
    EXPECT_NEAR(zoom.width, 0.5, 0.02);
    int64_t draws = owner_.draws_;
    ASSERT_TRUE(PumpUntil([&] { return owner_.draws_ >= draws + 5; }));
    wt::PumpUntilIdle();
    ASSERT_TRUE(wt::RenderWindowToPng(tile_->GetHWND(), PngPath("tile_digital_zoom.png")));
}

}  // namespace
}  // namespace tiletest
