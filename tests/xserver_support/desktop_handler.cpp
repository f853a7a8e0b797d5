/*
 * Builds a private desktop setup in a folder, where a shell script is the default handler for the
 * given MIME types. The constructor writes the files and points the environment at them; whatever
 * opens a file then runs the script, which appends its arguments to a log that Received polls.
 * Destruction restores the environment but leaves the files.
 */
#include "desktop_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace xserver {

DesktopHandler::DesktopHandler(const std::string& folder, const std::vector<std::string>& mimeTypes)
    : log_(folder + "/received.txt") {
    namespace fs = std::filesystem;
    // Must come first, since the file streams below do not create missing directories.
    for (const char* part : {"/home", "/config", "/data/applications"}) fs::create_directories(folder + part);
    std::string handler = folder + "/handler.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable.
    std::ofstream(handler) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_
                           << "'; done\n";
    chmod(handler.c_str(), 0755);
    std::string types;
    for (const std::string& type : mimeTypes) types += type + ";";
    std::ofstream(folder + "/data/applications/recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << handler << " %f\nMimeType=" << types
        << "\n";
    std::ofstream list(folder + "/config/mimeapps.list");
    list << "[Default Applications]\n";
    for (const std::string& type : mimeTypes) list << type << "=recorder.desktop\n";
    Set("HOME", (folder + "/home").c_str());
    Set("XDG_CONFIG_HOME", (folder + "/config").c_str());
    Set("XDG_DATA_HOME", (folder + "/data").c_str());
    Set("XDG_DATA_DIRS", (folder + "/data").c_str());
    // Null unsets the variable, so the desktop running the tests does not influence which handler
    // is chosen.
    Set("XDG_CURRENT_DESKTOP", nullptr);
    Set("DESKTOP_SESSION", nullptr);
}

DesktopHandler::~DesktopHandler() {
    for (auto& [name, value] : saved_) {
        if (value.first)
            setenv(name.c_str(), value.second.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void DesktopHandler::Set(const char* name, const char* value) {
    const char* old = getenv(name);
    // Call this once per name: a second call would save the test's value as the original. The flag
    // tells an unset variable from an empty one.
    saved_[name] = {old != nullptr, old ? old : ""};
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::vector<std::string> DesktopHandler::Received(size_t count, int ms) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> lines;
    for (;;) {
        // Each poll rereads the whole log, so earlier lines must be dropped. On timeout the caller
        // gets what has arrived, possibly nothing.
        lines.clear();
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.size() >= count || std::chrono::steady_clock::now() >= end) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void DesktopHandler::Clear() const {
    std::remove(log_.c_str());
}

}  // namespace xserver
