// The pointer and the keyboard: the cursor, key states, mouse tracking, and input at a point of
// a window (win32/testing.h), which test input and the X screen's input alike go through.
#include <cctype>
#include <string>

#include "win32/testing.h"
#include "win32/window.h"
#include "window_table.h"

using namespace win32::detail::table;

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
    return tme && (tme->dwFlags & TME_CANCEL || IsWindow(tme->hwndTrack));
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
};

Target FindTarget(HWND hwnd, int x, int y, bool mouse) {
    Target t;
    Lock lk(S().mu);
    Window* w = Find(hwnd);
    if (!w) return t;
    POINT o = OriginLocked(w);
    t.screen = POINT{o.x + x, o.y + y};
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
    // Input to a disabled window is lost, as on Windows.
    for (Window* a = tw; a; a = (a->style & WS_CHILD) ? Find(a->parent) : nullptr)
        if (!a->enabled) return t;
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

}  // namespace

HWND MouseMove(HWND hwnd, int x, int y, WPARAM keys) {
    Target t = FindTarget(hwnd, x, y, true);
    if (!t.hwnd) return nullptr;
    PostMessageA(t.hwnd, WM_MOUSEMOVE, keys | MouseKeys(), MAKELPARAM(t.client.x, t.client.y));
    PumpIfMine(t.hwnd);
    return t.hwnd;
}

HWND ButtonDown(HWND hwnd, int x, int y, UINT message) {
    Target t = FindTarget(hwnd, x, y, true);
    if (!t.hwnd) return nullptr;
    ActivateOnPress(t.hwnd, message);
    if (!IsWindow(t.hwnd)) return t.hwnd;
    WPARAM k =
        MouseKeys() |
        (message == WM_RBUTTONDOWN ? MK_RBUTTON : (message == WM_MBUTTONDOWN ? MK_MBUTTON : MK_LBUTTON));
    PostMessageA(t.hwnd, message, k, MAKELPARAM(t.client.x, t.client.y));
    PumpIfMine(t.hwnd);
    return t.hwnd;
}

HWND ButtonUp(HWND hwnd, int x, int y, UINT message) {
    Target t = FindTarget(hwnd, x, y, true);
    if (!t.hwnd) return nullptr;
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
    HWND target = Click(hwnd, x, y);
    if (!target || !IsWindow(hwnd)) return target;
    UINT style;
    {
        Lock lk(S().mu);
        Window* w = Find(target);
        style = w ? w->classStyle : 0;
    }
    HWND second = ButtonDown(hwnd, x, y, (style & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
    if (second && IsWindow(hwnd)) ButtonUp(hwnd, x, y, WM_LBUTTONUP);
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
