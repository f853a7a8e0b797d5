#include "TipFiles.h"

#include "HostLog.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/shell.h"

namespace {

std::string Quoted(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path)
        if (c != '"') quoted += c;
    return quoted + "\"";
}

std::string ProgramFolder() {
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path - 1);
    std::string folder = path;
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// Every "/" as "\" and every doubled "\" single.
std::string BackslashPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    for (size_t at = path.find("\\\\"); at != std::string::npos; at = path.find("\\\\", at))
        path.erase(at, 1);
    return path;
}

}  // namespace

bool Fun_OpenInExplorer(const char* path) {
    if (!path) return false;
    const DWORD attributes = GetFileAttributesA(path);
    const std::string normal = BackslashPath(path);
    std::string parameter;
    if (attributes == INVALID_FILE_ATTRIBUTES || attributes == FILE_ATTRIBUTE_DIRECTORY) {
        // Gone (or a folder): the drive it was on, such as "D:"; a path from the root opens
        // the root.
        parameter = normal.substr(0, normal.find('\\'));
        if (parameter.empty()) parameter = "\\";
    } else {
        parameter = "/select," + Quoted(normal);
    }
    HINSTANCE result =
        ShellExecuteA(nullptr, "open", "explorer.exe", parameter.c_str(), nullptr, SW_SHOWDEFAULT);
    if (reinterpret_cast<intptr_t>(result) > 32) return true;
    HOST_LOG(4, "Fun_OpenInExplorer", "the file browser did not start for %s", path);
    return false;
}

int Fun_OpenWithViewer(const char* path, const char* program) {
    const std::string folder = ProgramFolder();
    const bool picture = program && std::string(program) == "Stillbox.exe";
    const std::string viewer = folder + (picture ? ".\\Stillbox\\Stillbox.exe" : ".\\Players\\Reelmo.exe");
    if (GetFileAttributesA(viewer.c_str()) != INVALID_FILE_ATTRIBUTES) {
        ShellExecuteA(nullptr, "open", viewer.c_str(), Quoted(path ? path : "").c_str(), nullptr,
                      SW_SHOWNORMAL);
        return 1;
    }
    // No viewer program beside the host (it is installed with the client, not with the host):
    // the desktop opens the file with the application it has for its type.
    if (path && *path) {
        HINSTANCE result = ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<intptr_t>(result) <= 32)
            HOST_LOG(4, "Fun_OpenWithViewer", "neither a viewer nor the desktop opened %s", path);
    }
    return 1;
}

void Fun_GetMonitorWorkArea(RECT& out, const POINT* point) {
    POINT where{};
    if (point)
        where = *point;
    else
        ::GetCursorPos(&where);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = ::MonitorFromPoint(where, MONITOR_DEFAULTTONEAREST);
    if (monitor && ::GetMonitorInfo(monitor, &info)) out = info.rcWork;
}
