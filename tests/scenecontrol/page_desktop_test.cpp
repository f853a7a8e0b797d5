// The page on a real desktop: an Xvfb of the test, bare and with a window manager (openbox,
// which frames the page's window), the real host inside the page's window and the page's
// window moved about the screen as a person drags it. Wherever it stands, the host's tips come
// up in the bottom-right corner of the screen's work area, where their buttons take clicks, and
// its menus wholly on the screen at the click; its open layout panel closes at once on a click
// outside the host's windows: on the page's own area, or on another program's window that then
// has the keyboard. Its menus and its panel name the page's window as theirs. Its label dialog
// is modal to the live view, stays above the page when the page is clicked, has no frame with
// an empty title, and takes what is typed at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "screenshot_support.h"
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
// The toolbar's label button, 28 wide at 124 from its right end; a tile's picture near the
// wall's bottom-right corner, clear of the label dialog centred over the control.
constexpr POINT kLabelButton{kPageWidth - 124 - 14, kControlHeight - 51 + 25};
constexpr POINT kTilePicture{kPageWidth - 20, kWallHeight - 60};
// The label dialog, named by its title; its red level box, and a place on its title.
constexpr char kLabelTitle[] = "Add label";
constexpr POINT kRedLevel{324 + 12, 48 + 12};
constexpr POINT kLabelHeader{200, 20};

// Counts the presses that reach the page's own area (its window, not the control's).
int g_pagePresses = 0;
WNDPROC g_pageProc = nullptr;
LRESULT CALLBACK PressCountingPageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN) g_pagePresses++;
    return CallWindowProcA(g_pageProc, hwnd, msg, wParam, lParam);
}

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
    // A pop-up of the host shown at `at` floats free of the window manager and says nothing to
    // a manager that never sees it; one owned by the host's window names the page's window as
    // the one it belongs to (a tip belongs to none).
    void ExpectAPopUpOfThePage(const RECT& at, bool owned = true) const {
        uint32_t popup = 0;
        for (const auto& f : x_.FloatingWindows()) {
            const RECT place{f.x, f.y, f.x + f.width, f.y + f.height};
            if (EqualRect(&at, &place)) popup = f.window;
        }
        ASSERT_NE(popup, 0u) << "no pop-up at " << Describe(at);
        EXPECT_EQ(x_.TransientFor(popup), owned ? win32::screen::XWindowOf(page_) : 0u);
        EXPECT_TRUE(x_.AtomNames(popup, "_NET_WM_WINDOW_TYPE").empty());
        EXPECT_TRUE(x_.Values32(popup, "_MOTIF_WM_HINTS").empty());
    }
    // Starts the camera in the first tile and waits until it plays (the toolbar's label
    // button is enabled then).
    void StartTheCamera(int platformPort, int cameraPort) {
        com::Variant result;
        ASSERT_EQ(com::InvokeByName(control_, "PVX_StartPreview",
                                    {com::Variant(StartPreviewJson(platformPort, cameraPort))}, &result),
                  S_OK);
        ASSERT_TRUE(PumpUntil([&] { return sink_.events.size() >= 2; }, 60000));
        ASSERT_EQ(sink_.events[1], (Fired{eventidFirePreviewResultEx, {"1"}})) << "the tile does not play";
    }
    // The label dialogs on the screen (their X windows).
    std::vector<uint32_t> LabelDialogs() const { return x_.WindowsNamed(kLabelTitle); }
    // Waits until the label dialog is on the screen and has the keyboard, ready to type into;
    // its X window, 0 when it did not come (the failure says what was seen).
    uint32_t WaitForTheLabelDialog() const {
        uint32_t dialog = 0;
        PumpUntil(
            [&] {
                std::vector<uint32_t> shown = LabelDialogs();
                dialog = shown.size() == 1 ? shown[0] : 0;
                return dialog && x_.InputFocus() == dialog;
            },
            20000);
        if (dialog && x_.InputFocus() == dialog) return dialog;
        ADD_FAILURE() << LabelDialogs().size() << " label dialogs on the screen; the keyboard is with "
                      << x_.InputFocus();
        return 0;
    }
    // The labels the page was told of, as their event texts.
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (const Fired& f : sink_.events)
            if (f.id == eventidFireInsertLableEvent && !f.arguments.empty()) labels.push_back(f.arguments[0]);
        return labels;
    }
    // Where a child of the root holding `a` stands in the stacking order against the one
    // holding `b`: true when above.
    bool Above(uint32_t a, uint32_t b) const {
        const uint32_t ta = x_.TopLevelHolding(a), tb = x_.TopLevelHolding(b);
        int ia = -1, ib = -1, i = 0;
        for (const auto& top : x_.TopLevels()) {
            if (top.window == ta) ia = i;
            if (top.window == tb) ib = i;
            i++;
        }
        return ia >= 0 && ib >= 0 && ia > ib;
    }
    // What the server shows around a window, as a PNG in the test's temporary folder.
    void WriteScreenAround(uint32_t window, const std::string& name) const {
        int x = 0, y = 0, width = 0, height = 0;
        if (!x_.Geometry(window, &x, &y, &width, &height)) return;
        const RECT area{std::max(0, x - 40), std::max(0, y - 40), std::min(kScreenWidth, x + width + 40),
                        std::min(kScreenHeight, y + height + 40)};
        win32::testing::Picture picture;
        picture.width = area.right - area.left;
        picture.height = area.bottom - area.top;
        std::vector<uint32_t> pixels = x_.ReadScreen(area.left, area.top, picture.width, picture.height);
        picture.pixels.assign(pixels.begin(), pixels.end());
        const std::string path = ::testing::TempDir() + name + (GetParam() ? "_openbox.png" : "_bare.png");
        EXPECT_TRUE(screenshot::WritePng(picture, path)) << path;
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
        ExpectAPopUpOfThePage(tip, false);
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
        ExpectAPopUpOfThePage(menu);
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
        ExpectAPopUpOfThePage(panel);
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

TEST_P(PageOnDesktopTest, TheLabelDialogIsModalStaysAboveThePageAndTakesTypingAtOnce) {
    platform_server::SamplePlatformServer platform;
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    ASSERT_NO_FATAL_FAILURE(StartTheCamera(platform.port(), camera.port()));
    const RECT page = MovePage(200, 120);
    const uint32_t pageX = win32::screen::XWindowOf(page_);
    g_pagePresses = 0;
    g_pageProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(page_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PressCountingPageProc)));
    const POINT labelButton{page.left + kLabelButton.x, page.top + kLabelButton.y};
    const POINT tile{page.left + kTilePicture.x, page.top + kTilePicture.y};
    const POINT pageArea{page.left + kPageWidth / 2, page.top + (kControlHeight + kPageHeight) / 2};

    // The label button opens the dialog, ready to take what the person types at once.
    ASSERT_TRUE(ClickAt(labelButton));
    const uint32_t dialog = WaitForTheLabelDialog();
    ASSERT_NE(dialog, 0u);
    WriteScreenAround(dialog, "page_label_dialog");
    ASSERT_TRUE(x_.Xdotool({"type", "--delay", "5", "Door 7"}));

    // What a window manager reads: a dialog that stays above the page and draws its own
    // title, so it gets no frame with an empty title over it.
    EXPECT_EQ(x_.TransientFor(dialog), pageX);
    EXPECT_EQ(x_.AtomNames(dialog, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    EXPECT_EQ(x_.Values32(dialog, "_MOTIF_WM_HINTS"), (std::vector<uint32_t>{2, 0, 0, 0, 0}));
    if (GetParam()) {
        // left, right, top, bottom: no title bar above the dialog's own header.
        const std::vector<uint32_t> frame = x_.Values32(dialog, "_NET_FRAME_EXTENTS");
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_EQ(frame[2], frame[0]) << "a title bar " << frame[2] << " high";
    }

    // While it is open, the live view takes nothing: neither the label button nor a right-click
    // on a tile, whose menu would take the next click. (The pointer leaves the button first:
    // xdotool's synchronous move waits for a motion.)
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(x_.Geometry(dialog, &x, &y, &width, &height));
    ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", std::to_string(x + kLabelHeader.x),
                            std::to_string(y + kLabelHeader.y)}));
    ASSERT_TRUE(ClickAt(labelButton));
    ASSERT_TRUE(ClickAt(tile, 3));
    // A click on the page's own area: a window manager raises the page before the page has
    // the press, and the dialog stays above it.
    ASSERT_TRUE(ClickAt(pageArea));
    ASSERT_TRUE(PumpUntil([&] { return g_pagePresses == 1; }, 10000)) << "the page's area took no click";
    EXPECT_TRUE(Above(dialog, pageX)) << "the page came over the dialog";

    // Back in the dialog: the red level, then Enter confirms. The host handles the person's
    // input in order, so a second dialog would have taken these.
    ASSERT_TRUE(ClickAt(POINT{x + kRedLevel.x, y + kRedLevel.y}));
    ASSERT_TRUE(x_.Xdotool({"key", "Return"}));
    ASSERT_TRUE(PumpUntil([&] { return !Labels().empty(); }, 20000)) << "no label reached the page";
    EXPECT_NE(Labels()[0].find(R"(tagRemarks="Door 7")"), std::string::npos) << Labels()[0];
    EXPECT_NE(Labels()[0].find(R"(tagLevel="3")"), std::string::npos) << Labels()[0];
    EXPECT_TRUE(PumpUntil([&] { return LabelDialogs().empty(); }, 10000)) << "a label dialog stays open";
    EXPECT_TRUE(Shown(Kind::kMenu).empty());

    // Opened again and ended with Esc: no label, and the live view takes the person's clicks
    // again, a tile's menu comes up.
    ASSERT_TRUE(ClickAt(labelButton));
    ASSERT_NE(WaitForTheLabelDialog(), 0u);
    ASSERT_TRUE(x_.Xdotool({"key", "Escape"}));
    EXPECT_TRUE(PumpUntil([&] { return LabelDialogs().empty(); }, 10000)) << "Esc did not end the dialog";
    ASSERT_TRUE(ClickAt(tile, 3));
    WaitForOne(Kind::kMenu);
    ASSERT_TRUE(x_.Xdotool({"key", "Escape"}));
    EXPECT_TRUE(NoneShown(Kind::kMenu));
    EXPECT_EQ(Labels().size(), 1u);
    SetWindowLongPtrA(page_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pageProc));
}

INSTANTIATE_TEST_SUITE_P(Desktops, PageOnDesktopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

}  // namespace
