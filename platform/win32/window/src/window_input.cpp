// The pointer and the keyboard: the cursor, key states, mouse tracking, and input at a point of
// a window (win32/testing.h), which test input and the X screen's input alike go through.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "window_table.h"

using namespace win32::detail::table;

// =====================================================================================
// Where the pointer is
// =====================================================================================
//
// Pointer input goes to one window at a time (the deepest enabled window under the pointer, or
// the capture window). When it goes to another window, or to none of ours (the pointer left
// our windows on the screen), every window that asked for WM_MOUSELEAVE and is not that window
// gets it, as on Windows: a window asking when the pointer is already elsewhere gets it at
// once. So hover ends however fast the pointer moved, even when a window asks only after the
// pointer went on.

namespace win32::detail::table {

void ForgetPointerWindowLocked(HWND hwnd) {
    State& s = S();
    if (s.pointerWindow == hwnd) {
        s.pointerWindow = nullptr;
        s.pointerKnown = false;
    }
    s.leaveTracked.erase(std::remove(s.leaveTracked.begin(), s.leaveTracked.end(), hwnd),
                         s.leaveTracked.end());
}

}  // namespace win32::detail::table

namespace {

// Pointer input goes to `hwnd` from now on (null: to no window of this process).
void PointerTo(HWND hwnd) {
    std::vector<HWND> left;
    {
        Lock lk(S().mu);
        State& s = S();
        s.pointerWindow = hwnd;
        s.pointerKnown = true;
        for (HWND tracked : s.leaveTracked)
            if (tracked != hwnd) left.push_back(tracked);
        s.leaveTracked.erase(std::remove_if(s.leaveTracked.begin(), s.leaveTracked.end(),
                                            [&](HWND tracked) { return tracked != hwnd; }),
                             s.leaveTracked.end());
    }
    for (HWND h : left) PostMessageA(h, WM_MOUSELEAVE, 0, 0);
}

}  // namespace

namespace win32::detail {

void PointerLeft(POINT screen) {
    {
        Lock lk(S().mu);
        S().cursor = screen;
    }
    PointerTo(nullptr);
}

}  // namespace win32::detail

// =====================================================================================
// The time of input
// =====================================================================================

namespace {

// The server's input the calling thread hands on now (ServerInputScope).
struct ServerInput {
    bool active = false;
    uint64_t serverMs = 0;
    DWORD messageTime = 0;
};
thread_local ServerInput t_serverInput;

}  // namespace

namespace win32::detail {

ServerInputScope::ServerInputScope(uint64_t serverMs, DWORD messageTime) {
    t_serverInput = ServerInput{true, serverMs, messageTime};
}

ServerInputScope::~ServerInputScope() {
    t_serverInput = ServerInput{};
}

}  // namespace win32::detail

namespace win32::detail::table {

DWORD MessageTimeNow() {
    return t_serverInput.active ? t_serverInput.messageTime : static_cast<DWORD>(NowMs());
}

}  // namespace win32::detail::table

// =====================================================================================
// Cursor and keyboard
// =====================================================================================

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    Lock lk(S().mu);
    *point = S().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    Lock lk(S().mu);
    S().cursor = POINT{x, y};
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (id == 0 || id > 0xFFFF) return IntToHandle<HCURSOR>(32512);
    return IntToHandle<HCURSOR>(static_cast<int>(id));
}

HCURSOR SetCursor(HCURSOR cursor) {
    Lock lk(S().mu);
    HCURSOR old = S().currentCursor;
    S().currentCursor = cursor;
    return old;
}

HCURSOR GetCursor() {
    Lock lk(S().mu);
    return S().currentCursor;
}

int ShowCursor(BOOL show) {
    Lock lk(S().mu);
    return show ? ++S().cursorCount : --S().cursorCount;
}

short GetKeyState(int vk) {
    Lock lk(S().mu);
    return (S().keys[vk & 0xFF] & 0x80) ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int vk) {
    return GetKeyState(vk);
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme) return FALSE;
    const HWND hwnd = tme->hwndTrack;
    bool leaveNow = false;
    {
        Lock lk(S().mu);
        State& s = S();
        auto& tracked = s.leaveTracked;
        if (tme->dwFlags & TME_CANCEL) {
            if (tme->dwFlags & TME_LEAVE)
                tracked.erase(std::remove(tracked.begin(), tracked.end(), hwnd), tracked.end());
            return TRUE;
        }
        if (!Find(hwnd)) return FALSE;
        if (!(tme->dwFlags & TME_LEAVE)) return TRUE;
        if (s.pointerKnown && s.pointerWindow != hwnd)
            leaveNow = true;
        else if (std::find(tracked.begin(), tracked.end(), hwnd) == tracked.end())
            tracked.push_back(hwnd);
    }
    if (leaveNow) PostMessageA(hwnd, WM_MOUSELEAVE, 0, 0);
    return TRUE;
}

UINT GetDoubleClickTime() {
    return kDoubleClickTimeMs;
}

// =====================================================================================
// Input at a point of a window
// =====================================================================================

namespace win32::testing {

namespace {

struct Target {
    HWND hwnd = nullptr;
    POINT client{0, 0};
    POINT screen{0, 0};
    bool placed = false;  // the pointer is at `screen`
};

// Whether input may reach `w`: it and each parent up to its top-level window are enabled.
// Input to a disabled window is lost, as on Windows. Mutex held.
bool TakesInputLocked(Window* w) {
    for (Window* a = w; a; a = (a->style & WS_CHILD) ? Find(a->parent) : nullptr)
        if (!a->enabled) return false;
    return w != nullptr;
}

Target FindTarget(HWND hwnd, int x, int y, bool mouse) {
    Target t;
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return t;
    POINT o = OriginLocked(w);
    t.screen = POINT{o.x + x, o.y + y};
    t.placed = true;
    S().cursor = t.screen;
    RECT r{o.x, o.y, o.x + w->w, o.y + w->h};
    HWND target = nullptr;
    if (mouse && w->queue && Find(w->queue->capture)) {
        target = w->queue->capture;
    } else {
        if (!PtInRect(&r, t.screen)) return t;
        target = DeepestAtLocked(w, t.screen);
    }
    Window* tw = Find(target);
    if (!TakesInputLocked(tw)) return t;
    POINT to = OriginLocked(tw);
    t.hwnd = target;
    t.client = POINT{t.screen.x - to.x, t.screen.y - to.y};
    return t;
}

void PumpIfMine(HWND hwnd) {
    if (GetWindowThreadProcessId(hwnd, nullptr) == Me()->tid) PumpUntilIdle();
}

void SetKey(UINT vk, bool down) {
    Lock lk(S().mu);
    S().keys[vk & 0xFF] = down ? 0x80 : 0;
}

WPARAM MouseKeys() {
    Lock lk(S().mu);
    WPARAM k = 0;
    if (S().keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
    if (S().keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
    return k;
}

// The double click of a button press message; 0 for other messages.
UINT DoubleClickOf(UINT down) {
    switch (down) {
        case WM_LBUTTONDOWN:
            return WM_LBUTTONDBLCLK;
        case WM_RBUTTONDOWN:
            return WM_RBUTTONDBLCLK;
        case WM_MBUTTONDOWN:
            return WM_MBUTTONDBLCLK;
    }
    return 0;
}

// When a press happened: the X server's time of its event for the server's input, else the
// platform clock's now.
struct PressTime {
    uint64_t ms = 0;
    bool server = false;
};

PressTime PressTimeNow() {
    if (t_serverInput.active) return PressTime{t_serverInput.serverMs, true};
    return PressTime{NowMs(), false};
}

// The message a press becomes: the double click when it is the second press of the same
// button on the same window, whose class asks for double clicks (CS_DBLCLKS), within the
// double-click time of the first (both on the same clock) and inside the double-click
// rectangle centred on it; else the press itself, which may be the first of a double click.
// The press after a double click starts over. Mutex held.
UINT PressMessageLocked(HWND target, UINT message, POINT screen, PressTime time) {
    State::Press& last = S().lastPress;
    const Window* w = Find(target);
    const UINT dbl = DoubleClickOf(message);
    const bool second = dbl && w && (w->classStyle & CS_DBLCLKS) && last.hwnd == target &&
                        last.message == message && last.serverTime == time.server && time.ms >= last.time &&
                        time.ms - last.time <= kDoubleClickTimeMs &&
                        std::abs(screen.x - last.screen.x) <= kDoubleClickSize / 2 &&
                        std::abs(screen.y - last.screen.y) <= kDoubleClickSize / 2;
    if (second) {
        last = State::Press{};
        return dbl;
    }
    last = State::Press{target, message, time.ms, time.server, screen};
    return message;
}

// A press at `time`.
HWND PressAt(HWND hwnd, int x, int y, UINT message, PressTime time) {
    Target t = FindTarget(hwnd, x, y, true);
    if (!t.hwnd) return nullptr;
    PointerTo(t.hwnd);
    UINT delivered;
    {
        Lock lk(S().mu);
        delivered = PressMessageLocked(t.hwnd, message, t.screen, time);
    }
    ActivateOnPress(t.hwnd, delivered);
    if (!IsWindow(t.hwnd)) return t.hwnd;
    WPARAM k =
        MouseKeys() |
        (message == WM_RBUTTONDOWN ? MK_RBUTTON : (message == WM_MBUTTONDOWN ? MK_MBUTTON : MK_LBUTTON));
    PostMessageA(t.hwnd, delivered, k, MAKELPARAM(t.client.x, t.client.y));
    PumpIfMine(t.hwnd);
    return t.hwnd;
}

}  // namespace

HWND MouseMove(HWND hwnd, int x, int y, WPARAM keys) {
    Target t = FindTarget(hwnd, x, y, true);
    if (!t.hwnd) {
        // Outside `hwnd` (or over a disabled window): the pointer is over whatever is there.
        if (t.placed) {
            PointerTo(WindowFromPoint(t.screen));
            PumpIfMine(hwnd);
        }
        return nullptr;
    }
    PointerTo(t.hwnd);
    PostMessageA(t.hwnd, WM_MOUSEMOVE, keys | MouseKeys(), MAKELPARAM(t.client.x, t.client.y));
    PumpIfMine(t.hwnd);
    return t.hwnd;
}

HWND ButtonDown(HWND hwnd, int x, int y, UINT message) {
    return PressAt(hwnd, x, y, message, PressTimeNow());
}

HWND ButtonUp(HWND hwnd, int x, int y, UINT message) {
    Target t = FindTarget(hwnd, x, y, true);
    if (!t.hwnd) return nullptr;
    PointerTo(t.hwnd);
    PostMessageA(t.hwnd, message, MouseKeys(), MAKELPARAM(t.client.x, t.client.y));
    PumpIfMine(t.hwnd);
    return t.hwnd;
}

HWND Click(HWND hwnd, int x, int y) {
    HWND target = ButtonDown(hwnd, x, y, WM_LBUTTONDOWN);
    if (!target || !IsWindow(hwnd)) return target;
    ButtonUp(hwnd, x, y, WM_LBUTTONUP);
    return target;
}

HWND RightClick(HWND hwnd, int x, int y) {
    HWND target = ButtonDown(hwnd, x, y, WM_RBUTTONDOWN);
    if (!target || !IsWindow(hwnd)) return target;
    ButtonUp(hwnd, x, y, WM_RBUTTONUP);
    return target;
}

HWND DoubleClick(HWND hwnd, int x, int y) {
    // Two clicks at one moment, the first starting a double click whatever came before.
    {
        Lock lk(S().mu);
        S().lastPress = State::Press{};
    }
    const PressTime now = PressTimeNow();
    HWND target = PressAt(hwnd, x, y, WM_LBUTTONDOWN, now);
    if (!target || !IsWindow(hwnd)) return target;
    ButtonUp(hwnd, x, y, WM_LBUTTONUP);
    if (!IsWindow(hwnd)) return target;
    if (PressAt(hwnd, x, y, WM_LBUTTONDOWN, now) && IsWindow(hwnd)) ButtonUp(hwnd, x, y, WM_LBUTTONUP);
    return target;
}

HWND Wheel(HWND hwnd, int x, int y, int delta) {
    Target t = FindTarget(hwnd, x, y, false);
    if (!t.hwnd) return nullptr;
    PostMessageA(t.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), static_cast<short>(delta)),
                 MAKELPARAM(t.screen.x, t.screen.y));
    PumpIfMine(t.hwnd);
    return t.hwnd;
}

void MouseLeave(HWND hwnd) {
    {
        // The pointer is out of the window, at a place not said: its tracking has ended.
        Lock lk(S().mu);
        ForgetPointerWindowLocked(hwnd);
    }
    PostMessageA(hwnd, WM_MOUSELEAVE, 0, 0);
    PumpIfMine(hwnd);
}

void MouseHover(HWND hwnd, int x, int y) {
    PostMessageA(hwnd, WM_MOUSEHOVER, MouseKeys(), MAKELPARAM(x, y));
    PumpIfMine(hwnd);
}

namespace {

void PostKey(UINT message, UINT vk, LPARAM lParam, HWND hwnd) {
    HWND target = hwnd ? hwnd : GetFocus();
    if (!target) target = GetActiveWindow();
    if (target) {
        {
            // Keys for a disabled window (one a modal dialog disabled) go nowhere.
            Lock lk(S().mu);
            if (!TakesInputLocked(Find(target))) return;
        }
        PostMessageA(target, message, vk, lParam);
        PumpIfMine(target);
    } else {
        // No window takes keys: the thread still sees them (and its hooks run).
        PostMessageA(nullptr, message, vk, lParam);
        PumpUntilIdle();
    }
}

}  // namespace

void KeyDown(UINT vk, HWND hwnd, bool alt) {
    SetKey(vk, true);
    PostKey(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1 | (alt ? (1 << 29) : 0), hwnd);
}

void KeyUp(UINT vk, HWND hwnd, bool alt) {
    SetKey(vk, false);
    PostKey(alt ? WM_SYSKEYUP : WM_KEYUP, vk,
            static_cast<LPARAM>(1 | (alt ? (1u << 29) : 0) | (1u << 30) | (1u << 31)), hwnd);
}

void KeyPress(UINT vk, HWND hwnd) {
    KeyDown(vk, hwnd);
    bool printable = (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == VK_SPACE ||
                     vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB;
    if (printable) {
        WPARAM ch = (vk >= 'A' && vk <= 'Z') ? static_cast<WPARAM>(std::tolower(static_cast<int>(vk))) : vk;
        PostKey(WM_CHAR, static_cast<UINT>(ch), 1, hwnd);
    }
    KeyUp(vk, hwnd);
}

void TypeText(const std::string& text, HWND hwnd) {
    for (unsigned char c : text) PostKey(WM_CHAR, c, 1, hwnd);
}

}  // namespace win32::testing
