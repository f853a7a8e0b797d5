// Shared internals of the window part: the window table and the hooks the GDI and
// picture code use. Not a public header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace win32::detail {

// A new reference to the window's surface (null for a stale handle); the caller releases
// it with cairo_surface_destroy.
cairo_surface_t* WindowSurfaceRef(HWND hwnd);
// The window's client size; false for a stale handle.
bool WindowClientSize(HWND hwnd, int* width, int* height);
// The class background brush (may be null).
HBRUSH WindowClassBrush(HWND hwnd);
// Paints the window and its visible descendants that need it, through their threads.
void PaintTree(HWND hwnd);
// Composes the window tree into a new RGB24 surface (caller destroys); null when stale.
cairo_surface_t* ComposeTree(HWND hwnd);
// The same picture drawn into `cr` with the window's corner at (x, y), without a surface of its
// own (for pictures made often, where a fresh surface costs more than the drawing).
bool ComposeTreeInto(HWND hwnd, cairo_t* cr, int x, int y);

// Where a window placed inside a window of another process sits in it; false when the
// window is stale or has no such parent.
bool EmbeddedWindowPlace(HWND hwnd, int* x, int* y, int* width, int* height);
// Where the client area of that other process's window is on the screen: the origin the
// window's screen coordinates (GetWindowRect, ClientToScreen, input) are counted from, so its
// process sees its windows, its pop-ups, the monitors and the cursor in one coordinate space.
// (0, 0) until the screen tells it (and always without a screen). False when the window is
// stale or has no such parent.
bool ForeignParentOrigin(HWND hwnd, POINT* origin);
// The screen tells where that client area is (the server's screen coordinates); true when
// that changed the origin. Any thread.
bool SetForeignParentOrigin(HWND hwnd, POINT origin);
// The focus window of the thread that owns `hwnd` (else its active window); null if none.
HWND KeyboardTargetOfThreadOf(HWND hwnd);
// The visible top-level windows of this process, bottom to top (the desktop excluded).
std::vector<HWND> VisibleTopLevelWindows();
// Starts (once) serving pictures of this process's embedded windows to other processes.
void ServeEmbeddedWindows();
// Paints the windows of other processes embedded in the tree of `root` over its picture.
void PasteEmbeddedWindows(HWND root, cairo_surface_t* picture);

// The screen's presentation hook (screen_x11.cpp): a window's pixels changed (`drawn`), or
// its place, visibility, parent or life did. Called without the window system's lock; it
// only records the change and wakes the presenter, and does nothing while no screen is used.
void ScreenNotify(HWND hwnd, bool drawn);
// Counts a change of what this process shows for the processes that wait for one
// (display.cpp); called by ScreenNotify, whether or not a screen is used.
void NoteWindowChange();
// A new RGB24 surface for a window's pixels (caller destroys). While the windows are on a
// screen that takes shared memory, large ones live in shared memory, so the screen shows them
// without copying them first. Called under the window system's lock.
cairo_surface_t* NewWindowSurface(int width, int height);
// Gives a new window surface its picture lock (win32::LockPicture); before it is shared.
void AttachPictureLock(cairo_surface_t* surface);
// The windows of this process that hold a window of another process (EmbedWindowOfProcess).
std::vector<HWND> EmbeddingParents();

// Another program took the activation (the X server's keyboard went to a window of another
// client): this process has no foreground window any more, and the thread owning `hwnd`
// deactivates its active window before it takes its next message (a pop-up that closes when
// it loses the activation closes, as on Windows). Any thread.
void LoseActivationToAnotherProgram(HWND hwnd);
// The server's keyboard went into top-level window `top` (a window of another process placed
// in it, as a click there gives it): `top` is the foreground window, and its thread activates
// it before it takes its next message, as a click in a child window activates its top-level
// window. Nothing for a window that refuses activation. Any thread.
void ActivateFromServer(HWND top);
// The server's keyboard went to top-level window `top`: it is activated as above, unless its
// thread's active window is `top` or a pop-up owned by it, which stays active and becomes the
// foreground window. Any thread.
void KeyboardFromServer(HWND top);

// Input from the X server that the calling thread hands on while one lives (the screen's
// event thread, one event at a time): presses are measured for double clicks on the server's
// time of the event, `serverMs`, however late the thread hands them on, and the messages it
// posts carry `messageTime`, the event's moment on the window system's clock (GetMessageTime).
// Input handed on without one (test input) is measured and stamped on the window system's
// clock. Not nested.
class ServerInputScope {
  public:
    ServerInputScope(uint64_t serverMs, DWORD messageTime);
    ~ServerInputScope();
    ServerInputScope(const ServerInputScope&) = delete;
    ServerInputScope& operator=(const ServerInputScope&) = delete;
};

// The pointer left this process's windows on the screen and is at `screen` (in this process's
// screen coordinates): windows tracking the pointer's leave get WM_MOUSELEAVE. Any thread.
void PointerLeft(POINT screen);

// Makes a bitmap object around an image surface (the bitmap takes the reference).
HBITMAP WrapSurface(cairo_surface_t* surface);

// The text calls on UTF-8 text, whatever the ANSI code page: the window part's own drawing
// (its dialogs) and the A and W calls over them. `call` names the call in the GDI records.
BOOL TextOutUtf8(HDC hdc, int x, int y, const std::string& utf8, const char* call);
int DrawTextUtf8(HDC hdc, const std::string& utf8, LPRECT rect, UINT format);
BOOL TextExtentUtf8(HDC hdc, const std::string& utf8, SIZE* size);

// Replaces bytes that are not valid UTF-8 by '?'.
std::string SanitizeUtf8(const char* text, size_t length);
std::string WideToUtf8(const wchar_t* text, int length);
// Maps '\' to '/'.
std::string NativePath(const std::string& path);

// Clears the window part's test records and hooks (ResetScripts).
void ResetWindowScripts();

// A log line of module "win32".
void LogLine(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace win32::detail
