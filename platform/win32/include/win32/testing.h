// Test hooks of the window part: the virtual clock, pumping, modal-loop control, input at a
// point of a window, settable monitors, the scripts that answer dialogs and shell calls,
// a GDI call recorder and rendering of a window tree to a PNG file.
//
// None of this is used by the system's own code. Unless noted, the helpers act for the
// calling thread and may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/types.h"
#include "win32/window.h"

namespace win32::testing {

// ---- Clock ----
// While a VirtualClock lives, the window system's clock (win32::TickCount, timers,
// GetMessageTime) stands still except when Advance moves it, and modal loops that would
// wait with nothing to do jump the clock to their thread's next timer. One at a time.
class VirtualClock {
  public:
    explicit VirtualClock(DWORD startMs = 1000);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Moves the clock forward by `ms`, stopping at every timer due on the way: at each stop
    // the calling thread's queue is pumped until idle, so a 200 ms timer fires five times in
    // Advance(1000). Other threads' timers become due and their threads are woken.
    static void Advance(DWORD ms);
    static DWORD Now();
};
bool VirtualClockEnabled();

// ---- Pumping ----
// Dispatches everything the calling thread has now (sent, posted, due timers, paints)
// until nothing is left; never waits. Returns how many messages were dispatched.
int PumpUntilIdle();
// Pumps, waiting for messages from other threads, until `done()` is true or `realMs` of
// wall time have passed. Returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD realMs = 5000);

// ---- Modal loops ----
// Called on the loop's thread when a modal loop (win32::RunModalLoop, and so
// CWndBase::ShowModal) starts, with its window; a test posts clicks or a Close from here.
// The hook stays until replaced; null removes it.
void SetModalStartHook(std::function<void(HWND modalWindow)> hook);
// How long (wall time) a modal loop may wait while its thread has no message and no timer
// that the virtual clock could reach before it gives up: the loop ends with -2, a line is
// logged and StuckModalLoops() counts it. 0 (the default, and the production behaviour)
// waits for ever. The VirtualClock sets 2000 ms while it lives.
void SetModalIdleLimit(DWORD realMs);
int StuckModalLoops();
// The depth of modal loops running on the calling thread.
int ModalDepth();

// ---- Input ----
// Each helper takes a point in the client coordinates of `hwnd`, finds the deepest visible
// enabled window under it (the capture window, when set, takes mouse input instead), sets
// the cursor position, posts the messages there with that window's client coordinates and,
// when the calling thread owns the target, pumps until idle. A button press first activates
// the top-level window it lands in, as on Windows (on the thread that owns it, when another
// thread calls), and becomes a double click when it is the second press of its button on the
// same window within the double-click time and rectangle and the window's class has
// CS_DBLCLKS. Pointer input that goes to another window than before ends the tracking of
// windows that asked for WM_MOUSELEAVE (TrackMouseEvent): they get it. Returns the target
// window (null when the point is outside `hwnd`).
HWND MouseMove(HWND hwnd, int x, int y, WPARAM keys = 0);
HWND Click(HWND hwnd, int x, int y);  // WM_LBUTTONDOWN then WM_LBUTTONUP
HWND RightClick(HWND hwnd, int x, int y);
// Two clicks at one moment: down, up, WM_LBUTTONDBLCLK (only for classes with CS_DBLCLKS, else
// a second down), up; the first down is a fresh one whatever pressed before.
HWND DoubleClick(HWND hwnd, int x, int y);
HWND ButtonDown(HWND hwnd, int x, int y, UINT message = WM_LBUTTONDOWN);
HWND ButtonUp(HWND hwnd, int x, int y, UINT message = WM_LBUTTONUP);
// WM_MOUSEWHEEL (delta in units of WHEEL_DELTA; lParam in screen coordinates, as on Windows).
HWND Wheel(HWND hwnd, int x, int y, int delta);
// Sends the pointer out of the window, to no place known: WM_MOUSELEAVE, which ends the
// window's tracking (and WM_MOUSEHOVER with Hover).
void MouseLeave(HWND hwnd);
void MouseHover(HWND hwnd, int x, int y);
// Key messages go to `hwnd` or, when null, to the calling thread's focus window, through
// the keyboard hooks. KeyPress = down, WM_CHAR for printable keys, up.
void KeyDown(UINT vk, HWND hwnd = nullptr, bool alt = false);
void KeyUp(UINT vk, HWND hwnd = nullptr, bool alt = false);
void KeyPress(UINT vk, HWND hwnd = nullptr);
void TypeText(const std::string& text, HWND hwnd = nullptr);  // WM_CHAR per byte

// ---- Monitors and screen ----
struct Monitor {
    RECT rcMonitor;
    RECT rcWork;
    bool primary;
};
// Replaces the monitors (an empty list means none: MonitorFromX give null, or with
// DEFAULTTOPRIMARY/NEAREST a 1920x1080 fallback). Reset restores the default monitor.
void SetMonitors(const std::vector<Monitor>& monitors);
void ResetMonitors();

// ---- Scripts for dialogs, shell and message boxes ----
struct FileDialogAnswer {
    bool ok = false;
    std::string path;
    int filterIndex = 0;  // 0 keeps the caller's index
};
struct FileDialogCall {
    bool save;
    HWND owner;
    std::vector<std::string> filter;  // the pairs, flattened
    DWORD filterIndex;
    std::string initialFile;
    std::string initialDir;
    DWORD flags;
    DWORD maxFile;
};
void PushFileDialogAnswer(const FileDialogAnswer& answer);
std::vector<FileDialogCall> FileDialogCalls();

struct FolderAnswer {
    bool ok = false;
    std::string path;
};
struct FolderCall {
    HWND owner;
    std::string title;
    UINT flags;
};
void PushFolderAnswer(const FolderAnswer& answer);
std::vector<FolderCall> FolderCalls();
void SetDesktopFolder(const std::string& path);

struct ShellCall {
    HWND owner;
    std::string verb, file, parameters, directory;
    int show;
};
void PushShellResult(int result);
std::vector<ShellCall> ShellCalls();

struct MessageBoxCall {
    HWND owner;
    std::string text, caption;
    UINT type;
};
void PushMessageBoxAnswer(int answer);
std::vector<MessageBoxCall> MessageBoxCalls();

struct AnimateCall {
    HWND hwnd;
    DWORD time;
    DWORD flags;
};
std::vector<AnimateCall> AnimateCalls();

// Clears every script, record, the clipboard and the idle limit and hooks set above.
void ResetScripts();

// ---- GDI ----
// Records drawing calls while recording is on: the call name ("DrawTextA", "TextOutA",
// "FillRect", "FrameRect", "Rectangle", "LineTo", "BitBlt", "StretchBlt", "AlphaBlend",
// "Ellipse"), the DC's window (null for memory DCs), the rectangle in DC coordinates, the
// text (UTF-8, as drawn, whatever the ANSI code page), the colour (text colour, brush or pen
// colour) and the format flags.
struct GdiRecord {
    std::string call;
    HWND hwnd;
    RECT rect;
    std::string text;
    COLORREF color;
    UINT flags;
    int fontHeight;  // for text calls: the selected font's pixel height
};
void StartGdiRecording();
std::vector<GdiRecord> StopGdiRecording();
std::vector<GdiRecord> GdiRecords();
// Live GDI objects (pens, brushes, fonts, bitmaps, DCs), stock objects excluded; compare
// before and after to catch leaks.
int GdiObjectCount();

// ---- Pictures ----
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;        // 0x00RRGGBB, row after row
    COLORREF At(int x, int y) const;  // as COLORREF (0x00BBGGRR); CLR_INVALID outside
};
// Paints every window of the tree that needs it (WM_PAINT through the owning thread) and
// composes the visible children over their parents, in z-order, clipped to each parent.
Picture RenderWindow(HWND hwnd);
// The same, written as a PNG file. False when the window is stale or the file can't be written.
bool RenderWindowToPng(HWND hwnd, const std::string& path);

// ---- Windows ----
// Makes the next `count` CreateWindowExA calls fail (null) before any message is sent.
void FailNextCreateWindow(int count = 1);
// Destroys every window the calling thread owns (top-level first) and drops its queue
// contents and timers; for test teardown.
void DestroyThreadWindows();
// Live windows of the process (the desktop excluded).
int WindowCount();
// The window's z-order rank among its siblings (0 = bottom), -1 for a stale handle.
int ZOrderOf(HWND hwnd);

}  // namespace win32::testing
