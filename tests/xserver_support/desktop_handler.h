// A desktop of a test's own for xdg-open: a private home whose XDG settings make a handler
// script the default application for some types; the handler writes each argument it is
// given as a line of a file, which the test reads back. While it lives, the process's HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DATA_DIRS point into `folder`, and XDG_CURRENT_DESKTOP
// and DESKTOP_SESSION are unset (so xdg-open takes the generic way); all are restored at the
// end. Not thread-safe: create it on the test's thread before anything is opened.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xserver {

class DesktopHandler {
  public:
    // `folder` must exist; `mimeTypes` such as "inode/directory", "text/plain".
    DesktopHandler(const std::string& folder, const std::vector<std::string>& mimeTypes);
    ~DesktopHandler();
    DesktopHandler(const DesktopHandler&) = delete;
    DesktopHandler& operator=(const DesktopHandler&) = delete;

    // The arguments received so far, once there are at least `count` (or after `ms`). Each
    // xdg-open runs a few dozen programs: on a loaded machine a handful of them at once take
    // well over 15 s.
    std::vector<std::string> Received(size_t count, int ms = 60000) const;
    // Forgets what was received.
    void Clear() const;

  private:
    void Set(const char* name, const char* value);

    std::string log_;
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

}  // namespace xserver
