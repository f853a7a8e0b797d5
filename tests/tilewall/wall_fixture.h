// A wall of fake tiles on a host window, in a module folder of the test's own (its
// "DefCfg.ini" and toolbar script are written by the tests), with a recorder of every host
// callback.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fake_tile.h"
#include "plainwin/wndbase.h"
#include "tilewall/TileWallCommon.h"
#include "tilewall/TilewallImpl.h"
#include "win32/paths.h"
#include "win32/testing.h"

namespace wt = win32::testing;

// The module folder of this test program, made before anything reads it.
inline const std::string& TestModuleFolder() {
    // The initialiser of a local static runs once, so every caller in the program gets the same
    // folder and the override is set a single time.
    static const std::string folder = [] {
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tilewall-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string path = made ? made : "/tmp";
        std::string scripts = path + "/scripts";
        // Opening a file for writing does not create folders, so this one must exist before a test
        // writes its toolbar script.
        mkdir(scripts.c_str(), 0700);
        win32::SetModuleFolderOverride(path.c_str());
        return path;
    }();
    return folder;
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so the text
// can be read as soon as the function returns.
inline void WriteTestFile(const std::string& relative, const std::string& text) {
    std::ofstream(TestModuleFolder() + "/" + relative, std::ios::trunc) << text;
}

// Every host callback, as text, in order.
struct Recorder {
    // Guards the event list only; the results and the hook below are set and read without it.
    std::mutex lock;
    std::vector<std::string> events;
    bool toolBarResult = true;
    bool toolBarExResult = true;
    // Runs before the toolbar event is recorded, letting a test look at the wall's state at the
    // moment the host is asked.
    std::function<void()> onToolBar;

    void Add(std::string event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
    }
    // Hands over the events and empties the list in one locked step, so each check sees only what
    // came since the last one.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    // Gives lower-case hexadecimal with a prefix: 1897 becomes "0x769".
    static std::string Hex(int code) {
        char text[16];
        std::snprintf(text, sizeof text, "%#x", code);
        return text;
    }
    // The recorder's address travels as a long, so a long has to be wide enough for a pointer.
    static void CALLBACK Business(int code, const char*, long p1, long, const char* text2, long user) {
        reinterpret_cast<Recorder*>(user)->Add("plain " + Hex(code) + " " + std::to_string(p1) + " " +
                                               (text2 ? text2 : "(null)"));
    }
    // The window number combines group and index: group 2 at index 3 arrives as 2003.
    static void CALLBACK BusinessEx(int window, int code, const char*, long, long, const char*, long user) {
        reinterpret_cast<Recorder*>(user)->Add("ex " + std::to_string(window) + " " + Hex(code));
    }
    static int CALLBACK Window(int message, unsigned wParam, long lParam, const char* text, long user) {
        std::string event = "win " + Hex(message);
        if (message == 1897 && text) event += " with text";
        // Only the exchange message gets its details recorded, as in "win 0x3100001 2 0 cam0";
        // other messages stay short, so expected texts need no parameters.
        if (message == WNDMSG_SWAP_WINDOW) {
            event +=
                " " + std::to_string(wParam) + " " + std::to_string(lParam) + " " + (text ? text : "(null)");
        }
        reinterpret_cast<Recorder*>(user)->Add(event);
        return 0;
    }
    static bool CALLBACK ToolBar(int id, bool, long, const char*, void* user) {
        auto* self = static_cast<Recorder*>(user);
        if (self->onToolBar) self->onToolBar();
        self->Add("toolbar " + std::to_string(id));
        return self->toolBarResult;
    }
    static bool CALLBACK ToolBarEx(int id, bool, long, const char*, int window, void* user) {
        auto* self = static_cast<Recorder*>(user);
        if (self->onToolBar) self->onToolBar();
        self->Add("toolbarEx " + std::to_string(id) + " " + std::to_string(window));
        return self->toolBarExResult;
    }
};

class HostWindow : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "TileWallTestHost"; }
};

class WallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestModuleFolder();
        // Written anew for each test, because some tests replace the settings and the folder
        // outlives them.
        WriteTestFile("DefCfg.ini", "[Preview]\nLayoutInterval=2\n[SF]\nShareSound=1\n");
        SetPreviewTileFactory(&FakeTile::Make);
        // With an interval of 2, a width of 802 leaves 802 - 2 * 2 = 798 for one tile and (802 - 3
        // * 2) / 2 = 398 for each of two side by side.
        host_.Create(nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 802, 602);
        ASSERT_NE(host_.GetHWND(), nullptr);
    }
    void TearDown() override {
        // The wall goes before its parent window, and while the recorder that its callbacks point
        // to still exists.
        wall_.FiniPreview();
        host_.DestroyWindow();
        wt::PumpUntilIdle();
        SetPreviewTileFactory(nullptr);
    }
    // A wall of `count` tiles in `layout`, filling the host, every callback recorded.
    void MakeWall(unsigned count, int layout, bool fisheye = false) {
        // Has to precede InitPreview, since a wall already made ignores the mode.
        if (fisheye) wall_.SetFishEyeMode();
        ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), count), 1);
        wall_.MoveWindow(0, 0, 802, 602);
        ASSERT_EQ(wall_.SetLayoutType(layout), 1);
        wall_.RegisterBusinesMsgCB(&Recorder::Business, reinterpret_cast<long>(&rec_));
        wall_.RegisterBusinessMsgCbfEx(&Recorder::BusinessEx, reinterpret_cast<long>(&rec_));
        wall_.RegisterWindowMsgCB(&Recorder::Window, reinterpret_cast<long>(&rec_));
        // Lets pending messages arrive and then discards them, so a test starts with an empty
        // record.
        wt::PumpUntilIdle();
        rec_.Take();
    }
    // The fake behind layout index `index` (found by its place on the wall).
    FakeTile* Tile(int index) {
        // Tiles can change places, so position in the fakes' list says nothing about the layout
        // index. Hidden tiles are passed over, and the result is null if no visible tile has the
        // index.
        for (size_t i = 0; i < FakeTile::Count(); ++i) {
            FakeTile* tile = FakeTile::At(i);
            if (wall_.GetWndIndexByPt(tile->Centre()) == index && tile->visible) return tile;
        }
        return nullptr;
    }
    // Layout index of a fake.
    int IndexOf(FakeTile* tile) { return wall_.GetWndIndexByPt(tile->Centre()); }
    void Play(int index, const char* code, int group = 0) {
        _tagRealPlayParam param{};
        std::snprintf(param.cameraIndexCode, sizeof param.cameraIndexCode, "%s", code);
        param.windowGroup = group;
        ASSERT_EQ(wall_.StartPreviewByIndex(param, index, nullptr, nullptr), 1);
        // Starting does not by itself stand for a running stream here; a test may set this back to
        // 0 for a tile that is set up but shows nothing yet.
        Tile(index)->stream = 1;
    }

    HostWindow host_;
    CTilewallImpl wall_;
    Recorder rec_;
};
