// The pointer over a surface: the control under it shows its hot look, and its tooltip shows
// as Windows shows one: once the pointer has rested on the control for half a second, in a
// pop-up under the pointer, gone when the pointer leaves, on a click and after five seconds.
// Times run on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "velum/Velum.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

BSTR Wide(const std::u16string& text) {
    return SysAllocString(text.c_str());
}

int hostTimerTicks = 0;  // WM_TIMER 1 as the host window's own procedure saw it

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER && wParam == 1) ++hostTimerTicks;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Tooltip : public ::testing::Test {
  protected:
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        oldDir_ = buffer;
        ASSERT_EQ(chdir(VELUM_TEST_DATA), 0);
        static bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &PlainProc;
            wc.lpszClassName = "TooltipHost";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        skin_ = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr);
    }
    void TearDown() override {
        wt::DestroyThreadWindows();
        if (skin_) skin_->CloseSkin();
        EXPECT_EQ(vt::OpenSkinCount(), 0);
        ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    }

    // A host window at (left, top) of the screen with the test surface; "btnOK" has a tip.
    HWND MakeHost(int left = 100, int top = 100) {
        HWND host = CreateWindowExA(0, "TooltipHost", "host", WS_POPUP | WS_VISIBLE, left, top, 10, 10,
                                    nullptr, nullptr, nullptr, nullptr);
        IDirectUI* surface = nullptr;
        BSTR name = Wide(u"DUITest");
        skin_->CreateDirectUI(name, host, &surface);
        SysFreeString(name);
        if (!surface) return nullptr;
        IDUIControlBase* ok = vt::FindControl(surface, "btnOK");
        ok->SetCurObject(ok->GetObjectID());
        BSTR tip = Wide(u"Save the changes");
        ok->SetToolTip(tip);
        SysFreeString(tip);
        return host;
    }

    IDUIRes* skin_ = nullptr;
    std::string oldDir_;
};

// btnOK spans (10, 200)-(90, 230) of the surface; btnCancel, without a tip, (100, 200)-(180, 230).
constexpr int kOkX = 40, kOkY = 214;

}  // namespace

TEST_F(Tooltip, ShowsUnderThePointerAfterHalfASecondOfRestAndGoesAfterFiveSeconds) {
    wt::VirtualClock clock;
    HWND host = MakeHost();
    ASSERT_NE(host, nullptr);
    wt::MouseMove(host, kOkX, kOkY);
    wt::VirtualClock::Advance(499);
    EXPECT_EQ(vt::ShownTip(host).window, nullptr);
    wt::VirtualClock::Advance(1);
    vt::TipView tip = vt::ShownTip(host);
    ASSERT_NE(tip.window, nullptr);
    EXPECT_EQ(tip.text, "Save the changes");
    EXPECT_TRUE(IsWindowVisible(tip.window));
    // Left edge at the pointer, top under the pointer's picture (the host sits at 100, 100).
    EXPECT_EQ(tip.rect.left, 100 + kOkX);
    EXPECT_EQ(tip.rect.top, 100 + kOkY + 20);
    // One line of text, with room around it, and the text really drawn in dark ink.
    EXPECT_GT(tip.rect.right - tip.rect.left, 80);
    EXPECT_LT(tip.rect.bottom - tip.rect.top, 30);
    wt::Picture picture = wt::RenderWindow(tip.window);
    int ink = 0;
    for (int y = 3; y < picture.height - 3; ++y)
        for (int x = 3; x < picture.width - 3; ++x)
            if (GetRValue(picture.At(x, y)) < 0x80) ++ink;
    EXPECT_GT(ink, 40);

    wt::VirtualClock::Advance(4999);
    EXPECT_NE(vt::ShownTip(host).window, nullptr);
    wt::VirtualClock::Advance(1);
    EXPECT_EQ(vt::ShownTip(host).window, nullptr);
    EXPECT_FALSE(IsWindow(tip.window));
    // Resting on after it went does not bring it back.
    wt::VirtualClock::Advance(3000);
    EXPECT_EQ(vt::ShownTip(host).window, nullptr);
}

TEST_F(Tooltip, GoesWhenThePointerLeavesOrClicksAndComesBackOnlyOnANewRest) {
    struct Case {
        const char* what;
        void (*act)(HWND host);
        bool backOnAnotherRest;  // a further rest on the same control shows it again
    };
    const Case cases[] = {
        {"pointer leaves the window", [](HWND h) { wt::MouseLeave(h); }, true},
        {"pointer moves onto a control without a tip", [](HWND h) { wt::MouseMove(h, 140, 214); }, true},
        {"pointer moves onto the background", [](HWND h) { wt::MouseMove(h, 300, 238); }, true},
        {"left button goes down", [](HWND h) { wt::ButtonDown(h, kOkX, kOkY); }, false},
        {"right button goes down", [](HWND h) { wt::ButtonDown(h, kOkX, kOkY, WM_RBUTTONDOWN); }, false},
        {"a key goes down", [](HWND h) { wt::KeyDown(VK_SHIFT, h); }, false},
        {"the window is hidden for a moment",
         [](HWND h) {
             ShowWindow(h, SW_HIDE);
             ShowWindow(h, SW_SHOWNOACTIVATE);
         },
         false},
    };
    wt::VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND host = MakeHost();
        ASSERT_NE(host, nullptr);
        wt::MouseMove(host, kOkX, kOkY);
        wt::VirtualClock::Advance(600);
        HWND shown = vt::ShownTip(host).window;
        ASSERT_NE(shown, nullptr);
        c.act(host);
        wt::PumpUntilIdle();
        EXPECT_EQ(vt::ShownTip(host).window, nullptr);
        EXPECT_FALSE(IsWindow(shown));
        wt::VirtualClock::Advance(1000);
        EXPECT_EQ(vt::ShownTip(host).window, nullptr);
        // Back on the control: a tip again after a rest, unless a click dismissed it there.
        wt::MouseMove(host, kOkX + 2, kOkY);
        wt::VirtualClock::Advance(600);
        EXPECT_EQ(vt::ShownTip(host).window != nullptr, c.backOnAnotherRest);
        DestroyWindow(host);
        EXPECT_EQ(vt::ShownTip(host).window, nullptr);
    }
}

TEST_F(Tooltip, MovingOnTheControlStartsTheRestAgain) {
    wt::VirtualClock clock;
    HWND host = MakeHost();
    ASSERT_NE(host, nullptr);
    wt::MouseMove(host, kOkX, kOkY);
    wt::VirtualClock::Advance(400);
    wt::MouseMove(host, kOkX + 5, kOkY);
    wt::VirtualClock::Advance(400);
    EXPECT_EQ(vt::ShownTip(host).window, nullptr);
    wt::VirtualClock::Advance(100);
    EXPECT_NE(vt::ShownTip(host).window, nullptr);
    // Once shown, moving on the same control keeps it.
    wt::MouseMove(host, kOkX + 10, kOkY);
    EXPECT_NE(vt::ShownTip(host).window, nullptr);
}

TEST_F(Tooltip, StaysOnTheScreenAboveTheControlAtTheBottomEdge) {
    wt::VirtualClock clock;
    // The default work area ends at y 1040; the host's buttons are at 800 + 200.
    HWND host = MakeHost(1880, 800);
    ASSERT_NE(host, nullptr);
    wt::MouseMove(host, kOkX, kOkY);
    wt::VirtualClock::Advance(500);
    vt::TipView tip = vt::ShownTip(host);
    ASSERT_NE(tip.window, nullptr);
    EXPECT_EQ(tip.rect.bottom, 800 + 200 - 2) << "just above btnOK, which starts at y 200";
    EXPECT_EQ(tip.rect.right, 1920);
}

TEST_F(Tooltip, TheHostsOwnTimersStillReachItsProcedure) {
    wt::VirtualClock clock;
    HWND host = MakeHost();
    ASSERT_NE(host, nullptr);
    hostTimerTicks = 0;
    SetTimer(host, 1, 100, nullptr);
    wt::MouseMove(host, kOkX, kOkY);
    wt::VirtualClock::Advance(1000);
    EXPECT_EQ(hostTimerTicks, 10);
    EXPECT_NE(vt::ShownTip(host).window, nullptr);
}

TEST_F(Tooltip, TheButtonUnderThePointerShowsItsHotLookUntilThePointerGoes) {
    HWND host = MakeHost();
    ASSERT_NE(host, nullptr);
    IDirectUI* surface = vt::FindSurface(host);
    IDUIControlBase* ok = vt::FindControl(surface, "btnOK");
    IDUIControlBase* cancel = vt::FindControl(surface, "btnCancel");
    wt::MouseMove(host, kOkX, kOkY);
    EXPECT_EQ(vt::Inspect(ok).state, DUI_BTN_HOT);
    wt::MouseMove(host, 140, 214);
    EXPECT_EQ(vt::Inspect(ok).state, DUI_BTN_NORMAL);
    EXPECT_EQ(vt::Inspect(cancel).state, DUI_BTN_HOT);
    wt::MouseLeave(host);
    EXPECT_EQ(vt::Inspect(cancel).state, DUI_BTN_NORMAL);

    // A disabled button, and a state its owner set, are left as they are.
    ok->SetCurObject(ok->GetObjectID());
    ok->SetEnable(VARIANT_FALSE, VARIANT_TRUE);
    cancel->SetCurObject(cancel->GetObjectID());
    cancel->SetState(DUI_BTN_PRESS);
    wt::MouseMove(host, kOkX, kOkY);
    wt::MouseMove(host, 140, 214);
    wt::MouseLeave(host);
    EXPECT_EQ(vt::Inspect(ok).state, DUI_BTN_NORMAL);
    EXPECT_FALSE(vt::Inspect(ok).enabled);
    EXPECT_EQ(vt::Inspect(cancel).state, DUI_BTN_PRESS);
}

TEST_F(Tooltip, EachItemOfATabControlShowsItsOwnTip) {
    // tabViews spans x 220 to 310: "Live" (tip "live view") on the left half, "Map" (no tip).
    wt::VirtualClock clock;
    HWND host = MakeHost();
    ASSERT_NE(host, nullptr);
    wt::MouseMove(host, 240, 18);
    wt::VirtualClock::Advance(500);
    vt::TipView tip = vt::ShownTip(host);
    EXPECT_EQ(tip.text, "live view");
    wt::MouseMove(host, 290, 18);
    EXPECT_EQ(vt::ShownTip(host).window, nullptr);
    wt::VirtualClock::Advance(1000);
    EXPECT_EQ(vt::ShownTip(host).window, nullptr);
}
