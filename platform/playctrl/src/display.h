// Display targets: a window's surface from the window binder, or the window's memory picture.
#pragma once

#include <memory>
#include <mutex>

#include "playctrl/playctrl_display.h"

namespace playctrl {

// One drawing into one window; the surface stays valid (and the window's memory picture
// locked) until the canvas is destroyed.
class Canvas {
  public:
    // Opens `window` for drawing a picture of the given size; valid() false for a null window.
    Canvas(HWND window, int pictureWidth, int pictureHeight);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool valid() const { return surface_.pixels != nullptr; }
    const VPLAY_SURFACE& surface() const { return surface_; }

  private:
    HWND window_;
    VPLAY_SURFACE surface_{};
    bool bound_ = false;
    std::shared_ptr<void> memory_picture_;  // kept alive while drawing, also if forgotten
    std::unique_lock<std::mutex> memory_lock_;
};

}  // namespace playctrl
