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
    fs::path root = fs::temp_directory_path() / ("snaps-" + std::to_string(getpid()));
    fs::path folder = root / "SnapShot";
    fs::path temp = folder / "tmp";
    SnapshotFolders() { fs::create_directories(temp); }
    ~SnapshotFolders() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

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
    struct Case {
        const char* name;
        int kind;
        long reportedKind;
    } cases[] = {{"cam1_a.jpg", 1, 2}, {"cam1_b.jpg", 0, 1}};
    size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VPLAY_SNAPSHOT_PARAM record = SnapRecord(folders.temp, c.name, c.kind);
        EXPECT_EQ(logic_->SnapShot(&record, "given", 0), 0);
        ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_SNAP_DONE, ++done, 10s));
        const Event e = sink_.Events().back();
        EXPECT_EQ(win32::ToNativePath(e.text), (folders.folder / c.name).string());
        EXPECT_EQ(std::make_pair(e.p1, e.p2), std::make_pair(c.reportedKind, static_cast<long>(c.kind)));
        EXPECT_TRUE(fs::exists(folders.folder / c.name));
        EXPECT_FALSE(fs::exists(folders.temp / c.name));
    }
    EXPECT_EQ(win32::ToNativePath(logic_->GetSnapshotFolder()), folders.folder.string());
}

TEST_F(LiveFixture, SnapshotThePlayLibraryRefusesIsReportedAtOnce) {
    SnapshotFolders folders;
    StartAndWaitForFrames();
    VPLAY_SNAPSHOT_PARAM record = SnapRecord(folders.temp, "..", 1);
    logic_->SnapShot(&record, "given", 0);
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_SNAP_DONE, 1, 5s));
    const Event e = sink_.Events().back();
    EXPECT_TRUE(e.textNull);
    EXPECT_EQ(std::make_pair(e.p1, e.p2), std::make_pair(0L, 0L));
}

TEST(MoveSnapshotFile, MovesOnlyAPlainNameInsideItsFolder) {
    SnapshotFolders folders;
    std::ofstream(folders.temp / "cam1.jpg") << "picture";
    std::ofstream(folders.temp / "other.jpg") << "picture";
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
    EXPECT_EQ(std::distance(fs::directory_iterator(folders.root), fs::directory_iterator()), 1);
}

TEST(PathText, CameraNamesLoseEveryPathCharacter) {
    struct Case {
        const char* text;
        const char* stripped;
        bool plain;
    } cases[] = {
        {"Lobby 1", "Lobby 1", true},  {"cam1.jpg", "cam1.jpg", true},
        {"..\\..\\x", "....x", false}, {"a/b:c*d?e\"f<g>h|i", "abcdefghi", false},
        {"..", "..", false},           {"", "", false},
        {"C:\\boot", "Cboot", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StripPathChars(c.text), c.stripped);
        EXPECT_EQ(IsPlainFileName(c.text), c.plain);
    }
}

TEST_F(LiveFixture, DigitalZoomNarrowsRelativeRequestsAndRefusesBadOnes) {
    StartAndWaitForFrames();
    HWND zoomWindow = MakeWindow(160, 90);
    ASSERT_EQ(logic_->EnterDigitalZoom(zoomWindow), 1);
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
    EXPECT_TRUE(PollUntil(
        [&] {
            logic_->GetZoomBox(&box);
            return box.right > 0;
        },
        5s));
    EXPECT_EQ(box.left, 16);
    EXPECT_EQ(box.top, 18);
    logic_->LeaveDigitalZoom();
    EXPECT_FLOAT_EQ(logic_->GetZoomRect().width, 1.0f);
    EXPECT_FALSE(logic_->SetZoomRect({0.5f, 0.5f, 0.5f, 0.5f, true, false}));
    DestroyWindow(zoomWindow);
}

}  // namespace
}  // namespace previewtest
