// Common utilities of the tile wall library.
#include "tilewall/TileWallCommon.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "krt/krt.h"
#include "qlog/qlog.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/shell.h"
#include "win32/window.h"

#ifndef OFN_CREATEPROMPT
#define OFN_CREATEPROMPT 0x00002000
#endif

namespace {

std::mutex g_folderLock;
char g_modulePath[1024] = {0};
char g_tempDir[1024] = {0};

}  // namespace

// Returns the folder of the module that contains this very function, found by the function's own
// address, so a library gets its own folder and not the executable's. The result is cached under
// g_folderLock; a failure leaves the cache empty, so the next call tries again.
const char* GetModulePath() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (g_modulePath[0] != '\0') return g_modulePath;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&GetModulePath), &module)) {
        return g_modulePath;
    }
    char name[1024] = {0};
    // The limit of 1023 keeps the last byte zero, so strrchr below meets a terminated string.
    if (GetModuleFileNameA(module, name, 1023) == 0) return g_modulePath;
    char* slash = std::strrchr(name, '\\');
    // The backslash is kept, so a file name can be appended directly: "D:\app\wall.dll" becomes
    // "D:\app\".
    if (slash) slash[1] = '\0';
    std::memcpy(g_modulePath, name, sizeof(g_modulePath));
    return g_modulePath;
}

const char* GetTempDir() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (g_tempDir[0] == '\0') {
        char buffer[1024] = {0};
        DWORD n = GetTempPathA(sizeof(buffer), buffer);
        // For a buffer that is too small GetTempPathA returns the size it needs, so a count at or
        // above the buffer size means no usable path.
        if (n > 0 && n < sizeof(buffer)) std::memcpy(g_tempDir, buffer, sizeof(g_tempDir));
    }
    return g_tempDir;
}

// Appends the pieces to `out` without clearing it and drops empty ones: "a,,b," split at ',' adds
// "a" and "b".
void SplitString(const char* text, std::vector<std::string>& out, char separator) {
    if (!text || !*text) return;
    std::string piece;
    for (const char* p = text;; ++p) {
        // The terminating zero counts as a separator too, which flushes the last piece before the
        // loop ends.
        if (*p == separator || *p == '\0') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece += *p;
        }
    }
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;  // nothing to find; searching would never end
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Going on behind the inserted text keeps it from being searched again; replacing "a" with
        // "aa" would otherwise never end.
        pos += with.size();
    }
}

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool FolderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it would pass the directory test if it were
    // not ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Creates each missing folder from the root down. "D:\rec\cam1\a.mp4" loses its file part, the
// scan starts at index 3 behind the drive, index 6 yields "D:\rec", and the remaining "cam1" level
// is made after the loop. A last folder with a dot in its name needs a trailing separator to be
// made. On the first failure it returns false, and folders already made stay.
bool CreateDirChain(const char* path) {
    if (!path || !*path) return false;
    std::string text = path;
    // The last part is a file name when it holds a dot; either separator counts, so a path
    // that mixes them is cut at its real last separator.
    size_t lastSep = text.find_last_of("\\/");
    size_t lastDot = text.rfind('.');
    if (lastSep != std::string::npos && lastDot != std::string::npos && lastDot > lastSep) {
        text.erase(lastSep);
    }
    // Skip the root: leading separators (absolute or UNC), a drive ("D:"), and a UNC path's
    // server and share, none of which can be created.
    size_t start = 0;
    while (start < text.size() && IsSeparator(text[start])) ++start;
    // Two leading separators mark a UNC path: for "\\srv\share\a" the loop below moves `start`
    // past "srv" and "share" to the "a".
    bool unc = start >= 2;
    if (unc) {
        for (int part = 0; part < 2 && start < text.size(); ++part) {
            while (start < text.size() && !IsSeparator(text[start])) ++start;
            while (start < text.size() && IsSeparator(text[start])) ++start;
        }
    } else if (start == 0 && text.size() >= 2 && text[1] == ':') {
        start = 2;
        while (start < text.size() && IsSeparator(text[start])) ++start;
    }
    for (size_t i = start; i < text.size(); ++i) {
        if (!IsSeparator(text[i])) continue;
        text[i] = '/';
        if (i == 0 || IsSeparator(text[i - 1])) continue;  // empty piece ("a//b")
        std::string prefix = text.substr(0, i);
        if (!FolderExists(prefix) && !CreateDirectoryA(prefix.c_str(), nullptr)) return false;
    }
    while (!text.empty() && IsSeparator(text.back())) text.pop_back();
    // A path of separators alone is trimmed to nothing; the root needs no making, so this is
    // success.
    if (text.empty()) return true;
    if (!FolderExists(text) && !CreateDirectoryA(text.c_str(), nullptr)) return false;
    return true;
}

// As with CreateUIFont and CreatePenByColor, the caller owns the returned GDI object and releases
// it with DeleteObject.
HBRUSH CreateBrushByColor(COLORREF color) {
    LOGBRUSH brush{};
    brush.lbStyle = BS_SOLID;
    brush.lbColor = color;
    return CreateBrushIndirect(&brush);
}

HFONT CreateUIFont(int height) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWeight = 100;
    font.lfUnderline = 0;
    // The face name is stored in the ANSI code page, as LOGFONTA asks.
    std::string face = win32::Utf8ToAnsi("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91");
    // lfFaceName is a small fixed array, so snprintf bounds the copy and terminates it.
    std::snprintf(font.lfFaceName, sizeof(font.lfFaceName), "%s", face.c_str());
    return CreateFontIndirectA(&font);
}

HPEN CreatePenByColor(COLORREF color, int width) {
    LOGPEN pen{};
    pen.lopnStyle = PS_SOLID;
    // A LOGPEN holds its width in a POINT, of which just x is used.
    pen.lopnWidth.x = width;
    pen.lopnColor = color;
    return CreatePenIndirect(&pen);
}

// Gives the full rectangle of the monitor at `point`, or at the cursor when `point` is null. `out`
// is written on success alone.
bool GetMonitorRect(RECT* out, const POINT* point) {
    if (!out) return false;
    POINT at{};
    if (point) {
        at = *point;
    } else if (!GetCursorPos(&at)) {
        return false;
    }
    // DEFAULTTONEAREST makes a point outside every screen resolve to the closest monitor.
    HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return false;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(monitor, &info)) return false;
    *out = info.rcMonitor;
    return true;
}

// `format` receives six ints in the order year, month, day, hour, minute, second, in local time,
// and must contain matching int conversions: "%04d-%02d-%02d" uses the first three. The text is
// cut at 126 characters; a null format or a time that can't be converted gives an empty string.
std::string FormatTimeText(const char* format, __time64_t time) {
    if (!format) return "";
    struct tm local {};
    if (_localtime64_s(&local, &time) != 0) return "";
    char buffer[127] = {0};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    StringCchPrintfA(buffer, sizeof(buffer), format, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
#pragma GCC diagnostic pop
    return buffer;
}

std::string IntToString(int value) {
    char buffer[32] = {0};
    StringCchPrintfA(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

// `speed` is a power of two: -2 gives "1/4", 0 gives "1X" and 3 gives "8X". Outside -4 to 4, that
// is 1/16 to 16X, the text is empty.
std::string SpeedText(int speed) {
    if (speed < -4 || speed > 4) return "";
    char buffer[8] = {0};
    if (speed < 0) {
        StringCchPrintfA(buffer, sizeof(buffer), "1/%d", 1 << -speed);
    } else {
        StringCchPrintfA(buffer, sizeof(buffer), "%dX", 1 << speed);
    }
    return buffer;
}

std::string GetFileExt(const char* path) {
    if (!path) return "";
    const char* dot = std::strrchr(path, '.');
    return dot ? std::string(dot + 1) : std::string();
}

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Mode 1 asks for a file to save, any other mode for an existing file to open. A cancelled or
// failed dialog gives an empty string.
std::string ShowFileDialog(HWND owner, const char* defaultName,
                           const std::vector<std::pair<std::string, std::string>>& filters, int mode) {
    char file[512] = {0};
    char title[256] = {0};
    if (defaultName) std::snprintf(file, sizeof(file), "%s", defaultName);

    // "desc(*.ext)\0*.ext\0...\0": pieces are added while the text stays within 511 characters.
    char filter[512] = {0};
    size_t used = 0;
    bool full = false;
    for (const auto& [description, extension] : filters) {
        char pieces[2][127] = {};
        StringCchPrintfA(pieces[0], sizeof(pieces[0]), "%s(*.%s)", description.c_str(), extension.c_str());
        StringCchPrintfA(pieces[1], sizeof(pieces[1]), "*.%s", extension.c_str());
        for (const char* piece : pieces) {
            // The length includes the terminating zero, which the dialog's list format needs
            // between pieces: "MP4(*.mp4)" takes 11 bytes and "*.mp4" 6, so `used` becomes 17. The
            // limit of 511 reserves one byte for the list's final zero.
            size_t length = std::strlen(piece) + 1;
            if (used + length > 511) {
                full = true;
                break;
            }
            std::memcpy(filter + used, piece, length);
            used += length;
        }
        if (full) break;
    }
    filter[used] = '\0';  // the extra zero ending the list

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof(file);
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof(title);
    if (mode == 1) {
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT;
        if (GetSaveFileNameA(&ofn) != 1) return "";
        std::string path = file;
        // nFilterIndex counts from 1 and holds the user's choice after the call. With "mp4"
        // chosen, "clip.MP4" stays as it is, while "clip" becomes "clip.mp4".
        if (ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= filters.size()) {
            const std::string& wanted = filters[ofn.nFilterIndex - 1].second;
            if (Lower(GetFileExt(path.c_str())) != Lower(wanted)) path += "." + wanted;
        }
        return path;
    }
    ofn.Flags = OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&ofn)) return "";
    return file;
}

// `file` is a name relative to the module's folder. A null section, key or file gives `def`
// without any lookup.
int GetCfgInt(const char* section, const char* key, int def, const char* file) {
    if (!section || !key || !file) return def;
    std::string path = std::string(GetModulePath()) + file;
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, path.c_str()));
}

std::string GetCfgString(const char* section, const char* key, const char* def, const char* file) {
    if (!def) def = "";
    if (!section || !key || !file) return def;
    std::string path = std::string(GetModulePath()) + file;
    char buffer[1024] = {0};
    // The value is cut to 1022 characters, since the given size of 1023 includes the terminating
    // zero.
    GetPrivateProfileStringA(section, key, def, buffer, 1023, path.c_str());
    return buffer;
}

std::wstring AnsiToWString(const char* text) {
    if (!text) return L"";
    // With -1 as the input length the count includes the terminating zero: "abc" gives 4, an empty
    // text 1 and a failure 0. The zero is converted too and then cut off by the resize.
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return L"";
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) <= 0) return L"";
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}
