// The tips' open-folder on a real screen (Xvfb started by the test): the folder of a snapshot
// or recording, as the wall reports its path, reaches the desktop's file browser through
// xdg-open (a handler of the test's own stands in for the browser); with no viewer program
// beside the host, the file itself goes to the desktop's application for its type.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TipFiles.h"
#include "desktop_handler.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "xserver.h"

namespace fs = std::filesystem;

namespace {

TEST(TipOpenFolderOnScreen, TheSnapshotsFolderReachesTheDesktopsFileBrowser) {
    xserver::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(win32::screen::Attach(x.name().c_str()));
    char pattern[] = "/tmp/tip_open_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    {
        xserver::DesktopHandler desktop(dir, {"inode/directory"});
        fs::create_directories(dir + "/Snap Shot");
        const std::string picture = dir + "/Snap Shot/Lobby_20260101000000_0.jpg";
        std::ofstream(picture) << "jpeg";
        EXPECT_TRUE(Fun_OpenInExplorer(picture.c_str()));
        EXPECT_EQ(desktop.Received(1), std::vector<std::string>{dir + "/Snap Shot"});
    }
    win32::screen::Detach();
    win32::testing::ResetScripts();
    fs::remove_all(dir);
}

TEST(TipOpenFolderOnScreen, AFileWithNoViewerProgramBesideTheHostOpensInTheDesktopsApplication) {
    xserver::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(win32::screen::Attach(x.name().c_str()));
    char pattern[] = "/tmp/tip_viewer_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    {
        xserver::DesktopHandler desktop(dir, {"text/plain"});
        fs::create_directories(dir + "/Record");
        const std::string recording = dir + "/Record/Gate_20260101000000.mp4";
        std::ofstream(recording) << "not really a recording";
        EXPECT_EQ(Fun_OpenWithViewer(recording.c_str(), "Reelmo.exe"), 1);
        EXPECT_EQ(desktop.Received(1), std::vector<std::string>{recording});
    }
    win32::screen::Detach();
    win32::testing::ResetScripts();
    fs::remove_all(dir);
}

}  // namespace
