// The default window binder: pictures land in the window system's own surface of the
// window, so a screenshot of the window tree shows the video. Handles that are not windows
// (or windows without a surface) are refused and get a memory picture instead.
#include "window_binder.h"

#include <cairo.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "win32/gdi.h"
#include "win32/window.h"

namespace playctrl {
namespace {

// Acquire and Release come in pairs on one port thread; the surface reference taken by
// Acquire keeps the pixels alive even if the window is resized or destroyed meanwhile. Each
// entry also holds the window's device context handed to draw callbacks, so they draw over
// the picture. A thread has a few windows open at once at most: a short list, whose room
// stays from picture to picture.
struct Acquired {
    HWND window;
    cairo_surface_t* surface;
    HDC dc;
};
thread_local std::vector<Acquired> t_acquired;

// The window's latest acquisition not yet released (acquisitions of one window nest).
std::vector<Acquired>::iterator FindAcquired(HWND window) {
    auto last = std::find_if(t_acquired.rbegin(), t_acquired.rend(),
                             [window](const Acquired& a) { return a.window == window; });
    return last == t_acquired.rend() ? t_acquired.end() : std::prev(last.base());
}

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
    HDC dc = GetDC(window);
    t_acquired.push_back(Acquired{window, s, dc});
    *surface = VPLAY_SURFACE{pixels, width, height, cairo_image_surface_get_stride(s), dc};
    return true;
}

void ReleaseWindowSurface(HWND window, VPLAY_SURFACE*) {
    auto it = FindAcquired(window);
    if (it == t_acquired.end()) return;
    const Acquired acquired = *it;
    t_acquired.erase(it);
    cairo_surface_mark_dirty(acquired.surface);
    win32::UnlockPicture(acquired.surface);
    // Released after the picture lock: releasing the DC tells the screen the window changed.
    if (acquired.dc) ReleaseDC(window, acquired.dc);
    cairo_surface_destroy(acquired.surface);
}

}  // namespace playctrl
