// The tip windows through their manager, on a 1920x1080 monitor whose work area ends above a
// 40-pixel task bar: tips stack bottom right (oldest lowest, at most four), page through their
// entries, open their file or folder through the shell, time out on the virtual clock unless
// the cursor rests on them, and a tip asked for on another thread appears on the UI thread.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "PTZTipWnd.h"
#include "RecordTipWnd.h"
#include "SkinAccess.h"
#include "SnapTipWnd.h"
#include "TipFiles.h"
#include "TipWndManager.h"
#include "host_windows_fixture.h"
#include "screenshot_support.h"
#include "win32/paths.h"
#include "win32/sysinfo.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

constexpr RECT kWork{0, 0, 1920, 1040};

class TipWindowsTest : public hostwin_test::HostSkinTest {
  protected:
    void SetUp() override {
        HostSkinTest::SetUp();
        wt::SetMonitors({{{0, 0, 1920, 1080}, kWork, true}});
        // The cursor far from where tips stand.
        ::SetCursorPos(10, 10);
        manager_ = std::make_unique<CTipWndManager>(skin_);
    }
    void TearDown() override {
        manager_->DestroyAll();
        manager_.reset();
        HostSkinTest::TearDown();
    }

    // The tips in creation order.
    std::vector<CTipWnd*> Tips() const {
        std::vector<CTipWnd*> tips;
        for (const auto& e : manager_->Entries()) tips.push_back(dynamic_cast<CTipWnd*>(e.tip));
        return tips;
    }
    // Adds a snapshot or record tip of `key` with `entry` and returns the newest tip.
    CTipWnd* AddTip(bool snapshot, int key, const std::string& entry) {
        if (snapshot) {
            manager_->AddSnapTip(key, entry);
        } else {
            manager_->AddRecordTip(key, entry);
        }
        return Tips().back();
    }
    static RECT RectOf(CWnd* tip) {
        RECT r{};
        tip->GetWindowRect(&r);
        return r;
    }
    static vt::ControlView View(CTipWnd* tip, const char* caption) {
        IDUIControlBase* c = vt::FindControl(vt::FindSurface(tip->m_hWnd), caption);
        EXPECT_NE(c, nullptr) << caption;
        return c ? vt::Inspect(c) : vt::ControlView{};
    }
    static bool ClickOn(CTipWnd* tip, const char* caption) {
        bool clicked = vt::Click(vt::FindSurface(tip->m_hWnd), caption);
        wt::PumpUntilIdle();
        return clicked;
    }

    std::unique_ptr<CTipWndManager> manager_;
};

TEST_F(TipWindowsTest, FiveKeysLeaveTheOldestHiddenAndFourStackedBottomRightOldestLowest) {
    for (int key = 1; key <= 5; ++key) manager_->AddPTZTip(key, ("Message " + std::to_string(key)).c_str());
    wt::PumpUntilIdle();
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 5u);
    EXPECT_FALSE(tips[0]->IsWindowVisible());
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(tips[i]->IsWindowVisible());
        RECT r = RectOf(tips[i]);
        EXPECT_EQ(r.left, 1920 - 318);
        EXPECT_EQ(r.right, 1920);
        EXPECT_EQ(r.top, 1040 - 106 * i);
        EXPECT_EQ(r.bottom - r.top, 106);
        EXPECT_EQ(tips[i]->m_nKind, TIP_KIND_PTZ);
    }
}

TEST_F(TipWindowsTest, ThreeTextsForOneKeyArePagesOfOneTip) {
    const char* files[] = {"D:\\Record\\cam1\\a.mp4", "D:\\Record\\cam1\\b.mp4", "D:\\Record\\cam1\\c.mp4"};
    for (const char* f : files) manager_->AddRecordTip(7, f);
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 1u);
    CTipWnd* tip = tips[0];
    EXPECT_EQ(View(tip, "STACurrentPage").text, "1");
    EXPECT_EQ(View(tip, "STATotalPage").text, "3");
    EXPECT_EQ(View(tip, "STAVideoName").text, "a.mp4");
    EXPECT_EQ(View(tip, "STAVideoName").tip, "a.mp4");
    EXPECT_TRUE(View(tip, "BTNNextPage").visible);
    EXPECT_FALSE(View(tip, "BTNPrePage").visible);
    EXPECT_TRUE(View(tip, "BTNOpenFolder").visible);
    EXPECT_FALSE(View(tip, "BTNOpenVideo").visible);
    EXPECT_EQ(View(tip, "BTNOpenFolder").text, "Open folder");

    ASSERT_TRUE(ClickOn(tip, "BTNNextPage"));
    ASSERT_TRUE(ClickOn(tip, "BTNNextPage"));
    EXPECT_EQ(View(tip, "STACurrentPage").text, "3");
    EXPECT_EQ(View(tip, "STAVideoName").text, "c.mp4");
    EXPECT_FALSE(View(tip, "BTNNextPage").visible);
    EXPECT_TRUE(View(tip, "BTNPrePage").visible);
    ASSERT_TRUE(ClickOn(tip, "BTNPrePage"));
    EXPECT_EQ(View(tip, "STACurrentPage").text, "2");
    EXPECT_TRUE(View(tip, "BTNNextPage").visible);
}

TEST_F(TipWindowsTest, TheFileAndItsFolderOpenThroughTheShellWithTheFirstPath) {
    // One picture that exists (its folder opens with it selected); the others are gone (the
    // browser opens their drive).
    char folder[] = "/tmp/tipfiles-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string picture = win32::ToWindowsPath(std::string(folder) + "/front door, 2.jpg");
    std::ofstream(win32::ToNativePath(picture)) << "picture";
    for (const char* viewer : {"Stillbox/Stillbox.exe", "Players/Reelmo.exe"}) {
        const std::filesystem::path program = std::filesystem::path(folder) / viewer;
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "viewer";
    }
    const std::string snapshots = "|" + picture + "|C:\\Pictures\\back.jpg";
    const struct {
        const char* name;
        bool snapshot;
        std::string entry;
        const char* nameCaption;
        const char* shownName;
        bool folderShown;
        const char* viewer;
        std::string firstPart;
        std::string browserParameter;
    } cases[] = {
        {"snapshot of two paths", true, snapshots, "STAPictureName", "front door, 2.jpg", true,
         "\\Stillbox\\Stillbox.exe", picture, "/select,\"" + picture + "\""},
        {"recording", false, "D:\\Record\\door.mp4|12", "STAVideoName", "door.mp4", true,
         "\\Players\\Reelmo.exe", "D:\\Record\\door.mp4", "D:"},
        {"record message", false, "Recording failed", "STAVideoName", "Recording failed", false,
         "\\Players\\Reelmo.exe", "Recording failed", ""},
    };
    int key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTipWnd* tip = AddTip(c.snapshot, ++key, c.entry);
        EXPECT_EQ(View(tip, c.nameCaption).text, c.shownName);
        EXPECT_EQ(View(tip, "BTNOpenFolder").visible, c.folderShown);

        wt::ResetScripts();
        // The viewer programs stand beside the host (here: a folder of the test's own).
        win32::SetModuleFolderOverride(folder);
        ASSERT_TRUE(ClickOn(tip, c.nameCaption));
        if (c.folderShown) {
            ASSERT_TRUE(ClickOn(tip, "BTNOpenFolder"));
        }
        win32::SetModuleFolderOverride(nullptr);
        std::vector<wt::ShellCall> calls = wt::ShellCalls();
        ASSERT_EQ(calls.size(), c.folderShown ? 2u : 1u);
        EXPECT_NE(calls[0].file.find(c.viewer), std::string::npos) << calls[0].file;
        EXPECT_EQ(calls[0].parameters, "\"" + c.firstPart + "\"");
        if (c.folderShown) {
            EXPECT_EQ(calls[1].file, "explorer.exe");
            EXPECT_EQ(calls[1].parameters, c.browserParameter);
        }
    }
    std::filesystem::remove_all(folder);
}

// The open-folder button follows the path forms the wall reports ('/'), and those with '\\';
// an entry without a separator is a message and hides it, page by page.
TEST_F(TipWindowsTest, TheOpenFolderButtonShowsForPathsWithEitherSeparator) {
    const struct {
        const char* name;
        bool snapshot;
        const char* entry;
        const char* shownName;
        bool folderShown;
    } cases[] = {
        {"snapshot as the wall reports it", true, "/opt/zeb/SnapShot/Gate_20261217195201_01.jpg",
         "Gate_20261217195201_01.jpg", true},
        {"snapshot with backslashes", true, "C:\\Pictures\\gate.jpg", "gate.jpg", true},
        {"recording as the wall reports it", false, "/opt/zeb/Record/Gate_20261217195201_0.mp4|1",
         "Gate_20261217195201_0.mp4", true},
        {"recording without a folder", false, "./Gate_0.mp4", "Gate_0.mp4", true},
        {"snapshot message", true, "The snapshot folder cannot be written.",
         "The snapshot folder cannot be written.", false},
    };
    int key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTipWnd* tip = AddTip(c.snapshot, ++key, c.entry);
        EXPECT_EQ(View(tip, c.snapshot ? "STAPictureName" : "STAVideoName").text, c.shownName);
        EXPECT_EQ(View(tip, "BTNOpenFolder").visible, c.folderShown);
        if (c.folderShown) {
            wt::ResetScripts();
            ASSERT_TRUE(ClickOn(tip, "BTNOpenFolder"));
            EXPECT_EQ(wt::ShellCalls().size(), 1u);
        }
    }
    // Paging from a path to a message and back turns the button off and on.
    manager_->AddSnapTip(99, "/opt/zeb/SnapShot/a.jpg");
    manager_->AddSnapTip(99, "Snapshot failed");
    CTipWnd* tip = Tips().back();
    ASSERT_TRUE(ClickOn(tip, "BTNNextPage"));
    EXPECT_FALSE(View(tip, "BTNOpenFolder").visible);
    ASSERT_TRUE(ClickOn(tip, "BTNPrePage"));
    EXPECT_TRUE(View(tip, "BTNOpenFolder").visible);
}

// A file name wider than the tip loses characters of its middle, not its end: the start, the
// time at its end and the extension stay; the whole name is the tooltip.
TEST_F(TipWindowsTest, LongFileNamesAreShortenedInTheMiddleAndKeepTheirExtension) {
    const std::string name = "Front door of the north building, camera 12_20261217195201_01.jpg";
    manager_->AddSnapTip(1, ("/opt/zeb/SnapShot/" + name).c_str());
    manager_->AddRecordTip(2, "/opt/zeb/Record/Gate_1.mp4");
    wt::PumpUntilIdle();
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 2u);
    const vt::ControlView shown = View(tips[0], "STAPictureName");
    EXPECT_EQ(shown.text, name);
    EXPECT_EQ(shown.tip, name);
    const std::string& s = shown.shownText;
    ASSERT_LT(s.size(), name.size());
    const size_t dots = s.find("...");
    ASSERT_NE(dots, std::string::npos) << s;
    EXPECT_GT(dots, 5u) << s;
    EXPECT_EQ(name.compare(0, dots, s, 0, dots), 0) << s;  // the start as it was
    const std::string end = s.substr(dots + 3);
    EXPECT_GE(end.size(), std::string("_01.jpg").size()) << s;
    EXPECT_EQ(name.compare(name.size() - end.size(), end.size(), end), 0) << s;  // the end as it was
    // A name that fits stands whole.
    EXPECT_EQ(View(tips[1], "STAVideoName").shownText, "Gate_1.mp4");
    ASSERT_TRUE(wt::RenderWindowToPng(tips[0]->m_hWnd, ::testing::TempDir() + "tip_long_name.png"));
}

TEST(HostShellHelpers, TheBrowserReportsWhetherItStartedAndTheWorkAreaIsTheNearestMonitors) {
    wt::ResetScripts();
    EXPECT_FALSE(Fun_OpenInExplorer(nullptr));
    wt::PushShellResult(2);  // the system's "file not found"
    EXPECT_FALSE(Fun_OpenInExplorer("D:\\Record\\door.mp4"));
    wt::PushShellResult(42);
    EXPECT_TRUE(Fun_OpenInExplorer("D:/Record//door.mp4"));
    // With its viewer program beside the host a picture opens in it; without, the desktop
    // opens the file itself.
    char folder[] = "/tmp/tipviewer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::filesystem::create_directories(std::string(folder) + "/Stillbox");
    std::ofstream(std::string(folder) + "/Stillbox/Stillbox.exe") << "viewer";
    win32::SetModuleFolderOverride(folder);
    EXPECT_EQ(Fun_OpenWithViewer("D:\\Record\\door.jpg", "Stillbox.exe"), 1);
    EXPECT_EQ(Fun_OpenWithViewer("D:\\Record\\door.mp4", "Reelmo.exe"), 1);
    win32::SetModuleFolderOverride(nullptr);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(wt::ShellCalls().size(), 4u);
    EXPECT_EQ(wt::ShellCalls()[0].parameters, "D:") << "a recording that is gone: its drive";
    EXPECT_EQ(wt::ShellCalls()[1].parameters, "D:");
    EXPECT_NE(wt::ShellCalls()[2].file.find("\\Stillbox\\Stillbox.exe"), std::string::npos);
    EXPECT_EQ(wt::ShellCalls()[2].parameters, "\"D:\\Record\\door.jpg\"");
    EXPECT_EQ(wt::ShellCalls()[3].file, "D:\\Record\\door.mp4");

    wt::SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                     {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}, false}});
    const struct {
        POINT point;
        RECT work;
    } cases[] = {
        {{100, 100}, {0, 0, 1920, 1040}},
        {{2500, 500}, {1920, 0, 3200, 1000}},
        {{9000, 20}, {1920, 0, 3200, 1000}},  // beyond every monitor: the nearest
    };
    for (const auto& c : cases) {
        RECT work{};
        Fun_GetMonitorWorkArea(work, &c.point);
        EXPECT_TRUE(EqualRect(&work, &c.work)) << c.point.x;
    }
    ::SetCursorPos(2000, 10);
    RECT work{};
    Fun_GetMonitorWorkArea(work, nullptr);
    EXPECT_EQ(work.left, 1920) << "the cursor's monitor";
    wt::ResetMonitors();
    wt::ResetScripts();
}

TEST_F(TipWindowsTest, ATipTimesOutTenSecondsAfterTheCursorLeavesAndStartsAgainEmpty) {
    wt::VirtualClock clock;
    manager_->AddPTZTip(0, "Select a window first.");
    manager_->AddPTZTip(0, "No PTZ right.");
    CTipWnd* tip = Tips().at(0);
    RECT r = RectOf(tip);
    ::SetCursorPos(r.left + 20, r.top + 20);
    wt::VirtualClock::Advance(30000);
    EXPECT_TRUE(tip->IsWindowVisible());
    ::SetCursorPos(10, 10);
    wt::VirtualClock::Advance(9000);
    EXPECT_TRUE(tip->IsWindowVisible());
    wt::VirtualClock::Advance(1000);
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_TRUE(tip->Entries().empty());

    manager_->AddPTZTip(0, "Again.");
    ASSERT_EQ(Tips().size(), 1u);
    EXPECT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(View(tip, "STAPTZCurrentPage").text, "1");
    EXPECT_EQ(View(tip, "STAPTZTotalPage").text, "1");
    EXPECT_EQ(View(tip, "STAPTZName").text, "Again.");
}

TEST_F(TipWindowsTest, ClosingHidesTheTipAndRestacksAndTheNextTextShowsItWithItsOldEntries) {
    manager_->AddSnapTip(1, "C:\\Pictures\\one.jpg");
    manager_->AddSnapTip(2, "C:\\Pictures\\two.jpg");
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 2u);
    ASSERT_TRUE(ClickOn(tips[0], "BTNClose"));
    EXPECT_FALSE(tips[0]->IsWindowVisible());
    EXPECT_EQ(RectOf(tips[1]).top, 1040 - 106);

    manager_->AddSnapTip(1, "C:\\Pictures\\three.jpg");
    EXPECT_TRUE(tips[0]->IsWindowVisible());
    EXPECT_EQ(View(tips[0], "STATotalPage").text, "2");
    EXPECT_EQ(View(tips[0], "STAPictureName").text, "one.jpg");
    // Creation order decides the stacking: the reopened first tip is lowest again.
    EXPECT_EQ(RectOf(tips[0]).top, 1040 - 106);
    EXPECT_EQ(RectOf(tips[1]).top, 1040 - 212);
}

TEST_F(TipWindowsTest, ATipAskedForOnAnotherThreadAppearsOnTheUiThread) {
    std::thread worker([this] { manager_->AddPTZTip(0, "The stream stopped."); });
    worker.join();
    EXPECT_TRUE(manager_->Entries().empty());
    ASSERT_TRUE(wt::PumpUntil([this] { return !manager_->Entries().empty(); }));
    CTipWnd* tip = Tips().at(0);
    EXPECT_EQ(::GetWindowThreadProcessId(tip->m_hWnd, nullptr), ::GetCurrentThreadId());
    EXPECT_EQ(View(tip, "STAPTZName").text, "The stream stopped.");
}

TEST_F(TipWindowsTest, ThreeStackedTipsLookLikeTheReviewedOnes) {
    manager_->AddRecordTip(1, "D:\\Record\\Front door\\20261217_070512.mp4");
    manager_->AddSnapTip(2, "C:\\Pictures\\Front door\\20261217_070530.jpg");
    manager_->AddSnapTip(2, "C:\\Pictures\\Front door\\20261217_070531.jpg");
    manager_->AddPTZTip(0, "Select a window first.");
    wt::PumpUntilIdle();
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 3u);
    // The column of tips as it stands on the screen, top tip first.
    wt::Picture stack;
    stack.width = 318;
    stack.height = 3 * 106;
    stack.pixels.assign(static_cast<size_t>(stack.width * stack.height), 0);
    for (CTipWnd* tip : tips) {
        wt::Picture one = wt::RenderWindow(tip->m_hWnd);
        RECT r = RectOf(tip);
        int top = r.top - (1040 - 3 * 106);
        ASSERT_EQ(one.width, 318);
        for (int y = 0; y < one.height && top + y < stack.height; ++y)
            std::memcpy(&stack.pixels[static_cast<size_t>((top + y) * stack.width)],
                        &one.pixels[static_cast<size_t>(y * one.width)],
                        sizeof(DWORD) * static_cast<size_t>(one.width));
    }
    EXPECT_TRUE(screenshot::MatchesReference(stack, SCENEHOST_REFERENCES "/tips_stacked.png"));
}

TEST(TipTextTest, FirstPartAndFileName) {
    const struct {
        const char* entry;
        const char* first;
        const char* file;
    } cases[] = {
        {"C:\\a\\b.jpg|C:\\a\\c.jpg", "C:\\a\\b.jpg", "b.jpg"},
        {"||x/y\\z.mp4|", "x/y\\z.mp4", "z.mp4"},
        {"a\\b/c.jpg", "a\\b/c.jpg", "c.jpg"},
        {"plain message", "plain message", "plain message"},
        {"|||", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(CTipWnd::FirstPart(c.entry), c.first);
        EXPECT_EQ(CTipWnd::FileName(CTipWnd::FirstPart(c.entry)), c.file);
    }
}

}  // namespace
