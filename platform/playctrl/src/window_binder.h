// The default window binder of the display: maps a window of the window system to its
// surface. Called on port threads, Acquire and Release in pairs.
#pragma once

#include "playctrl/playctrl_display.h"

namespace playctrl {

bool AcquireWindowSurface(HWND window, int pictureWidth, int pictureHeight, VPLAY_SURFACE* surface);
void ReleaseWindowSurface(HWND window, VPLAY_SURFACE* surface);

}  // namespace playctrl
