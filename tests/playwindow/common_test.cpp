// The tile wall's common utilities: texts, folders, settings, dialogs and the Lua script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PlayWindowUnit/ToolBtnMgr.h"
#include "bounded_run.h"
#include "krt/krt.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "win32/paths.h"
#include "win32/testing.h"

namespace fs = std::filesystem;

namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> expected;
};

TEST(CommonText, SplitStringAppendsNonEmptyPieces) {
    const SplitCase cases[] = {
        {"a||b", {"x", "a", "b"}}, {"a|b|", {"x", "a", "b"}}, {"", {"x"}}, {nullptr, {"x"}}, {"|||", {"x"}},
        {"one", {"x", "one"}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> out = {"x"};  // pieces already there stay
        SplitString(c.text, out, '|');
        EXPECT_EQ(out, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(CommonText, ReplaceAllSearchesOnBehindTheInsertedText) {
    std::string text = "aaa";
    ReplaceAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    text = "a-b-c";
    ReplaceAll(text, "-", "");
    EXPECT_EQ(text, "abc");
    // An empty pattern would never end; the text stays as it is.
    text = "abc";
    ReplaceAll(text, "", "x");
    EXPECT_EQ(text, "abc");
}

TEST(CommonText, SpeedTextCoversMinusFourToFourAndNothingElse) {
    const std::pair<int, const char*> cases[] = {{-4, "1/16"}, {-3, "1/8"}, {-2, "1/4"}, {-1, "1/2"},
                                                 {0, "1X"},    {1, "2X"},   {2, "4X"},   {3, "8X"},
                                                 {4, "16X"},   {5, ""},     {-5, ""},    {40, ""}};
    for (const auto& [speed, text] : cases) EXPECT_EQ(SpeedText(speed), text) << speed;
}

TEST(CommonText, FileExtIsTheTextAfterTheLastDot) {
    EXPECT_EQ(GetFileExt("clip.mp4"), "mp4");
    EXPECT_EQ(GetFileExt("noext"), "");
    EXPECT_EQ(GetFileExt(nullptr), "");
    EXPECT_EQ(GetFileExt("a.b\\c"), "b\\c");  // of the whole text, not of the last part
    EXPECT_EQ(IntToString(-42), "-42");
}

TEST(CommonText, FormatTimeTextUsesLocalTimeAndRefusesBadTimes) {
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTimeText("%04d%02d%02d%02d%02d%02d", 1704164645), "20240102030405");
    EXPECT_EQ(FormatTimeText("%04d-%02d-%02d", -1), "");
    EXPECT_EQ(FormatTimeText(nullptr, 0), "");
    // At most 126 characters.
    std::string longFormat(200, 'x');
    EXPECT_EQ(FormatTimeText(longFormat.c_str(), 0).size(), 126u);
    if (oldTz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

class DirChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("dirchain-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        old_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(root_);
    }
    fs::path root_, old_;
};

TEST_F(DirChainTest, CreatesEveryFolderButNotTheFileName) {
    EXPECT_TRUE(CreateDirChain("rec\\cam1\\a.mp4"));
    EXPECT_TRUE(fs::is_directory(root_ / "rec/cam1"));
    EXPECT_FALSE(fs::exists(root_ / "rec/cam1/a.mp4"));

    EXPECT_TRUE(CreateDirChain("rec\\2024.01\\cam"));
    EXPECT_TRUE(fs::is_directory(root_ / "rec/2024.01/cam"));

    EXPECT_TRUE(CreateDirChain("x.y"));
    EXPECT_TRUE(fs::is_directory(root_ / "x.y"));
    EXPECT_FALSE(CreateDirChain(nullptr));
}

TEST_F(DirChainTest, MixedSeparatorsAndAbsolutePathsWork) {
    // The last separator is a backslash after a slash: the folder with a dot is kept.
    EXPECT_TRUE(CreateDirChain("mix/rec\\cam.1\\"));
    EXPECT_TRUE(fs::is_directory(root_ / "mix/rec/cam.1"));
    // A leading separator (an absolute path here) does not stop the walk.
    std::string absolute = (root_ / "abs" / "one" / "snap.jpg").string();
    EXPECT_TRUE(CreateDirChain(absolute.c_str()));
    EXPECT_TRUE(fs::is_directory(root_ / "abs/one"));
    EXPECT_FALSE(fs::exists(root_ / "abs/one/snap.jpg"));
}

class CfgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = win32::ToNativePath(std::string(GetModulePath()) + kFile);
        std::ofstream out(path_);
        out << "[SF]\nShareSound=0\n[Test]\nInstTime=-5\nURL = \"rtsp://x\" \nLong=" << std::string(1500, 'L')
            << "\n";
    }
    void TearDown() override { fs::remove(path_); }
    static constexpr const char* kFile = "playwindow_test_cfg.ini";
    std::string path_;
};

TEST_F(CfgTest, ReadsValuesAndFallsBackToDefaults) {
    EXPECT_EQ(GetCfgInt("SF", "ShareSound", 1, kFile), 0);
    EXPECT_EQ(GetCfgInt("sf", "sharesound", 1, kFile), 0);
    EXPECT_EQ(GetCfgInt("Test", "InstTime", 30, kFile), -5);
    EXPECT_EQ(GetCfgInt("Test", "Missing", 7, kFile), 7);
    EXPECT_EQ(GetCfgInt("SF", "ShareSound", 1, "no-such-file.ini"), 1);
    EXPECT_EQ(GetCfgInt(nullptr, "ShareSound", 3, kFile), 3);
    EXPECT_EQ(GetCfgInt("SF", nullptr, 3, kFile), 3);
    EXPECT_EQ(GetCfgInt("SF", "ShareSound", 3, nullptr), 3);

    EXPECT_EQ(GetCfgString("Test", "URL", "", kFile), "rtsp://x");
    EXPECT_EQ(GetCfgString("Test", "Missing", "dflt", kFile), "dflt");
    EXPECT_EQ(GetCfgString("Test", "Missing", nullptr, kFile), "");
    EXPECT_EQ(GetCfgString("Test", "Long", "", kFile).size(), 1022u);
    // Null arguments give the default, never a crash.
    EXPECT_EQ(GetCfgString("Test", "URL", "d", nullptr), "d");
    EXPECT_EQ(GetCfgString(nullptr, "URL", nullptr, kFile), "");
}

TEST(CommonCfg, ShippedSettingsFileHoldsTheDefaults) {
    EXPECT_EQ(GetCfgInt("Preview", "WndSelCol", 0, TILEWALL_CFG_FILE), 0x33D6FF);
    EXPECT_EQ(GetCfgInt("Preview", "WndUnSelCol", 0, TILEWALL_CFG_FILE), 0xBEBEBE);
    EXPECT_EQ(GetCfgInt("Preview", "WndAlrCol", 0, TILEWALL_CFG_FILE), 0xFF);
    EXPECT_EQ(GetCfgInt("Preview", "LayoutInterval", 0, TILEWALL_CFG_FILE), 2);
    EXPECT_EQ(GetCfgInt("SF", "ShareSound", 0, TILEWALL_CFG_FILE), 1);
    EXPECT_EQ(GetCfgInt("Test", "TimeOutSpan", 0, TILEWALL_CFG_FILE), 20);
    EXPECT_EQ(GetCfgInt("Test", "DISBUFNUM", 9, TILEWALL_CFG_FILE), 9);  // the engine's own value
    EXPECT_EQ(GetCfgInt("CameraInfo", "SubStream", 0, TILEWALL_CFG_FILE), 1);
    EXPECT_EQ(GetCfgString("APP", "Skin", "", TILEWALL_CFG_FILE), "default");
}

TEST(CommonDialog, SaveAppendsTheFilterExtensionWhenItDiffers) {
    using win32::testing::FileDialogAnswer;
    const std::vector<std::pair<std::string, std::string>> filters = {{"MP4", "mp4"}};
    win32::testing::ResetScripts();
    win32::testing::PushFileDialogAnswer(FileDialogAnswer{true, "/tmp/clip", 0});
    EXPECT_EQ(ShowFileDialog(nullptr, "clip", filters, 1), "/tmp/clip.mp4");
    win32::testing::PushFileDialogAnswer(FileDialogAnswer{true, "/tmp/clip.MP4", 0});
    EXPECT_EQ(ShowFileDialog(nullptr, "clip", filters, 1), "/tmp/clip.MP4");
    win32::testing::PushFileDialogAnswer(FileDialogAnswer{false, "", 0});
    EXPECT_EQ(ShowFileDialog(nullptr, "clip", filters, 1), "");
    win32::testing::PushFileDialogAnswer(FileDialogAnswer{true, "/tmp/in.avi", 0});
    EXPECT_EQ(ShowFileDialog(nullptr, nullptr, filters, 0), "/tmp/in.avi");

    auto calls = win32::testing::FileDialogCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].save);
    EXPECT_EQ(calls[0].filter, (std::vector<std::string>{"MP4(*.mp4)", "*.mp4"}));
    EXPECT_EQ(calls[0].initialFile, "clip");
    EXPECT_EQ(calls[0].maxFile, 512u);
    EXPECT_FALSE(calls[3].save);
    win32::testing::ResetScripts();
}

TEST(CommonDialog, FilterListStopsBeforeFiveHundredTwelveCharacters) {
    std::vector<std::pair<std::string, std::string>> filters;
    for (int i = 0; i < 40; ++i) filters.push_back({"Description" + std::to_string(i), "ext"});
    win32::testing::ResetScripts();
    win32::testing::PushFileDialogAnswer({false, "", 0});
    ShowFileDialog(nullptr, nullptr, filters, 0);
    auto calls = win32::testing::FileDialogCalls();
    ASSERT_EQ(calls.size(), 1u);
    size_t total = 0;
    for (const std::string& piece : calls[0].filter) total += piece.size() + 1;
    EXPECT_LE(total, 511u);
    EXPECT_GT(total, 450u);
    win32::testing::ResetScripts();
}

TEST(CommonText, AnsiToWideConvertsAndNullIsEmpty) {
    EXPECT_EQ(AnsiToWString("abc"), L"abc");
    EXPECT_EQ(AnsiToWString(nullptr), L"");
    EXPECT_EQ(AnsiToWString(""), L"");
}

TEST(CommonGdi, MonitorRectIsTheFullMonitorNearestThePoint) {
    win32::testing::SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                                 {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}, false}});
    RECT r{1, 2, 3, 4};
    POINT p{2500, 10};
    EXPECT_TRUE(GetMonitorRect(&r, &p));
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.bottom, 1024);  // not the work area
    win32::testing::ResetMonitors();
}

TEST(CommonLua, ToolBarScriptLoadsOnceAndReportsFailure) {
    ResetLuaStateForTest();
    EXPECT_EQ(GetLuaLoadState(), LUA_LOAD_NOT_TRIED);
    EXPECT_FALSE(LoadToolBarScriptFile(PLAYWINDOW_TEST_DATA "/broken.lua"));
    EXPECT_EQ(GetLuaLoadState(), LUA_LOAD_FAILED);
    std::vector<ScriptMenuItem> menus;
    EXPECT_FALSE(ReadScriptMenus(menus));
    // A failed load is tried again; the shipped script loads.
    EXPECT_TRUE(LoadToolBarScript());
    EXPECT_EQ(GetLuaLoadState(), LUA_LOAD_LOADED);
    EXPECT_TRUE(LoadToolBarScriptFile("no such file"));  // loaded: true at once
    ResetLuaStateForTest();
}

TEST(CommonLua, MenusSkipMalformedEntries) {
    ResetLuaStateForTest();
    ASSERT_TRUE(LoadToolBarScriptFile(PLAYWINDOW_TEST_DATA "/ToolBarMenus.lua"));
    std::vector<ScriptMenuItem> menus;
    EXPECT_TRUE(ReadScriptMenus(menus));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].id, 5001);
    EXPECT_EQ(menus[0].text, "Open door");
    ResetLuaStateForTest();
}

// The script comes from the module folder: one that never ends or whose tables raise
// errors when read costs a log line and no menus, never the process.
TEST(CommonLua, HostileScriptsAreSkippedWithALogLine) {
    // A folder of this process's own: the same tests of other builds may run at the same time.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("hostile_lua_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "loop.lua") << "while true do end\n";
    std::ofstream(dir / "raising.lua") << "Menus = { setmetatable({}, {__index = function() error('trap') "
                                          "end}), { MENU_ID = 7, MENU_TEXT = 'Ok' } }\n";
    std::ofstream(dir / "files.lua") << "os.remove('x')\n";
    // Lua's matcher recurses once per pattern item (beyond the C stack) and backtracks
    // without end, both inside C where the instruction limit does not look.
    std::ofstream(dir / "deep_pattern.lua")
        << "Menus = { { MENU_ID = 1, MENU_TEXT = tostring(string.find(string.rep('a', 200000), "
           "string.rep('a?', 200000))) } }\n";
    std::ofstream(dir / "backtracking.lua")
        << "Menus = { { MENU_ID = 1, MENU_TEXT = tostring(string.find(('a'):rep(40), "
           "('a?'):rep(40) .. ('a'):rep(40) .. 'b')) } }\n";
    // A loop that catches the instruction limit and goes on never returned from loading.
    std::ofstream(dir / "catching.lua") << "while true do pcall(function() while true do end end) end\n";
    for (const char* name :
         {"loop.lua", "files.lua", "deep_pattern.lua", "backtracking.lua", "catching.lua"}) {
        ResetLuaStateForTest();
        qlog::Capture capture;
        EXPECT_FALSE(LoadToolBarScriptFile((dir / name).c_str())) << name;
        EXPECT_TRUE(capture.contains("load lua script")) << name;
    }
    ResetLuaStateForTest();
    ASSERT_TRUE(LoadToolBarScriptFile((dir / "raising.lua").c_str()));
    std::vector<ScriptMenuItem> menus;
    qlog::Capture capture;
    EXPECT_TRUE(ReadScriptMenus(menus));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].id, 7);
    EXPECT_TRUE(capture.contains("trap"));
    ResetLuaStateForTest();
    std::filesystem::remove_all(dir);
}

// The load and the walk of the menus share one budget: a hundred thousand entries whose fields
// each loop for ever cost one budget in all (not one per read, hours in all), and the menus are
// dropped with a log line.
TEST(CommonLua, MenusWhoseReadsNeverEndCostOneBudgetInAll) {
    std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("endless_reads_" + std::to_string(getpid()) + ".lua");
    std::ofstream(file) << R"(
local endless = {__index = function() while true do end end}
Menus = {}
for i = 1, 100000 do Menus[i] = setmetatable({}, endless) end
Menus[100001] = { MENU_ID = 7, MENU_TEXT = 'Ok' }
)";
    ResetLuaStateForTest();
    ASSERT_TRUE(LoadToolBarScriptFile(file.c_str()));
    qlog::Capture capture;
    std::vector<ScriptMenuItem> menus;
    bool read = true;
    testsupport::EndsWithinOrEndProgram(std::chrono::seconds(60), "reading the menus",
                                        [&] { read = ReadScriptMenus(menus); });
    EXPECT_FALSE(read);
    EXPECT_TRUE(menus.empty());
    // The budget's count, or on a slow machine its time, whichever is spent first.
    EXPECT_TRUE(capture.contains("limit exceeded"));
    EXPECT_TRUE(capture.contains("Menus skipped"));
    // The lock is free again and the state keeps answering.
    EXPECT_FALSE(ReadScriptMenus(menus));
    ResetLuaStateForTest();
    std::filesystem::remove(file);
}

// A table entry whose reading empties the table and fills it with new keys leaves Lua no way
// to go on walking it: the walk ends inside a protected call and the script's items are
// dropped with a log line, for the menus as for every toolbar.
TEST(CommonLua, TablesReshapedWhileReadAreSkippedWithALogLine) {
    std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("reshaping_" + std::to_string(getpid()) + ".lua");
    std::ofstream(file) << R"(
local function trap(name)
    return setmetatable({}, {__index = function()
        local t = _G[name]
        for k in pairs(t) do t[k] = nil end
        for i = 1, 64 do t['k' .. i] = i end
    end})
end
Menus = { trap('Menus'), { MENU_ID = 7, MENU_TEXT = 'Ok' } }
ToolBarMenus = { trap('ToolBarMenus'), { BTN_ID = 40, BTN_TYPE = 0, BTN_TIP = 'x', BTN_PNGFILE = 'a' } }
)";
    ResetLuaStateForTest();
    ASSERT_TRUE(LoadToolBarScriptFile(file.c_str()));
    {
        qlog::Capture capture;
        std::vector<ScriptMenuItem> menus;
        EXPECT_FALSE(ReadScriptMenus(menus));
        EXPECT_TRUE(menus.empty());
        EXPECT_TRUE(capture.contains("invalid key to 'next'"));
        EXPECT_TRUE(capture.contains("Menus skipped"));
    }
    // Every toolbar reads ToolBarMenus; the script's button is left out, the built-in ones stay.
    ResetLuaStateForTest();
    ASSERT_TRUE(LoadToolBarScriptFile(file.c_str()));
    qlog::Capture capture;
    CToolBtnMgr mgr;
    std::vector<int> ids = {5};
    mgr.SetToolBarBtns(ids);
    EXPECT_EQ(ids, (std::vector<int>{5}));
    EXPECT_FALSE(mgr.GetBtnInfo(40, nullptr));
    EXPECT_TRUE(capture.contains("invalid key to 'next'"));
    EXPECT_TRUE(capture.contains("ToolBarMenus skipped"));
    ResetLuaStateForTest();
    std::filesystem::remove(file);
}

}  // namespace
