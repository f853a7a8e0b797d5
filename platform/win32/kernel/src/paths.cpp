/*
 * Translates between Windows-style and native paths and answers the module, folder and command
 * line calls on top of that. Incoming paths go through ToNativePath before they reach the system,
 * and outgoing folders and module files go through ToWindowsPath. Modules are identified by file
 * path: the lookups resolve a path, ModuleForFile turns it into a small number, and
 * GetModuleFileNameA and W turn that number back into a path. The settings and the module list
 * share g_mutex, which is not recursive, so the helpers take it for short stretches and do not
 * call each other while holding it.
 */
#include "win32/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/error.h"

namespace win32 {
namespace {

std::mutex g_mutex;
std::string g_drive_root;  // under g_mutex
bool g_drive_root_read = false;
std::string g_module_folder_override;
// Module handles: small integers, one per module file, never released.
std::vector<std::string> g_modules;  // index + 1 is the handle value

// Reads the environment variable on first use only. SetDriveRoot also marks it as read, so an
// explicit setting wins, even one that clears the root.
std::string DriveRoot() {
    std::lock_guard lock(g_mutex);
    if (!g_drive_root_read) {
        g_drive_root_read = true;
        if (const char* env = getenv("WIN32_DRIVE_ROOT")) g_drive_root = env;
    }
    return g_drive_root;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies `text` with Windows' "return the length, or the size needed" convention.
DWORD CopyOutNeeded(const std::string& text, LPSTR buffer, DWORD size) {
    // Success returns the length without the terminator, failure the size including it. For a text
    // of 4 characters a size of 5 returns 4, while a size of 4 leaves the buffer alone and returns
    // 5.
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// The same contract, with lengths and sizes counted in wide characters instead of bytes.
DWORD CopyOutNeeded(const std::wstring& text, LPWSTR buffer, DWORD size) {
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// The same path string gives the same handle for the life of the process. Callers should pass
// resolved paths, since two spellings of one file would get two handles. Entries are only
// appended, so the numbers handed out stay valid.
HMODULE ModuleForFile(const std::string& file) {
    std::lock_guard lock(g_mutex);
    for (size_t i = 0; i < g_modules.size(); ++i)
        if (g_modules[i] == file) return IntToHandle<HMODULE>(static_cast<int>(i + 1));
    g_modules.push_back(file);
    // The size after the append is the new index + 1, which keeps 0 free to mean the null module.
    return IntToHandle<HMODULE>(static_cast<int>(g_modules.size()));
}

std::string ProgramFile() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// A null module means the running program. A handle outside the range given out yields an empty
// string, which the callers report as an invalid handle.
std::string ModuleFile(HMODULE module) {
    if (!module) return ProgramFile();
    int index = HandleToInt(module);
    std::lock_guard lock(g_mutex);
    if (index < 1 || static_cast<size_t>(index) > g_modules.size()) return {};
    return g_modules[index - 1];
}

// Accepts both separators, because it is given Windows-style names from callers as well as native
// file names.
std::string BaseName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Maps a drive letter to a folder under the drive root, or drops it when there is no root.
// `c:\data\x.ini` becomes `/data/x.ini` without a root and `/mnt/C/data/x.ini` with the root
// `/mnt`. Paths without a drive letter only get their separators changed.
std::string ToNativePath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    if (out.size() >= 2 && IsLetter(out[0]) && out[1] == ':') {
        std::string rest = out.substr(2);
        // A drive-relative path such as `C:x.ini` is treated as if it started at the top of the
        // drive, here `/x.ini`.
        if (!rest.empty() && rest[0] != '/') rest = "/" + rest;
        std::string root = DriveRoot();
        if (root.empty()) return rest.empty() ? "/" : rest;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        // The drive folder is upper case whatever the caller wrote, which matters on a
        // case-sensitive file system.
        return root + "/" + std::string(1, static_cast<char>(toupper(out[0]))) + rest;
    }
    return out;
}

// Changes separators only and puts no drive letter back: `/mnt/C/a` becomes `\mnt\C\a`.
// ToNativePath turns that into the original path again.
std::string ToWindowsPath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

void SetDriveRoot(const char* folder) {
    std::lock_guard lock(g_mutex);
    g_drive_root_read = true;
    g_drive_root = folder ? folder : "";
}

// Trailing separators are removed because ReportedModuleFile adds its own. A null or empty folder
// switches the override off.
void SetModuleFolderOverride(const char* folder) {
    std::lock_guard lock(g_mutex);
    g_module_folder_override = folder ? folder : "";
    while (!g_module_folder_override.empty() &&
           (g_module_folder_override.back() == '/' || g_module_folder_override.back() == '\\'))
        g_module_folder_override.pop_back();
}

// The module's path as handed out: '\'-separated, inside the override folder when one is set.
static std::string ReportedModuleFile(HMODULE module) {
    // ModuleFile takes g_mutex itself, so it has to finish before the lock below. With the
    // override `/opt/app`, the file `/usr/lib/libx.so` is reported as `\opt\app\libx.so`.
    std::string file = ModuleFile(module);
    if (file.empty()) return file;
    std::string folder;
    {
        std::lock_guard lock(g_mutex);
        folder = g_module_folder_override;
    }
    if (!folder.empty()) file = folder + "/" + BaseName(file);
    return ToWindowsPath(file);
}

}  // namespace win32

using win32::ToNativePath;
using win32::ToWindowsPath;

// With the from-address flag the argument is a code or data address, not a name, and dladdr finds
// the loaded file that contains it. The output is set to null first, so a failed lookup leaves
// null there.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name_or_address, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info{};
        if (!dladdr(name_or_address, &info) || !info.dli_fname || !*info.dli_fname) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        std::string file = info.dli_fname;
        // The main program is reported by its plain name; resolve it like Windows does.
        if (file.find('/') == std::string::npos) file = win32::ProgramFile();
        char resolved[PATH_MAX];
        // Resolving links here and in GetModuleHandleA lets a lookup by address and one by name
        // arrive at the same path, and so at the same handle. If it fails, the path is used as it
        // is.
        if (realpath(file.c_str(), resolved)) file = resolved;
        *module = win32::ModuleForFile(file);
        return TRUE;
    }
    *module = GetModuleHandleA(name_or_address);
    return *module ? TRUE : FALSE;
}

// Searches only what is already loaded and loads nothing. `engine.dll` matches a loaded file named
// either `engine.dll` or `libengine.so`; any folder in the given name is ignored. The comparison
// is case-sensitive except for the `.dll` ending.
HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return win32::ModuleForFile(win32::ProgramFile());
    std::string wanted = win32::BaseName(name);
    std::string alternative;
    if (wanted.size() > 4 && strcasecmp(wanted.c_str() + wanted.size() - 4, ".dll") == 0)
        alternative = "lib" + wanted.substr(0, wanted.size() - 4) + ".so";
    // dl_iterate_phdr takes a plain function pointer, so the lambda cannot capture and its input
    // and result travel through this struct.
    struct Search {
        std::string wanted, alternative, found;
    } search{wanted, alternative, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            // The main program is listed with an empty name; the check against ProgramFile after
            // the search covers it.
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            std::string base = win32::BaseName(info->dlpi_name);
            if (base == s->wanted || (!s->alternative.empty() && base == s->alternative)) {
                s->found = info->dlpi_name;
                // A non-zero result ends the iteration, so the first match is kept.
                return 1;
            }
            return 0;
        },
        &search);
    if (search.found.empty()) {
        if (win32::BaseName(win32::ProgramFile()) == wanted) return GetModuleHandleA(nullptr);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    char resolved[PATH_MAX];
    if (realpath(search.found.c_str(), resolved)) search.found = resolved;
    return win32::ModuleForFile(search.found);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string file = win32::ReportedModuleFile(module);
    if (file.empty() || !buffer || size == 0) {
        SetLastError(file.empty() ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A path that is too long is cut and still terminated, and the result is then `size` itself.
    // With size 5, `\a\bcd` is stored as `\a\b` and 5 is returned; an uncut path returns a length
    // below `size`.
    if (file.size() + 1 > size) {
        memcpy(buffer, file.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, file.c_str(), file.size() + 1);
    return static_cast<DWORD>(file.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::string file = win32::ReportedModuleFile(module);
    if (file.empty() || !buffer || size == 0) {
        SetLastError(file.empty() ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The conversion comes before the size check because `size` counts wide characters, and a
    // UTF-8 name can have more bytes than characters.
    std::wstring wide = win32::Utf8ToWide(file);  // file names on Linux are UTF-8
    if (wide.size() + 1 > size) {
        wmemcpy(buffer, wide.data(), size - 1);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

static std::string CurrentFolder() {
    char path[PATH_MAX];
    return getcwd(path, sizeof(path)) ? ToWindowsPath(path) : std::string();
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    return win32::CopyOutNeeded(CurrentFolder(), buffer, size);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return win32::CopyOutNeeded(win32::Utf8ToWide(CurrentFolder()), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (chdir(ToNativePath(path).c_str()) != 0) {
        // A missing folder gets its own error code here; other causes go through the general errno
        // mapping.
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SetCurrentDirectoryA(win32::WideToUtf8(path).c_str());
}

// The result ends in exactly one separator, so callers can append a file name directly:
// `/var/tmp//` is returned as `\var\tmp\`. An empty TMPDIR counts as unset.
DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const char* env = getenv("TMPDIR");
    std::string folder = env && *env ? env : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder += "/";
    return win32::CopyOutNeeded(ToWindowsPath(folder), buffer, size);
}

// Hands back the caller's own spelling after checking that the path exists; no short names are
// expanded.
DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (access(ToNativePath(win32::WideToUtf8(path)).c_str(), F_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return win32::CopyOutNeeded(std::wstring(path), buffer, size);
}

namespace {
// The kernel stores the arguments separated by NUL bytes. Trailing ones are removed first, then
// the rest become blanks, so `prog\0-v\0` reads as `prog -v`. Start in process.cpp passes a whole
// command line as a single argument, so a child started there gets it back with its quotes and
// spacing intact.
struct CommandLine {
    std::string narrow;
    std::wstring wide;
    CommandLine() {
        std::string all;
        if (FILE* f = fopen("/proc/self/cmdline", "rb")) {
            char chunk[4096];
            size_t n;
            while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) all.append(chunk, n);
            fclose(f);
        }
        while (!all.empty() && all.back() == '\0') all.pop_back();
        for (char& c : all)
            if (c == '\0') c = ' ';
        narrow = all;
        wide = win32::AnsiToWide(all);
    }
};
// Built on the first call and kept, so the pointers returned by GetCommandLineA and W stay the
// same from call to call.
CommandLine& TheCommandLine() {
    static CommandLine line;
    return line;
}
}  // namespace

LPSTR GetCommandLineA() {
    return TheCommandLine().narrow.data();
}
LPWSTR GetCommandLineW() {
    return TheCommandLine().wide.data();
}
