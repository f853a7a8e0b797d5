#include "TipFiles.h"

#include "win32/paths.h"
#include "win32/shell.h"
#include "win32/window.h"

namespace tipfiles {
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

}  // namespace

void OpenInFileBrowser(const std::string& path) {
    if (path.empty()) return;
    ShellExecuteA(nullptr, "open", "explorer.exe", ("/select," + Quoted(path)).c_str(), nullptr,
                  SW_SHOWNORMAL);
}

void OpenWithViewer(const char* program, const std::string& path) {
    if (!program || path.empty()) return;
    std::string folder = ProgramFolder();
    ShellExecuteA(nullptr, "open", (folder + program).c_str(), Quoted(path).c_str(), folder.c_str(),
                  SW_SHOWNORMAL);
}

}  // namespace tipfiles
