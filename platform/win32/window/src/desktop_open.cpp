// ShellExecute on a real screen: files and folders go to the desktop through xdg-open, programs
// are started through CreateProcess.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "internal.h"
#include "win32/kernel.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/screen.h"

extern char** environ;

namespace win32::detail {
namespace {

constexpr int kStarted = 42;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// One path as the parameters carry it: spaces around it and the quotation marks that keep it
// whole dropped.
std::string Unquoted(const std::string& text) {
    std::string out;
    for (char c : Trimmed(text))
        if (c != '"') out += c;
    return out;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A Windows-shaped path as a path for the OS; a relative one is taken from `directory` (when
// given) or the current folder.
std::string Resolved(const std::string& path, const std::string& directory) {
    std::string native = ToNativePath(path);
    if (native.empty() || native[0] == '/') return native;
    std::string base = directory.empty() ? std::string() : ToNativePath(directory);
    if (base.empty()) {
        char here[4096];
        if (!getcwd(here, sizeof here)) return native;
        base = here;
    }
    if (base.back() != '/') base += '/';
    return base + native;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// An executable file named as a program is: "X.exe" or a name without an extension. A
// document that merely carries the executable mark (files on shared drives often do) is
// opened, never run.
bool IsProgram(const std::string& path) {
    std::string name = BaseName(path);
    size_t dot = name.find_last_of('.');
    bool programName = dot == std::string::npos || dot == 0 || Lower(name.substr(dot)) == ".exe";
    struct stat st {};
    return programName && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// What "explorer.exe" is asked to show: the folder holding the file of "/select,FILE", or the
// folder given; the home folder when none is.
std::string ExplorerTarget(const std::string& parameters, const std::string& directory) {
    std::string rest = Trimmed(parameters);
    if (Lower(rest).rfind("/select,", 0) == 0) {
        std::string file = Resolved(Unquoted(rest.substr(8)), directory);
        return file.empty() ? file : FolderOf(file);
    }
    std::string folder = Unquoted(rest);
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        return home ? home : "/";
    }
    return Resolved(folder, directory);
}

// Hands `target` to xdg-open as its one argument. The desktop may keep xdg-open running for
// as long as the application it chose, so it is not waited for; a thread reaps it and logs a
// failure it reports.
int XdgOpen(const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The desktop of the X server the windows are on.
    std::vector<std::string> settings;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0) settings.push_back(*e);
    settings.push_back(std::string("DISPLAY=") + screen::DisplayName());
    std::vector<char*> env;
    for (std::string& setting : settings) env.push_back(setting.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        LogLine(4, "shell: xdg-open could not start for %s (error %d)", target.c_str(), error);
        return SE_ERR_NOASSOC;
    }
    std::thread([pid, target] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            LogLine(3, "shell: xdg-open ended with status %d for %s", status, target.c_str());
    }).detach();
    return kStarted;
}

// Starts a program with the parameters as its command line, as CreateProcess does.
int StartProgram(const std::string& program, const std::string& parameters, const std::string& directory) {
    std::string line = "\"" + program + "\"";
    if (!parameters.empty()) line += " " + parameters;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info))
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_NOASSOC;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return kStarted;
}

}  // namespace

int OpenOnDesktop(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory) {
    std::string how = Lower(verb);
    if (!how.empty() && how != "open" && how != "explore") return SE_ERR_NOASSOC;
    if (file.empty()) return SE_ERR_FNF;
    std::string base = Lower(BaseName(file));
    if (base == "explorer.exe" || base == "explorer") {
        std::string target = ExplorerTarget(parameters, directory);
        if (target.empty() || !Exists(target)) {
            LogLine(3, "shell: no folder %s to open", target.c_str());
            return SE_ERR_FNF;
        }
        return XdgOpen(target);
    }
    std::string path = Resolved(file, directory);
    // A Windows program name may stand for the program without its ".exe".
    if (!IsProgram(path) && path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".exe" &&
        IsProgram(path.substr(0, path.size() - 4)))
        path.resize(path.size() - 4);
    if (IsProgram(path) && how != "explore") {
        return StartProgram(path, parameters, directory);
    }
    if (!Exists(path)) {
        LogLine(3, "shell: nothing at %s to open", path.c_str());
        return SE_ERR_FNF;
    }
    return XdgOpen(path);
}

}  // namespace win32::detail
