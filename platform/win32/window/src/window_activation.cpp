// Focus, activation and capture: per thread, as on Windows. Each thread's queue holds its focus,
// active and capture windows; the foreground window is the system's.
#include "internal.h"
#include "win32/window.h"
#include "window_table.h"

using namespace win32::detail::table;

// =====================================================================================
// Focus, activation and capture
// =====================================================================================

HWND SetFocus(HWND hwnd) {
    ThreadQueue* me = Me();
    HWND old;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (hwnd && (!w || w->queue.get() != me || w->desktop)) return nullptr;
        old = CurrentFocusLocked(me);
        if (old == hwnd) return old;
        me->focus = hwnd;
    }
    if (old) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && GetFocus() == hwnd) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    return CurrentFocusLocked(me);
}

HWND SetActiveWindow(HWND hwnd) {
    ThreadQueue* me = Me();
    HWND old;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (hwnd && (!w || w->queue.get() != me || w->desktop)) return nullptr;
        if (w && (w->style & WS_CHILD)) {
            hwnd = TopLevelOfLocked(hwnd);
            w = Find(hwnd);
        }
        old = Find(me->active) ? me->active : nullptr;
        if (old == hwnd) return old;
        me->active = hwnd;
        if (hwnd) {
            S().foreground = hwnd;
            RaiseLocked(w);
        }
    }
    if (old) CallProc(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (hwnd) CallProc(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    // On a screen, an activated pop-up takes the server's keyboard (screen_x11.cpp).
    if (hwnd) win32::detail::ScreenNotify(hwnd, false);
    return old;
}

HWND GetActiveWindow() {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    return Find(me->active) ? me->active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    DWORD tid = GetWindowThreadProcessId(hwnd, nullptr);
    if (tid == Me()->tid) {
        SetActiveWindow(hwnd);
    } else {
        Lock lk(S().mu);
        S().foreground = TopLevelOfLocked(hwnd);
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    Lock lk(S().mu);
    return Find(S().foreground) ? S().foreground : nullptr;
}

HWND SetCapture(HWND hwnd) {
    ThreadQueue* me = Me();
    HWND old;
    {
        Lock lk(S().mu);
        Window* w = Find(hwnd);
        if (!w || w->queue.get() != me) return nullptr;
        old = Find(me->capture) ? me->capture : nullptr;
        me->capture = hwnd;
    }
    if (old && old != hwnd) CallProc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    ThreadQueue* me = Me();
    HWND old;
    {
        Lock lk(S().mu);
        old = Find(me->capture) ? me->capture : nullptr;
        me->capture = nullptr;
    }
    if (old) CallProc(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    ThreadQueue* me = Me();
    Lock lk(S().mu);
    return Find(me->capture) ? me->capture : nullptr;
}

namespace win32::detail::table {

namespace {

// The activation of a press, on the thread that owns the pressed window's top-level window:
// WM_MOUSEACTIVATE to the pressed window, then the top-level window becomes active unless it
// is already or the answer says no.
void ActivateHere(HWND target, UINT message) {
    HWND top = nullptr;
    {
        Lock lk(S().mu);
        top = TopLevelOfLocked(target);
        Window* w = Find(top);
        if (!w || (w->exStyle & WS_EX_NOACTIVATE) || w->desktop) return;
    }
    if (GetActiveWindow() == top) return;
    LRESULT answer =
        SendMessageA(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, message));
    if (answer == 3 || answer == 4) return;  // MA_NOACTIVATE, MA_NOACTIVATEANDEAT
    if (IsWindow(top)) SetActiveWindow(top);
}

}  // namespace

// A button press activates the top-level window it lands in, as on Windows, unless that window
// refuses activation or the pressed window answers WM_MOUSEACTIVATE with a "no". Activation is
// per thread: a press carried by another thread (the X screen's event thread, the thread that
// serves another process's clicks) hands the activation to the owning thread, which does it
// before it takes the press from its queue. That thread is never waited for.
void ActivateOnPress(HWND target, UINT message) {
    ThreadQueue* me = Me();
    {
        Lock lk(S().mu);
        Window* w = Find(TopLevelOfLocked(target));
        if (!w || (w->exStyle & WS_EX_NOACTIVATE) || w->desktop || !w->queue || w->queue->dead) return;
        if (w->queue.get() != me) {
            if (w->queue->active == w->handle) return;
            w->queue->pressActivations.push_back(PressActivation{target, message});
            w->queue->cv.notify_all();
            return;
        }
    }
    ActivateHere(target, message);
}

void RunPressActivations(ThreadQueue* me) {
    for (;;) {
        PressActivation next;
        {
            Lock lk(S().mu);
            if (me->pressActivations.empty()) return;
            next = me->pressActivations.front();
            me->pressActivations.pop_front();
        }
        if (!next.target)
            SetActiveWindow(nullptr);
        else if (!next.message)
            SetActiveWindow(IsWindow(next.target) ? next.target : nullptr);
        else
            ActivateHere(next.target, next.message);
    }
}

}  // namespace win32::detail::table

namespace win32::detail {

namespace {

// The thread of `hwnd` activates `active` (null: none) before it takes its next message; done
// here when that is the calling thread. The thread is never waited for.
void ActivateOnThreadOf(HWND hwnd, HWND active) {
    ThreadQueue* me = Me();
    {
        Lock lk(S().mu);
        Window* w = Find(TopLevelOfLocked(hwnd));
        if (!w || !w->queue || w->queue->dead) return;
        // Nothing to do, unless changes wait that may undo it.
        const bool already = w->queue->active == active || (!active && !Find(w->queue->active));
        if (already && w->queue->pressActivations.empty()) return;
        if (w->queue.get() != me) {
            w->queue->pressActivations.push_back(PressActivation{active, 0});
            w->queue->cv.notify_all();
            return;
        }
    }
    SetActiveWindow(active);
}

}  // namespace

void LoseActivationToAnotherProgram(HWND hwnd) {
    {
        Lock lk(S().mu);
        S().foreground = nullptr;
    }
    ActivateOnThreadOf(hwnd, nullptr);
}

void KeyboardFromServer(HWND top) {
    {
        Lock lk(S().mu);
        Window* w = Find(TopLevelOfLocked(top));
        if (!w || !w->queue) return;
        // Its thread's active window is this one or a pop-up it owns (one that took the
        // keyboard itself, or whose activation the server's notice trails): it stays.
        for (Window* a = Find(w->queue->active); a; a = Find(a->owner)) {
            if (a != w) continue;
            S().foreground = w->queue->active;
            return;
        }
    }
    ActivateFromServer(top);
}

void ActivateFromServer(HWND top) {
    {
        Lock lk(S().mu);
        Window* w = Find(top);
        if (!w || (w->exStyle & WS_EX_NOACTIVATE) || w->desktop) return;
        S().foreground = top;
    }
    ActivateOnThreadOf(top, top);
}

}  // namespace win32::detail
