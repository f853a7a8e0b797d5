// The tip windows through their manager, on a 1920x1080 monitor whose work area ends above a
// 40-pixel task bar: tips stack bottom right (oldest lowest, at most four), page through their
// entries, open their file or folder through the shell, time out on the virtual clock unless
// the cursor rests on them, and a tip asked for on another thread appears on the UI thread. A
// tip's text is shown whole, in either language, on more lines where it needs them; the tip
// grows to hold them and the column of tips stays inside the work area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "MultiLanHelper.h"
#include "PTZTipWnd.h"
#include "RecordTipWnd.h"
#include "SkinAccess.h"
#include "SnapTipWnd.h"
#include "TipFiles.h"
#include "TipWndManager.h"
#include "host_windows_fixture.h"
#include "screenshot_support.h"
#include "win32/codepage.h"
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

    // The lines a tip's name shows.
    static std::vector<std::string> ShownLines(CTipWnd* tip) {
        return View(tip, tip->Form().nameStatic).shownLines;
    }
    // What a person sees of a tip's name `text` (UTF-8): every character of it on the lines it
    // shows, inside the name's box with no ink on the box's edges (nothing cut off), the box as
    // tall as the text needs and clear of the tip's other controls, and the tip wholly inside
    // the work area.
    static void ExpectShownWhole(CTipWnd* tip, const std::string& text) {
        const TipForm& form = tip->Form();
        const vt::ControlView name = View(tip, form.nameStatic);
        EXPECT_EQ(name.text, text);
        std::string shown, whole;
        for (const std::string& line : ShownLines(tip)) shown += line;
        std::remove_copy(text.begin(), text.end(), std::back_inserter(whole), ' ');
        shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
        EXPECT_EQ(shown, whole) << "the lines leave out nothing but the spaces where they end";

        RECT tipRect = RectOf(tip);
        EXPECT_GE(tipRect.left, kWork.left);
        EXPECT_GE(tipRect.top, kWork.top);
        EXPECT_LE(tipRect.right, kWork.right);
        EXPECT_LE(tipRect.bottom, kWork.bottom);
        const RECT box = name.rect;
        EXPECT_GE(box.left, 0);
        EXPECT_GE(box.top, 0);
        EXPECT_LE(box.right, tipRect.right - tipRect.left);
        EXPECT_LE(box.bottom, tipRect.bottom - tipRect.top);
        const std::wstring wide = win32::Utf8ToWide(text);
        IDUIControlBase* nameControl = vt::FindControl(vt::FindSurface(tip->m_hWnd), form.nameStatic);
        EXPECT_GE(box.bottom - box.top, skinaccess::GetTextHeight(nameControl, wide));
        for (const char* other :
             {form.closeButton, form.nextButton, form.previousButton, form.currentStatic, form.totalStatic,
              form.openFolderButton, form.openFileButton, "TipPageSlash"}) {
            if (!other) continue;
            const vt::ControlView control = View(tip, other);
            RECT overlap{};
            if (control.shown) {
                EXPECT_FALSE(::IntersectRect(&overlap, &box, &control.rect))
                    << form.nameStatic << " and " << other;
            }
        }

        const wt::Picture picture = wt::RenderWindow(tip->m_hWnd);
        const COLORREF background = picture.At(box.right + 3, box.bottom - 1);
        for (int y = box.top; y < box.bottom; ++y) {
            EXPECT_EQ(picture.At(box.left, y), background) << "left edge, row " << y;
            EXPECT_EQ(picture.At(box.right - 1, y), background) << "right edge, row " << y;
        }
        for (int x = box.left; x < box.right; ++x) {
            EXPECT_EQ(picture.At(x, box.top), background) << "top edge, column " << x;
            EXPECT_EQ(picture.At(x, box.bottom - 1), background) << "bottom edge, column " << x;
        }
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

// A file name wider than the tip is shown whole on more lines, from its start to its
// extension, and it is the tooltip as well.
TEST_F(TipWindowsTest, LongFileNamesAreShownWholeOnMoreLines) {
    const std::string name = "Front door of the north building, camera 12_20261217195201_01.jpg";
    const std::string unbroken = "Front_door_of_the_north_building_camera_12_20261217195201_01.mp4";
    manager_->AddSnapTip(1, ("/opt/zeb/SnapShot/" + name).c_str());
    manager_->AddRecordTip(2, ("/opt/zeb/Record/" + unbroken + "|1").c_str());
    manager_->AddRecordTip(3, "/opt/zeb/Record/Gate_1.mp4");
    wt::PumpUntilIdle();
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 3u);
    for (const auto& [tip, shown] : {std::pair{tips[0], name}, std::pair{tips[1], unbroken}}) {
        SCOPED_TRACE(shown);
        ExpectShownWhole(tip, shown);
        EXPECT_EQ(View(tip, tip->Form().nameStatic).tip, shown);
        const std::vector<std::string> lines = ShownLines(tip);
        EXPECT_GT(lines.size(), 1u);
        EXPECT_EQ(lines.front().rfind("Front", 0), 0u);
        EXPECT_NE(lines.back().find("_01."), std::string::npos)
            << "the end and the extension on the last line";
    }
    // A name that fits stands on one line, in a tip of the usual size.
    EXPECT_EQ(View(tips[2], "STAVideoName").shownText, "Gate_1.mp4");
    EXPECT_EQ(RectOf(tips[2]).bottom - RectOf(tips[2]).top, CTipWnd::kHeight);
    ASSERT_TRUE(wt::RenderWindowToPng(tips[0]->m_hWnd, ::testing::TempDir() + "tip_long_name.png"));
    ASSERT_TRUE(wt::RenderWindowToPng(tips[1]->m_hWnd, ::testing::TempDir() + "tip_long_unbroken_name.png"));
}

// Every message the live-view dialog shows in a tip, in English, in Chinese, and in Chinese
// through the GBK code page: the whole text stands inside its tip, on more lines where it
// needs them, clear of the buttons, and the tip stands wholly on the screen.
TEST_F(TipWindowsTest, EveryTipMessageIsShownWholeInsideItsTipInBothLanguages) {
    enum Kind { kMessage, kRecord, kSnapshot };
    const struct {
        Kind kind;
        std::vector<const char*> keys;  // texts joined in this order
        const char* prefix;             // before the texts (a drive for the free-space messages)
        const char* suffix;             // after them, not shown (a snapshot report's camera)
    } messages[] = {
        {kMessage, {"LAN_SELET_PREVIEW_WIND"}, "", ""},
        {kMessage, {"LAN_NO_PTZ_RIGHT"}, "", ""},
        {kMessage, {"LAN_PTZ_NOT_SUPPORT_FISH_ADJUST"}, "", ""},
        {kMessage, {"LAN_PTZ_CLOSE_FISHEYE_CORRECTION"}, "", ""},
        {kMessage, {"LAN_NATIONAL_NOT_SUP_3D"}, "", ""},
        {kMessage, {"LAN_ZEB_PREVIEW_TOOLBAR_MSGNOEAGLEYE"}, "", ""},
        {kMessage, {"LAN_DOWNLOAD_CAS_FORBID_SWITCH"}, "", ""},
        {kMessage, {"LAN_ZEB_INPUT_LABLE_DESCRIPTION"}, "", ""},
        {kMessage, {"LAN_PTZ_NATIONAL_FORBID_PARA_SET"}, "", ""},
        {kMessage, {"LAN_ZEB_PARA_SET_FAILED"}, "", ""},
        {kMessage, {"LAN_ZEB_PTZCTRL_EXEPTZERR_PRESETCONFFAIL", "LAN_PTZ_CONTAIL_INVALID_CHAR"}, "", ""},
        {kMessage, {"LAN_PTZ_SET_CRUISE_FAILED", "LAN_ZEB_PTZCTRL_ERRREASON_IDEVNOVPARAMSUPPORT"}, "", ""},
        {kRecord, {"LAN_ZEB_PLAYBACK_FAILED_CHANGE_FOLDER"}, "", ""},
        {kRecord, {"LAN_PTZ_NOT_ENOUHT_1G"}, "D:", ""},
        {kSnapshot, {"LAN_SNAP_FAILED_CHANGE_FOLDER"}, "", ""},
        {kSnapshot, {"LAN_PTZ_NOT_ENOUHT_512M"}, "D:", ""},
        {kSnapshot, {"LAN_SNAP_NOTHING_SAVED"}, "", "|CAM001"},
    };
    // The page's own exception messages may be longer than any of the language files.
    const std::string pageEnglish =
        "The stream of camera \"North gate 2\" stopped; check the network connection and open the preview "
        "again.";
    const std::string pageChinese = "监控点“北门2”的视频流已中断，请检查网络连接后重新打开预览。";
    const struct {
        const char* name;
        const char* file;
        UINT codePage;
        size_t selectWindowLines;  // lines of the message that asks to select a window
        const std::string& page;
    } languages[] = {
        {"en", "MultiLanDefine_En.xml", CP_UTF8, 2, pageEnglish},
        {"zh", "MultiLanDefine_Zh.xml", CP_UTF8, 1, pageChinese},
        {"zh_gbk", "MultiLanDefine_Zh.xml", CP_GBK, 1, pageChinese},
    };
    int key = 0;
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        screenshot::ShippedLanguage shipped(language.file);
        screenshot::ScopedAnsiCodePage codePage(language.codePage);
        size_t multiLine = 0;
        for (const auto& m : messages) {
            // The tip's text as the dialog hands it over, the language texts as the host's
            // language helper gives them; what the tip shows is the language file's text.
            std::string entry = m.prefix, shown = m.prefix;
            for (const char* k : m.keys) {
                ASSERT_FALSE(shipped.Text(k).empty()) << k;
                entry += CMultiLanHelper::GetInstance()->GetLanText(k);
                shown += shipped.Text(k);
            }
            entry += m.suffix;
            SCOPED_TRACE(shown);
            if (m.kind == kMessage) {
                manager_->AddPTZTip(++key, entry);
            } else {
                AddTip(m.kind == kSnapshot, ++key, entry);
            }
            wt::PumpUntilIdle();
            CTipWnd* tip = Tips().back();
            ExpectShownWhole(tip, shown);
            if (m.kind != kMessage) {
                EXPECT_FALSE(View(tip, "BTNOpenFolder").shown) << "a message, no path";
            }
            const size_t lines = ShownLines(tip).size();
            multiLine += lines > 1;
            if (m.keys.front() == std::string("LAN_SELET_PREVIEW_WIND")) {
                EXPECT_EQ(lines, language.selectWindowLines);
            }
            ASSERT_TRUE(wt::RenderWindowToPng(tip->m_hWnd, ::testing::TempDir() + "tip_" + language.name +
                                                               "_" + std::to_string(key) + ".png"));
        }
        if (language.file == std::string("MultiLanDefine_En.xml")) {
            EXPECT_GT(multiLine, 0u) << "some English messages take more than one line";
        }

        manager_->AddPTZTip(++key, win32::Utf8ToAnsi(language.page));
        wt::PumpUntilIdle();
        CTipWnd* tip = Tips().back();
        ExpectShownWhole(tip, language.page);
        EXPECT_GT(ShownLines(tip).size(), 1u);
        ASSERT_TRUE(
            wt::RenderWindowToPng(tip->m_hWnd, ::testing::TempDir() + "tip_" + language.name + "_page.png"));
    }
}

// Tips that grow with their texts stack without overlapping, the oldest lowest; one taller
// than the work area is cut to it, and while the column would reach above the work area its
// oldest tips are hidden. A tip is as tall as its tallest page, so paging keeps its size.
TEST_F(TipWindowsTest, GrownTipsStackInsideTheWorkAreaAndKeepTheirSizeWhilePaging) {
    const std::string longText =
        "This camera is connected through a cascaded platform; the stream cannot be "
        "switched. Choose another camera to switch its stream.";
    manager_->AddPTZTip(1, "Short message.");
    manager_->AddPTZTip(2, longText.c_str());
    manager_->AddPTZTip(3, "Another short message.");
    manager_->AddPTZTip(3, longText.c_str());
    wt::PumpUntilIdle();
    std::vector<CTipWnd*> tips = Tips();
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(RectOf(tips[0]).bottom - RectOf(tips[0]).top, CTipWnd::kHeight);
    const int tall = RectOf(tips[1]).bottom - RectOf(tips[1]).top;
    EXPECT_GT(tall, CTipWnd::kHeight);
    EXPECT_EQ(RectOf(tips[2]).bottom - RectOf(tips[2]).top, tall) << "as tall as its tallest page";
    int bottom = kWork.bottom;
    for (CTipWnd* tip : tips) {
        const RECT r = RectOf(tip);
        EXPECT_TRUE(tip->IsWindowVisible());
        EXPECT_EQ(r.bottom, bottom) << "right on top of the one below";
        EXPECT_EQ(r.right, kWork.right);
        bottom = r.top;
    }
    ExpectShownWhole(tips[1], longText);

    // Paging to the long page and back moves nothing.
    const RECT before = RectOf(tips[2]);
    const RECT nextButton = View(tips[2], "BTNPTZNextPage").rect;
    EXPECT_EQ(View(tips[2], "STAPTZName").text, "Another short message.");
    ASSERT_TRUE(ClickOn(tips[2], "BTNPTZNextPage"));
    ExpectShownWhole(tips[2], longText);
    ASSERT_TRUE(ClickOn(tips[2], "BTNPTZPrePage"));
    const RECT after = RectOf(tips[2]);
    EXPECT_TRUE(::EqualRect(&before, &after));
    EXPECT_EQ(View(tips[2], "BTNPTZNextPage").rect.top, nextButton.top);

    // On a low work area the column keeps inside it: the oldest tips give way.
    const RECT low{0, 0, 1920, 2 * tall};
    wt::SetMonitors({{{0, 0, 1920, 1080}, low, true}});
    manager_->AddPTZTip(4, longText.c_str());
    wt::PumpUntilIdle();
    tips = Tips();
    EXPECT_FALSE(tips[0]->IsWindowVisible());
    EXPECT_FALSE(tips[1]->IsWindowVisible());
    EXPECT_EQ(RectOf(tips[2]).bottom, low.bottom);
    EXPECT_EQ(RectOf(tips[3]).top, low.top);
    EXPECT_TRUE(tips[3]->IsWindowVisible());

    // A text taller than the whole work area: its tip fills the work area and no more.
    std::string huge;
    for (int i = 0; i < 40; ++i) huge += longText + " ";
    manager_->AddPTZTip(5, huge.c_str());
    wt::PumpUntilIdle();
    CTipWnd* last = Tips().back();
    EXPECT_TRUE(last->IsWindowVisible());
    EXPECT_EQ(RectOf(last).top, low.top);
    EXPECT_EQ(RectOf(last).bottom, low.bottom);
    EXPECT_FALSE(tips[2]->IsWindowVisible());
    EXPECT_FALSE(tips[3]->IsWindowVisible());
    ASSERT_TRUE(wt::RenderWindowToPng(tips[1]->m_hWnd, ::testing::TempDir() + "tip_grown.png"));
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
    manager_->AddPTZTip(0,
                        "You have no right to control the PTZ of this camera, nor of any other camera here.");
    CTipWnd* tip = Tips().at(0);
    EXPECT_GT(RectOf(tip).bottom - RectOf(tip).top, CTipWnd::kHeight) << "grown for its long page";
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
    EXPECT_EQ(RectOf(tip).bottom - RectOf(tip).top, CTipWnd::kHeight) << "the forgotten page's size too";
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

// Tips whose texts take more than one line, as they stand on the screen: an English message,
// a Chinese one and a recording with a long name, each whole and clear of its buttons.
TEST_F(TipWindowsTest, TipsOfLongTextsLookLikeTheReviewedOnes) {
    manager_->AddRecordTip(
        1, "/opt/zeb/Record/Front door of the north building, camera 12_20261217195201_0.mp4");
    manager_->AddPTZTip(
        2, "This camera is connected through a cascaded platform; the stream cannot be switched.");
    manager_->AddPTZTip(3, win32::Utf8ToAnsi("监控点“北门2”的视频流已中断，请检查网络连接后重新打开预览。"));
    wt::PumpUntilIdle();
    std::vector<HWND> column;
    for (CTipWnd* tip : Tips()) column.push_back(tip->m_hWnd);
    ASSERT_EQ(column.size(), 3u);
    EXPECT_TRUE(screenshot::MatchesReference(screenshot::RenderScreenArea(column),
                                             SCENEHOST_REFERENCES "/tips_long_texts.png"));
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
