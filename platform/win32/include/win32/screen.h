// The real screen. With an X server the window system's visible top-level windows are X
// windows: what they show is composed from the in-memory windows and sent to the server
// (through shared memory when it offers it), and the server's input comes back through the
// same path as the test input of win32/testing.h. A window placed inside a window of another
// process is an X child of that window. Without a screen everything stays in memory.
//
// Which screen, read once, when the first window is shown or drawn:
//   WIN32_SCREEN=x11     the X server of $DISPLAY
//   WIN32_SCREEN=memory  none, even with $DISPLAY set (the tests' setting)
//   unset (or empty)     the X server of $DISPLAY when DISPLAY is set, else none
//   WIN32_SCREEN_SHM=0   plain image puts even where the server offers shared memory
#pragma once

#include <cstdint>
#include <functional>

#include "win32/types.h"

namespace win32::screen {

// Shows the windows on X server `display` (null: $DISPLAY) from now on, replacing an earlier
// connection; the monitors become the server's (RandR), with the work area of _NET_WORKAREA.
// False when the server cannot be reached or its pixels are not 24-bit true colour in 32 bits.
bool Attach(const char* display = nullptr);
// Closes the X windows and the connection; the windows stay in memory, the monitors return
// to the default.
void Detach();
bool Attached();
// The X server's name ("":N") while attached, else empty.
const char* DisplayName();

// The X window that shows `hwnd` (a top-level window, or a window placed inside a window of
// another process); 0 while it has none.
uint32_t XWindowOf(HWND hwnd);
// The X window standing for `hwnd` where a window of another process is placed in it; 0 when none.
uint32_t XWindowHoldingEmbedded(HWND hwnd);

// Input for a pop-up that takes all of it (a menu): from now on every press, release and
// motion of the server's pointer, wherever the pointer is, and every key of its keyboard reach
// the X window of `hwnd`, which the input side hands to the window holding the capture of
// `hwnd`'s thread (so a click outside the pop-up reaches it as one outside its rectangle).
// Waits up to `realMs` for the window to be on the server and for another client's grab to
// end. False when nothing is attached, the window is not on the server, or the server refused
// the pointer or the keyboard (the pop-up then sees only what lands on this process's windows,
// and what was granted stays). Any thread.
bool GrabInput(HWND hwnd, DWORD realMs = 1000);
// Ends what GrabInput took, whatever it returned (nothing when none is held). Any thread.
void UngrabInput();

// What the X server shows of the window's area (its top-level X window read back, the X
// windows inside it included, such as a window of another process placed there), as a PNG file.
// False when the window is not on the screen or the file cannot be written.
bool ReadBackToPng(HWND hwnd, const char* path);

// Waits until everything drawn and every window change notified before the call is on the X
// server. False when `realMs` passed first (or nothing is attached).
bool WaitPresented(DWORD realMs = 5000);

struct Stats {
    uint64_t presents = 0;    // rounds that sent pixels
    uint64_t sharedPuts = 0;  // rectangles sent through shared memory
    uint64_t plainPuts = 0;   // rectangles sent in the requests themselves
    uint64_t pixelsSent = 0;  // pixels of all rectangles
    uint64_t latencySamples = 0;
    double latencyTotalMs = 0;  // from a window drawn to its pixels on the server, summed
    double latencyMaxMs = 0;
};
Stats GetStats();
void ResetStats();
bool UsesSharedMemory();

// For tests: `hook` runs on the event thread before each press of a button of the server's
// pointer (1 the left, 2 the middle, 3 the right, 4 and 5 the wheel) is handed on, so a test can
// hold the thread there as a busy machine does; the server's later events wait meanwhile. Null
// removes it; it outlives Detach. Any thread.
void SetPressHook(std::function<void(int button)> hook);

}  // namespace win32::screen
