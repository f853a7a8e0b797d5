/*
 * Reads a hand-written settings file through the private-profile calls and checks the parsing
 * rules, the buffer limits and the defaults. The fixture writes kSettings to a fresh scratch
 * folder for each test, and Get wraps the string call with a check of its terminator. Several
 * tests share the one text, so changing a line in it can alter lookups and section lists
 * elsewhere. The last tests cover a missing file, a file rewritten between reads and reads from
 * several threads.
 */
#include "win32/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "win32/error.h"

namespace {

// Opens with a UTF-8 byte order mark and mixes line endings, both of which the reader must
// tolerate. The sections [Test] and [test] have the same name when case is ignored, so lookups
// stop at the first while the section list shows both.
const char* kSettings =
    "\xEF\xBB\xBF; settings written by hand\n"
    "key_before_any_section=ignored\n"
    "[Test]\n"
    "InstTime=-5\n"
    "  Spaced Key  =   spaced value   \r\n"
    "Quoted=\"  kept inside  \"\n"
    "Single='one'\n"
    "HalfQuoted=\"open\n"
    "Empty=\n"
    "Semicolon=a;b\n"
    "Dup=first\n"
    "dup=second\n"
    "Hex=0x1F\n"
    "Leading=42abc\n"
    "Letters=abc\n"
    "Plus=+17\n"
    "BigNegative=-2147483648\n"
    ";Commented=yes\n"
    "[ camerainfo ]\n"
    "Name=1\n"
    "[test]\n"
    "Later=only in the second section of that name\n";

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.write("DefCfg.ini", kSettings);
        file_ = folder_.windows("DefCfg.ini");  // read through a '\'-separated name
    }
    // Returns the n characters the call reports, so a wrong count shows up as wrong text. A size
    // of 0 is not for this helper, since nothing would be written and the terminator check would
    // fail; that case is tested directly.
    std::string Get(const char* section, const char* key, const char* fallback, DWORD size = 256) {
        // Filled with 'X' so a missing terminator is seen. The extra byte keeps buffer[n] inside
        // the vector even if n equals size.
        std::vector<char> buffer(size + 1, 'X');
        DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file_.c_str());
        EXPECT_EQ(buffer[n], '\0');
        return std::string(buffer.data(), n);
    }
    ScratchFolder folder_;
    std::string file_;
};

}  // namespace

TEST_F(ProfileTest, StringReadsFollowWindowsRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"Test", "InstTime", "d", "-5"},
        {"TEST", "insttime", "d", "-5"},              // names compare case-insensitively
        {"Test", "Spaced Key", "d", "spaced value"},  // blanks around names and values trimmed
        {" Test ", "  Spaced Key ", "d", "spaced value"},
        {"Test", "Quoted", "d", "  kept inside  "},  // one pair of quotes removed
        {"Test", "Single", "d", "one"},
        {"Test", "HalfQuoted", "d", "\"open"},  // unmatched quote stays
        {"Test", "Empty", "d", ""},             // present but empty: not the default
        {"Test", "Semicolon", "d", "a;b"},      // ';' inside a value is data
        {"Test", "Dup", "d", "first"},          // first matching key wins
        {"Test", "Commented", "d", "d"},        // comment line
        {"Test", "Later", "d", "d"},            // first matching section wins
        {"CameraInfo", "NAME", "d", "1"},
        {"Test", "Missing", "fallback  ", "fallback"},  // default, trailing blanks removed
        {"Test", "Missing", nullptr, ""},               // null default
        {"Nowhere", "InstTime", "d", "d"},
        {"", "key_before_any_section", "d", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(Get(c.section, c.key, c.fallback), c.expected);
    }
}

TEST_F(ProfileTest, LongValuesAreCutToTheBuffer) {
    EXPECT_EQ(Get("Test", "Spaced Key", "", 7), "spaced");  // size-1 characters, returns size-1
    EXPECT_EQ(Get("Test", "Missing", "defaultvalue", 4), "def");
    // One byte holds just the terminator, so the result is empty although the key has a value.
    EXPECT_EQ(Get("Test", "InstTime", "", 1), "");
    // With size 0 not even a terminator may be stored, so the byte has to keep its 'X'.
    char untouched = 'X';
    EXPECT_EQ(GetPrivateProfileStringA("Test", "InstTime", "", &untouched, 0, file_.c_str()), 0u);
    EXPECT_EQ(untouched, 'X');
    EXPECT_EQ(GetPrivateProfileStringA("Test", "InstTime", "", nullptr, 10, file_.c_str()), 0u);
}

TEST_F(ProfileTest, NullSectionOrKeyListsNamesDoubleTerminated) {
    char buffer[256];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof(buffer), file_.c_str());
    // The names take 5 + 11 + 5 = 21 bytes with their terminators, which is n. The comparison
    // takes one byte more for the closing terminator, supplied on the right by the literal's own
    // ending, hence 22.
    EXPECT_EQ(std::string(buffer, n + 1), std::string("Test\0camerainfo\0test\0", 22));

    n = GetPrivateProfileStringA("camerainfo", nullptr, "", buffer, sizeof(buffer), file_.c_str());
    // One name gives n = 5, and the sixth byte is the second terminator.
    EXPECT_EQ(std::string(buffer, n + 1), std::string("Name\0\0", 6));

    // A list that does not fit is cut, still ends with two terminators, and returns size-2.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 8, file_.c_str());
    // 8 - 2 = 6: "Test", its terminator and the first letter of camerainfo, followed by the two
    // closing terminators.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buffer, 8), std::string("Test\0c\0\0", 8));
}

TEST_F(ProfileTest, IntReadsSignsDigitsAndDefaults) {
    // The fallback is used for a missing key and also for an empty value. A value that is present
    // but has no leading digits gives 0 instead, as Letters and Spaced Key show. Digits are read
    // up to the first other character, so 42abc gives 42, and 0x1F is read as hexadecimal: 16 + 15
    // = 31.
    struct Case {
        const char* key;
        int fallback;
        int expected;
    } cases[] = {
        {"InstTime", 9, -5},  {"Hex", 9, 31},  {"Leading", 9, 42},  {"Letters", 9, 0},
        {"Plus", 9, 17},      {"Empty", 9, 9}, {"Missing", -3, -3}, {"BigNegative", 0, INT32_MIN},
        {"Spaced Key", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The call returns an unsigned value, so the cast is needed to compare negative results
        // such as -5.
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Test", c.key, c.fallback, file_.c_str())),
                  c.expected);
    }
}

TEST_F(ProfileTest, MissingFileGivesDefaultsAndFileNotFound) {
    std::string missing = folder_.windows("NoSuch.ini");
    char buffer[16];
    // Cleared first so that the code checked below must come from this read.
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringA("Test", "InstTime", "dflt", buffer, sizeof(buffer), missing.c_str()),
              4u);
    // The default is still delivered and counted, so a caller that looks only at the text cannot
    // tell a missing file from a missing key.
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Test", "InstTime", -1, missing.c_str())), -1);
}

TEST_F(ProfileTest, ChangedFileIsReadAgain) {
    // This first read matters: it gives the reader a chance to keep the old content, which must
    // not be returned after the rewrite.
    EXPECT_EQ(Get("Test", "InstTime", ""), "-5");
    folder_.write("DefCfg.ini", "[Test]\nInstTime=12345\n");  // different size
    EXPECT_EQ(Get("Test", "InstTime", ""), "12345");
}

TEST_F(ProfileTest, ReadersOnSeveralThreadsAgree) {
    std::vector<std::thread> readers;
    // The threads count mismatches here, and the test checks the total once, after the joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // Four threads with 200 reads each make 800 lookups of one key, with names in another
            // case than in the file.
            for (int i = 0; i < 200; ++i)
                if (static_cast<int>(GetPrivateProfileIntA("test", "insttime", 0, file_.c_str())) != -5)
                    ++wrong;
        });
    // Must come before the check, and before the vector and the counter the threads use go out of
    // scope.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong, 0);
}
