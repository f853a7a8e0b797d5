// The window system on a real X server (Xvfb started by each test): a window's pixels on the
// server equal its in-memory picture, through shared memory and through plain images, and
// only what changed is sent again; clicks, keys and the window manager's close sent through
// the server reach the windows, a dialog opened from a click takes the keyboard and its
// disabled owner takes nothing; a window of a second process placed inside a window of the
// test shows inside it on the server and takes clicks there, and that process places its
// pop-ups in the server's coordinates wherever the test's window stands; a person's double
// clicks, quick pointer moves and clicks that activate reach the windows as they would on
// Windows, and another program taking the keyboard ends this one's activation.
#include "win32/screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "win32/display.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/sysinfo.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "xserver.h"

extern char** environ;

namespace wt = win32::testing;

namespace {

// A window that fills itself with the colour in its GWLP_USERDATA and writes a line of text;
// it counts button presses and collects the characters and keys it gets.
struct Received {
    int downs = 0, ups = 0, closes = 0;
    std::string text;
    std::vector<UINT> keys;
    std::map<HWND, int> downsOf;  // by window
    std::map<HWND, std::string> textOf;
};
Received g_received;

LRESULT CALLBACK PaintedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rect;
            GetClientRect(hwnd, &rect);
            HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
            FillRect(dc, &rect, brush);
            DeleteObject(brush);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(20, 20, 20));
            DrawTextA(dc, "Wall 01", -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            g_received.downs++;
            g_received.downsOf[hwnd]++;
            return 0;
        case WM_LBUTTONUP:
            g_received.ups++;
            return 0;
        case WM_CHAR:
            g_received.text += static_cast<char>(wp);
            g_received.textOf[hwnd] += static_cast<char>(wp);
            return 0;
        case WM_KEYDOWN:
            g_received.keys.push_back(static_cast<UINT>(wp));
            return 0;
        case WM_CLOSE:
            g_received.closes++;
            return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND Make(DWORD style, COLORREF colour, int x, int y, int width, int height, HWND parent = nullptr) {
    HWND hwnd = CreateWindowExA(0, "ScreenTestWindow", "Screen test", style, x, y, width, height, parent,
                                nullptr, nullptr, nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, colour);
    InvalidateRect(hwnd, nullptr, TRUE);
    return hwnd;
}

uint32_t Rgb(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PaintedProc;
        wc.lpszClassName = "ScreenTestWindow";
        RegisterClassExA(&wc);
        g_received = Received{};
        ASSERT_TRUE(x_.ok()) << x_.error();
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
    }
    void TearDown() override {
        wt::DestroyThreadWindows();
        win32::screen::Detach();
        unsetenv("WIN32_SCREEN_SHM");
    }
    // Paints what waits to be painted and waits until the server has it.
    static void Settle() {
        wt::PumpUntilIdle();
        ASSERT_TRUE(win32::screen::WaitPresented());
    }
    // The window's pixels on the server, once they equal `expected` (or after 5 s).
    std::vector<uint32_t> ServerPixels(HWND hwnd, const std::vector<DWORD>& expected, int width, int height) {
        std::vector<uint32_t> pixels;
        wt::PumpUntil(
            [&] {
                pixels = x_.Read(win32::screen::XWindowOf(hwnd), 0, 0, width, height);
                return pixels.size() == expected.size() &&
                       std::equal(pixels.begin(), pixels.end(), expected.begin());
            },
            5000);
        return pixels;
    }

    xserver::Xvfb x_;
};

// Shared memory where the server offers it, plain image requests where it is turned off.
class ScreenPixelsTest : public ScreenTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (!GetParam()) setenv("WIN32_SCREEN_SHM", "0", 1);
        ScreenTest::SetUp();
    }
};

TEST_P(ScreenPixelsTest, ServerShowsTheInMemoryPictureAndThenOnlyWhatChanged) {
    EXPECT_EQ(win32::screen::UsesSharedMemory(), GetParam());
    HWND top = Make(WS_POPUP, RGB(240, 240, 240), 30, 40, 320, 200);
    HWND left = Make(WS_CHILD | WS_VISIBLE, RGB(200, 30, 30), 10, 10, 140, 90, top);
    HWND right = Make(WS_CHILD | WS_VISIBLE, RGB(30, 30, 200), 170, 10, 140, 90, top);
    Make(WS_CHILD | WS_VISIBLE, RGB(30, 160, 30), 100, 60, 120, 100, top);  // overlaps both, on top
    ShowWindow(top, SW_SHOW);
    Settle();
    ASSERT_NE(win32::screen::XWindowOf(top), 0u);
    wt::Picture picture = wt::RenderWindow(top);
    std::vector<uint32_t> pixels = ServerPixels(top, picture.pixels, 320, 200);
    ASSERT_EQ(pixels.size(), picture.pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.pixels.begin()));
    int x, y, width, height;
    ASSERT_TRUE(x_.Geometry(win32::screen::XWindowOf(top), &x, &y, &width, &height));
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{30, 40, 320, 200}));
    win32::screen::Stats first = win32::screen::GetStats();
    EXPECT_GT(GetParam() ? first.sharedPuts : first.plainPuts, 0u);

    // One child draws anew: its rectangle is sent, nothing else. First the server's exposes of
    // the new window have been answered: a round sends nothing more.
    for (int round = 0; round < 50; round++) {
        win32::screen::ResetStats();
        Settle();
        if (win32::screen::GetStats().pixelsSent == 0) break;
    }
    win32::screen::ResetStats();
    SetWindowLongPtrA(left, GWLP_USERDATA, RGB(250, 200, 0));
    InvalidateRect(left, nullptr, TRUE);
    Settle();
    win32::screen::Stats second = win32::screen::GetStats();
    EXPECT_GT(second.pixelsSent, 0u);
    EXPECT_LE(second.pixelsSent, 140u * 90u);
    picture = wt::RenderWindow(top);
    pixels = ServerPixels(top, picture.pixels, 320, 200);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.pixels.begin()));
    EXPECT_EQ(pixels[20 * 320 + 20], Rgb(RGB(250, 200, 0)));

    // A child hidden, the window moved and sized: the server follows.
    ShowWindow(right, SW_HIDE);
    MoveWindow(top, 60, 70, 300, 180, TRUE);
    Settle();
    ASSERT_TRUE(x_.Geometry(win32::screen::XWindowOf(top), &x, &y, &width, &height));
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{60, 70, 300, 180}));
    picture = wt::RenderWindow(top);
    pixels = ServerPixels(top, picture.pixels, 300, 180);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.pixels.begin()));

    // Hidden: the X window is no longer viewable.
    ShowWindow(top, SW_HIDE);
    Settle();
    EXPECT_TRUE(x_.Read(win32::screen::XWindowOf(top), 0, 0, 10, 10).empty());
}

INSTANTIATE_TEST_SUITE_P(SharedAndPlain, ScreenPixelsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SharedMemory" : "PlainImages"; });

TEST_F(ScreenTest, FocusClicksKeysAndTheWindowManagersCloseReachTheWindows) {
    HWND top = Make(WS_POPUP, RGB(240, 240, 240), 100, 100, 300, 200);
    HWND button = Make(WS_CHILD | WS_VISIBLE, RGB(0, 120, 0), 20, 20, 100, 40, top);
    HWND edit = Make(WS_CHILD | WS_VISIBLE, RGB(255, 255, 255), 20, 100, 200, 30, top);
    ShowWindow(top, SW_SHOW);
    SetFocus(edit);
    HWND other = Make(WS_POPUP | WS_VISIBLE, RGB(90, 90, 90), 500, 100, 100, 100);
    Settle();
    EXPECT_EQ(GetForegroundWindow(), other);
    // The server's keyboard focus given to the window makes it the foreground window.
    ASSERT_TRUE(x_.Xdotool({"windowfocus", "--sync", std::to_string(win32::screen::XWindowOf(top))}));
    EXPECT_TRUE(wt::PumpUntil([&] { return GetForegroundWindow() == top; }, 5000));
    ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", "150", "140"}));  // over the button
    ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    EXPECT_TRUE(wt::PumpUntil([] { return g_received.downs == 1 && g_received.ups == 1; }, 5000));
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(WindowFromPoint(cursor), button);

    ASSERT_TRUE(x_.Xdotool({"type", "--delay", "5", "Ab 7;"}));
    ASSERT_TRUE(x_.Xdotool({"key", "Escape", "Return"}));
    EXPECT_TRUE(wt::PumpUntil([] { return g_received.text == "Ab 7;\x1b\r"; }, 5000)) << g_received.text;
    for (UINT vk : {UINT('A'), UINT('B'), UINT(VK_SPACE), UINT('7'), UINT(VK_ESCAPE), UINT(VK_RETURN)})
        EXPECT_NE(std::find(g_received.keys.begin(), g_received.keys.end(), vk), g_received.keys.end()) << vk;
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);  // released again

    ASSERT_TRUE(x_.Close(win32::screen::XWindowOf(top)));
    EXPECT_TRUE(wt::PumpUntil([] { return g_received.closes == 1; }, 5000));
}

TEST_F(ScreenTest, PopUpsFloatAtTheirScreenPlacesAndDialogsAreLeftToTheWindowManager) {
    HWND main = Make(WS_POPUP | WS_SYSMENU, RGB(200, 200, 200), 40, 30, 600, 400);
    ShowWindow(main, SW_SHOW);
    Settle();
    // A main window the manager manages: a normal window, drawing its own caption.
    const std::vector<uint32_t> noDecorations{2, 0, 0, 0, 0};  // _MOTIF_WM_HINTS
    EXPECT_EQ(x_.AtomNames(win32::screen::XWindowOf(main), "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    EXPECT_EQ(x_.Values32(win32::screen::XWindowOf(main), "_MOTIF_WM_HINTS"), noDecorations);
    const struct {
        const char* what;
        DWORD style, exStyle;
        bool floats;
        bool decorated;  // by a window manager (a managed window with a caption)
    } cases[] = {
        {"tip", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, true, false},
        {"layout panel", WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, true, false},
        {"menu", WS_POPUP, 0, true, false},
        {"skinned dialog", WS_POPUP | WS_SYSMENU, 0, false, false},
        {"captioned dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND popup = CreateWindowExA(c.exStyle, "ScreenTestWindow", c.what, c.style, 700, 300, 120, 80, main,
                                     nullptr, nullptr, nullptr);
        SetWindowLongPtrA(popup, GWLP_USERDATA, RGB(250, 100, 0));
        ShowWindow(popup, SW_SHOWNA);
        Settle();
        uint32_t xid = win32::screen::XWindowOf(popup);
        ASSERT_NE(xid, 0u);
        EXPECT_EQ(x_.OverrideRedirect(xid), c.floats);
        EXPECT_EQ(x_.TransientFor(xid), win32::screen::XWindowOf(main));
        // What a window manager reads of the windows it manages: an owned one is a dialog, and
        // one without a caption asks for no frame. A pop-up it never sees says nothing.
        EXPECT_EQ(
            x_.AtomNames(xid, "_NET_WM_WINDOW_TYPE"),
            c.floats ? std::vector<std::string>{} : std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
        EXPECT_EQ(x_.Values32(xid, "_MOTIF_WM_HINTS"),
                  c.floats || c.decorated ? std::vector<uint32_t>{} : noDecorations);
        int x, y, width, height;
        ASSERT_TRUE(x_.Geometry(xid, &x, &y, &width, &height));
        EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{700, 300, 120, 80}));
        std::vector<uint32_t> shown = x_.ReadScreen(705, 305, 1, 1);  // clear of the text
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], 0xFA6400u);
        DestroyWindow(popup);
        Settle();
        EXPECT_EQ(win32::screen::XWindowOf(popup), 0u);
    }
}

TEST_F(ScreenTest, ADialogOpenedFromAClickTakesTheKeyboardAndItsDisabledOwnerTakesNothing) {
    HWND main = Make(WS_POPUP | WS_SYSMENU, RGB(200, 200, 200), 40, 30, 600, 400);
    ShowWindow(main, SW_SHOW);
    Settle();
    ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", "100", "100"}));
    ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    ASSERT_TRUE(wt::PumpUntil([&] { return g_received.downsOf[main] == 1; }, 5000));

    // What the click opens: a dialog modal to the main window, with no window manager to hand
    // it the keyboard.
    std::optional<win32::ModalOwner> modal(std::in_place, main);
    HWND dialog = Make(WS_POPUP | WS_SYSMENU, RGB(250, 250, 250), 200, 150, 300, 200, main);
    ShowWindow(dialog, SW_SHOW);
    Settle();
    const uint32_t dialogX = win32::screen::XWindowOf(dialog);
    EXPECT_TRUE(wt::PumpUntil([&] { return x_.InputFocus() == dialogX; }, 5000))
        << "the keyboard is with " << x_.InputFocus();

    // A person's click on the main window beside the dialog (the pointer is still there) does
    // nothing and leaves the keyboard with the dialog, where what they type arrives.
    ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    ASSERT_TRUE(x_.Xdotool({"type", "--delay", "5", "ab"}));
    EXPECT_TRUE(wt::PumpUntil([&] { return g_received.textOf[dialog] == "ab"; }, 5000))
        << g_received.textOf[dialog];
    EXPECT_EQ(g_received.downsOf[main], 1);
    EXPECT_EQ(g_received.textOf[main], "");
    EXPECT_EQ(x_.InputFocus(), dialogX);

    modal.reset();
    DestroyWindow(dialog);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(ScreenTest, MovesAndSizesFromOutsideTheProgramReachAManagedWindow) {
    HWND main = Make(WS_POPUP | WS_SYSMENU, RGB(200, 200, 200), 50, 60, 300, 200);
    ShowWindow(main, SW_SHOW);
    Settle();
    const std::string xid = std::to_string(win32::screen::XWindowOf(main));
    ASSERT_TRUE(x_.Xdotool({"windowmove", "--sync", xid, "200", "150"}));
    ASSERT_TRUE(x_.Xdotool({"windowsize", "--sync", xid, "400", "250"}));
    RECT rect{};
    EXPECT_TRUE(wt::PumpUntil(
        [&] {
            GetWindowRect(main, &rect);
            return rect.left == 200 && rect.top == 150 && rect.right == 600 && rect.bottom == 400;
        },
        5000))
        << rect.left << "," << rect.top << " " << rect.right << "," << rect.bottom;
    // The server keeps the place it gave (nothing older is asked for again), and the larger
    // window is drawn and shown whole.
    Settle();
    int x, y, width, height;
    ASSERT_TRUE(x_.Geometry(win32::screen::XWindowOf(main), &x, &y, &width, &height));
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{200, 150, 400, 250}));
    wt::Picture picture = wt::RenderWindow(main);
    std::vector<uint32_t> pixels = ServerPixels(main, picture.pixels, 400, 250);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.pixels.begin()));
}

// Windows that log what pointer input they get as "name:message", for the tests of a person's
// pointer on the server: they ask for WM_MOUSELEAVE whenever the pointer moves in them, as
// hover looks do.
std::vector<std::string> g_pointerLog;
std::map<HWND, std::string> g_pointerNames;
// GetMessageTime of each press logged, and the tick count when it was handled.
std::vector<std::pair<LONG, DWORD>> g_pressTimes;

LRESULT CALLBACK PointerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const char* what = nullptr;
    switch (msg) {
        case WM_LBUTTONDOWN:
            what = "LBUTTONDOWN";
            break;
        case WM_LBUTTONDBLCLK:
            what = "LBUTTONDBLCLK";
            break;
        case WM_MOUSELEAVE:
            what = "MOUSELEAVE";
            break;
        case WM_ACTIVATE:
            what = LOWORD(wp) == WA_INACTIVE ? "INACTIVE" : "ACTIVE";
            break;
        case WM_MOUSEMOVE: {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
            break;
        }
    }
    if (what) g_pointerLog.push_back(g_pointerNames[hwnd] + ":" + what);
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)
        g_pressTimes.emplace_back(GetMessageTime(), win32::TickCount());
    return PaintedProc(hwnd, msg, wp, lp);
}

class ScreenPointerTest : public ScreenTest {
  protected:
    void SetUp() override {
        for (auto [name, style] :
             {std::pair{"PointerDbl", UINT(CS_DBLCLKS)}, std::pair{"PointerPlain", 0u}}) {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.style = style;
            wc.lpfnWndProc = PointerProc;
            wc.lpszClassName = name;
            RegisterClassExA(&wc);
        }
        g_pointerLog.clear();
        g_pointerNames.clear();
        g_pressTimes.clear();
        ScreenTest::SetUp();
    }
    // As Make, with a name for the log and a class of the pointer tests.
    static HWND MakeNamed(const char* name, const char* cls, DWORD style, COLORREF colour, int x, int y,
                          int width, int height, HWND parent = nullptr) {
        HWND hwnd =
            CreateWindowExA(0, cls, name, style, x, y, width, height, parent, nullptr, nullptr, nullptr);
        g_pointerNames[hwnd] = name;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, colour);
        InvalidateRect(hwnd, nullptr, TRUE);
        return hwnd;
    }
    bool MoveTo(int x, int y) const {
        return x_.Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }
    // Pumps until the log holds `expected` (in order, among other lines), at most 5 s.
    static bool Logged(const std::vector<std::string>& expected) {
        return wt::PumpUntil(
            [&] {
                auto at = g_pointerLog.begin();
                for (const std::string& line : expected) {
                    at = std::find(at, g_pointerLog.end(), line);
                    if (at == g_pointerLog.end()) return false;
                    ++at;
                }
                return true;
            },
            5000);
    }
    static std::vector<std::string> Taken() {
        wt::PumpUntilIdle();
        return std::exchange(g_pointerLog, {});
    }
};

TEST_F(ScreenPointerTest, TwoQuickClicksOnTheServerAreADoubleClickWhereTheClassAsksForIt) {
    HWND top = MakeNamed("top", "PointerPlain", WS_POPUP, RGB(200, 200, 200), 100, 100, 400, 300);
    MakeNamed("tile", "PointerDbl", WS_CHILD | WS_VISIBLE, RGB(0, 90, 160), 10, 10, 150, 190, top);
    ShowWindow(top, SW_SHOW);
    Settle();
    auto downs = [] {
        std::vector<std::string> out;
        for (auto& line : Taken())
            if (line.find("BUTTON") != std::string::npos) out.push_back(line);
        return out;
    };
    const struct {
        int x, y, clicks;
        std::vector<std::string> expected;
    } cases[] = {
        {150, 200, 2, {"tile:LBUTTONDOWN", "tile:LBUTTONDBLCLK"}},
        {150, 200, 3, {"tile:LBUTTONDOWN", "tile:LBUTTONDBLCLK", "tile:LBUTTONDOWN"}},
        {350, 200, 2, {"top:LBUTTONDOWN", "top:LBUTTONDOWN"}},  // a class without double clicks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks);
        Sleep(GetDoubleClickTime() + 100);  // apart from the clicks before
        Taken();
        // Away first: xdotool's synchronous move to where the pointer already is waits long.
        ASSERT_TRUE(MoveTo(50, 50));
        ASSERT_TRUE(MoveTo(c.x, c.y));
        ASSERT_TRUE(x_.Xdotool({"click", "--repeat", std::to_string(c.clicks), "--delay", "80", "1"}));
        EXPECT_TRUE(Logged(c.expected));
        EXPECT_EQ(downs(), c.expected);
    }
}

// The event thread as a busy machine has it, from the next press of the server's pointer on:
// held at press `holdAt` (0: none) until Release, and stalled for `stallMs` at press `stallAt`
// (0: none). Let go when it goes.
class PressDelay {
  public:
    PressDelay(int holdAt, int stallAt, DWORD stallMs) : state_(std::make_shared<State>()) {
        win32::screen::SetPressHook([state = state_, holdAt, stallAt, stallMs](int) {
            std::unique_lock<std::mutex> lock(state->mu);
            const int press = ++state->presses;
            if (press == holdAt) state->cv.wait(lock, [&] { return state->released; });
            lock.unlock();
            if (press == stallAt) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        });
    }
    ~PressDelay() {
        win32::screen::SetPressHook(nullptr);
        Release();
    }
    PressDelay(const PressDelay&) = delete;
    PressDelay& operator=(const PressDelay&) = delete;
    void Release() {
        {
            std::lock_guard<std::mutex> lock(state_->mu);
            state_->released = true;
        }
        state_->cv.notify_all();
    }

  private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        int presses = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

// A busy machine hands the server's events on late, and unevenly: two clicks of a person are a
// double click when the server saw them within the double-click time of each other, however
// late the second is handed on, and two clicks further apart are none, however close together
// they are handed on; each press's message time is when the server saw it.
TEST_F(ScreenPointerTest, ClicksAreTimedAsTheServerSawThemHoweverLateTheyAreHandedOn) {
    HWND top = MakeNamed("top", "PointerPlain", WS_POPUP, RGB(200, 200, 200), 100, 100, 400, 300);
    MakeNamed("tile", "PointerDbl", WS_CHILD | WS_VISIBLE, RGB(0, 90, 160), 10, 10, 150, 190, top);
    ShowWindow(top, SW_SHOW);
    Settle();
    const int doubleClick = static_cast<int>(GetDoubleClickTime());
    const struct {
        const char* what;
        int delayMs;          // between the clicks, on the server
        int holdAt, stallAt;  // the press the event thread is held or stalled at
        std::vector<std::string> expected;
    } cases[] = {
        {"within the double-click time, the second handed on late",
         100,
         0,
         2,
         {"tile:LBUTTONDOWN", "tile:LBUTTONDBLCLK"}},
        {"further apart, both handed on at once",
         doubleClick + 300,
         1,
         0,
         {"tile:LBUTTONDOWN", "tile:LBUTTONDOWN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sleep(doubleClick + 100);  // apart from the clicks before
        ASSERT_TRUE(MoveTo(50, 50));
        ASSERT_TRUE(MoveTo(150, 200));
        Taken();
        g_pressTimes.clear();
        PressDelay busy(c.holdAt, c.stallAt, 2 * doubleClick);
        ASSERT_TRUE(x_.Xdotool({"click", "--repeat", "2", "--delay", std::to_string(c.delayMs), "1"}));
        busy.Release();
        std::vector<std::string> presses;
        wt::PumpUntil(
            [&] {
                for (const std::string& line : std::exchange(g_pointerLog, {}))
                    if (line.find("BUTTON") != std::string::npos) presses.push_back(line);
                return presses.size() >= 2;
            },
            5000);
        EXPECT_EQ(presses, c.expected);
        ASSERT_EQ(g_pressTimes.size(), 2u);
        const LONG apart = g_pressTimes[1].first - g_pressTimes[0].first;
        EXPECT_GE(apart, c.delayMs - 20) << "the message times are the server's";
        EXPECT_LT(apart, c.delayMs + doubleClick) << "the message times are the server's";
        for (const auto& [messageTime, handled] : g_pressTimes)
            EXPECT_LE(messageTime, static_cast<LONG>(handled)) << "a press is handed on after it happened";
    }
}

TEST_F(ScreenPointerTest, APointerFlickedAcrossWindowsLeavesNoneOfThemTracking) {
    HWND top = MakeNamed("top", "PointerPlain", WS_POPUP, RGB(200, 200, 200), 100, 100, 400, 300);
    MakeNamed("a", "PointerPlain", WS_CHILD | WS_VISIBLE, RGB(200, 30, 30), 10, 10, 100, 100, top);
    MakeNamed("b", "PointerPlain", WS_CHILD | WS_VISIBLE, RGB(30, 30, 200), 120, 10, 100, 100, top);
    MakeNamed("other", "PointerPlain", WS_POPUP | WS_VISIBLE, RGB(30, 160, 30), 600, 100, 100, 100);
    ShowWindow(top, SW_SHOW);
    Settle();
    // From `a` straight onto `b`, then out of our windows altogether; then from `a` onto
    // another top-level window of ours; each time the window left hears of it, and the cursor
    // is where the pointer went.
    ASSERT_TRUE(MoveTo(150, 150));
    ASSERT_TRUE(MoveTo(250, 150));
    EXPECT_TRUE(Logged({"a:MOUSELEAVE"}));
    ASSERT_TRUE(MoveTo(900, 700));
    EXPECT_TRUE(Logged({"a:MOUSELEAVE", "b:MOUSELEAVE"}));
    POINT cursor{};
    EXPECT_TRUE(
        wt::PumpUntil([&] { return GetCursorPos(&cursor) && cursor.x == 900 && cursor.y == 700; }, 5000))
        << cursor.x << "," << cursor.y;
    ASSERT_TRUE(MoveTo(150, 150));
    ASSERT_TRUE(MoveTo(650, 150));
    EXPECT_TRUE(Logged({"a:MOUSELEAVE", "b:MOUSELEAVE", "a:MOUSELEAVE"}));
    // Quicker than this thread takes its messages: `a` sees its moves only once the pointer
    // is gone and asks then, and still hears of the leave (once for each time it asks, as on
    // Windows).
    g_pointerLog.clear();
    ASSERT_TRUE(MoveTo(150, 150));
    ASSERT_TRUE(MoveTo(900, 700));
    EXPECT_TRUE(Logged({"a:MOUSELEAVE"}));
    std::vector<std::string> lines = Taken();
    EXPECT_GE(std::count(lines.begin(), lines.end(), "other:MOUSELEAVE"), 1);
}

TEST_F(ScreenPointerTest, AClickOnTheServerActivatesItsWindowAndDeactivatesTheOpenPopUp) {
    HWND main =
        MakeNamed("main", "PointerPlain", WS_POPUP | WS_VISIBLE, RGB(200, 200, 200), 100, 100, 400, 300);
    HWND panel = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "PointerPlain", "panel",
                                 WS_POPUP | WS_BORDER, 300, 150, 150, 120, main, nullptr, nullptr, nullptr);
    g_pointerNames[panel] = "panel";
    ShowWindow(panel, SW_SHOW);
    Settle();
    ASSERT_EQ(GetActiveWindow(), panel);
    g_pointerLog.clear();
    ASSERT_TRUE(MoveTo(150, 350));
    ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    EXPECT_TRUE(Logged({"panel:INACTIVE", "main:ACTIVE", "main:LBUTTONDOWN"}));
    EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(ScreenPointerTest, AClickHandedOnLateLeavesTheKeyboardWithTheProgramThatTookItSince) {
    HWND main =
        MakeNamed("main", "PointerPlain", WS_POPUP | WS_VISIBLE, RGB(200, 200, 200), 100, 100, 400, 300);
    Settle();
    xserver::Program other(x_, {"xlogo", "-geometry", "200x150+700+100"});
    ASSERT_TRUE(other.started()) << other.error();
    const uint32_t logo = x_.WaitForWindow([&] { return x_.WindowNamed("xlogo"); });
    ASSERT_NE(logo, 0u) << "no window of xlogo on the server";

    // The person clicks the main window and then gives the keyboard to another program, while
    // this one has not yet handed the click on (a busy machine).
    PressDelay busy(1, 0, 0);
    ASSERT_TRUE(MoveTo(300, 250));
    ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    ASSERT_TRUE(x_.Xdotool({"windowfocus", "--sync", std::to_string(logo)}));
    busy.Release();

    // The click activates the main window here, late; the keyboard stays where the person put
    // it after the click.
    ASSERT_TRUE(Logged({"main:LBUTTONDOWN"}));
    ASSERT_EQ(GetForegroundWindow(), main);
    Settle();
    EXPECT_EQ(x_.InputFocus(), logo) << "the main window's X window is " << win32::screen::XWindowOf(main);
}

TEST(ScreenMonitors, MonitorsAndTheWorkAreaComeFromTheServer) {
    xserver::Xvfb x(1024, 768);
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(x.SetWorkArea(0, 24, 1024, 700));
    ASSERT_TRUE(win32::screen::Attach(x.name().c_str()));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info));
    auto corners = [](const RECT& r) { return std::vector<LONG>{r.left, r.top, r.right, r.bottom}; };
    EXPECT_EQ(corners(info.rcMonitor), (std::vector<LONG>{0, 0, 1024, 768}));
    EXPECT_EQ(corners(info.rcWork), (std::vector<LONG>{0, 24, 1024, 724}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    win32::screen::Detach();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);  // the default monitor again
}

// The display tests' peer (win32_display_peer), started on the test's X server: its red
// 50x40 window at (10, 20) inside the given window (blue once clicked), a magenta pop-up at
// (20, 30) owned by it and a green 30x30 pop-up at (150, 60) of the given window, and a cyan
// 40x20 pop-up at the bottom-right corner of the work area.
class XPeer {
  public:
    XPeer(HWND parent, const std::string& display) {
        std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "win32_display_peer").string();
        std::string handle = std::to_string(HandleToInt(parent));
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
        std::vector<std::string> env{"DISPLAY=" + display, "WIN32_SCREEN=x11"};
        for (char** e = environ; *e; e++)
            if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WIN32_SCREEN=", 13) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        char* argv[] = {program.data(), handle.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to[0]);
        close(from[1]);
        input_ = to[1];
        char line[64] = {};
        size_t used = 0;
        pollfd pfd{from[0], POLLIN, 0};
        while (pid_ > 0 && used < sizeof line - 1 && poll(&pfd, 1, 10000) > 0) {
            if (read(from[0], line + used, 1) != 1 || line[used] == '\n') break;
            used++;
        }
        close(from[0]);
        if (sscanf(line, "READY %d", &child_) != 1) child_ = 0;
    }
    ~XPeer() {
        if (input_ >= 0) close(input_);
        for (int i = 0; i < 100 && pid_ > 0; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            else
                usleep(50000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    DWORD pid() const { return static_cast<DWORD>(pid_); }
    HWND child() const { return IntToHandle<HWND>(child_); }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int child_ = 0;
};

TEST_F(ScreenTest, WindowOfAnotherProcessShowsInsideItsParentOnTheServerAndTakesClicks) {
    ASSERT_TRUE(x_.SetWorkArea(0, 0, 1280, 1000));  // for the peer: a panel along the lower edge
    HWND top = Make(WS_POPUP, RGB(255, 255, 255), 200, 150, 400, 300);
    HWND holder = Make(WS_CHILD | WS_VISIBLE, RGB(0, 0, 0), 40, 30, 300, 200, top);
    ShowWindow(top, SW_SHOW);
    Settle();
    XPeer peer(holder, x_.name());
    ASSERT_NE(peer.child(), nullptr);
    ASSERT_TRUE(win32::EmbedWindowOfProcess(holder, peer.pid(), peer.child()));
    Settle();
    EXPECT_NE(win32::screen::XWindowHoldingEmbedded(holder), 0u);

    // The holder's place on the screen: (240, 180). What the screen shows there, as a person
    // sees it: the peer's red window at (10, 20), its magenta pop-up at (20, 30) in front of it
    // and its green pop-up at (150, 60).
    auto at = [&](int x, int y) {
        std::vector<uint32_t> p = x_.ReadScreen(240 + x, 180 + y, 1, 1);
        return p.empty() ? 0xFFFFFFFFu : p[0];
    };
    auto shows = [&](int x, int y, uint32_t colour) {
        return wt::PumpUntil([&] { return at(x, y) == colour; }, 10000);
    };
    EXPECT_TRUE(shows(50, 50, 0xFF0000)) << std::hex << at(50, 50);
    EXPECT_TRUE(shows(25, 35, 0xFF00FF)) << std::hex << at(25, 35);
    EXPECT_TRUE(shows(165, 75, 0x00FF00)) << std::hex << at(165, 75);
    EXPECT_TRUE(shows(5, 5, 0x000000)) << std::hex << at(5, 5);  // the holder's own picture around it
    // The peer's window is an X child of the holding window.
    uint32_t holding = win32::screen::XWindowHoldingEmbedded(holder);
    std::vector<uint32_t> inside = x_.Read(holding, 50, 50, 1, 1);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0], 0xFF0000u);

    // The peer placed its cyan pop-up against its monitor's work area: it stands in the
    // corner of the screen's, whatever the place of the window the peer's window is in.
    auto screenShows = [&](int x, int y, uint32_t colour) {
        return wt::PumpUntil(
            [&] {
                std::vector<uint32_t> p = x_.ReadScreen(x, y, 1, 1);
                return !p.empty() && p[0] == colour;
            },
            10000);
    };
    EXPECT_TRUE(screenShows(1280 - 40, 1000 - 20, 0x00FFFF)) << "the corner pop-up's corner";
    EXPECT_TRUE(screenShows(1280 - 1, 1000 - 1, 0x00FFFF)) << "its far corner";

    // A click through the server lands in the peer's window, which turns blue.
    ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", std::to_string(240 + 50), std::to_string(180 + 50)}));
    ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    EXPECT_TRUE(shows(50, 50, 0x0000FF)) << std::hex << at(50, 50);

    // The test's window moved: the peer's window goes along inside it, the pop-ups the peer
    // places from its window's place follow, and the corner pop-up stays in the corner.
    MoveWindow(top, 700, 500, 400, 300, TRUE);
    Settle();
    EXPECT_TRUE(screenShows(740 + 50, 530 + 50, 0x0000FF)) << "the peer's window";
    EXPECT_TRUE(screenShows(740 + 25, 530 + 35, 0xFF00FF)) << "its pop-up";
    EXPECT_TRUE(screenShows(740 + 165, 530 + 75, 0x00FF00)) << "its other pop-up";
    EXPECT_TRUE(screenShows(1280 - 40, 1000 - 20, 0x00FFFF)) << "the corner pop-up";
}

// Windows of two programs are activated apart, but the keyboard of the server is one: when
// another program takes it, this program's active window is active no more (a pop-up that
// closes when it loses the activation closes), as on a desktop where one program's activation
// ends another's; a program of another maker takes it as a window manager gives it (here
// xdotool gives it). A window of another process placed inside ours takes it with a click,
// which activates our window around it, as a click in a child window does.
TEST_F(ScreenPointerTest, AnotherProgramTakingTheKeyboardEndsThisOnesActivation) {
    HWND main =
        MakeNamed("main", "PointerPlain", WS_POPUP | WS_VISIBLE, RGB(200, 200, 200), 100, 100, 400, 300);
    HWND holder =
        MakeNamed("holder", "PointerPlain", WS_CHILD | WS_VISIBLE, RGB(0, 0, 0), 20, 20, 200, 150, main);
    HWND panel = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "PointerPlain", "panel",
                                 WS_POPUP | WS_BORDER, 300, 150, 150, 120, main, nullptr, nullptr, nullptr);
    g_pointerNames[panel] = "panel";
    Settle();
    XPeer peer(holder, x_.name());
    ASSERT_NE(peer.child(), nullptr);
    ASSERT_TRUE(win32::EmbedWindowOfProcess(holder, peer.pid(), peer.child()));
    xserver::Program other(x_, {"xlogo", "-geometry", "200x150+700+100"});
    ASSERT_TRUE(other.started()) << other.error();
    const uint32_t logo = x_.WaitForWindow([&] { return x_.WindowNamed("xlogo"); });
    ASSERT_NE(logo, 0u) << "no window of xlogo on the server";
    const struct {
        const char* what;
        POINT click;
        bool givenTheKeyboard;
        HWND active;  // afterwards, also the foreground window
    } cases[] = {
        // The peer's red window, at (10, 20) of the holder, clear of its pop-up.
        {"the window of another process inside ours", {120 + 45, 120 + 30}, false, main},
        {"a window of another program", {800, 175}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The person works in the main window, which opens the panel.
        ASSERT_TRUE(MoveTo(400, 350));
        ASSERT_TRUE(x_.Xdotool({"click", "1"}));
        ASSERT_TRUE(Logged({"main:LBUTTONDOWN"}));
        ShowWindow(panel, SW_SHOW);
        Settle();
        ASSERT_EQ(GetActiveWindow(), panel);
        g_pointerLog.clear();
        ASSERT_TRUE(MoveTo(c.click.x, c.click.y));
        ASSERT_TRUE(x_.Xdotool({"click", "1"}));
        if (c.givenTheKeyboard) {
            ASSERT_TRUE(x_.Xdotool({"windowfocus", "--sync", std::to_string(logo)}));
        }
        EXPECT_TRUE(Logged({"panel:INACTIVE"}));
        EXPECT_TRUE(wt::PumpUntil([&] { return GetActiveWindow() == c.active; }, 5000));
        EXPECT_EQ(GetForegroundWindow(), c.active);
        ShowWindow(panel, SW_HIDE);
    }
}

}  // namespace
