// Shared internals of the X screen: the presenting side (screen_x11.cpp) and the input side
// (screen_x11_input.cpp). Not a public header.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "win32/types.h"

namespace win32::detail::x11 {

// What the input side knows of an X window of ours.
struct WindowOfX {
    HWND hwnd = nullptr;
    bool managed = false;       // a window manager may move it (not override-redirect, not embedded)
    bool embedded = false;      // placed inside a window of another process
    RECT placed{0, 0, 0, 0};    // where we last put it, in its X parent
    uint16_t configureSeq = 0;  // the sequence number of our last request to move or size it
};

// Looks up one of our X windows; false when `xid` is none of ours.
bool FindWindowOfX(uint32_t xid, WindowOfX* out);
// The server showed part of a window again: present it anew.
void Exposed(HWND hwnd, const RECT& rect);
// A window manager put a window there (screen coordinates): the window follows, and the
// presenter does not ask the server for that place again.
void PlacedOnServer(HWND hwnd, const RECT& rect);
// The last place a window manager gave the window that the window system has not taken yet.
bool LatestServerPlace(HWND hwnd, RECT* rect);
// The server destroyed an X window of ours (its X parent, a window of another process, went).
void Lost(uint32_t xid);
// The person pressed a button on one of our windows: this is the program they work with, whose
// pop-ups take the server's keyboard when they are activated, until another program takes it
// (KeyboardTakenElsewhere), as on Windows only the program with the person's last input may
// take the foreground; they take it at the press's `serverTime`.
void PressedHere(uint32_t serverTime);
void KeyboardTakenElsewhere();

// The input side, run on the event thread.
void InputStart(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t protocols,
                xcb_atom_t deleteWindow);
void InputStop();
void HandleEvent(xcb_generic_event_t* event);

}  // namespace win32::detail::x11
