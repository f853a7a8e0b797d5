// A real X server for a test: Xvfb on a display number it picks itself (-displayfd), ended
// with the object. Pixels come back from the server with GetImage; input goes through the
// server with xdotool (XTEST), as a person's would. Other programs (a window manager, a
// window of another program) run on it as long as a Program object lives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xserver {

class Xvfb {
  public:
    // Starts Xvfb with one screen of width x height at 24 bits; ok() tells whether it runs.
    explicit Xvfb(int width = 1280, int height = 1024);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& name() const { return name_; }
    int pid() const { return pid_; }

    // The pixels of a rectangle of an X window (0x00RRGGBB, row after row), its mapped
    // children included; empty when the window is gone or not viewable.
    std::vector<uint32_t> Read(uint32_t window, int x, int y, int width, int height) const;
    // The same of the whole screen.
    std::vector<uint32_t> ReadScreen(int x, int y, int width, int height) const;
    // Runs xdotool with these arguments on this server; true when it exits with 0.
    bool Xdotool(const std::vector<std::string>& arguments) const;
    // Whether an X window is override-redirect, and its WM_TRANSIENT_FOR (0 when none).
    bool OverrideRedirect(uint32_t window) const;
    uint32_t TransientFor(uint32_t window) const;
    // Sets the root window's _NET_WORKAREA (as a window manager does) to one rectangle.
    bool SetWorkArea(int x, int y, int width, int height) const;
    // The topmost mapped window on the screen (a child of the root), 0 when none.
    uint32_t TopmostWindow() const;
    // Asks an X window to close as a window manager does (WM_DELETE_WINDOW).
    bool Close(uint32_t window) const;
    // Waits until `find` names an X window (0: none yet) that the server shows; that window,
    // or 0 after `ms`.
    uint32_t WaitForWindow(const std::function<uint32_t()>& find, int ms = 5000) const;
    // Where an X window's origin is on the screen, and its size; false when it is gone.
    bool Geometry(uint32_t window, int* x, int* y, int* width, int* height) const;

    // A viewable override-redirect child of the root: a pop-up no window manager frames.
    struct Floating {
        uint32_t window = 0;
        int x = 0, y = 0, width = 0, height = 0;
        std::string name;  // WM_NAME
        int pid = 0;       // _NET_WM_PID; 0 when the window names no process
    };
    // The pop-ups on the screen, bottom to top.
    std::vector<Floating> FloatingWindows() const;
    // Whether a window manager has framed an X window (it is no longer a child of the root).
    bool Framed(uint32_t window) const;
    // A viewable window named `name` (WM_NAME), searched through the whole tree; 0 when none.
    uint32_t WindowNamed(const std::string& name) const;
    // Whether a window manager runs on the server (it names itself on the root window with
    // _NET_SUPPORTING_WM_CHECK).
    bool WindowManagerRuns() const;

  private:
    int pid_ = -1;
    std::string name_;
    std::string error_;
};

// Another program on a test's X server (a window manager, a window of another program),
// started from PATH with DISPLAY naming the server, its output dropped; ended with the object
// (SIGTERM, SIGKILL after 5 s) and reaped.
class Program {
  public:
    Program(const Xvfb& server, const std::vector<std::string>& argv);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

  private:
    int pid_ = -1;
    std::string error_;
};

}  // namespace xserver
