// The page on a real desktop: an Xvfb of the test, bare and with a window manager (openbox,
// which frames the page's window), the real host inside the page's window and the page's
// window moved about the screen as a person drags it. Wherever it stands, the host's tips come
// up in the bottom-right corner of the screen's work area, where their buttons take clicks, and
// its menus wholly on the screen at the click; its open layout panel closes at once on a click
// outside the host's windows: on the page's own area, or on another program's window that then
// has the keyboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "xserver.h"

namespace {

using namespace controltest;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;
// The page's window; the control's window, with the host's in it, fills its upper part, and
// the strip below is the page's own area.
constexpr int kPageWidth = 640, kPageHeight = 520, kControlHeight = 440;
// The host's parts in the control's window: the wall above the 51-pixel toolbar; the layout
// button 28 wide at 52 from the toolbar's right end; tips 318 x 106 with their close button at
// (290, 6), 22 x 22.
constexpr int kWallHeight = kControlHeight - 51;
constexpr POINT kLayoutButton{kPageWidth - 52 - 14, kControlHeight - 51 + 25};
constexpr int kTipWidth = 318, kTipHeight = 106;
constexpr POINT kTipClose{290 + 11, 6 + 11};

bool Inside(const RECT& r, const RECT& within) {
    return r.left >= within.left && r.top >= within.top && r.right <= within.right &&
           r.bottom <= within.bottom;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           "x" + std::to_string(r.bottom - r.top);
}

// The parameter: whether a window manager runs.
class PageOnDesktopTest : public ControlModuleTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ControlModuleTest::SetUp();
        ASSERT_TRUE(x_.ok()) << x_.error();
        if (GetParam()) {
            // Openbox runs its start-up command once it manages the screen's windows.
            const fs::path ready = dir_ / "window-manager-ready";
            manager_ = std::make_unique<xserver::Program>(
                x_,
                std::vector<std::string>{"openbox", "--sm-disable", "--startup", "touch " + ready.string()});
            ASSERT_TRUE(manager_->started()) << manager_->error();
            ASSERT_TRUE(PumpUntil([&] { return fs::exists(ready) && x_.WindowManagerRuns(); }, 20000))
                << "openbox did not start";
        }
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
        // The host program the control starts shows its windows on the same server.
        host_on_server_.emplace(x_.name());
        UseTheRealHost();
        page_ = MakePage(40, 30, kPageWidth, kPageHeight, WS_POPUP | WS_SYSMENU | WS_VISIBLE);
        ASSERT_NO_FATAL_FAILURE(StartInPage(page_, kPageWidth, kControlHeight));
        ASSERT_TRUE(PumpUntil([&] { return win32::screen::XWindowOf(page_) != 0; }, 5000));
        if (GetParam()) {
            ASSERT_TRUE(PumpUntil([&] { return x_.Framed(win32::screen::XWindowOf(page_)); }, 10000))
                << "the window manager did not frame the page's window";
        }
        // The host's toolbar shows in the page's window on the server.
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::vector<uint32_t> strip =
                    x_.Read(win32::screen::XWindowOf(page_), 0, kControlHeight - 51, kPageWidth, 51);
                return std::set<uint32_t>(strip.begin(), strip.end()).size() > 3;
            },
            20000))
            << "the host does not show in the page";
    }
    void TearDown() override {
        Destroy();
        if (page_) DestroyWindow(page_);
        host_on_server_.reset();
        ControlModuleTest::TearDown();
        manager_.reset();
    }

    // Where the page's window is on the screen, as the server has it.
    RECT PageOnServer() const {
        int x = 0, y = 0, width = 0, height = 0;
        x_.Geometry(win32::screen::XWindowOf(page_), &x, &y, &width, &height);
        return RECT{x, y, x + width, y + height};
    }
    // Moves the page's window to (x, y) as a person drags it (a window manager puts its frame
    // there, with the page's window inside its decoration), until the page's window and the
    // server agree on its new place; that place.
    RECT MovePage(int x, int y) {
        EXPECT_TRUE(x_.Xdotool({"windowmove", std::to_string(win32::screen::XWindowOf(page_)),
                                std::to_string(x), std::to_string(y)}));
        RECT now{};
        EXPECT_TRUE(PumpUntil(
            [&] {
                now = PageOnServer();
                RECT known{};
                GetWindowRect(page_, &known);
                return std::abs(now.left - x) < 40 && std::abs(now.top - y) < 40 && EqualRect(&now, &known);
            },
            10000))
            << "the page did not move: " << Describe(now);
        return now;
    }
    bool ClickAt(POINT p, int button = 1) const {
        return x_.Xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}) &&
               x_.Xdotool({"click", std::to_string(button)});
    }
    // The host's pop-ups on the screen of one kind: tips by their size, the layout panel by its
    // name, menus as the others.
    enum class Kind { kTip, kPanel, kMenu };
    std::vector<RECT> Shown(Kind kind) const {
        std::vector<RECT> out;
        for (const auto& f : x_.FloatingWindows()) {
            if (f.pid == 0 || f.pid == getpid()) continue;  // the window manager's, the page's
            const bool tip = f.width == kTipWidth && f.height == kTipHeight, panel = f.name == "Layout";
            if ((kind == Kind::kTip && tip) || (kind == Kind::kPanel && panel) ||
                (kind == Kind::kMenu && !tip && !panel))
                out.push_back(RECT{f.x, f.y, f.x + f.width, f.y + f.height});
        }
        return out;
    }
    // Waits until exactly one pop-up of the kind is on the screen, at `at` when given (a tip
    // comes up where it was made before it is placed); its place, else the failure says where
    // the pop-ups of the kind were seen last.
    RECT WaitForOne(Kind kind, const RECT* at = nullptr) const {
        std::vector<RECT> shown, seen;
        auto there = [&] { return shown.size() == 1 && (!at || EqualRect(&shown[0], at)); };
        PumpUntil(
            [&] {
                shown = Shown(kind);
                if (!shown.empty()) seen = shown;
                return there();
            },
            20000);
        if (there()) return shown[0];
        std::string places;
        for (const RECT& r : seen) places += " " + Describe(r) + ";";
        ADD_FAILURE() << "no one pop-up of the kind" << (at ? " at " + Describe(*at) : std::string())
                      << "; seen last:" << (places.empty() ? " none" : places);
        return seen.size() == 1 ? seen[0] : RECT{};
    }
    bool NoneShown(Kind kind) const {
        return PumpUntil([&] { return Shown(kind).empty(); }, 10000);
    }

    static constexpr RECT kScreen{0, 0, kScreenWidth, kScreenHeight};
    xserver::Xvfb x_{kScreenWidth, kScreenHeight};
    std::unique_ptr<xserver::Program> manager_;
    std::optional<HostOnServer> host_on_server_;
    HWND page_ = nullptr;
};

TEST_P(PageOnDesktopTest, TipsStandInTheScreensCornerAndMenusOnTheScreenWhereverThePageIs) {
    platform_server::SamplePlatformServer platform;
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    com::Variant result;
    ASSERT_EQ(com::InvokeByName(control_, "PVX_StartPreview",
                                {com::Variant(StartPreviewJson(platform.port(), camera.port()))}, &result),
              S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink_.events.size() >= 2; }, 60000));
    ASSERT_EQ(sink_.events[1], (Fired{eventidFirePreviewResultEx, {"1"}})) << "the tile does not play";

    // Away from the corner, on the left, and near the far corner partly off the screen.
    const POINT places[] = {{300, 150}, {40, 220}, {880, 500}};
    for (const POINT& place : places) {
        const RECT page = MovePage(place.x, place.y);
        SCOPED_TRACE("the page at " + Describe(page));

        // A tip the page asks for: in the work area's bottom-right corner (the whole screen here),
        // where its close button takes a click.
        ASSERT_EQ(
            com::InvokeByName(
                control_, "PVX_ShowExceptionMsg",
                {com::Variant(R"(<exceptionInfo cameraSysCode="C001" content="Gate 1 is slow"/>)")}, &result),
            S_OK);
        const RECT corner{kScreenWidth - kTipWidth, kScreenHeight - kTipHeight, kScreenWidth, kScreenHeight};
        const RECT tip = WaitForOne(Kind::kTip, &corner);
        if (Inside(tip, kScreen)) {
            ASSERT_TRUE(ClickAt(POINT{tip.left + kTipClose.x, tip.top + kTipClose.y}));
            EXPECT_TRUE(NoneShown(Kind::kTip)) << "the tip's close button took no click";
        }

        // The tile's menu, right-clicked on its picture near the visible part's bottom-right
        // corner (above the tile's own toolbar there): wholly on the screen, with a corner at
        // the click.
        const POINT click{std::min<LONG>(page.left + kPageWidth - 20, kScreenWidth - 20),
                          std::min<LONG>(page.top + kWallHeight - 60, kScreenHeight - 20)};
        ASSERT_LT(click.x, page.left + kPageWidth);
        ASSERT_LT(click.y, page.top + kWallHeight);
        ASSERT_TRUE(ClickAt(click, 3));
        const RECT menu = WaitForOne(Kind::kMenu);
        EXPECT_TRUE(Inside(menu, kScreen)) << "the menu at " << Describe(menu);
        EXPECT_TRUE((menu.left == click.x || menu.right == click.x) &&
                    (menu.top == click.y || menu.bottom == click.y))
            << "the menu at " << Describe(menu) << " for a click at " << click.x << "," << click.y;
        ASSERT_TRUE(x_.Xdotool({"key", "Escape"}));
        EXPECT_TRUE(NoneShown(Kind::kMenu));
    }
}

TEST_P(PageOnDesktopTest, TheLayoutPanelClosesAtOnceOnAClickOutsideTheHostsWindows) {
    const RECT page = MovePage(200, 120);
    xserver::Program other(x_, {"xlogo", "-geometry", "300x200+900+120"});
    ASSERT_TRUE(other.started()) << other.error();
    const uint32_t logo = x_.WaitForWindow([&] { return x_.WindowNamed("xlogo"); });
    ASSERT_NE(logo, 0u) << "no window of xlogo on the server";
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(x_.Geometry(logo, &x, &y, &width, &height));
    const struct {
        const char* what;
        POINT click;
        bool givenTheKeyboard;  // by xdotool, as a program that takes it on a click does
    } cases[] = {
        {"the page's own area",
         {page.left + kPageWidth / 2, page.top + (kControlHeight + kPageHeight) / 2},
         false},
        {"another program's window", {x + width / 2, y + height / 2}, !GetParam()},
        {"the page's own area again", {page.left + 40, page.top + kPageHeight - 10}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ClickAt(POINT{page.left + kLayoutButton.x, page.top + kLayoutButton.y}));
        const RECT panel = WaitForOne(Kind::kPanel);
        ASSERT_TRUE(Inside(panel, page)) << "the panel at " << Describe(panel);
        ASSERT_TRUE(ClickAt(c.click));
        if (c.givenTheKeyboard) {
            ASSERT_TRUE(x_.Xdotool({"windowfocus", std::to_string(logo)}));
        }
        // The pointer back where the panel is: its timer, which finds it there, would keep it
        // open; the click closed it.
        ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", std::to_string((panel.left + panel.right) / 2),
                                std::to_string((panel.top + panel.bottom) / 2)}));
        EXPECT_TRUE(NoneShown(Kind::kPanel)) << "the panel stays open";
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PageOnDesktopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

}  // namespace
