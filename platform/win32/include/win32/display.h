// Windows of two processes on one display. A process that places one of its windows inside a
// window of another process (SetParent with a handle of that process) serves what it shows in
// that window's area (the embedded window and its own pop-ups over it) to the other process
// and takes clicks and typed text there. The process that embeds it names it here; pictures of its window
// trees (RenderWindow, RenderWindowToPng) then show the other process's windows at their
// place, painted by that process, as a desktop shows a foreign child window.
//
// The pictures travel over a Unix stream socket per serving process,
// "$XDG_RUNTIME_DIR/win32-display/PID" (else "${TMPDIR:-/tmp}/win32-display-UID/PID"), in a
// folder of mode 0700 owned by the user; only peers of the same user are answered.
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace win32 {

// Window `child` of process `processId` sits inside `parent` (a window of this process) from
// now on, in front of `parent`'s own children. A later call for the same `parent` replaces the
// earlier one; `processId` 0 or a null `child` ends the embedding. False for a stale `parent`.
BOOL EmbedWindowOfProcess(HWND parent, DWORD processId, HWND child);

// Waits until what the process embedded in `parent` shows changes (one of its windows drew,
// moved, showed, hid, ...) after its change numbered `after`, at most `waitMs` (up to 5000),
// and returns its change number then (from 1 up; `after` 0 returns at once). 0 when nothing is
// embedded in `parent` or the process does not answer. A picture rendered after the return
// shows at least that change, so a caller that renders after each return sees every change.
uint64_t WaitForEmbeddedChange(HWND parent, uint64_t after, int waitMs);

// A click at a point of `parent`'s client area, given to the window of the embedding process
// shown there (the embedded window or one of its process's pop-ups). False when none of that
// process's windows is at the point (or nothing is embedded in `parent`).
BOOL ClickEmbeddedWindow(HWND parent, int x, int y);
// The same for the mouse moved to that point (pop-ups that hide when the mouse leaves them).
BOOL MoveOverEmbeddedWindow(HWND parent, int x, int y);
// UTF-8 text (1 to 4096 bytes) typed on the keyboard while the embedded window's process has
// it: one WM_CHAR per byte to the window with the keyboard there (a click gives it to the
// clicked top-level window, or the focus window within it; before any click, the focus window
// of the embedded window's thread). False when nothing is embedded in `parent` or no window
// of that process has the keyboard.
BOOL TypeIntoEmbeddedWindow(HWND parent, const char* text);

}  // namespace win32
