// The Win32 window part: a headless window system. Windows are records in a handle table
// (class, styles, parent and owner, rectangle, visibility, enabled state, text, owning
// thread, timers, a cairo surface and the C++ object behind it); each thread that creates a
// window or reads messages has its own message queue.
//
// Thread rules, as on Windows:
// - A window belongs to the thread that created it; its messages are dispatched there.
// - PostMessageA/PostThreadMessageA may be called from any thread.
// - SendMessageA on the owning thread calls the window procedure directly; from another
//   thread it queues the call and waits until the owning thread pumps (GetMessageA,
//   PeekMessageA, or its own SendMessageA to another thread); while it waits, the sender
//   serves messages sent to its own windows, so two threads sending to each other do not
//   deadlock. A send to a window whose thread ends or destroys it returns 0.
// - DestroyWindow, SetParent's re-parenting, focus and capture act for the calling thread;
//   DestroyWindow from a thread other than the owner fails (returns FALSE).
// - Every other query (IsWindow, GetWindowRect, IsWindowVisible, ...) is safe from any thread.
//
// Handles: HWND, HMONITOR and HHOOK values are small positive integers (they fit in an int
// and in 32 bits); a destroyed window's handle is not reused soon, and every call refuses a
// stale handle (IsWindow false, 0 or FALSE results).
//
// Geometry: windows have no non-client area; the client rectangle is (0, 0, width, height).
// Window rectangles are in screen coordinates; MoveWindow/SetWindowPos take coordinates
// relative to the parent's client area for child windows and screen coordinates otherwise.
//
// Time: timers, GetMessageTime and win32::TickCount follow the window system's clock, which
// is the monotonic clock unless a test enables the virtual clock (win32/testing.h).
#pragma once

#include <functional>

#include "win32/messages.h"
#include "win32/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);
typedef WORD ATOM;

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // WM_ERASEBKGND's default fills with it; a stock brush or COLOR_x+1
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
typedef WNDCLASSEXA WNDCLASSEX;

struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCTA CREATESTRUCT;
typedef CREATESTRUCTA* LPCREATESTRUCTA;
typedef CREATESTRUCTA* LPCREATESTRUCT;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;
struct MONITORINFOEXA : MONITORINFO {
    CHAR szDevice[32];
};

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
typedef TRACKMOUSEEVENT* LPTRACKMOUSEEVENT;

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// ---- Window classes ----
// Registers a class by name (names compare case-insensitively, as on Windows). Returns a
// non-zero atom, 0 when the name is taken or the record is incomplete (no name or procedure).
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Fills `wc` for a registered class; FALSE when unknown.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* wc);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// ---- Creation and destruction ----
// Creates a window of a registered class on the calling thread. WM_NCCREATE and WM_CREATE
// (lParam = CREATESTRUCTA*) are sent before it returns; a WM_NCCREATE result of 0 or a
// WM_CREATE result of -1 fails the creation (the window is destroyed, null returned). A
// WS_CHILD window needs a valid parent. WS_VISIBLE shows the window after WM_CREATE.
// CW_USEDEFAULT for x or width gives 0 / 0.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                           param);
}
// Destroys the window, the windows it owns and its children: WM_DESTROY reaches the window
// first, then its children (each still alive when its parent hears WM_DESTROY), then
// WM_NCDESTROY reaches the children and finally the window; the handle is then invalid.
// A window already being destroyed is not destroyed twice (returns TRUE). FALSE for a stale
// handle or when called from a thread that does not own the window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
// The parent of a child window, the owner of a pop-up, null otherwise.
HWND GetParent(HWND hwnd);
// Changes the parent; returns the old one (null on failure). A null new parent makes a
// top-level window. The new parent must be a live window of this process.
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT relation);
// A window standing for the whole primary monitor; it has no procedure of its own.
HWND GetDesktopWindow();
// The owning thread's id (the kernel's GetCurrentThreadId of that thread); `processId`
// receives getpid() when given.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// ---- Window procedures and data ----
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// GWLP_WNDPROC (subclassing), GWLP_USERDATA, GWLP_ID, GWL_STYLE, GWL_EXSTYLE,
// GWLP_HWNDPARENT, and the class's cbWndExtra bytes at offsets >= 0 (pointer-sized slots).
// Set returns the previous value; 0 for a stale handle or unknown index.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
inline LONG GetWindowLongA(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}
inline LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);  // copies at most size-1 bytes
int GetWindowTextLengthA(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);  // stored as UTF-8
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size);

// ---- Visibility, state and geometry ----
// Returns whether the window was visible before. SW_SHOW/SW_SHOWNORMAL on a top-level
// window without WS_EX_NOACTIVATE also activates it and gives it focus. WM_SHOWWINDOW is
// sent on a change; hiding the active window sends it WM_ACTIVATE(WA_INACTIVE).
BOOL ShowWindow(HWND hwnd, int cmdShow);
// True only when the window and all its ancestors are visible.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
// Returns whether the window was disabled before; sends WM_ENABLE on a change.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsZoomed(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// Sends WM_MOVE and WM_SIZE on a change; `repaint` invalidates the window.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// The deepest visible window under a screen point (top-level windows last shown on top).
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint);
// Records the call and then shows or hides the window (AW_HIDE).
BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags);
#define AW_HIDE 0x00010000
#define AW_ACTIVATE 0x00020000
#define AW_BLEND 0x00080000

// ---- Painting ----
// Adds the rectangle (null: the whole client area) to the update region. The window gets
// WM_PAINT when its thread's queue has nothing else to deliver.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when the window has an update region.
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// Opens a DC over the window's surface clipped to the update region (sends WM_ERASEBKGND
// when asked for) and validates the window. Pair with EndPaint on the same thread.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// ---- Messages ----
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to a thread's queue (hwnd null in the MSG). FALSE when the thread has no queue.
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for a message of the calling thread (posted first, then due timers and paints);
// messages sent from other threads are served while it waits. Returns 0 for WM_QUIT, -1
// for a bad filter window, otherwise non-zero. `hwnd`, `filterMin`, `filterMax` filter as
// on Windows (0, 0 takes everything).
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Adds nothing (characters are not generated from keys); returns FALSE.
BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure (or the TIMERPROC of a WM_TIMER with one).
LRESULT DispatchMessageA(const MSG* msg);
// Waits until the calling thread's queue has something.
BOOL WaitMessage();
// True while the calling thread serves a message sent from another thread.
BOOL InSendMessage();
DWORD GetMessagePos();  // the cursor position at the last retrieved message (x low, y high)
// When the last retrieved message was posted, on the window system's clock; for input from
// the X server, when the server saw it.
LONG GetMessageTime();
UINT RegisterWindowMessageA(LPCSTR name);  // same name, same number in 0xC000..0xFFFF

// ---- Timers ----
// Starts or restarts (same window and id) a timer that makes WM_TIMER every `elapse` ms
// (at least 1) on the window's thread. With a null window a new id is returned and
// WM_TIMER goes to the thread's queue. Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- Focus, activation and capture (per thread, as on Windows) ----
// Sends WM_KILLFOCUS (wParam = new focus) to the old window, with GetFocus already
// returning the new one, then WM_SETFOCUS (wParam = old focus) to the new one. Returns the
// old focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- Cursor and keyboard ----
// The cursor position is the window system's own value; tests set it with SetCursorPos
// or through the input helpers of win32/testing.h.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);  // the display counter after the change
// Key state as the test input left it (high bit set while down).
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);
// TME_LEAVE: one WM_MOUSELEAVE is posted to the window when the pointer's input next goes
// elsewhere (another window, or none of this process's on the screen), or at once when it is
// already elsewhere. TME_CANCEL with TME_LEAVE ends that. WM_MOUSEHOVER comes from test input.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme);
// The longest time between the two presses of a double click, in milliseconds.
UINT GetDoubleClickTime();

// ---- Monitors ----
// One primary monitor 1920x1080 with a work area 1920x1040 unless a test sets others.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
// cbSize must be sizeof(MONITORINFO) or sizeof(MONITORINFOEXA).
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID value, UINT winIni);

// ---- Hooks ----
// WH_KEYBOARD hooks: called on the hooked thread (threadId 0: every thread) with HC_ACTION,
// the virtual key and the key lParam before a key message is retrieved; a non-zero result
// drops the message. The last hook set is called first; CallNextHookEx passes on.
// WH_KEYBOARD_LL is refused (null, logged): only thread keyboard hooks exist here.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- Rectangles ----
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

// Names without the A suffix.
inline ATOM RegisterClassEx(const WNDCLASSEXA* wc) {
    return RegisterClassExA(wc);
}
inline HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                           param);
}
inline LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
inline LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(proc, hwnd, msg, wParam, lParam);
}
inline LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    return GetWindowLongPtrA(hwnd, index);
}
inline LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    return SetWindowLongPtrA(hwnd, index, value);
}
inline BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(hwnd, msg, wParam, lParam);
}
inline LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hwnd, msg, wParam, lParam);
}
inline BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageA(threadId, msg, wParam, lParam);
}
inline BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return GetMessageA(msg, hwnd, filterMin, filterMax);
}
inline BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return PeekMessageA(msg, hwnd, filterMin, filterMax, removeFlags);
}
inline LRESULT DispatchMessage(const MSG* msg) {
    return DispatchMessageA(msg);
}
inline BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    return SetWindowTextA(hwnd, text);
}
inline int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    return GetWindowTextA(hwnd, buffer, size);
}
inline BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
    return GetMonitorInfoA(monitor, info);
}
inline HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    return LoadCursorA(instance, name);
}
inline HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
    return SetWindowsHookExA(idHook, proc, module, threadId);
}

// ---- Extensions of this window system ----
namespace win32 {

// The C++ object that stands behind a window (a CWndBase, an MFC window), kept apart from
// GWLP_USERDATA. Null when none was set or the handle is stale.
void SetWindowObject(HWND hwnd, void* object);
void* GetWindowObject(HWND hwnd);

// Runs a message loop on the calling thread until `ended()` returns true (checked before
// every wait and after every dispatched message). A WM_QUIT ends the loop too and is posted
// again for the outer loop. Loops nest. Returns 0 when ended, -1 after WM_QUIT, and -2 when
// a test's idle limit gave up on a loop that waited on nothing (win32/testing.h).
int RunModalLoop(HWND modalWindow, const std::function<bool()>& ended);

// What a dialog's modal loop does to the window it is modal to, as on Windows: while the
// object lives, the top-level window of `owner` (itself, or a child's top-level ancestor; null:
// none) is disabled, so a person's clicks and keys on it and its children go nowhere.
// Restore(), or the end of the object however the loop ended (its dialog ended, the loop was
// given up, an exception), enables it again (unless it was disabled before) and makes it the
// active window; a window that went meanwhile is left alone. Every modal dialog loop holds one
// from before its dialog is shown until after the dialog is hidden or gone. Lives on the thread
// that runs the loop, which owns the window. Not copyable.
class ModalOwner {
  public:
    explicit ModalOwner(HWND owner);
    ~ModalOwner();
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;

    // The top-level window the loop is modal to; null when none.
    HWND window() const { return window_; }
    // Gives the window back now (once): enabled again and active. Call it before the dialog
    // is hidden, so that the activation falls back to the owner.
    void Restore();

  private:
    HWND window_ = nullptr;
    bool disabled_ = false;  // disabled here, so enabled again at the end
    bool restored_ = false;
};

// Milliseconds of the window system's clock (GetTickCount's value for windows and timers).
DWORD TickCount();

// The calling thread's id as PostThreadMessageA and GetWindowThreadProcessId use it.
DWORD CurrentThreadId();

}  // namespace win32
