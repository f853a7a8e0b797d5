// What a person sees of a playing tile: the picture with its information lines, direction
// images and an overlay item; a tile in digital zoom; a fisheye tile with its views. The
// camera serves a still picture, so each rendering is compared with a reviewed reference
// (UPDATE_REFERENCES=1 rewrites them).
#include <functional>

#include "PtzZones.h"
#include "screenshot_support.h"
#include "tile_fixture.h"
#include "win32/messages.h"

namespace tiletest {
namespace {

std::string Reference(const char* name) {
    return std::string(TILE_REFERENCES) + "/" + name;
}

// The information lines show the measured bit rate, which wanders from run to run by a digit
// or two; the rest of the picture is still.
const screenshot::Tolerance kLiveTolerance{40, 0.006};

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

// The port writes each frame into the window and then draws the tile's lines and boxes over
// it, so a picture composed in between shows the frame alone: render again after further
// draws until `drawn` holds (bounded), and return the last rendering.
wt::Picture RenderWhenDrawnOver(HWND window, const std::function<bool(const wt::Picture&)>& drawn) {
    wt::Picture picture;
    PumpUntil(
        [&] {
            picture = wt::RenderWindow(window);
            return drawn(picture);
        },
        10s);
    return picture;
}

// A tile playing a camera whose picture stands still.
class TilePicture : public TileTest {
  protected:
    SampleCameraProcess::Options CameraOptions() const override {
        SampleCameraProcess::Options options;
        options.still = true;
        return options;
    }
};

TEST_F(TilePicture, PictureOfAPlayingTileWithInformationDirectionsAndAnOverlay) {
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

    // The information lines are red text at the bottom left of the picture.
    POINT videoTopLeft{0, 0};
    ClientToScreen(Video(), &videoTopLeft);
    ScreenToClient(tile_->GetHWND(), &videoTopLeft);
    const RECT infoLines{videoTopLeft.x, 150, videoTopLeft.x + 200, 330};
    // The first and the last of the lines, so that a picture taken while the lines are being
    // drawn is taken again.
    const RECT firstLine{videoTopLeft.x, 225, videoTopLeft.x + 200, 248};
    const RECT lastLine{videoTopLeft.x, 352, videoTopLeft.x + 200, 372};
    wt::Picture picture = RenderWhenDrawnOver(tile_->GetHWND(), [&](const wt::Picture& p) {
        return ShareOf(p, firstLine, 0x0000FF) > 0.01 && ShareOf(p, lastLine, 0x0000FF) > 0.01;
    });
    EXPECT_TRUE(screenshot::MatchesReference(picture, Reference("tile_playing.png"), kLiveTolerance));
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 400);
    EXPECT_GT(ShareOf(picture, infoLines, 0x0000FF), 0.002);
    // None of their text lies on a direction image (the large ones: the video is 640 wide).
    for (int zone = 1; zone <= kPtzZoneCount; ++zone) {
        RECT image = PtzZoneRect(zone, client, 48);
        OffsetRect(&image, videoTopLeft.x, videoTopLeft.y);
        EXPECT_EQ(ShareOf(picture, image, 0x0000FF), 0.0) << "zone " << zone;
    }
}

// A tile of a 16-window layout on the wall of a 960 x 600 page (238 x 135): its direction
// images are made smaller to fit, each drawn in its own zone, none over another.
TEST_F(TilePicture, DirectionImagesOfASmallTileStandApart) {
    tile_->Move(10, 10, 238, 135);
    StartAndPlay();
    wt::PumpUntilIdle();
    RECT client{};
    ::GetClientRect(Video(), &client);
    POINT videoTopLeft{0, 0};
    ClientToScreen(Video(), &videoTopLeft);
    ScreenToClient(tile_->GetHWND(), &videoTopLeft);
    const wt::Picture plain = wt::RenderWindow(tile_->GetHWND());
    tile_->SetPtzMode(1);
    int64_t draws = owner_.draws_;
    ASSERT_TRUE(PumpUntil([&] { return owner_.draws_ >= draws + 3; }));
    const wt::Picture picture = wt::RenderWindow(tile_->GetHWND());
    ASSERT_TRUE(wt::RenderWindowToPng(tile_->GetHWND(), ::testing::TempDir() + "tile_small_ptz.png"));
    RECT zones[kPtzZoneCount];
    BuildPtzZones(client.right, client.bottom, 32, zones);
    for (int zone = 0; zone < kPtzZoneCount; ++zone) {
        SCOPED_TRACE(zone + 1);
        RECT image = zones[zone];
        EXPECT_LT(image.right - image.left, 32);  // smaller than the normal image
        for (int other = 0; other < zone; ++other) {
            RECT both;
            EXPECT_FALSE(IntersectRect(&both, &image, &zones[other])) << "zone " << other + 1;
        }
        // The image is drawn there: the zone no longer shows the still picture alone.
        OffsetRect(&image, videoTopLeft.x, videoTopLeft.y);
        int changed = 0;
        for (int y = image.top; y < image.bottom; ++y)
            for (int x = image.left; x < image.right; ++x) changed += picture.At(x, y) != plain.At(x, y);
        EXPECT_GT(changed, (image.right - image.left) * (image.bottom - image.top) / 4);
    }
}

TEST_F(TilePicture, PictureOfATileInDigitalZoom) {
    StartAndPlay();
    ZoomIntoTheMiddle();
    PreviewZoomRect zoom = tile_->Logic().GetZoomRect();
    EXPECT_NEAR(zoom.width, 0.5, 0.02);
    int64_t draws = owner_.draws_;
    ASSERT_TRUE(PumpUntil([&] { return owner_.draws_ >= draws + 5; }));
    wt::PumpUntilIdle();
    EXPECT_TRUE(
        screenshot::MatchesReference(wt::RenderWindow(tile_->GetHWND()), Reference("tile_digital_zoom.png")));
}

// A tile of a wall-mounted fisheye camera, its red mark standing still.
class FishEyeTile : public TileTest {
  protected:
    bool FishEyeMode() const override { return true; }
    SampleCameraProcess::Options CameraOptions() const override {
        SampleCameraProcess::Options options;
        options.source = "wall";
        options.still = true;
        return options;
    }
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
    // The selected box is drawn on the main tile where it lies: its top edge in the box colour.
    POINT origin{0, 0};
    ClientToScreen(Video(), &origin);
    ScreenToClient(host_.GetHWND(), &origin);
    RECT client{};
    ::GetClientRect(Video(), &client);
    RECT box =
        CFishEyeViewMgr::BoxToPixels(FishEyeBox{1, 0.15f, 0.45f, 0.2f, 0.5f}, client.right, client.bottom);
    RECT edge{origin.x + box.left + 4, origin.y + box.top - 1, origin.x + box.right - 4,
              origin.y + box.top + 1};
    wt::Picture picture = RenderWhenDrawnOver(host_.GetHWND(), [&](const wt::Picture& p) {
        return ShareOf(p, edge, CFishEyeViewMgr::kColor) > 0.4;
    });
    EXPECT_TRUE(screenshot::MatchesReference(picture, Reference("tile_fisheye.png")));
    EXPECT_GT(ShareOf(picture, edge, CFishEyeViewMgr::kColor), 0.4);
}

}  // namespace
}  // namespace tiletest
