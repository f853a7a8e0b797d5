// The host's helpers: the free-space rule, files made with their folders, text helpers, and
// the live view's notice of a short recording drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HostUtil.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

// FakeSpace is a plain function and can carry no state, so the test hands it each case's answer
// through these two globals.
uint64_t g_free = 0;
bool g_known = true;

bool FakeSpace(const char*, uint64_t* toCaller, uint64_t* total, uint64_t* totalFree) {
    *toCaller = *totalFree = g_free;
    *total = g_free * 2;
    // The numbers are filled in even when the query is reported as failed, so a caller that
    // ignores the result would see plausible space.
    return g_known;
}

TEST(HostUtil, FreeSpaceRuleOfRecordingsAndSnapshots) {
    win32::SetDiskSpaceSource(&FakeSpace);
    // Each limit is tried one byte short and exactly met, so it is inclusive. Mode 7 passes with
    // nothing free, and a failed query fails mode 1 even at four times its limit.
    struct Case {
        int mode;
        uint64_t free;
        bool known;
        bool passes;
    } cases[] = {
        {1, kRecordFreeBytes - 1, true, false},
        {1, kRecordFreeBytes, true, true},
        {0, kSnapFreeBytes - 1, true, false},
        {0, kSnapFreeBytes, true, true},
        {7, 0, true, true},
        {1, kRecordFreeBytes * 4, false, false},
    };
    for (const Case& c : cases) {
        g_free = c.free;
        g_known = c.known;
        EXPECT_EQ(Fun_CheckDirSpace("\\tmp", c.mode), c.passes) << c.mode << " " << c.free << " " << c.known;
    }
    // The source outlasts this test, so the fake must not stay set.
    win32::SetDiskSpaceSource(nullptr);
}

TEST(HostUtil, CreatesAFileWithEveryMissingFolderAndKeepsAnExistingOne) {
    const std::string root = ::testing::TempDir() + "host_util_files";
    // Folders left by an earlier run would hide a failure to create them.
    std::filesystem::remove_all(root);
    const std::string path = win32::ToWindowsPath(root) + "\\a\\b\\c\\t.tmp";
    ASSERT_TRUE(Fun_CreateFileWithFolders(path.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
    EXPECT_EQ(std::filesystem::file_size(root + "/a/b/c/t.tmp"), 0u);
    // The temporary stream closes at the end of this statement, so the four bytes are on disk
    // before the second call, which must not truncate them.
    std::ofstream(root + "/a/b/c/t.tmp") << "kept";
    EXPECT_TRUE(Fun_CreateFileWithFolders(path.c_str()));
    EXPECT_EQ(std::filesystem::file_size(root + "/a/b/c/t.tmp"), 4u);
    EXPECT_FALSE(Fun_CreateFileWithFolders(""));
    EXPECT_FALSE(Fun_CreateFileWithFolders(nullptr));
    std::filesystem::remove_all(root);
}

TEST(HostUtil, TextHelpers) {
    struct Pipe {
        // Empty leading parts are skipped: "||b|c" gives "b", and "|||" has no part to give.
        const char* text;
        const char* first;
    } pipes[] = {{"a|b", "a"}, {"||b|c", "b"}, {"", ""}, {"|||", ""}, {"only", "only"}};
    for (const Pipe& p : pipes) EXPECT_EQ(Fun_FirstPipePart(p.text), p.first) << p.text;
    struct Name {
        const char* path;
        const char* name;
    } names[] = {
        {"D:\\rec\\a.mp4", "a.mp4"}, {"x/y\\z.jpg", "z.jpg"}, {"a\\b/c", "c"}, {"plain", "plain"}, {"", ""}};
    for (const Name& n : names) EXPECT_EQ(Fun_FileNameOfPath(n.path), n.name) << n.path;
    EXPECT_EQ(Fun_FileNameOfPath(nullptr), "");
    EXPECT_EQ(Fun_ReplaceAll("a/b//c", "/", "\\"), "a\\b\\\\c");
    EXPECT_EQ(Fun_ReplaceAll("aaa", "a", "aa"), "aaaaaa") << "replacements are not searched again";
    EXPECT_EQ(Fun_ReplaceAll("abc", "", "x"), "abc");
    // The result is 5002 characters long, so a small fixed buffer would cut it.
    EXPECT_EQ(Fun_FormatString("%s-%d", std::string(5000, 'x').c_str(), 7), std::string(5000, 'x') + "-7");
    EXPECT_EQ(Fun_WideToAnsi(nullptr), "");
    EXPECT_EQ(Fun_Utf8ToWide(nullptr), L"");
    // Three UTF-8 bytes become one wide character.
    EXPECT_EQ(Fun_Utf8ToWide("\xE4\xBA\x91"), L"\u4E91");
}

}  // namespace
