// A tile's switches on the sample camera: snapshots and their names, snapshot paths that
// leave their folder, recording that cannot start, region grids, the zoom thumbnail, error
// boxes.
#include <sys/stat.h>

#include <filesystem>

#include "PreviewClock.h"
#include "tile_fixture.h"
#include "win32/messages.h"

namespace tiletest {
namespace {

// Closes the next error box and keeps its text.
struct ErrorBox {
    std::string text;
    int shown = 0;
    void Expect() {
        wt::SetModalStartHook([this](HWND box) {
            wt::SetModalStartHook(nullptr);
            ++shown;
            IDirectUI* surface = vt::FindSurface(box);
            IDUIControlBase* description = surface ? vt::FindControl(surface, "STADescription") : nullptr;
            if (description) text = vt::Inspect(description).text;
            if (surface) vt::Click(surface, "BTNClose");
        });
    }
};

std::vector<Business> Of(const std::vector<Business>& all, int code) {
    std::vector<Business> out;
    for (const Business& b : all)
        if (b.code == code) out.push_back(b);
    return out;
}

class TileSwitches : public TileTest {
  protected:
    void SetUp() override {
        TileTest::SetUp();
        folder_ = std::string(::testing::TempDir()) + "tile-snaps-" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        TileTest::TearDown();
    }
    std::string folder_;
};

// The tile's clock, held still by the test.
std::atomic<__time64_t> g_now{0};
__time64_t TestNow() {
    return g_now.load();
}

TEST_F(TileSwitches, SnapshotsAreNamedAfterTheCameraAndCountedWithinASecond) {
    // Pictures are written into the hidden "tmp" folder and moved into its parent.
    std::filesystem::create_directories(folder_);
    _tagSnapParam settings{};
    settings.Quality = 90;
    settings.SnapTimes = 5;
    settings.continuous = 1;
    std::snprintf(settings.SaveFolder, sizeof settings.SaveFolder, "%s\\tmp", folder_.c_str());
    tile_->SetSnapParam(settings);
    StartAndPlay(Block("cam1", "Gate:1\\A|B"));
    const __time64_t second = 1767225600;  // 2026-01-01 00:00:00 UTC
    g_now = second;
    SetPreviewClock(&TestNow);
    struct RestoreClock {
        ~RestoreClock() { SetPreviewClock(nullptr); }
    } restore;
    struct Shot {
        __time64_t at;
        bool continuous;
        const char* counter;  // the end of the name
    } shots[] = {{second, false, "0.jpg"}, {second, true, "1.jpg"}, {second + 1, false, "0.jpg"}};
    std::vector<std::string> stamps;
    for (const Shot& shot : shots) {
        g_now = shot.at;
        size_t before = Of(owner_.BusinessMsgs(), BUSINES_MSG_SNAP_DONE).size();
        EXPECT_EQ(tile_->SnapShot(0, shot.continuous, false), 0);
        ASSERT_TRUE(PumpUntil(
            [&] { return Of(owner_.BusinessMsgs(), BUSINES_MSG_SNAP_DONE).size() == before + 1; }, 10s));
        const Business done = Of(owner_.BusinessMsgs(), BUSINES_MSG_SNAP_DONE).back();
        EXPECT_EQ(done.p1, 2) << done.text;  // saved, from a snapshot of kind 1
        // The reported path opens as it stands, in the folder above "tmp".
        const std::filesystem::path path(done.text);
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << done.text;
        EXPECT_EQ(path.parent_path().string(), folder_);
        const std::string name = path.filename().string();
        ASSERT_EQ(name.size(), std::string("Gate1AB_").size() + 14 + std::strlen(shot.counter)) << name;
        EXPECT_EQ(name.substr(0, 8), "Gate1AB_");
        EXPECT_EQ(name.substr(8 + 14), shot.counter) << name;
        stamps.push_back(name.substr(8, 14));
    }
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(stamps[0], stamps[1]);
    EXPECT_NE(stamps[1], stamps[2]);
}

TEST_F(TileSwitches, AnExplicitSnapshotPathMustStayInItsFolder) {
    StartAndPlay();
    struct Case {
        const char* what;
        std::string path;
        int result;
    } cases[] = {
        {"no path", "", -1},
        {"no folder", "picture.jpg", -1},
        {"a name that climbs out", folder_ + "\\..", -1},
        {"a name with a slash", folder_ + "\\sub/../../x.jpg", -1},
        {"a folder that climbs out", folder_ + "\\..\\..\\x.jpg", -1},
        {"an empty name", folder_ + "\\", -1},
        {"a plain picture", folder_ + "\\shot.jpg", 0},
    };
    std::filesystem::create_directories(folder_);
    for (const Case& c : cases) {
        const char* path = c.path.empty() && std::string(c.what) == "no path" ? nullptr : c.path.c_str();
        EXPECT_EQ(tile_->SnapShotEx(path), c.result) << c.what;
    }
    ASSERT_TRUE(PumpUntil([&] { return !Of(owner_.BusinessMsgs(), BUSINES_MSG_SNAP_DONE).empty(); }));
    std::vector<Business> done = Of(owner_.BusinessMsgs(), BUSINES_MSG_SNAP_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].p2, 0);  // the kind of an explicit snapshot
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/shot.jpg"));
}

TEST_F(TileSwitches, AnIdleTileIsPassedOverAndAPlayingTileRecords) {
    std::filesystem::create_directories(folder_);
    _tagRecordCfgParam settings{};
    settings.PackTime = 300;
    settings.KeyWords = 1;
    std::snprintf(settings.SaveFolder, sizeof settings.SaveFolder, "%s", folder_.c_str());
    tile_->SetRecordParam(settings);
    auto recordAsks = [&] {
        size_t n = 0;
        for (const Ask& ask : owner_.Asks()) n += ask.id == TBTN_URGENT_RECORD;
        return n;
    };
    auto files = [&] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.is_regular_file() && entry.file_size() > 0)
                out.push_back(entry.path().filename().string());
        return out;
    };

    // Idle: nothing to record. The tile is passed over (no failure), its owner is not asked.
    EXPECT_EQ(tile_->StartRecord(true), 1);
    EXPECT_EQ(tile_->IsRecording(), 0);
    EXPECT_EQ(recordAsks(), 0u);

    StartAndPlay();
    // The owner may refuse a start it is asked about.
    owner_.Refuse({TBTN_URGENT_RECORD});
    EXPECT_EQ(tile_->StartRecord(true), 0);
    EXPECT_EQ(tile_->IsRecording(), 0);
    owner_.Refuse({});
    // Playing: the tile records, and the stream reaches a file named after the camera.
    EXPECT_EQ(tile_->StartRecord(true), 1);
    EXPECT_EQ(tile_->IsRecording(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !files().empty(); }, 20s)) << "nothing written";
    EXPECT_EQ(files()[0].substr(0, 6), "Lobby_");
    EXPECT_EQ(tile_->StartRecord(true), 1) << "asking again changes nothing";
    tile_->StopRecord();
    EXPECT_EQ(tile_->IsRecording(), 0);

    // A playing tile whose recording cannot start (no segment limit) reports the failure.
    settings.PackTime = 0;
    tile_->SetRecordParam(settings);
    EXPECT_EQ(tile_->StartRecord(true), 0);
    EXPECT_EQ(tile_->IsRecording(), 0);
}

TEST_F(TileSwitches, RegionGridsTakeOnlyTheRowsGivenAndMarkCellsToTheEdge) {
    StartAndPlay();
    // Three rows given: the tile's grid holds them and nothing below.
    std::vector<char> rows(3 * kRegionGridColumns, 1);
    char grid[kRegionGridRows * kRegionGridColumns];
    std::memset(grid, 7, sizeof grid);
    int id = tile_->SetGridOverlay(rows.data(), 3, 0x00FF00, -1);
    EXPECT_GE(id, 0);
    tile_->GetGrid(grid);
    for (int r = 0; r < kRegionGridRows; ++r)
        for (int c = 0; c < kRegionGridColumns; ++c)
            ASSERT_EQ(grid[r * kRegionGridColumns + c], r < 3 ? 1 : 0) << r << "," << c;
    OverlayItem item;
    ASSERT_TRUE(tile_->Logic().GetOverlay(id, item));
    EXPECT_EQ(item.cells.size(), 3u);
    EXPECT_EQ(tile_->SetGridOverlay(nullptr, 3, 0, -1), -1);

    // A grid drag box dragged past the lower right corner marks up to the last row and column.
    tile_->SetDragBoxMode(1, 2, 1, 1);
    SIZE v = VideoSize();
    Drag(POINT{v.cx / 2, v.cy / 2}, POINT{v.cx + 50, v.cy + 50});
    tile_->GetGrid(grid);
    EXPECT_EQ(grid[(kRegionGridRows - 1) * kRegionGridColumns + kRegionGridColumns - 1], 1);
    EXPECT_EQ(grid[0], 0);
    int region[4] = {0, 0, 0, 0};
    tile_->GetDragBoxRegion(region);
    EXPECT_EQ(region[2], 704);
    EXPECT_EQ(region[3], 576);
}

TEST_F(TileSwitches, MovingTheZoomBoxOfAnEmptyThumbnailDoesNothing) {
    StartAndPlay();
    ZoomIntoTheMiddle();
    PreviewZoomRect before = tile_->Logic().GetZoomRect();
    ASSERT_LT(before.width, 0.9f);

    // A drag in the thumbnail moves the box.
    RECT thumb{};
    tile_->Unit().GetDigiWndClientRect(&thumb);
    RECT box{};
    // The box in thumbnail pixels follows the thumbnail's next picture.
    ASSERT_TRUE(PumpUntil([&] {
        tile_->Logic().GetZoomBox(&box);
        return box.right > box.left;
    }));
    tile_->OnPlayUnitMsg(1027, MAKELONG(box.left, box.top), MAKELONG(-5, -5));
    PreviewZoomRect moved = tile_->Logic().GetZoomRect();
    EXPECT_LT(moved.left, before.left);

    // With the thumbnail shrunk to nothing the same drag changes nothing.
    tile_->Unit().DigiWnd()->MoveWindow(0, 0, 0, 0, TRUE);
    tile_->OnPlayUnitMsg(1027, MAKELONG(box.left, box.top), MAKELONG(3, 3));
    PreviewZoomRect after = tile_->Logic().GetZoomRect();
    EXPECT_FLOAT_EQ(after.left, moved.left);
    EXPECT_FLOAT_EQ(after.top, moved.top);
}

TEST_F(TileSwitches, InstantPlaybackThatCannotStartShowsTheErrorBox) {
    // The playback file to open does not exist, so the play library cannot open it.
    std::string settings = ModuleFolder::DefaultSettings();
    settings.insert(settings.find("[Test]\n") + 7, "InstPath=" + folder_ + "/missing/none.mp4\n");
    ModuleFolder::Instance().WriteSettings(settings);
    StartAndPlay();
    tile_->SetPtzMode(1);
    ErrorBox box;
    box.Expect();
    EXPECT_EQ(tile_->EnterInstantPlayback(), 0);
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.text, "Instant playback cannot start");
    EXPECT_EQ(tile_->IsInstantPlayback(), 0);
    EXPECT_EQ(tile_->IsPtzMode(), 1) << "the tile keeps its state";
}

}  // namespace
}  // namespace tiletest

namespace tiletest {
namespace {

TEST_F(TileSwitches, InstantPlaybackIsEnteredSteppedSeekedSavedAndLeft) {
    std::string settings = ModuleFolder::DefaultSettings();
    settings.insert(settings.find("[Test]\n") + 7, "InstTime=3\n");
    ModuleFolder::Instance().WriteSettings(settings);
    StartAndPlay();
    // Let the cache fill with a few seconds of stream.
    auto until = std::chrono::steady_clock::now() + 3s;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    owner_.Clear();

    ASSERT_TRUE(ClickButton(TBTN_INSTANT_PLAYBACK));
    ASSERT_EQ(tile_->IsInstantPlayback(), 1);
    EXPECT_TRUE(tile_->Logic().IsInstantPlayback());
    ASSERT_FALSE(owner_.Asks().empty());
    EXPECT_EQ(owner_.Asks().back().id, TBTN_INSTANT_PLAYBACK);  // told after entering

    // The menu starts with the playback items; the first steps one frame forward.
    tile_->ConfigMenu({{TBTN_SNAPSHOT, "Snapshot", "Snapshot"}, {TBTN_PTZ, "PTZ", "PTZ"}});
    vt::ChooseNextMenuItem(TBTN_REPLAY_STEP_FORWARD + 1);
    wt::RightClick(Video(), 60, 60);
    wt::PumpUntilIdle();
    std::vector<std::string> texts;
    for (const auto& item : vt::LastMenu().items)
        texts.push_back(item.style == DUI_MIS_SEPARATOR ? "-" : item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Next frame", "Previous frame", "Save playback",
                                               "Close playback", "-", "Snapshot"}));
    EXPECT_TRUE(tile_->Logic().IsStepping());
    int64_t total = tile_->Logic().GetTotalFrames();
    ASSERT_GT(total, 10);

    // Seeking while stepping counts in frames: half the frames is the middle of the file.
    tile_->OnToolBtn(TBTN_REPLAY_SEEK, static_cast<int>(total / 2));
    ASSERT_TRUE(
        PumpUntil([&] { return std::llabs(tile_->Logic().GetCurrentFrame() - total / 2) <= total / 4; }, 5s));
    int64_t frame = tile_->Logic().GetCurrentFrame();
    tile_->OnToolBtn(TBTN_REPLAY_SEEK, 0);  // a position of 0 is no seek
    EXPECT_EQ(tile_->Logic().GetCurrentFrame(), frame);

    // Save under a name the user chooses.
    std::filesystem::create_directories(folder_);
    std::string target = folder_ + "/saved.mp4";
    wt::PushFileDialogAnswer({true, target, 0});
    vt::ChooseNextMenuItem(TBTN_REPLAY_SAVE + 1);
    wt::RightClick(Video(), 60, 60);
    wt::PumpUntilIdle();
    std::vector<Business> saved = Of(owner_.BusinessMsgs(), BUSINES_MSG_PB_SAVED);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text, target);
    EXPECT_GT(std::filesystem::file_size(target), 0u);
    ASSERT_FALSE(wt::FileDialogCalls().empty());
    EXPECT_TRUE(wt::FileDialogCalls().back().save);
    EXPECT_EQ(wt::FileDialogCalls().back().initialFile, "Lobby");

    // Leave through the replay toolbar's close: back to live, the owner told.
    tile_->OnToolBtn(TBTN_REPLAY_CLOSE, 0);
    EXPECT_EQ(tile_->IsInstantPlayback(), 0);
    EXPECT_FALSE(tile_->Logic().IsInstantPlayback());
    EXPECT_EQ(owner_.Asks().back().id, TBTN_REPLAY_CLOSE);
    EXPECT_FALSE(owner_.HasCode(BUSINES_MSG_FILE_END));
}

}  // namespace
}  // namespace tiletest
