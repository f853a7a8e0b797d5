// Operations on a playing tile: snapshots moved out of the play library's temporary folder,
// digital zoom arithmetic and its checks, and names from outside that become paths.
#include "PathText.h"
#include "preview_fixture.h"
#include "win32/files.h"

namespace previewtest {
namespace {

namespace fs = std::filesystem;

// A snapshot folder with its "tmp" subfolder, below the system's /tmp: the folder the host
// gives is found by its trailing "tmp" part, not by the first one in the path.
struct SnapshotFolders {
    // The process id keeps two test programs running at once out of each other's folders. The
    // three paths are built in the order they are declared, each from the one before, so that
    // order must stay.
    fs::path root = fs::temp_directory_path() / ("snaps-" + std::to_string(getpid()));
    fs::path folder = root / "SnapShot";
    fs::path temp = folder / "tmp";
    SnapshotFolders() { fs::create_directories(temp); }
    ~SnapshotFolders() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which would end the program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Fills a request for a snapshot written to `folder` under `name`. The record starts zeroed and
// each copy stops one byte short of its field, so a text that is too long is cut but still ends in
// a zero.
VPLAY_SNAPSHOT_PARAM SnapRecord(const fs::path& folder, const char* name, int kind) {
    VPLAY_SNAPSHOT_PARAM record{};
    record.kind = kind;
    record.quality = 80;
    record.count = 1;
    std::strncpy(record.folder, folder.c_str(), sizeof record.folder - 1);
    std::strncpy(record.fileName, name, sizeof record.fileName - 1);
    return record;
}

TEST_F(LiveFixture, SnapshotIsMovedIntoTheSnapshotFolderAndReported) {
    SnapshotFolders folders;
    StartAndWaitForFrames();
    // The first reported value is the kind plus one (kind 1 comes back as 2, kind 0 as 1), while
    // the second repeats the kind unchanged.
    struct Case {
        const char* name;
        int kind;
        long reportedKind;
    } cases[] = {{"cam1_a.jpg", 1, 2}, {"cam1_b.jpg", 0, 1}};
    // The sink counts a code over the whole test, so each round has to wait for one more report
    // than the last: 1, then 2.
    size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VPLAY_SNAPSHOT_PARAM record = SnapRecord(folders.temp, c.name, c.kind);
        EXPECT_EQ(logic_->SnapShot(&record, "given", 0), 0);
        ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_SNAP_DONE, ++done, 10s));
        const Event e = sink_.Events().back();
        // The reported path opens as it stands.
        EXPECT_EQ(e.text, (folders.folder / c.name).string());
        EXPECT_TRUE(fs::exists(e.text)) << e.text;
        EXPECT_EQ(std::make_pair(e.p1, e.p2), std::make_pair(c.reportedKind, static_cast<long>(c.kind)));
        EXPECT_TRUE(fs::exists(folders.folder / c.name));
        EXPECT_FALSE(fs::exists(folders.temp / c.name));
    }
    // The request named the "tmp" folder, yet the logic answers with its parent. The path is
    // converted first so that both sides are in the same notation.
    EXPECT_EQ(win32::ToNativePath(logic_->GetSnapshotFolder()), folders.folder.string());
}

TEST_F(LiveFixture, SnapshotThePlayLibraryRefusesIsReportedAtOnce) {
    SnapshotFolders folders;
    StartAndWaitForFrames();
    // ".." names a folder rather than a picture, so no file can come of it; the report must still
    // arrive, with no path and both values zero.
    VPLAY_SNAPSHOT_PARAM record = SnapRecord(folders.temp, "..", 1);
    logic_->SnapShot(&record, "given", 0);
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_SNAP_DONE, 1, 5s));
    const Event e = sink_.Events().back();
    // The sink stores a null text as an empty string, so the separate flag is what tells "no path"
    // from "empty path".
    EXPECT_TRUE(e.textNull);
    EXPECT_EQ(std::make_pair(e.p1, e.p2), std::make_pair(0L, 0L));
}

TEST(MoveSnapshotFile, MovesOnlyAPlainNameInsideItsFolder) {
    SnapshotFolders folders;
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before a move is tried.
    std::ofstream(folders.temp / "cam1.jpg") << "picture";
    std::ofstream(folders.temp / "other.jpg") << "picture";
    // "cam1" stands for the waiting cam1.jpg and arrives without the extension. The name with
    // "x\\..\\" would lead to that same existing file by a detour and is refused for its form. The
    // accepted case comes last, so cam1.jpg is still in place while the others are tried.
    struct Case {
        const char* name;
        bool moved;
    } cases[] = {
        {"..", false}, {"../cam1.jpg", false}, {"x\\..\\cam1.jpg", false},
        {"", false},   {"nothing", false},     {"cam1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result =
            CPreviewLogic::MoveSnapshotFile(folders.folder.string(), folders.temp.string(), c.name);
        EXPECT_EQ(!result.empty(), c.moved);
    }
    EXPECT_TRUE(fs::exists(folders.folder / "cam1"));
    EXPECT_TRUE(fs::exists(folders.temp / "other.jpg"));
    // The root must still hold just the snapshot folder; a name that climbed two levels from "tmp"
    // would have left a second entry here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folders.root), fs::directory_iterator()), 1);
}

TEST(PathText, OnlyAPlainNameNamesAFileOfTheFolder) {
    // Backslashes and drive letters count as well as slashes, since names may come in Windows
    // form: "C:boot" has no separator but still points at a drive. A space is allowed.
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {{"cam1.jpg", true}, {"Lobby 1", true}, {"..", false},     {".", false},  {"", false},
                 {"..\\x", false},   {"a/b", false},    {"C:boot", false}, {"a|b", false}};
    for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST_F(LiveFixture, DigitalZoomNarrowsRelativeRequestsAndRefusesBadOnes) {
    StartAndWaitForFrames();
    HWND zoomWindow = MakeWindow(160, 90);
    ASSERT_EQ(logic_->EnterDigitalZoom(zoomWindow), 1);
    // The cases build on one another, so their order matters. A relative request is taken within
    // the current rectangle: the second gives left 0.5 + 0.5 * 0.5 = 0.75 and width 0.5 * 0.5 =
    // 0.25. A refused request leaves the rectangle as it was: 0.01 of a 640 pixel wide picture is
    // 6.4 pixels, and 0.8 + 0.3 passes the right edge at 1. The last, absolute request replaces
    // the rectangle instead of narrowing it.
    struct Case {
        PreviewZoomRect request;
        bool accepted;
        PreviewZoomRect shown;  // the zoom rectangle afterwards
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f, true, false}, true, {0.5f, 0.5f, 0.5f, 0.5f, true, false}},
        {{0.5f, 0.5f, 0.5f, 0.5f, true, false}, true, {0.75f, 0.75f, 0.25f, 0.25f, true, false}},
        {{0, 0, 1, 1, false, true}, false, {0.75f, 0.75f, 0.25f, 0.25f, true, false}},  // the whole picture
        {{0.5f, 0.5f, 0.01f, 0.01f, false, true},
         false,
         {0.75f, 0.75f, 0.25f, 0.25f, true, false}},                                                // < 16 px
        {{0.8f, 0.1f, 0.3f, 0.1f, false, true}, false, {0.75f, 0.75f, 0.25f, 0.25f, true, false}},  // outside
        {{0.1f, 0.2f, 0.5f, 0.5f, false, true}, true, {0.1f, 0.2f, 0.5f, 0.5f, false, true}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logic_->SetZoomRect(cases[i].request), cases[i].accepted);
        const PreviewZoomRect now = logic_->GetZoomRect();
        EXPECT_FLOAT_EQ(now.left, cases[i].shown.left);
        EXPECT_FLOAT_EQ(now.top, cases[i].shown.top);
        EXPECT_FLOAT_EQ(now.width, cases[i].shown.width);
        EXPECT_FLOAT_EQ(now.height, cases[i].shown.height);
    }
    // The zoom window shows the frame of the zoomed part.
    RECT box{};
    // The box starts out zeroed, so a right edge above zero shows that it has been worked out.
    EXPECT_TRUE(PollUntil(
        [&] {
            logic_->GetZoomBox(&box);
            return box.right > 0;
        },
        5s));
    // The box is in pixels of the 160 by 90 zoom window: 0.1 * 160 = 16 from the left and 0.2 * 90
    // = 18 from the top.
    EXPECT_EQ(box.left, 16);
    EXPECT_EQ(box.top, 18);
    logic_->LeaveDigitalZoom();
    // Leaving goes back to the whole picture, and from then on even the request that was accepted
    // first is refused.
    EXPECT_FLOAT_EQ(logic_->GetZoomRect().width, 1.0f);
    EXPECT_FALSE(logic_->SetZoomRect({0.5f, 0.5f, 0.5f, 0.5f, true, false}));
    DestroyWindow(zoomWindow);
}

}  // namespace
}  // namespace previewtest

namespace previewtest {
namespace {

// The instant-playback file goes to the temporary folder, here a folder of the test's own.
class PlaybackFixture : public LiveFixture {
  protected:
    // This replaces the base settings rather than adding to them, so the timeout line is repeated.
    // InstTime is the number of seconds kept for playback.
    std::string Settings() const override { return "TimeOutSpan=20\nInstTime=3\n"; }
    void SetUp() override {
        temp_ = fs::temp_directory_path() / ("instant-" + std::to_string(getpid()));
        fs::create_directories(temp_);
        // The system's temporary folder is looked up through TMPDIR, so it is set before the base
        // class creates the logic.
        setenv("TMPDIR", temp_.c_str(), 1);
        LiveFixture::SetUp();
    }
    void TearDown() override {
        // The base goes first: it stops the play and destroys the logic, so the folder is removed
        // after its user is gone.
        LiveFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(temp_, ignored);
    }
    size_t TempFiles() const {
        return std::distance(fs::directory_iterator(temp_), fs::directory_iterator());
    }

    fs::path temp_;
};

TEST_F(PlaybackFixture, LastSecondsOfTheLiveStreamPlayBackAndLiveResumes) {
    StartAndWaitForFrames();
    EXPECT_EQ(logic_->GetInstantSeconds(), 3);
    std::this_thread::sleep_for(4s);  // more than the cache keeps
    // Kept for comparison, because during playback GetPlayPort gives the port of the file instead.
    const int livePort = logic_->GetPlayPort();

    ASSERT_EQ(logic_->StartPlayback(), 1);
    EXPECT_TRUE(logic_->IsInstantPlayback());
    EXPECT_EQ(TempFiles(), 1u);
    const int filePort = logic_->GetPlayPort();
    EXPECT_NE(filePort, livePort);
    // The cache holds its window of three one-second buckets (the current one partly filled);
    // the file plays from its first key picture (one a second).
    const int64_t total = logic_->GetTotalFrames();
    // The bounds are wide because the fill of the current bucket and the place of the first key
    // picture depend on timing.
    EXPECT_GE(total, 20);
    EXPECT_LE(total, 100);
    // Taken while the playback file is the folder's single entry; once the saved copy lies beside
    // it, the first entry could be either.
    const fs::path playing = *fs::directory_iterator(temp_);
    ASSERT_TRUE(PollUntil([&] { return FramesShown(filePort) >= 5; }, 10s));

    // Paused, the picture steps one frame at a time.
    logic_->PlayPause();
    EXPECT_TRUE(logic_->IsPaused());
    int64_t at = -1;
    // A picture already on its way may still appear after the pause. Two equal readings 300 ms
    // apart show that it has settled, and `at` then holds the frame the step is measured from.
    ASSERT_TRUE(PollUntil(
        [&] {
            const int64_t before = logic_->GetCurrentFrame();
            std::this_thread::sleep_for(300ms);
            at = logic_->GetCurrentFrame();
            return at == before;
        },
        5s))
        << "the picture stands still while paused";
    logic_->StepForward();
    EXPECT_TRUE(PollUntil([&] { return logic_->GetCurrentFrame() == at + 1; }, 5s));
    EXPECT_TRUE(logic_->IsStepping());
    // After a step, the same call that paused the file lets it run on, here to its end.
    logic_->PlayPause();
    EXPECT_FALSE(logic_->IsPaused());
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_FILE_END, 1, 15s));

    const fs::path saved = temp_ / "saved.mp4";
    EXPECT_TRUE(logic_->SaveInstantPlayback(saved.string()));
    EXPECT_EQ(fs::file_size(saved), fs::file_size(playing));
    // The copy lies in the counted folder, so it must go before the check for zero files below.
    fs::remove(saved);

    logic_->StopPlayback();
    EXPECT_FALSE(logic_->IsInstantPlayback());
    EXPECT_EQ(TempFiles(), 0u) << "the playback file is deleted when live view resumes";
    // Live view may come back on a new port, so the test asks for one that differs from the file's
    // and shows frames, not for the old number.
    ASSERT_TRUE(PollUntil([&] {
        const int port = logic_->GetPlayPort();
        return port != filePort && FramesShown(port) >= 5;
    }));
}

TEST_F(PlaybackFixture, StoppingLiveViewDuringPlaybackLeavesNoFileBehind) {
    StartAndWaitForFrames();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(logic_->StartPlayback(), 1);
    EXPECT_EQ(TempFiles(), 1u);
    // Live view is stopped without StopPlayback first, so this call alone has to end the playback
    // and delete its file.
    logic_->StopRealPlay(false);
    EXPECT_FALSE(logic_->IsInstantPlayback());
    EXPECT_EQ(logic_->GetPlayPort(), -1);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(PlaybackFixture, PlaybackWithNothingCachedIsRefused) {
    EXPECT_EQ(logic_->StartPlayback(), 0) << "no stream yet";
    logic_->SetInstantSeconds(0);
    EXPECT_EQ(logic_->GetInstantSeconds(), 0);
    EXPECT_FALSE(logic_->IsInstantPlayback());
    EXPECT_EQ(TempFiles(), 0u);
}

}  // namespace
}  // namespace previewtest

namespace previewtest {
namespace {

TEST_F(LiveFixture, LocalRecordingOfTheCameraPlaysBackAndReadsAsH264) {
    SnapshotFolders folders;  // any folder of the test's own
    EXPECT_EQ(logic_->StartRecord(_tagRecordCfgParam{}), 0) << "no stream session yet";
    StartAndWaitForFrames();

    _tagRecordCfgParam config{};
    config.PackType = 0;
    config.PackTime = 300;
    std::strncpy(config.SaveFolder, folders.folder.c_str(), sizeof config.SaveFolder - 1);
    config.KeyWords = 3;  // time stamp, "_", camera name
    _tagRealPlayParam block = LiveBlock();
    std::strcpy(block.cameraName, "Gate ../../1");  // the host's text: it must not lead elsewhere
    ASSERT_TRUE(logic_->StartRealPlay(block, window_, nullptr, nullptr));
    // The helper's start already gave the first of these codes; the second belongs to this restart
    // under the new camera name.
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_START_PREVIEW, 2));
    ASSERT_EQ(logic_->StartRecord(config), 1);
    EXPECT_TRUE(logic_->IsRecording());
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_RECORD3, 1, 10s)) << "the first segment file opens";
    std::this_thread::sleep_for(3s);
    logic_->StopRecord();
    EXPECT_FALSE(logic_->IsRecording());
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_RECORD, 1, 5s));
    const Event stopped = sink_.Events().back();
    // Confirms that the newest event is the recording's own report before its value and path are
    // used.
    EXPECT_EQ(stopped.code, BUSINES_MSG_RECORD);
    EXPECT_EQ(stopped.p1, 0);

    const fs::path file = win32::ToNativePath(stopped.text);
    EXPECT_EQ(file.parent_path(), folders.folder);
    // The slashes are dropped and the dots stay, so "Gate ../../1" becomes "Gate ....1", a plain
    // part of the file name after the "_" separator.
    EXPECT_NE(file.filename().string().find("_Gate ....1"), std::string::npos) << file;
    const int port = VPLAY_GetPlayHandle(nullptr);
    ASSERT_EQ(VPLAY_OpenFile(port, file.c_str()), 0);
    EXPECT_GE(VPLAY_GetFileTotalFrames(port), 50);
    VPLAY_FreePlayHandle(port);
    // The probe skips the first 40 bytes and reads the rest as an MPEG stream. The path is quoted
    // because the camera name puts a space in it.
    const std::string probe =
        "ffprobe -v error -skip_initial_bytes 40 -f mpeg -show_entries "
        "stream=codec_name,width,height -of csv=p=0 '" +
        file.string() + "'";
    FILE* pipe = popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    // If the probe prints nothing, the line stays empty and both checks below fail.
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    EXPECT_TRUE(read);
    EXPECT_STREQ(line, "h264,640,360\n");
}

}  // namespace
}  // namespace previewtest
