// The kit's utilities, the skin-variant resolver and the save-file dialog.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "widgetkit/WidgetKit.h"
#include "widgetkit/testing.h"
#include "win32/kernel.h"
#include "win32/testing.h"

namespace wt = win32::testing;

TEST(KitText, SplitsNamesAndExtensions) {
    std::vector<std::string> pieces;
    // Empty pieces are dropped, and results are appended without clearing the vector: after the
    // empty and the null call it still holds "a" and "b".
    SplitByBar("a||b|", pieces);
    SplitByBar("", pieces);
    SplitByBar(nullptr, pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));

    struct Case {
        const char* path;
        std::string name, stem, nameWithExt, ext;
    };
    // The name starts after the last separator of either kind, and the extension after the last
    // dot: "b.c.jpg" splits into "b.c" and "jpg". Without a dot the extension is empty and the
    // stem is the whole name.
    const Case cases[] = {
        {"C:\\a\\b.c.jpg", "b.c.jpg", "b.c", "b.c.jpg", "jpg"},
        {"a/b\\c", "c", "c", "c", ""},
        {"x\\y/z.png", "z.png", "z", "z.png", "png"},
        {"plain", "plain", "plain", "plain", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileNameFromPath(c.path), c.name) << c.path;
        EXPECT_EQ(GetFileNamePart(c.path, false), c.stem) << c.path;
        EXPECT_EQ(GetFileNamePart(c.path, true), c.nameWithExt) << c.path;
        EXPECT_EQ(GetFileExt(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(GetFileNameFromPath(nullptr), "");
    EXPECT_EQ(GetFileNamePart(nullptr, true), "");
    EXPECT_EQ(GetFileExt(nullptr), "");
}

TEST(KitText, InvalidNameCharactersTrimmingAndNumbers) {
    for (const char* p = kInvalidNameChars; *p; ++p) {
        std::string text = std::string("ab") + *p + "c";
        EXPECT_TRUE(HasInvalidNameChar(text.c_str())) << text;
    }
    // The loop above would also pass with a shortened list, so the length is pinned.
    EXPECT_EQ(std::string(kInvalidNameChars).size(), 11u);
    // The percent sign is refused although Windows itself allows it in file names.
    EXPECT_TRUE(HasInvalidNameChar("50%"));
    EXPECT_FALSE(HasInvalidNameChar("camera 1-2_b.c"));
    EXPECT_FALSE(HasInvalidNameChar(nullptr));

    // The tab row loses its trailing blank but keeps the leading tab.
    std::string a = "  a b  ", blanks = "   ", tab = "\ta ";
    EXPECT_EQ(TrimSpaces(a), "a b");
    EXPECT_EQ(TrimSpaces(blanks), "");
    EXPECT_EQ(TrimSpaces(tab), "\ta");  // blanks only
    EXPECT_EQ(IntToText(-42), "-42");
}

TEST(KitText, WideLengthCountsUtf16Units) {
    EXPECT_EQ(GetWideLength(nullptr), 0);
    EXPECT_EQ(GetWideLength(""), 0);
    EXPECT_EQ(GetWideLength("abc"), 3);
    // Six bytes of UTF-8 become two units here, while the four bytes below become a surrogate
    // pair, also two.
    EXPECT_EQ(GetWideLength("\xE6\xA0\x87\xE7\xAD\xBE"), 2);  // two CJK characters
    EXPECT_EQ(GetWideLength("\xF0\x9F\x98\x80"), 2);          // one character outside the BMP
    EXPECT_EQ(AnsiToWide("ab"), L"ab");
    EXPECT_EQ(AnsiToWide(nullptr), L"");
}

TEST(KitTime, FormatsLocalTime) {
    // A fixed zone makes local time equal UTC, so the expected text holds on any machine. tzset
    // makes the C library take over the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    __time64_t t = 1456827630;  // 2016-03-01 10:20:30 UTC
    EXPECT_EQ(FormatTime(t), "2016-03-01 10:20:30");
    // A negative time gives an empty text, not a date before 1970.
    __time64_t bad = -5;
    EXPECT_EQ(FormatTime(bad), "");
}

// The resolver reads "DefCfg.ini" beside the module, so these cases run in a module folder
// of their own.
class SkinVariant : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/widgetkit_mod_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        mkdir((dir_ + "/skin").c_str(), 0700);
        win32::SetModuleFolderOverride(dir_.c_str());
        // A module path remembered from an earlier test would hide the override just set.
        widgetkit::testing::ForgetModuleDir();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        // The tests pass relative paths such as "skin\B.skn", which have to resolve inside the
        // temporary folder. The old folder is kept so TearDown can go back.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Goes back before the folder is deleted, so the process does not stay in a folder that no
        // longer exists.
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
        win32::SetModuleFolderOverride(nullptr);
        widgetkit::testing::ForgetModuleDir();
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Writes the whole file anew, so each key replaces the one before.
    void SetKey(const char* key) {
        std::ofstream ini(dir_ + "/DefCfg.ini");
        ini << "[APP]\nSkin=" << key << "\n";
    }
    // Only the existence of a variant matters, so the content is arbitrary.
    void Touch(const char* name) { std::ofstream(dir_ + "/skin/" + name) << "x"; }
    std::string dir_, oldCwd_;
};

TEST_F(SkinVariant, KeyChoosesAnExistingVariantFile) {
    // The module folder is reported in Windows form and ends with a backslash, ready for a file
    // name to be appended.
    EXPECT_EQ(std::string(GetModuleDir()), win32::ToWindowsPath(dir_) + "\\");

    EXPECT_EQ(GetMultiSkinPathEx("skin\\B.skn"), "skin\\B.skn");  // no ini: "default", no such file
    Touch("BBlue.skn");
    Touch("BDarkBlue.skn");
    Touch("B.skn");
    struct Case {
        const char* key;
        const char* expected;
    };
    // The key goes in before the extension with its first letter raised: "blue" turns B.skn into
    // BBlue.skn. "lightblue" would give BLightblue.skn, which does not exist, so the plain file is
    // used.
    const Case cases[] = {
        {"blue", "skin\\BBlue.skn"},  {"darkBlue", "skin\\BDarkBlue.skn"},  // only the first letter changes
        {"red", "skin\\B.skn"},                                             // no such variant file
        {"lightblue", "skin\\B.skn"}, {"", "skin\\B.skn"},
    };
    for (const Case& c : cases) {
        SetKey(c.key);  // read again on every call
        EXPECT_EQ(GetMultiSkinPathEx("skin\\B.skn"), c.expected) << c.key;
    }
    CMultiSkinMgr manager;
    SetKey("blue");
    // The forward slash of the argument is kept in the result.
    EXPECT_EQ(manager.GetMultiSkinPath("skin/B.skn"), "skin/BBlue.skn");
    EXPECT_EQ(ReadSkinKey("x"), "blue");
}

TEST(SaveDialog, FilterNameAndExtensionRules) {
    // There is no fixture here to clear earlier answers and calls, and the count of five below
    // depends on a fresh start.
    wt::ResetScripts();
    const std::vector<std::pair<std::string, std::string>> jpeg = {{"JPEG", "jpg"}, {"Bitmap", "bmp"}};
    struct Case {
        wt::FileDialogAnswer answer;
        std::string expected;
    };
    // The filter index starts at 1 and picks the extension that is added: "shot" with index 2
    // becomes "shot.bmp". A name that already ends in the extension is kept, whatever its case.
    const Case cases[] = {
        {{true, "/shots/shot", 1}, "/shots/shot.jpg"},
        {{true, "/shots/shot.JPG", 1}, "/shots/shot.JPG"},
        {{true, "/shots/shot", 2}, "/shots/shot.bmp"},
        {{true, "/shots/shot", 3}, "/shots/shot"},  // out of range: kept
        {{false, "", 0}, ""},                       // cancelled
    };
    for (const Case& c : cases) {
        wt::PushFileDialogAnswer(c.answer);
        EXPECT_EQ(ShowSaveFileDialog(nullptr, jpeg, "shot"), c.expected) << c.answer.path;
    }
    auto calls = wt::FileDialogCalls();
    // The cancelled dialog is counted as well.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].filter, (std::vector<std::string>{"JPEG(*.jpg)", "*.jpg", "Bitmap(*.bmp)", "*.bmp"}));
    EXPECT_EQ(calls[0].flags, 0x2802u);
    EXPECT_EQ(calls[0].initialFile, "shot");
    EXPECT_EQ(calls[0].maxFile, 512u);
    EXPECT_EQ(calls[0].filterIndex, 1u);

    // A filter list that does not fit in 511 bytes stops before the first piece that would
    // not fit.
    std::vector<std::pair<std::string, std::string>> many(40, {"Picture", "png"});
    wt::PushFileDialogAnswer({false, "", 0});
    ShowSaveFileDialog(nullptr, many, nullptr);
    auto last = wt::FileDialogCalls().back().filter;
    // Each piece takes one extra byte for its terminator. "Picture(*.png)" needs 15 and "*.png" 6,
    // so a pair is 21 bytes. 24 pairs make 504, and the next 15 would pass 511.
    size_t bytes = 0;
    for (const auto& piece : last) bytes += piece.size() + 1;
    EXPECT_LE(bytes, 511u);
    // The lower bound shows that the list is filled as far as it goes and not cut short early.
    EXPECT_GT(bytes, 511u - 20);
}

TEST(FolderDialog, ChoiceAndCancel) {
    wt::ResetScripts();
    std::string folder = "unchanged";
    // With no answer prepared the dialog counts as cancelled, and the folder text stays as it was.
    // The call is still recorded, so the chosen one below has index 1.
    EXPECT_FALSE(ShowBrowseFolderDialog(nullptr, folder));
    EXPECT_EQ(folder, "unchanged");
    wt::PushFolderAnswer({true, "/home/keep"});
    EXPECT_TRUE(ShowBrowseFolderDialog(nullptr, folder));
    EXPECT_EQ(folder, "/home/keep");
    ASSERT_EQ(wt::FolderCalls().size(), 2u);
    EXPECT_EQ(wt::FolderCalls()[1].flags, 0x41u);
}

TEST(KitFiles, SizeOfAFile) {
    std::string path = ::testing::TempDir() + "widgetkit_size.bin";
    // The temporary stream closes at the end of the statement, so all 1234 bytes are in the file
    // before its size is read.
    std::ofstream(path) << std::string(1234, 'x');
    EXPECT_EQ(GetFileSizeByName(path.c_str()), 1234u);
    std::remove(path.c_str());
    // A missing file and a null name both give 0, the same as an empty file would.
    EXPECT_EQ(GetFileSizeByName(path.c_str()), 0u);
    EXPECT_EQ(GetFileSizeByName(nullptr), 0u);
}
