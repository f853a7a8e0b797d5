// A real X server for a test: Xvfb on a display number it picks itself (-displayfd), ended
// with the object. Pixels come back from the server with GetImage; input goes through the
// server with xdotool (XTEST), as a person's would. Other programs (a window manager, a
// window of another program, a clipboard client) run on it as long as a Program object lives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xserver {

// A window shown directly on the screen (a child of the root window).
struct TopLevel {
    uint32_t window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool overrideRedirect = false;
};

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
    // Every mapped child of the root, bottom to top.
    std::vector<TopLevel> TopLevels() const;
    // Asks an X window to close as a window manager does (WM_DELETE_WINDOW).
    bool Close(uint32_t window) const;
    // Waits until `find` names an X window (0: none yet) that the server shows; that window,
    // or 0 after `ms`.
    uint32_t WaitForWindow(const std::function<uint32_t()>& find, int ms = 5000) const;
    // Where an X window's origin is on the screen, and its size; false when it is gone.
    bool Geometry(uint32_t window, int* x, int* y, int* width, int* height) const;
    // The window owning selection `selection` (such as "CLIPBOARD"), as another client asks
    // the server; 0 when none does or the server cannot be reached.
    uint32_t SelectionOwner(const std::string& selection) const;
    // Waits until `selection` has an owner other than `other` (0: any owner); that owner, or 0
    // after `ms`.
    uint32_t WaitForSelectionOwner(const std::string& selection, uint32_t other, int ms = 20000) const;
    // Sends `window` a SelectionClear of `selection` as a client (the event's send bit set), the
    // notice the server gives an owner whose selection another client took; true once the
    // server has passed it on.
    bool SendSelectionClear(uint32_t window, const std::string& selection) const;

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
    // Every such window.
    std::vector<uint32_t> WindowsNamed(const std::string& name) const;
    // Whether a window manager runs on the server (it names itself on the root window with
    // _NET_SUPPORTING_WM_CHECK).
    bool WindowManagerRuns() const;

    // What a window manager reads of a window and writes on it: the 32-bit values of property
    // `property` (empty when the window has none or is gone), the names of the atoms a
    // property of atoms holds (_NET_WM_WINDOW_TYPE), and its WM_NAME.
    std::vector<uint32_t> Values32(uint32_t window, const std::string& property) const;
    std::vector<std::string> AtomNames(uint32_t window, const std::string& property) const;
    std::string Name(uint32_t window) const;
    // The window with the server's keyboard (0 when none, 1 for the pointer's root).
    uint32_t InputFocus() const;
    // The child of the root that holds `window` (itself, or the frame a window manager put it
    // in); 0 when it is gone.
    uint32_t TopLevelHolding(uint32_t window) const;

  private:
    int pid_ = -1;
    std::string name_;
    std::string error_;
};

// A program run on an X server (DISPLAY set to it) beside a test: a window manager, a window
// of another program, a clipboard client. It reads `input` (at most 64 KiB) as its standard
// input; its output goes nowhere. Whatever it does, it does not outlive the object: one still
// running then is ended (SIGTERM, SIGKILL after 5 s) and reaped. Lives on the test's thread.
class Program {
  public:
    Program(const Xvfb& x, const std::vector<std::string>& arguments, const std::string& input = "");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Whether it started; error() says why not.
    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // Waits up to `ms` for it to end; its exit status, or -1 when it is still running (or
    // did not start, or ended by a signal).
    int Wait(int ms);

  private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string error_;
};

}  // namespace xserver
