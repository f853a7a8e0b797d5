// The default window binder: pictures land in the window system's own surface of the
// window, so a screenshot of the window tree shows the video. Handles that are not windows
// (or windows without a surface) are refused and get a memory picture instead.
#include "window_binder.h"

#include <cairo.h>

#include <map>

#include "win32/gdi.h"
#include "win32/window.h"

namespace playctrl {
namespace {

// Acquire and Release come in pairs on one port thread; the surface reference taken by
// Acquire keeps the pixels alive even if the window is resized or destroyed meanwhile.
thread_local std::map<HWND, cairo_surface_t*> t_acquired;
// The window's device context handed to draw callbacks, so they draw over the picture.
thread_local std::map<HWND, HDC> t_dcs;

}  // namespace

bool AcquireWindowSurface(HWND window, int, int, VPLAY_SURFACE* surface) {
    if (!surface || !IsWindow(window)) return false;
    // The reference is taken under the window system's lock: a resize on the UI thread
    // replaces the window's surface and drops the window's reference, never this one.
    cairo_surface_t* s = win32::WindowReferenceSurface(window);
    if (!s) return false;
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    int width = cairo_image_surface_get_width(s);
    int height = cairo_image_surface_get_height(s);
    unsigned char* pixels = cairo_image_surface_get_data(s);
    if (!pixels || width <= 0 || height <= 0) {
        cairo_surface_destroy(s);
        return false;
    }
    // The whole picture, and whatever the draw callbacks put over it, is drawn under the
    // surface's picture lock, so the screen and pictures of the window show whole pictures.
    win32::LockPicture(s);
    t_acquired[window] = s;
    HDC dc = GetDC(window);
    if (dc) t_dcs[window] = dc;
    *surface = VPLAY_SURFACE{pixels, width, height, cairo_image_surface_get_stride(s), dc};
    return true;
}

void ReleaseWindowSurface(HWND window, VPLAY_SURFACE*) {
    auto it = t_acquired.find(window);
    if (it != t_acquired.end()) {
        cairo_surface_mark_dirty(it->second);
        win32::UnlockPicture(it->second);
    }
    // Released after the picture lock: releasing the DC tells the screen the window changed.
    auto dc = t_dcs.find(window);
    if (dc != t_dcs.end()) {
        ReleaseDC(window, dc->second);
        t_dcs.erase(dc);
    }
    if (it == t_acquired.end()) return;
    cairo_surface_destroy(it->second);
    t_acquired.erase(it);
}

}  // namespace playctrl
