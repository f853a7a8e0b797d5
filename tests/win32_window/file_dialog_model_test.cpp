// What the window system's file dialog makes of what a person types and of a filter list,
// apart from its window.
#include "file_dialog_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "win32/shell.h"

namespace fd = win32::detail::filedialog;
namespace fs = std::filesystem;

namespace {

// Each test gets a folder of its own with a unique name, so tests running side by side do not see
// each other's files. The cases below count on exactly this tree; another file here changes the
// expected listings.
class FileDialogModel : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array, not a pointer to the literal, because mkdtemp writes the unique name over the
        // X's.
        char pattern[] = "/tmp/file_dialog_model_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ + "/sub");
        std::ofstream(dir_ + "/old.mp4") << "x";
        std::ofstream(dir_ + "/sub/B.JPG") << "x";
        std::ofstream(dir_ + "/sub/a.jpeg") << "x";
        // Its extension fits the picture patterns, so its absence from the listings shows that the
        // leading dot alone keeps it out.
        std::ofstream(dir_ + "/sub/.hidden.jpg") << "x";
        std::ofstream(dir_ + "/sub/c.bmp") << "x";
        fs::create_directories(dir_ + "/sub/zz");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(FileDialogModel, TypedNamesBecomePathsFoldersOrReasonsToRefuse) {
    using D = fd::Decision;
    const char* home = getenv("HOME");
    struct Case {
        const char* typed;
        bool save;
        DWORD flags, maxFile;
        D::What what;
        std::string path;  // "" when not looked at
        D::Problem problem;
    };
    // In the two length rows the chosen path is the folder plus "/x.mp4", 6 characters more. A
    // maxFile of dir_.size() + 6 has no room for the terminating zero and is refused; with + 8 the
    // path fits.
    const Case cases[] = {
        {"  ", true, 0, 260, D::Nothing, "", D::None},
        {"sub", true, 0, 260, D::Navigate, dir_ + "/sub", D::None},
        {"sub\\zz\\..", true, 0, 260, D::Navigate, dir_ + "/sub", D::None},
        {"clip", true, 0, 260, D::Choose, dir_ + "/clip.mp4", D::None},  // the default extension
        {"clip.avi", true, 0, 260, D::Choose, dir_ + "/clip.avi", D::None},
        {"sub\\..\\sub/new", true, 0, 260, D::Choose, dir_ + "/sub/new.mp4", D::None},
        {"old.mp4", true, OFN_OVERWRITEPROMPT, 260, D::Confirm, dir_ + "/old.mp4", D::None},
        {"old", true, 0, 260, D::Choose, dir_ + "/old.mp4", D::None},  // no prompt asked for
        {"gone/x", true, 0, 260, D::Refuse, "", D::NoFolder},
        {"x", true, 0, static_cast<DWORD>(dir_.size() + 6), D::Refuse, "", D::TooLong},
        {"x", true, 0, static_cast<DWORD>(dir_.size() + 8), D::Choose, dir_ + "/x.mp4", D::None},
        {"missing.mp4", false, 0, 260, D::Refuse, "", D::NoFile},
        {"old.mp4", false, 0, 260, D::Choose, dir_ + "/old.mp4", D::None},
        {"~/x", true, 0, 4096, D::Choose, std::string(home ? home : "/") + "/x.mp4", D::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fd::Rules rules;
        rules.save = c.save;
        // When opening there is no default extension, so a typed name is looked up as it stands.
        rules.defExt = c.save ? "mp4" : "";
        rules.flags = c.flags;
        rules.maxFile = c.maxFile;
        fd::Decision d = fd::Decide(dir_, c.typed, rules);
        EXPECT_EQ(d.what, c.what);
        EXPECT_EQ(d.problem, c.problem);
        if (!c.path.empty()) {
            EXPECT_EQ(d.path, c.path);
        }
    }
}

TEST_F(FileDialogModel, FilterListsAndFolderListings) {
    // Labels and patterns alternate, each ended by a zero, and the literal's own final zero ends
    // the list. It has to stay a char array: a std::string made from it would stop after
    // "Pictures".
    const char filter[] = "Pictures\0*.jpg; *.JPEG\0All\0*\0Odd label\0";
    std::vector<fd::FileType> types = fd::ParseFilter(filter);
    ASSERT_EQ(types.size(), 2u) << "a label without patterns is dropped";
    EXPECT_EQ(types[0].label, "Pictures");
    // The blank after the semicolon goes, but the case of the pattern stays.
    EXPECT_EQ(types[0].patterns, (std::vector<std::string>{"*.jpg", "*.JPEG"}));
    EXPECT_TRUE(fd::ParseFilter(nullptr).empty());

    // Marks folders with a trailing slash, so one list of names checks kind and order together.
    auto names = [](const std::vector<fd::Entry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.folder ? e.name + "/" : e.name);
        return out;
    };
    // "zz" matches no pattern yet comes first, as folders are not filtered. "*.jpg" takes B.JPG,
    // and a.jpeg sorts before it, so matching and order both ignore case.
    EXPECT_EQ(names(fd::ListFolder(dir_ + "/sub", &types[0])),
              (std::vector<std::string>{"zz/", "a.jpeg", "B.JPG"}));
    EXPECT_EQ(names(fd::ListFolder(dir_ + "/sub", &types[1])),
              (std::vector<std::string>{"zz/", "a.jpeg", "B.JPG", "c.bmp"}));
    // Without a file type and with the last argument true, only folders are listed.
    EXPECT_EQ(names(fd::ListFolder(dir_ + "/sub", nullptr, true)), (std::vector<std::string>{"zz/"}));
    EXPECT_TRUE(fd::ListFolder(dir_ + "/none", nullptr).empty());

    EXPECT_EQ(fd::StartFolder(dir_ + "\\sub", ""), dir_ + "/sub");
    // With no folder given, the folder part of the file's path is used; clip.mp4 itself does not
    // exist.
    EXPECT_EQ(fd::StartFolder("", dir_ + "/sub/clip.mp4"), dir_ + "/sub");
    EXPECT_EQ(fd::StartName(dir_ + "\\sub\\clip.mp4"), "clip.mp4");
    EXPECT_EQ(fd::ParentFolder("/a"), "/");
    // The root is its own parent, so going up ends there.
    EXPECT_EQ(fd::ParentFolder("/"), "/");
}

}  // namespace
