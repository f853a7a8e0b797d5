// The wall with real tiles on the sample camera: sixteen live streams at once; what the
// tiles report to the host (windows, cameras, snapshot paths, nothing of a play after its
// end); recording all tiles; the wall's queries from other threads while tiles start and
// stop; the memory given back after a stop-all.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "ProcessMemory.h"
#include "flowpipe/flowpipe.h"
#include "playctrl/playctrl_display.h"
#include "playctrl/playctrl_testing.h"
#include "silent_camera.h"
#include "tile_fixture.h"
#include "tilewall/TilewallImpl.h"

namespace {

using namespace tiletest;

std::atomic<int> g_started{0};
std::atomic<int> g_accepted{0};  // streams the camera accepted: the first start and each restart
std::atomic<int> g_ended{0};     // the code of the first refused start or ended play

void CALLBACK CountStarts(int, int code, const char*, long, long, const char*, long) {
    if (code == BUSINES_MSG_START_PREVIEW) ++g_started;
    if (code == BUSINES_MSG_STREAM_ACCEPTED) ++g_accepted;
    int none = 0;
    if (EndOfPlay(code)) g_ended.compare_exchange_strong(none, code);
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
        // The sample camera starts an encoder for each client and describes its stream only
        // once that encoder's first picture is out: with many tiles starting at once on a loaded
        // machine, that silence outlasts the stream library's five seconds.
        FlowPipeConfig config{30000, 10000};
        FlowPipe_SetConfig(&config);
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
        FlowPipe_SetConfig(nullptr);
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
    ASSERT_TRUE(PumpUntilOr([&] { return allShow() && g_started == 16; },
                            [] { return std::string(g_ended ? EndOfPlay(g_ended) : ""); }, 90s))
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

// What the host hears from the wall's extended business callback.
struct HostReport {
    int window;
    int code;
    std::string text;
    long p1, p2;
    std::string camera;
};

class HostReports {
  public:
    static void CALLBACK Entry(int window, int code, const char* text, long p1, long p2, const char* text2,
                               long user) {
        auto* self = reinterpret_cast<HostReports*>(user);
        // A host looks the tile up from inside the report, on the thread that raised it.
        if (CTilewallImpl* wall = self->lookUp.load()) {
            char buffer[128];
            wall->GetWndCameraIndexCodeByIndex(window % 1000, buffer, sizeof buffer);
            wall->GetSelWndIndex();
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->reports_.push_back({window, code, text ? text : "", p1, p2, text2 ? text2 : ""});
        self->added_.notify_all();
    }
    std::atomic<CTilewallImpl*> lookUp{nullptr};
    std::vector<HostReport> Of(int code) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<HostReport> out;
        for (const HostReport& r : reports_)
            if (r.code == code) out.push_back(r);
        return out;
    }
    // The reports of snapshots that were saved: param1 is 2 for the wall's snapshots, 1 for
    // those to a path of the caller's (0 for snapshots that saved nothing).
    std::vector<HostReport> Saved(long kind) const {
        std::vector<HostReport> out;
        for (const HostReport& r : Of(BUSINES_MSG_SNAP_DONE))
            if (r.p1 == kind) out.push_back(r);
        return out;
    }
    // Waits (on any thread) until `code` has been reported `count` times in all.
    bool WaitForCount(int code, size_t count, std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return added_.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count_if(reports_.begin(), reports_.end(),
                                                     [&](const HostReport& r) { return r.code == code; })) >=
                   count;
        });
    }
    // Every report about `camera`, in order.
    std::vector<HostReport> About(const std::string& camera) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<HostReport> out;
        for (const HostReport& r : reports_)
            if (r.camera == camera) out.push_back(r);
        return out;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<HostReport> reports_;
};

// Four real tiles, two by two, with the host's extended business callback.
class FourTileWall : public LiveWallTest {
  protected:
    void SetUp() override {
        LiveWallTest::SetUp();
        folder_ = ::testing::TempDir() + "wall-live-" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);
        wall_.MoveWindow(0, 0, 1282, 722);
        wall_.RegisterBusinessMsgCbfEx(&HostReports::Entry, reinterpret_cast<long>(&reports_));
        ASSERT_EQ(wall_.SetLayoutType(2), 1);
        ASSERT_EQ(wall_.GetWindowCount(), 4u);
    }
    void TearDown() override {
        LiveWallTest::TearDown();
        std::filesystem::remove_all(folder_);
    }
    // Starts `block` in tile `index` and waits until it plays and shows pictures.
    void Play(const _tagRealPlayParam& block, int index) {
        const std::string camera = block.cameraIndexCode;
        const size_t seen = reports_.About(camera).size();
        ASSERT_EQ(wall_.StartPreviewByIndex(block, index, nullptr, nullptr), 1);
        auto reported = [&](auto&& matches) {
            const std::vector<HostReport> reports = reports_.About(camera);
            for (size_t i = seen; i < reports.size(); ++i)
                if (matches(reports[i].code)) return true;
            return false;
        };
        auto playing = [&] { return reported([](int code) { return code == BUSINES_MSG_START_PREVIEW; }); };
        auto ended = [&] {
            return std::string(reported(EndOfPlay) ? "the start was refused or the play ended" : "");
        };
        ASSERT_TRUE(
            PumpUntilOr([&] { return playing() && wall_.GetPlayTimeByWndIndex(index) > 0; }, ended, 30s))
            << "tile " << index << " shows nothing";
    }
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.file_size() > 0) out.push_back(entry.path().string());
        return out;
    }

    HostReports reports_;
    std::string folder_;
};

// A start that can bring no picture (nothing listens where the camera should be, so the tile's
// start is refused) ends the wait for its pictures at once, with that reason.
TEST_F(FourTileWall, AWaitForPicturesEndsAtOnceWithItsReasonWhenTheStartIsRefused) {
    _tagRealPlayParam block = Block(5);
    block.mediaPort = 1;
    ::testing::TestPartResultArray failures;
    const auto begin = std::chrono::steady_clock::now();
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
        Play(block, 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s) << "the wait ran on";
    ASSERT_GT(failures.size(), 0) << "a start that cannot play passed";
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("refused"), std::string::npos)
        << failures.GetTestPartResult(0).message();
}

TEST_F(FourTileWall, EveryMessageOfATileNamesItsWindowAndCameraUpToTheEndOfItsStop) {
    _tagRealPlayParam block = Block(3);
    block.windowGroup = 2;
    Play(block, 3);
    wall_.StopPreviewByIndex(3);
    ASSERT_TRUE(PumpUntil([&] { return !reports_.Of(BUSINES_MSG_PLAY_END).empty(); }, 30s));

    // A start of an address (no road opens one) is refused, and says for which camera.
    std::vector<char> storage(sizeof(_tagRealPlayUrl) + 64, 0);
    auto* url = reinterpret_cast<_tagRealPlayUrl*>(storage.data());
    std::strcpy(url->cameraName, "Door");
    std::strcpy(url->cameraIndexCode, "urlcam");
    std::strcpy(url->url, "rtsp://127.0.0.1/door");
    ASSERT_EQ(wall_.StartPreviewByIndexEx(*url, 1, nullptr, nullptr), 1);
    ASSERT_TRUE(PumpUntil([&] { return reports_.Of(BUSINES_MSG_PLAY_END).size() == 2; }, 30s));

    struct Case {
        const char* camera;
        int window;              // index + 1000 x the start's window group
        std::vector<int> codes;  // among the reports about the camera, in this order
    } cases[] = {
        {"cam3", 2003, {BUSINES_MSG_START_REQ, BUSINES_MSG_START_PREVIEW, BUSINES_MSG_PLAY_END}},
        {"urlcam", 1, {BUSINES_MSG_START_REQ, BUSINES_MSG_PLAY_FAILED, BUSINES_MSG_PLAY_END}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        std::vector<int> codes;
        for (const HostReport& r : reports_.About(c.camera)) {
            EXPECT_EQ(r.window, c.window) << std::hex << r.code;
            if (std::find(c.codes.begin(), c.codes.end(), r.code) != c.codes.end()) codes.push_back(r.code);
        }
        EXPECT_EQ(codes, c.codes);
    }
    for (const HostReport& r : reports_.About(""))
        ADD_FAILURE() << "a report without its camera: code " << std::hex << r.code;
}

TEST_F(FourTileWall, ACameraCodeThatFillsItsFieldIsReadWithinIt) {
    _tagRealPlayParam block = Block(2);
    std::memset(block.cameraIndexCode, 'c', sizeof block.cameraIndexCode);  // no terminating zero
    const std::string code(sizeof block.cameraIndexCode, 'c');
    ASSERT_EQ(wall_.StartPreviewByIndex(block, 2, nullptr, nullptr), 1);
    char buffer[256] = {};
    ASSERT_EQ(wall_.GetWndCameraIndexCodeByIndex(2, buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), code);
    ASSERT_FALSE(reports_.Of(BUSINES_MSG_START_REQ).empty());
    EXPECT_EQ(reports_.Of(BUSINES_MSG_START_REQ)[0].camera, code);
    std::string all;
    wall_.GetAllPreviewCameraIndexCode(all, false);
    EXPECT_EQ(all, code + ",");
}

TEST_F(FourTileWall, RecordAllPassesIdleTilesAndTellsWhetherAnythingRecords) {
    _tagRecordCfgParam settings{};
    settings.PackTime = 300;
    settings.KeyWords = 1;
    std::snprintf(settings.SaveFolder, sizeof settings.SaveFolder, "%s", folder_.c_str());
    wall_.SetRecordParam(settings);
    // Nothing plays: nothing can record.
    EXPECT_EQ(wall_.StartRecord(), 0);
    EXPECT_EQ(wall_.IsRecording(), 0);

    // Only the second tile plays; the first, third and fourth are idle.
    Play(Block(1), 1);
    EXPECT_EQ(wall_.StartRecord(), 1);
    EXPECT_EQ(wall_.IsRecording(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !FilesIn(folder_).empty(); }, 20s)) << "nothing recorded";
    EXPECT_EQ(std::filesystem::path(FilesIn(folder_)[0]).filename().string().substr(0, 9), "Camera 1_");
    wall_.StopRecord();
    EXPECT_EQ(wall_.IsRecording(), 0);
}

TEST_F(FourTileWall, SnapshotPathsAreReportedAsTheyOpenAndRefusedWhenTheyCannot) {
    Play(Block(1), 1);
    // The host's layout: pictures go to a hidden "tmp" folder and are moved into its parent.
    const std::string snaps = folder_ + "/snap";
    std::filesystem::create_directories(snaps + "/tmp");
    _tagSnapParam settings{};
    settings.Quality = 90;
    std::snprintf(settings.SaveFolder, sizeof settings.SaveFolder, "%s\\tmp", snaps.c_str());
    wall_.SetSnapParam(settings);
    // The stream may run before its first picture shows, and a snapshot then saves nothing
    // (or is not taken at all): snapshots are taken until one is saved.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (reports_.Saved(2).empty() && std::chrono::steady_clock::now() < deadline) {
        const size_t before = reports_.Of(BUSINES_MSG_SNAP_DONE).size();
        ASSERT_EQ(wall_.SnapShot(false), 1);
        PumpUntil([&] { return reports_.Of(BUSINES_MSG_SNAP_DONE).size() > before; }, 1s);
        if (reports_.Saved(2).empty()) PumpUntil([] { return false; }, 50ms);  // the next picture
    }
    ASSERT_FALSE(reports_.Saved(2).empty()) << "no snapshot was saved";
    const std::string reported = reports_.Saved(2)[0].text;
    EXPECT_EQ(reported.substr(0, snaps.size() + 10), snaps + "/Camera 1_") << reported;
    EXPECT_TRUE(std::filesystem::is_regular_file(reported)) << reported;

    // A path of the tile's own choosing, with either separator; the folder must exist and fit.
    std::filesystem::create_directories(folder_ + "/dir");
    const std::string longFolder = folder_ + "/" + std::string(4000, 'a');
    struct Case {
        const char* what;
        std::string path;
        int result;
        std::string written;  // the file that must exist afterwards ("" none)
    } cases[] = {
        {"slashes", folder_ + "/dir/tile1.jpg", 0, folder_ + "/dir/tile1.jpg"},
        {"backslashes", folder_ + "\\dir\\tile1b.jpg", 0, folder_ + "/dir/tile1b.jpg"},
        {"a folder too long", longFolder + "/x.jpg", -1, ""},
        {"a folder that does not exist", folder_ + "/missing/x.jpg", -1, ""},
    };
    size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wall_.SnapShotByWndIdx(1, c.path.c_str()), c.result);
        if (c.result < 0) continue;
        ASSERT_TRUE(PumpUntil([&] { return reports_.Saved(1).size() == done + 1; }, 20s)) << "nothing saved";
        ++done;
        EXPECT_TRUE(std::filesystem::is_regular_file(c.written));
    }
    // Nothing was written or made for the refused paths, not even a shortened folder.
    EXPECT_EQ(reports_.Saved(1).size(), done);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing"));
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        entries.insert(entry.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"dir", "snap"}));
}

// Other threads ask the wall about its tiles (as the host's snapshot and command threads do)
// while the UI thread starts and stops them and the tiles report from their own threads.
TEST_F(FourTileWall, QueriesFromOtherThreadsWhileTilesStartAndStop) {
    reports_.lookUp = &wall_;
    std::atomic<bool> done{false};
    std::atomic<int> strange{0};
    auto known = [](const std::string& code) {
        return code.empty() || (code.size() == 4 && code.compare(0, 3, "cam") == 0);
    };
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t) {
        askers.emplace_back([&] {
            while (!done) {
                for (int i = 0; i < 4; ++i) {
                    char buffer[128] = {};
                    wall_.GetWndCameraIndexCodeByIndex(i, buffer, sizeof buffer);
                    if (!known(buffer)) ++strange;
                    (void)wall_.IsWndIdle(i);
                }
                char selected[128] = {};
                wall_.GetSelWndCameraIndexCode(selected, sizeof selected);
                if (!known(selected)) ++strange;
                std::string all;
                wall_.GetAllPreviewCameraIndexCode(all, false);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(wall_.StartPreviewByIndex(Block(i + 1), i, nullptr, nullptr), 1);
        ASSERT_TRUE(PumpUntilOr(
            [&] { return reports_.Of(BUSINES_MSG_START_PREVIEW).size() >= 4u * (round + 1); },
            [&] {
                return std::string(reports_.Of(BUSINES_MSG_PLAY_FAILED).empty() ? "" : "a start was refused");
            },
            60s));
        wall_.SetSelWnd(round);
        wall_.StopAllPrview();
        ASSERT_TRUE(
            PumpUntil([&] { return reports_.Of(BUSINES_MSG_PLAY_END).size() >= 4u * (round + 1); }, 60s));
    }
    done = true;
    for (std::thread& asker : askers) asker.join();
    wall_.StopAllPrview();
    reports_.lookUp = nullptr;
    EXPECT_EQ(strange, 0);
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

// "DECODE" of the settings: with 0 the tile's stream runs (and stays up: a port given no data
// is not a stalled one, which would restart its stream after the span) but no picture is
// decoded and drawn; with 1 pictures come.
TEST_F(LiveWallTest, TheDecodeSettingDecidesWhetherPicturesAreDecoded) {
    ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);
    wall_.MoveWindow(0, 0, 640, 360);
    ASSERT_EQ(wall_.SetLayoutType(1), 1);
    wall_.RegisterBusinessMsgCbfEx(&CountStarts, 0);
    VPLAY_SetWindowBinder(&CountDrawing, &EndDrawing);
    struct Case {
        const char* value;
        bool pictures;
    } cases[] = {{"0", false}, {"1", true}};
    int camera = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ModuleFolder::Instance().WriteSettings(std::string("[Test]\nTimeOutSpan=1\nDECODE=") + c.value +
                                               "\n");
        g_started = 0;
        g_accepted = 0;
        g_stopped = false;
        g_drawn = 0;
        ASSERT_EQ(wall_.StartPreviewByIndex(Block(++camera), 0, nullptr, nullptr), 1);
        ASSERT_TRUE(PumpUntil([&] { return g_started == 1; }, 20s));
        // Six times the one-second span: a tile taken for stalled has restarted its stream by
        // then, and the camera has accepted it again.
        PumpUntil([&] { return g_accepted > 1 || (c.pictures && g_drawn >= 3); }, 6s);
        EXPECT_EQ(g_drawn > 0, c.pictures) << g_drawn << " pictures drawn";
        EXPECT_EQ(g_accepted, 1) << "the stream was restarted";
        EXPECT_EQ(wall_.IsWndIdle(0), 0);
        wall_.StopAllPrview();
        ASSERT_TRUE(PumpUntil([&] { return wall_.GetPlayTimeByWndIndex(0) == 0; }, 20s));
    }
    VPLAY_SetWindowBinder(nullptr, nullptr);
}

// A camera that takes the connection and never answers holds up only its own tile: the tile
// beside it, started while the silent one still waits, plays at once.
TEST_F(FourTileWall, ASilentCameraDelaysOnlyItsOwnTile) {
    // The silent camera's start waits for the whole open time-out unless it is stopped.
    FlowPipeConfig config{60000, 10000};
    FlowPipe_SetConfig(&config);
    struct RestoreConfig {
        ~RestoreConfig() { FlowPipe_SetConfig(nullptr); }
    } restore;
    SilentCamera silent;
    ASSERT_GT(silent.port(), 0);
    _tagRealPlayParam waiting = Block(9);
    waiting.mediaPort = silent.port();
    ASSERT_EQ(wall_.StartPreviewByIndex(waiting, 0, nullptr, nullptr), 1);
    ASSERT_TRUE(silent.WaitAccepted(20s)) << "the silent camera was never reached";

    ASSERT_EQ(wall_.StartPreviewByIndex(Block(1), 1, nullptr, nullptr), 1);
    auto reported = [&](const char* camera, int code) {
        for (const HostReport& r : reports_.About(camera))
            if (r.code == code) return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            return reported("cam1", BUSINES_MSG_START_PREVIEW) || reported("cam9", BUSINES_MSG_PLAY_FAILED);
        },
        90s));
    EXPECT_TRUE(reported("cam1", BUSINES_MSG_START_PREVIEW)) << "the live tile waited for the silent camera";
    EXPECT_FALSE(reported("cam9", BUSINES_MSG_PLAY_FAILED));
    EXPECT_FALSE(reported("cam9", BUSINES_MSG_START_PREVIEW));

    // Stopping the silent tile ends its wait at once: its end comes, with no failure.
    wall_.StopPreviewByIndex(0);
    ASSERT_TRUE(PumpUntil([&] { return reported("cam9", BUSINES_MSG_PLAY_END); }, 20s));
    EXPECT_FALSE(reported("cam9", BUSINES_MSG_PLAY_FAILED));
}

// Many short plays on four tiles, each stopped at another moment of its start (at once, once
// the stream runs, once pictures are decoded): whatever the play ports and the recorder still
// report from their own threads, nothing about a play comes after its end. The first picture
// of every port waits until the host has heard the end of its round's plays, as a port thread
// that a busy machine leaves behind would: what it reports comes after those ends.
TEST_F(FourTileWall, NothingOfAPlayIsReportedAfterItsEnd) {
    constexpr int kRounds = 9;
    // No stream is taken for stalled while its first picture waits.
    ModuleFolder::Instance().WriteSettings("[Test]\nTimeOutSpan=600\n");
    struct Held {
        std::mutex lock;
        size_t ends = 0;   // the ends the host has heard when the current round is over
        size_t count = 0;  // first pictures held so far
    };
    auto held = std::make_shared<Held>();  // a port thread may come late, after the test's end
    playctrl::testing::SetFirstPictureHook([held, reports = &reports_](int) {
        size_t ends;
        {
            std::lock_guard<std::mutex> lock(held->lock);
            ends = held->ends;
            ++held->count;
        }
        reports->WaitForCount(BUSINES_MSG_PLAY_END, ends, 60s);
    });
    // The wall's trim after a stop-all comes once every tile has carried out its stop, its ports
    // closed: the next round begins only then, so no port of a round waits for a later one.
    auto trims = std::make_shared<std::atomic<int>>(0);
    SetMemoryTrimHookForTest([trims] { ++*trims; });
    struct Unhook {
        ~Unhook() {
            playctrl::testing::SetFirstPictureHook({});
            SetMemoryTrimHookForTest({});
        }
    } unhook;
    std::vector<std::string> cameras;
    for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
        SCOPED_TRACE(round);
        size_t heldBefore;
        {
            std::lock_guard<std::mutex> lock(held->lock);
            held->ends = 4u * (round + 1);
            heldBefore = held->count;
        }
        std::vector<std::string> these;
        for (int i = 0; i < 4; ++i) {
            _tagRealPlayParam block = Block(100 + 4 * round + i);
            these.push_back(block.cameraIndexCode);
            ASSERT_EQ(wall_.StartPreviewByIndex(block, i, nullptr, nullptr), 1);
        }
        auto all = [&](int code) {
            for (const std::string& camera : these) {
                bool seen = false;
                for (const HostReport& r : reports_.About(camera)) seen = seen || r.code == code;
                if (!seen) return false;
            }
            return true;
        };
        if (round % 3 == 1) {
            ASSERT_TRUE(PumpUntil([&] { return all(BUSINES_MSG_START_PREVIEW); }, 30s));
        }
        if (round % 3 == 2) {
            ASSERT_TRUE(PumpUntil(
                [&] {
                    std::lock_guard<std::mutex> lock(held->lock);
                    return held->count >= heldBefore + 4;
                },
                30s))
                << "not every tile decoded a picture";
        }
        wall_.StopAllPrview();
        ASSERT_TRUE(PumpUntil([&] { return all(BUSINES_MSG_PLAY_END) && *trims == round + 1; }, 30s));
        cameras.insert(cameras.end(), these.begin(), these.end());
    }
    PumpUntil([] { return false; }, 500ms);  // anything late has come by now
    for (const std::string& camera : cameras) {
        SCOPED_TRACE(camera);
        std::vector<int> codes;
        // The wall's selection note comes with the end of the selected tile's play.
        for (const HostReport& r : reports_.About(camera))
            if (r.code != BUSINES_MSG_SEL_CHANGED) codes.push_back(r.code);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), BUSINES_MSG_START_REQ);
        EXPECT_EQ(codes.back(), BUSINES_MSG_PLAY_END) << "last report 0x" << std::hex << codes.back();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), BUSINES_MSG_PLAY_END), 1);
    }
}

// A snapshot asked of a tile whose camera has gone and which is reconnecting has no picture to
// take: the tile says so (done, nothing saved) as it does for a camera that sends nothing. The
// idle tiles beside it say nothing.
TEST_F(FourTileWall, ASnapshotOfAReconnectingTileIsAnsweredAsNothingSaved) {
    ModuleFolder::Instance().WriteSettings("[Test]\nTimeOutSpan=1\nReconnTimes=100\n");
    Play(Block(1), 1);
    const std::string snaps = folder_ + "/snap";
    std::filesystem::create_directories(snaps + "/tmp");
    _tagSnapParam settings{};
    settings.Quality = 90;
    std::snprintf(settings.SaveFolder, sizeof settings.SaveFolder, "%s\\tmp", snaps.c_str());
    wall_.SetSnapParam(settings);

    // The camera goes away: a second without data, then reconnection attempts that the gone
    // camera refuses; the tile keeps its start but has no stream (no play time) between them.
    camera_.reset();
    ASSERT_TRUE(PumpUntil([&] { return wall_.GetPlayTimeByWndIndex(1) == 0; }, 20s));
    ASSERT_EQ(wall_.IsWndIdle(1), 0);
    ASSERT_EQ(wall_.SnapShot(false), 1);
    ASSERT_TRUE(PumpUntil([&] { return !reports_.Of(BUSINES_MSG_SNAP_DONE).empty(); }, 5s))
        << "the snapshot of the reconnecting tile was dropped without a word";
    EXPECT_EQ(wall_.SnapShotByWndIdx(1, (folder_ + "/one.jpg").c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return reports_.Of(BUSINES_MSG_SNAP_DONE).size() >= 2; }, 5s));
    PumpUntil([] { return false; }, 300ms);
    const std::vector<HostReport> done = reports_.Of(BUSINES_MSG_SNAP_DONE);
    ASSERT_EQ(done.size(), 2u) << "the idle tiles answered too";
    for (const HostReport& r : done) {
        EXPECT_EQ(r.window, 1);
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.p1, 0) << "reported as saved";
        EXPECT_EQ(r.camera, "cam1");
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/one.jpg"));
}

// After a stop-all the wall gives the allocator's free memory back once, when every stream it
// stopped has ended: the stream library then has no session thread left, which would still
// hold memory of its own, and the tiles' memory is freed before it.
TEST_F(FourTileWall, StopAllGivesMemoryBackOnceItsStreamsHaveEnded) {
    struct Trims {
        std::mutex lock;
        std::vector<int> threadsLeft;  // session threads alive at each trim
        std::vector<int> streams;      // tiles with a stream at each trim
    };
    auto trims = std::make_shared<Trims>();
    CTilewallImpl* wall = &wall_;
    SetMemoryTrimHookForTest([trims, wall] {
        const int left = FlowPipe_ReapStoppedSessions(0);
        int streams = 0;
        for (int i = 0; i < 4; ++i) streams += wall->GetPlayTimeByWndIndex(i) > 0;
        std::lock_guard<std::mutex> guard(trims->lock);
        trims->threadsLeft.push_back(left);
        trims->streams.push_back(streams);
    });
    struct Unhook {
        ~Unhook() { SetMemoryTrimHookForTest({}); }
    } unhook;
    auto count = [&] {
        std::lock_guard<std::mutex> guard(trims->lock);
        return trims->threadsLeft.size();
    };
    constexpr size_t kCycles = 3;
    for (size_t cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(wall_.StartPreviewByIndex(Block(10 * static_cast<int>(cycle) + i), i, nullptr, nullptr),
                      1);
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (int i = 0; i < 4; ++i)
                    if (wall_.GetPlayTimeByWndIndex(i) <= 0) return false;
                return true;
            },
            30s));
        wall_.StopAllPrview();
        ASSERT_TRUE(PumpUntil([&] { return count() == cycle + 1; }, 10s)) << "no trim after the stop-all";
    }
    PumpUntil([] { return false; }, 300ms);
    std::lock_guard<std::mutex> guard(trims->lock);
    EXPECT_EQ(trims->threadsLeft, std::vector<int>(kCycles, 0));
    EXPECT_EQ(trims->streams, std::vector<int>(kCycles, 0));
}

}  // namespace
