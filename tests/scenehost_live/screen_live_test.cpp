// The live-view dialog on a real X server (an Xvfb of the test): the playing wall's pixels
// change on the server, the label dialog opened by a click through the server takes a click
// in its edit and typed keys there, and full screen covers the server's screen until Esc,
// pressed on the server's keyboard, ends it; the tile's right-click menu and the snapshot
// arrow's menu come up on the server, where the pointer and the keyboard choose from them;
// a double click on a tile enlarges it, a click beside the open layout panel closes it, and a
// quick pointer leaves no hover look behind.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "preview_dlg_fixture.h"
#include "screenshot_support.h"
#include "velum/velum_test.h"
#include "win32/files.h"
#include "win32/screen.h"
#include "win32/sysinfo.h"
#include "xserver.h"

namespace {

using namespace previewdlgtest;
namespace vt = velum::test;

class ScreenLiveTest : public PreviewDlgTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << x_.error();
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
        PreviewDlgTest::SetUp();
        if (HasFatalFailure()) return;
        // Away from the screen's corner, as a desktop has it.
        main_.MoveWindow(40, 30, 960, 591);
    }
    void TearDown() override {
        PersonDone();
        wt::SetModalStartHook(nullptr);
        PreviewDlgTest::TearDown();
        win32::screen::Detach();
    }
    // A control's centre on the screen.
    static POINT CentreOf(HWND host, const char* caption) {
        IDUIControlBase* control = vt::FindControl(vt::FindSurface(host), caption);
        EXPECT_NE(control, nullptr) << caption;
        RECT r = control ? vt::Inspect(control).rect : RECT{};
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(host, &p);
        return p;
    }
    bool ClickAt(POINT p) const {
        return x_.Xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}) &&
               x_.Xdotool({"click", "1"});
    }
    // Whether the window's X window is on the screen (mapped, with mapped parents).
    bool Viewable(HWND hwnd) const {
        uint32_t xid = win32::screen::XWindowOf(hwnd);
        return xid && !x_.Read(xid, 0, 0, 1, 1).empty();
    }

    bool RightClickAt(POINT p) const {
        return x_.Xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}) &&
               x_.Xdotool({"click", "3"});
    }
    // A person who, once the next menu is up on the server, uses it with `use` (on a thread of
    // its own: the menu holds the test's thread in its loop). A menu the person leaves open is
    // closed after a few seconds, and the test fails.
    void OnNextMenu(std::function<void(const vt::ShownMenuView&)> use) {
        ASSERT_FALSE(person_.joinable());
        person_ = std::thread([this, use] {
            vt::ShownMenuView shown;
            for (int i = 0; i < 1000; i++) {
                shown = vt::ShownMenu();
                if (shown.window && Viewable(shown.window)) break;
                usleep(10000);
            }
            if (!shown.window || !Viewable(shown.window)) {
                ADD_FAILURE() << "no menu came up on the server";
                if (HWND menu = vt::ShownMenu().window) PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
                return;
            }
            win32::screen::WaitPresented();
            // What the person sees: the screen around the menu (the tile under it included).
            RECT around{};
            GetWindowRect(shown.window, &around);
            InflateRect(&around, 120, 80);
            IntersectRect(&around, &around, &kScreen);
            wt::Picture seen;
            seen.width = around.right - around.left;
            seen.height = around.bottom - around.top;
            std::vector<uint32_t> pixels = x_.ReadScreen(around.left, around.top, seen.width, seen.height);
            seen.pixels.assign(pixels.begin(), pixels.end());
            EXPECT_TRUE(screenshot::WritePng(seen, ::testing::TempDir() + PictureName()));
            EXPECT_TRUE(x_.OverrideRedirect(win32::screen::XWindowOf(shown.window)));
            use(shown);
            for (int i = 0; i < 500 && vt::ShownMenu().window == shown.window; i++) usleep(10000);
            if (vt::ShownMenu().window == shown.window) {
                ADD_FAILURE() << "the menu stayed open";
                PostMessageA(shown.window, WM_KEYDOWN, VK_ESCAPE, 0);
            }
        });
    }
    // Waits for the person of OnNextMenu to finish.
    void PersonDone() {
        if (person_.joinable()) person_.join();
    }
    // The centre of item `index` of a menu shown.
    static POINT ItemCentre(const vt::ShownMenuView& shown, size_t index) {
        EXPECT_LT(index, shown.items.size());
        if (index >= shown.items.size()) return POINT{0, 0};
        const RECT& r = shown.items[index];
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // "<test>-menu-N.png", N counting the menus of the test.
    std::string PictureName() {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-menu-" +
               std::to_string(++menus_) + ".png";
    }
    std::vector<std::string> LastMenuTexts() const {
        std::vector<std::string> texts;
        for (const auto& item : vt::LastMenu().items) texts.push_back(item.text);
        return texts;
    }
    // A point of a tile near its centre: `step` apart for each right-click, as xdotool's
    // synchronous move waits for a motion, which a move to where the pointer is never makes.
    POINT TileCentre(int index, int step = 0) {
        std::vector<HWND> tiles;
        dlg_.wall().GetAllWndHwnds(tiles);
        EXPECT_GT(tiles.size(), static_cast<size_t>(index));
        RECT r{};
        if (tiles.size() > static_cast<size_t>(index)) ::GetWindowRect(tiles[static_cast<size_t>(index)], &r);
        return POINT{(r.left + r.right) / 2 + 12 * step, (r.top + r.bottom) / 2};
    }

    xserver::Xvfb x_{1280, 1024};
    static constexpr RECT kScreen{0, 0, 1280, 1024};
    std::thread person_;
    std::atomic<int> menus_{0};
};

uint64_t Hash(const std::vector<uint32_t>& pixels) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : pixels) h = (h ^ p) * 1099511628211ull;
    return h;
}

TEST_F(ScreenLiveTest, TheWallPlaysOnTheServerAndTheLabelDialogTakesAClickAndKeysFromIt) {
    StartAndPlay("C001");
    ASSERT_TRUE(win32::screen::WaitPresented());
    uint32_t main = win32::screen::XWindowOf(main_.GetSafeHwnd());
    ASSERT_NE(main, 0u);
    std::vector<HWND> tiles;
    dlg_.wall().GetAllWndHwnds(tiles);
    ASSERT_FALSE(tiles.empty());
    // The tile's place in the main window's X window.
    RECT wall{};
    ::GetWindowRect(tiles[0], &wall);
    ::MapWindowPoints(nullptr, main_.GetSafeHwnd(), reinterpret_cast<POINT*>(&wall), 2);
    const int width = wall.right - wall.left, height = wall.bottom - wall.top;
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    // The moving picture: what the server shows of the wall changes while it plays.
    const uint64_t first = Hash(x_.Read(main, wall.left, wall.top, width, height));
    int changes = 0;
    uint64_t last = first;
    EXPECT_TRUE(PumpUntil(
        [&] {
            uint64_t now = Hash(x_.Read(main, wall.left, wall.top, width, height));
            if (now != last) changes++;
            last = now;
            return changes >= 3;
        },
        20s))
        << "the wall's pixels on the server did not change";
    // Not a blank area: the wall shows a picture with bright and dark parts.
    std::vector<uint32_t> shown = x_.Read(main, wall.left, wall.top, width, height);
    auto luma = [](uint32_t p) { return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff); };
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [&](uint32_t p) { return luma(p) > 3 * 150; }), 100);

    // The label button clicked through the server opens the label dialog; a person clicks its
    // edit, types a description and confirms, all on the server's pointer and keyboard.
    std::thread person;
    std::atomic<bool> typed{false};
    wt::SetModalStartHook([&](HWND modal) {
        if (person.joinable()) return;
        person = std::thread([&, modal] {
            for (int i = 0; i < 500 && !Viewable(modal); i++) usleep(10000);
            win32::screen::WaitPresented();
            // A Tab between the words types nothing into the one-line edit.
            if (ClickAt(CentreOf(modal, "EditDescription")) &&
                x_.Xdotool({"type", "--delay", "5", "Gate left"}) && x_.Xdotool({"key", "Tab"}) &&
                x_.Xdotool({"type", "--delay", "5", " open"}))
                typed = true;
            ClickAt(CentreOf(modal, "ButtonSure"));
        });
    });
    ASSERT_TRUE(ClickAt(CentreOf(dlg_.toolbar().GetSafeHwnd(), "ButtonLable")));
    EXPECT_TRUE(PumpUntil([&] { return main_.labels.size() == 1; }, 20s));
    if (person.joinable()) person.join();
    EXPECT_TRUE(typed);
    ASSERT_EQ(main_.labels.size(), 1u);
    EXPECT_EQ(std::string(main_.labels[0].remarks), "Gate left open");
}

TEST_F(ScreenLiveTest, FullScreenCoversTheServersScreenAndEscOnItsKeyboardEndsIt) {
    StartAndPlay("C001");
    dlg_.PostMessage(WM_PREVIEW_FULLSCREEN, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.isFullScreen(); }, 5s));
    HWND full = dlg_.fullScreenWindow();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(full); }, 5s));
    int x, y, width, height;
    ASSERT_TRUE(x_.Geometry(win32::screen::XWindowOf(full), &x, &y, &width, &height));
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{0, 0, 1280, 1024}));
    EXPECT_EQ(x_.TopmostWindow(), win32::screen::XWindowOf(full))
        << "full screen lies over every other window";

    ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", "640", "300"}));
    ASSERT_TRUE(x_.Xdotool({"key", "Escape"}));
    ASSERT_TRUE(PumpUntil([&] { return !dlg_.isFullScreen(); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return !Viewable(full); }, 5s));
    RECT back{};
    dlg_.GetWindowRect(&back);
    EXPECT_EQ(back.right - back.left, 960);
    EXPECT_TRUE(Viewable(main_.GetSafeHwnd()));
}

TEST_F(ScreenLiveTest, TheTilesMenuIsChosenFromWithThePointerAndWithTheKeyboard) {
    StartAndPlay("C001");
    ASSERT_TRUE(win32::screen::WaitPresented());
    const std::vector<std::string> items{"Snapshot of all windows", "Open PTZ control", "Close"};

    // The pointer: the snapshot item takes a picture of the tile into the snapshot folder.
    const size_t pictures = Pictures();
    const int shown = vt::MenusShown();
    OnNextMenu([&](const vt::ShownMenuView& menu) {
        ASSERT_EQ(menu.items.size(), items.size());
        ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", std::to_string(ItemCentre(menu, 0).x),
                                std::to_string(ItemCentre(menu, 0).y)}));
        for (int i = 0; i < 300 && vt::ShownMenu().hot != 0; i++) usleep(10000);
        EXPECT_EQ(vt::ShownMenu().hot, 0) << "the item under the pointer is highlighted";
        x_.Xdotool({"click", "1"});
    });
    ASSERT_TRUE(RightClickAt(TileCentre(0)));
    EXPECT_TRUE(PumpUntil([&] { return Pictures() == pictures + 1; }, 20s)) << "no snapshot of the tile";
    PersonDone();
    EXPECT_EQ(vt::MenusShown(), shown + 1);
    EXPECT_EQ(LastMenuTexts(), items) << "the language's texts";

    // Esc, and a click outside every window, close it without a choice: the tile plays on.
    for (bool esc : {true, false}) {
        OnNextMenu([&](const vt::ShownMenuView&) {
            if (esc)
                x_.Xdotool({"key", "Escape"});
            else
                ClickAt(POINT{1200, 950});
        });
        ASSERT_TRUE(RightClickAt(TileCentre(0, esc ? 1 : 2)));
        EXPECT_TRUE(PumpUntil(
            [&] { return vt::MenusShown() == shown + (esc ? 2 : 3) && vt::ShownMenu().window == nullptr; },
            10s));
        PersonDone();
        EXPECT_EQ(dlg_.wall().IsWndIdle(0), 0) << (esc ? "Esc" : "outside click");
        EXPECT_EQ(Pictures(), pictures + 1);
    }

    // The keyboard: Down three times reaches the close item, Enter chooses it, the tile stops.
    OnNextMenu([&](const vt::ShownMenuView&) {
        x_.Xdotool({"key", "--delay", "30", "Down", "Down", "Down", "Return"});
    });
    ASSERT_TRUE(RightClickAt(TileCentre(0, 3)));
    EXPECT_TRUE(PumpUntil([&] { return dlg_.wall().IsWndIdle(0) == 1; }, 20s)) << "the tile did not close";
    PersonDone();
    EXPECT_EQ(vt::MenusShown(), shown + 4);
}

TEST_F(ScreenLiveTest, TheSnapshotArrowsMenuSwitchesToMultiShot) {
    StartAndPlay("C001");
    ASSERT_TRUE(win32::screen::WaitPresented());
    ASSERT_EQ(dlg_.toolbar().SnapshotMode(), 0);
    OnNextMenu([&](const vt::ShownMenuView& menu) {
        ASSERT_EQ(menu.items.size(), 2u);
        ClickAt(ItemCentre(menu, 1));
    });
    ASSERT_TRUE(ClickAt(CentreOf(dlg_.toolbar().GetSafeHwnd(), "BTNSnapshotCheck")));
    EXPECT_TRUE(PumpUntil([&] { return dlg_.toolbar().SnapshotMode() == 1; }, 20s));
    PersonDone();
    EXPECT_EQ(LastMenuTexts(), (std::vector<std::string>{"Single shot", "Multi-shot"}));
}

// A visible child window of `parent` of class `cls`; null when none.
HWND VisibleChildOfClass(HWND parent, const char* cls) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[64] = {};
        GetClassNameA(child, name, sizeof name);
        if (std::string(name) == cls && IsWindowVisible(child)) return child;
    }
    return nullptr;
}

TEST_F(ScreenLiveTest, ADoubleClickOnTheServerEnlargesATileAndASecondRestoresIt) {
    dlg_.PostMessage(WM_PREVIEW_LAYOUT, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg_.wall().GetWindowCount() == 4; }, 5s));
    ASSERT_TRUE(win32::screen::WaitPresented());
    std::vector<HWND> tiles;
    dlg_.wall().GetAllWndHwnds(tiles);
    ASSERT_EQ(tiles.size(), 4u);
    auto width = [&] {
        RECT r{};
        ::GetWindowRect(tiles[1], &r);
        return r.right - r.left;
    };
    const int small = width();
    RECT tile{};
    ::GetWindowRect(tiles[1], &tile);
    const std::string x = std::to_string((tile.left + tile.right) / 2),
                      y = std::to_string((tile.top + tile.bottom) / 2);
    // (The pointer stays there: xdotool's synchronous move to where it already is waits long.)
    ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", x, y}));
    auto doubleClick = [&] { return x_.Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}); };
    ASSERT_TRUE(doubleClick());
    EXPECT_TRUE(PumpUntil([&] { return width() > small * 3 / 2; }, 5s)) << "enlarged: " << width();
    EXPECT_FALSE(IsWindowVisible(tiles[0])) << "the others make room";
    Sleep(GetDoubleClickTime() + 100);
    ASSERT_TRUE(doubleClick());
    EXPECT_TRUE(PumpUntil([&] { return width() == small; }, 5s)) << "restored: " << width();
    EXPECT_TRUE(IsWindowVisible(tiles[0]));
}

TEST_F(ScreenLiveTest, AClickOnTheServerOutsideTheLayoutPanelClosesItAtOnce) {
    CLayOutPanel& panel = dlg_.toolbar().LayoutPanel();
    ASSERT_TRUE(win32::screen::WaitPresented());
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ClickAt(CentreOf(dlg_.toolbar().GetSafeHwnd(), "BTNSeparate")));
        ASSERT_TRUE(PumpUntil([&] { return panel.IsWindowVisible() && Viewable(panel.GetSafeHwnd()); }, 5s));
        const auto shown = std::chrono::steady_clock::now();
        // A person clicks the wall beside the panel: it closes long before its four-second
        // timer would.
        ASSERT_TRUE(ClickAt(POINT{120, 120}));
        EXPECT_TRUE(PumpUntil([&] { return !panel.IsWindowVisible(); }, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - shown, 3s);
        EXPECT_TRUE(PumpUntil([&] { return !Viewable(panel.GetSafeHwnd()); }, 5s)) << "gone from the server";
    }
}

TEST_F(ScreenLiveTest, AQuickPointerLeavesNoHoverBehindAndReachesTheNextTip) {
    StartAndPlay("C001");
    std::vector<HWND> tiles;
    dlg_.wall().GetAllWndHwnds(tiles);
    ASSERT_FALSE(tiles.empty());
    const HWND toolbar = dlg_.toolbar().GetSafeHwnd();
    IDUIControlBase* record = vt::FindControl(vt::FindSurface(toolbar), "BTNBottomRecord");
    ASSERT_NE(record, nullptr);
    RECT tile{};
    ::GetWindowRect(tiles[0], &tile);
    const POINT onTile{(tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2};
    auto moveTo = [&](POINT p) {
        return x_.Xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
    };
    auto hot = [&] { return vt::Inspect(record).state == DUI_BTN_HOT; };

    // The pointer on the record button makes it hot; moved straight onto the tile, the button
    // goes back to normal.
    ASSERT_TRUE(moveTo(CentreOf(toolbar, "BTNBottomRecord")));
    ASSERT_TRUE(PumpUntil(hot, 5s));
    ASSERT_TRUE(moveTo(onTile));
    EXPECT_TRUE(PumpUntil([&] { return !hot(); }, 5s)) << "the button stays hot";
    // On the tile its toolbar shows; flicked out of the dialog, the toolbar goes.
    EXPECT_TRUE(PumpUntil([&] { return VisibleChildOfClass(tiles[0], "CCommonToolbar") != nullptr; }, 5s));
    ASSERT_TRUE(moveTo(POINT{1200, 1000}));
    EXPECT_TRUE(PumpUntil([&] { return VisibleChildOfClass(tiles[0], "CCommonToolbar") == nullptr; }, 5s))
        << "the tile's toolbar stays";
    // Back on the tile, then straight onto a bottom-toolbar button: its tip shows.
    ASSERT_TRUE(moveTo(onTile));
    ASSERT_TRUE(PumpUntil([&] { return VisibleChildOfClass(tiles[0], "CCommonToolbar") != nullptr; }, 5s));
    ASSERT_TRUE(moveTo(CentreOf(toolbar, "BTNBottomRecord")));
    EXPECT_TRUE(PumpUntil([&] { return !vt::ShownTip(toolbar).text.empty(); }, 5s)) << "no tip";
    EXPECT_TRUE(PumpUntil([&] { return VisibleChildOfClass(tiles[0], "CCommonToolbar") == nullptr; }, 5s));
}

}  // namespace
