// Pop-up menus on a real X server (an Xvfb of the test), used as a person uses them: the
// pointer and keyboard of the server (xdotool), from a thread of their own, while TrackPopup
// runs its nested loop on the test's thread. No script answers here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "velum/Velum.h"
#include "velum/velum_test.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "xserver.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

BSTR Text(const char* utf8) {
    std::u16string w;
    for (const char* p = utf8; *p;) {
        auto c = static_cast<unsigned char>(*p);
        char32_t cp = c;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) cp = c & (0x3F >> more);
        ++p;
        for (int i = 0; i < more && *p; ++i, ++p) cp = (cp << 6) | (static_cast<unsigned char>(*p) & 0x3F);
        w.push_back(static_cast<char16_t>(cp));
    }
    return SysAllocString(w.c_str());
}

// The owner: a plain window that counts the presses it gets.
std::atomic<int> g_ownerPresses{0};
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) ++g_ownerPresses;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(int x, int y, int w, int h) {
    static bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &OwnerProc;
        wc.hbrBackground = CreateSolidBrush(RGB(0x40, 0x60, 0x80));
        wc.lpszClassName = "MenuScreenOwner";
        return RegisterClassExA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExA(0, "MenuScreenOwner", "owner", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                           nullptr, nullptr);
}

POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

enum Item { kSnapshot, kSound, kSeparator, kDisabled, kClose, kItems };
const long kIds[kItems] = {10, 11, -1, 12, 13};

class PopupMenuScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << x_.error();
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        oldDir_ = buffer;
        ASSERT_EQ(chdir(VELUM_TEST_DATA), 0);
        skin_ = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr);
        void* object = nullptr;
        BSTR name = Text("MENUDynamic");
        skin_->GetResObject(DUI_RESTYPE_OBJECT, name, 0, VARIANT_TRUE, &object);
        SysFreeString(name);
        base_ = static_cast<IDUIControlBase*>(object);
        menu_ = DUICast<IDUIPopupMenu>(base_);
        ASSERT_NE(menu_, nullptr);
        Select();
        long count = 0;
        menu_->GetItemCount(&count);
        for (long i = 0; i < count; ++i) menu_->RemoveItem(0, -1);
        const char* texts[kItems] = {"Snapshot", "Open sound", "", "Not now", "关闭 Close"};
        const long styles[kItems] = {DUI_MIS_NORMAL, DUI_MIS_CHECK, DUI_MIS_SEPARATOR, DUI_MIS_NORMAL,
                                     DUI_MIS_NORMAL};
        for (int i = 0; i < kItems; ++i) {
            BSTR t = Text(texts[i]);
            IDUIMenuItem* item = nullptr;
            Select();
            menu_->InsertItem(i, kIds[i], t, t, 5001, styles[i], VARIANT_TRUE, VARIANT_TRUE, &item);
            SysFreeString(t);
            if (i == kSound && item) item->SetCheck(1);
        }
        Select();
        menu_->EnableItem(kDisabled, -1, VARIANT_FALSE);
        owner_ = MakeWindow(100, 100, 500, 400);
        ASSERT_NE(owner_, nullptr);
        g_ownerPresses = 0;
        ASSERT_TRUE(win32::screen::WaitPresented());
    }
    void TearDown() override {
        wt::DestroyThreadWindows();
        if (skin_) skin_->CloseSkin();
        win32::screen::Detach();
        if (!oldDir_.empty()) {
            ASSERT_EQ(chdir(oldDir_.c_str()), 0);
        }
    }
    void Select() { base_->SetCurObject(base_->GetObjectID()); }

    bool Viewable(HWND hwnd) const {
        uint32_t xid = win32::screen::XWindowOf(hwnd);
        return xid && !x_.Read(xid, 0, 0, 1, 1).empty();
    }
    bool MoveTo(POINT p) const {
        return x_.Xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
    }
    bool ClickAt(POINT p) const { return MoveTo(p) && x_.Xdotool({"click", "1"}); }
    // Waits (a few seconds at most) until `done`.
    static bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            usleep(10000);
        }
        return done();
    }

    struct Result {
        HRESULT hr;
        long id;
    };
    // Opens the menu at (x, y) and lets `person` use it once it is on the server, on a thread
    // of its own. A menu the person left open is closed after a few seconds, and the test fails.
    Result Track(long x, long y, const std::function<void(const vt::ShownMenuView&)>& person) {
        std::atomic<bool> leftOpen{false};
        std::thread t([&] {
            vt::ShownMenuView shown;
            WaitFor([&] {
                shown = vt::ShownMenu();
                return shown.window && Viewable(shown.window);
            });
            if (!shown.window) return;
            win32::screen::WaitPresented();
            person(shown);
            if (!WaitFor([&] { return vt::ShownMenu().window != shown.window; })) {
                leftOpen = true;
                PostMessageA(shown.window, WM_KEYDOWN, VK_ESCAPE, 0);
            }
        });
        Select();
        Result r{E_FAIL, -5};
        r.hr = menu_->TrackPopup(4, x, y, owner_, &r.id);
        t.join();
        EXPECT_FALSE(leftOpen) << "the menu stayed open";
        return r;
    }

    xserver::Xvfb x_{1280, 1024};
    std::string oldDir_;
    IDUIRes* skin_ = nullptr;
    IDUIControlBase* base_ = nullptr;
    IDUIPopupMenu* menu_ = nullptr;
    HWND owner_ = nullptr;
};

int CountNear(const std::vector<uint32_t>& pixels, uint32_t colour) {
    int n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFFFF) == colour;
    return n;
}

int CountDark(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x70;
    return n;
}

TEST_F(PopupMenuScreen, ShowsOnTheServerHighlightsUnderThePointerAndAClickChooses) {
    std::string png = ::testing::TempDir() + "popup-menu-hover.png";
    uint32_t menuX = 0;
    std::vector<uint32_t> hotRow, coldRow, soundCheck, snapshotColumn;
    Result r = Track(300, 200, [&](const vt::ShownMenuView& shown) {
        menuX = win32::screen::XWindowOf(shown.window);
        ASSERT_EQ(shown.items.size(), static_cast<size_t>(kItems));
        RECT menu{};
        GetWindowRect(shown.window, &menu);
        EXPECT_EQ(menu.left, 300);
        EXPECT_EQ(menu.top, 200);
        ASSERT_TRUE(MoveTo(Centre(shown.items[kClose])));
        EXPECT_TRUE(WaitFor([] { return vt::ShownMenu().hot == kClose; }));
        auto row = [&](Item i, int left, int width) {
            const RECT& r = shown.items[i];
            return x_.Read(menuX, r.left - menu.left + left, r.top - menu.top, width, r.bottom - r.top);
        };
        // The menu repaints the item after it takes the pointer; the server shows that a moment later.
        WaitFor([&] {
            win32::screen::WaitPresented();
            hotRow = row(kClose, 40, 60);
            return CountNear(hotRow, 0xCCE8FF) > 200;
        });
        coldRow = row(kSnapshot, 40, 60);
        soundCheck = row(kSound, 0, 28);
        snapshotColumn = row(kSnapshot, 0, 28);
        EXPECT_TRUE(x_.OverrideRedirect(menuX));
        EXPECT_EQ(x_.TopmostWindow(), menuX);
        EXPECT_TRUE(win32::screen::ReadBackToPng(shown.window, png.c_str()));
        // Resting on the separator or the disabled item highlights nothing.
        ASSERT_TRUE(MoveTo(Centre(shown.items[kDisabled])));
        EXPECT_TRUE(WaitFor([] { return vt::ShownMenu().hot == -1; }));
        ASSERT_TRUE(ClickAt(Centre(shown.items[kClose])));
    });
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.id, kIds[kClose]);
    EXPECT_GT(CountNear(hotRow, 0xCCE8FF), 200) << "the item under the pointer is highlighted";
    EXPECT_EQ(CountNear(coldRow, 0xCCE8FF), 0);
    EXPECT_GT(CountDark(soundCheck), 10) << "the checked item shows its check";
    EXPECT_EQ(CountDark(snapshotColumn), 0);
    EXPECT_EQ(g_ownerPresses, 0);
    // The window went with the menu.
    EXPECT_EQ(vt::ShownMenu().window, nullptr);
}

TEST_F(PopupMenuScreen, KeysMoveOverTheChoosableItemsAndEnterOrEscEndsIt) {
    const struct {
        std::vector<std::string> keys;
        HRESULT hr;
        long id;
    } cases[] = {
        {{"Down", "Return"}, S_OK, kIds[kSnapshot]},
        {{"Down", "Down", "Return"}, S_OK, kIds[kSound]},
        {{"Down", "Down", "Down", "Return"}, S_OK, kIds[kClose]},  // over the separator and the disabled item
        {{"Up", "Return"}, S_OK, kIds[kClose]},
        {{"End", "Up", "Return"}, S_OK, kIds[kSound]},
        {{"Down", "Up", "Return"}, S_OK, kIds[kClose]},  // round from the first to the last
        {{"Down", "Escape"}, S_FALSE, 0},
        {{"Return"}, S_FALSE, 0},  // nothing highlighted
    };
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& k : c.keys) what += k + " ";
        SCOPED_TRACE(what);
        Result r = Track(300, 200, [&](const vt::ShownMenuView&) {
            std::vector<std::string> args{"key", "--delay", "30"};
            args.insert(args.end(), c.keys.begin(), c.keys.end());
            EXPECT_TRUE(x_.Xdotool(args));
        });
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_EQ(r.id, c.id);
    }
}

TEST_F(PopupMenuScreen, AClickOutsideClosesItWithoutAChoiceAndReachesNoOtherWindow) {
    // Outside every window of ours (the server's root), and on the owner beside the menu.
    const POINT outside[] = {{1100, 900}, {150, 450}};
    for (POINT at : outside) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        Result r = Track(300, 200, [&](const vt::ShownMenuView& shown) {
            // Clicks on the separator and the disabled item leave the menu up. The menu takes
            // the server's input in order: once the pointer moved onto an item after them
            // highlights it, it has taken the clicks.
            ASSERT_TRUE(ClickAt(Centre(shown.items[kSeparator])));
            ASSERT_TRUE(ClickAt(Centre(shown.items[kDisabled])));
            ASSERT_TRUE(MoveTo(Centre(shown.items[kSnapshot])));
            auto now = vt::ShownMenu();
            EXPECT_TRUE(WaitFor([&] {
                now = vt::ShownMenu();
                return now.window != shown.window || now.hot == kSnapshot;
            })) << "the menu took no input";
            EXPECT_EQ(now.window, shown.window) << "a click on the separator or the disabled item closed it";
            ASSERT_TRUE(ClickAt(at));
        });
        EXPECT_EQ(r.hr, S_FALSE);
        EXPECT_EQ(r.id, 0);
        wt::PumpUntilIdle();
        EXPECT_EQ(g_ownerPresses, 0) << "the click that closed the menu went nowhere else";
    }
}

TEST_F(PopupMenuScreen, StaysInsideTheMonitorNearItsEdges) {
    // Opened at the bottom right corner, it opens to the left and above the point.
    Result r = Track(1270, 1015, [&](const vt::ShownMenuView& shown) {
        int x, y, w, h;
        ASSERT_TRUE(x_.Geometry(win32::screen::XWindowOf(shown.window), &x, &y, &w, &h));
        EXPECT_LE(x + w, 1270);
        EXPECT_LE(y + h, 1015);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_TRUE(x_.Xdotool({"key", "Escape"}));
    });
    EXPECT_EQ(r.hr, S_FALSE);
}

TEST_F(PopupMenuScreen, AnotherWindowTakingTheForegroundClosesIt) {
    HWND other = MakeWindow(700, 100, 200, 200);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(owner_);
    Result r = Track(300, 200, [&](const vt::ShownMenuView&) { SetForegroundWindow(other); });
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_EQ(r.id, 0);
}

}  // namespace
