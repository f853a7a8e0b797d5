// Where the play library's pictures go. A port shows its pictures in windows (its play
// window, the digital-zoom window, fisheye sub-port windows). A window becomes pixels through
// the window binder. The default binder draws into the window system's own surface of the
// window (scaled to the window's client size), so the picture shows in the window and in its
// screenshots. When the binder refuses a handle (not a window), that handle gets an in-memory
// picture of the decoded picture's size, which VPLAY_GetWindowPicture reads back.
//
// Thread-safety: every function may be called from any thread. The binder's functions are
// called on port threads, Acquire and Release in pairs for one window at a time.
#pragma once

#include <cstdint>

#include "win32/types.h"

// A 32-bit pixel surface: bytes B, G, R, X per pixel (cairo's ARGB32/RGB24 layout on
// little-endian machines), `stride` bytes per row.
struct VPLAY_SURFACE {
    uint8_t* pixels;
    int width;
    int height;
    int stride;
    HDC hdc;  // handed to draw callbacks; may be null
};

// Window seam: maps a window to its drawing surface. Acquire fills `surface` and returns true
// (false: the window is not bound, the memory picture is used); Release ends the drawing
// (the window system then invalidates the window so it repaints).
typedef bool (*VPLAY_AcquireSurfaceFn)(HWND window, int pictureWidth, int pictureHeight,
                                       VPLAY_SURFACE* surface);
typedef void (*VPLAY_ReleaseSurfaceFn)(HWND window, VPLAY_SURFACE* surface);
// Replaces the binder; null functions restore the default window binder.
void VPLAY_SetWindowBinder(VPLAY_AcquireSurfaceFn acquire, VPLAY_ReleaseSurfaceFn release);

// Copies the last memory picture of `window` (B, G, R, X rows, width × 4 bytes each) into
// `buffer`. Returns 0 and the size; -1 when the window has no picture or the buffer is too
// small (the size is still given). A null buffer only asks for the size.
int VPLAY_GetWindowPicture(HWND window, uint8_t* buffer, int bufferSize, int* width, int* height);
// Forgets the memory picture of a window (for example when the window is destroyed).
void VPLAY_ForgetWindowPicture(HWND window);
