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

class FishEyeTile : public TileTest {
  protected:
    bool FishEyeMode() const override { return true; }
    void TearDown() override {
        for (auto& view : views_) view->Destroy();
        views_.clear();
        TileTest::TearDown();
    }
    std::vector<std::unique_ptr<CPreviewOper>> views_;
};

TEST_F(FishEyeTile, PictureOfAFisheyeTileWithItsViews) {
    // The main tile on the left half; two PTZ-view tiles on the right.
    tile_->Move(10, 10, 420, 400);
    tile_->SetFishEyePlaceType(1);
    StartAndPlay();
    ASSERT_TRUE(PumpUntil([&] { return owner_.HasCode(BUSINES_MSG_FISHEYE); }));
    const int port = tile_->GetPlayPort();
    for (int i = 0; i < 2; ++i) {
        auto view = std::make_unique<CPreviewOper>();
        ASSERT_EQ(view->Init(host_.GetHWND(), true, false), 1);
        view->Move(440, 10 + i * 205, 210, 195);
        wt::PumpUntilIdle();
        ASSERT_TRUE(view->OpenFishEyeView(port, false, VPLAY_FEC_CORRECT_PTZ));
        view->SetFishEyeViewId(i + 1);
        views_.push_back(std::move(view));
    }
    // The boxes on the main tile show where each view looks; box 1 is selected.
    tile_->SetFishEyeBoxes(
        {{1, FishEyeBox{1, 0.15f, 0.45f, 0.2f, 0.5f}}, {2, FishEyeBox{2, 0.55f, 0.85f, 0.5f, 0.8f}}});
    tile_->SetFishEyeSelBox(1);
    for (int i = 0; i < 2; ++i) {
        FishEyeBox box;
        ASSERT_TRUE(tile_->FishEyeViewMgr()->FindBox(i + 1, &box));
        const float data[4] = {box.left, box.right, box.top, box.bottom};
        EXPECT_TRUE(views_[i]->MoveFishEyeView(0, i + 1, data, 16));
    }
    // The menu of a wall-mounted fisheye offers the corner view.
    tile_->ConfigMenu({{TBTN_SNAPSHOT, "Snapshot", "Snapshot"}});
    vt::CloseNextMenu();
    tile_->ShowContextMenu();
    std::vector<long> ids;
    for (const auto& item : vt::LastMenu().items) ids.push_back(item.id);
    EXPECT_EQ(ids.back(), TBTN_EXPAND_CORNER + 1);

    int64_t draws = owner_.draws_;
    ASSERT_TRUE(PumpUntil([&] { return owner_.draws_ >= draws + 5; }));
    wt::PumpUntilIdle();
    ASSERT_TRUE(wt::RenderWindowToPng(host_.GetHWND(), PngPath("tile_fisheye.png")));
    // The selected box is drawn on the main tile where it lies: its top edge in the box colour.
    wt::Picture picture = wt::RenderWindow(host_.GetHWND());
    POINT origin{0, 0};
    ClientToScreen(Video(), &origin);
    ScreenToClient(host_.GetHWND(), &origin);
    RECT client{};
    ::GetClientRect(Video(), &client);
    RECT box =
        CFishEyeViewMgr::BoxToPixels(FishEyeBox{1, 0.15f, 0.45f, 0.2f, 0.5f}, client.right, client.bottom);
    RECT edge{origin.x + box.left + 4, origin.y + box.top - 1, origin.x + box.right - 4,
              origin.y + box.top + 1};
    EXPECT_GT(ShareOf(picture, edge, CFishEyeViewMgr::kColor), 0.4);
}

}  // namespace
}  // namespace tiletest
