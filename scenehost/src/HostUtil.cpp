/*
 * Checks disk space, creates files, finds the output folders beside the program and converts or
 * splits strings. The folder getters chain several of these helpers: the module folder is found as
 * wide text, converted to ANSI, its separators turned to '/', and the subfolder name appended. The
 * string conversions answer null with an empty string rather than an error, and nothing is kept
 * between calls.
 */
#include "HostUtil.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "HostLog.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"

bool Fun_CheckDirSpace(const char* path, int mode) {
    if (mode != 0 && mode != 1) return true;
    ULARGE_INTEGER toCaller{}, total{}, totalFree{};
    if (!path || !GetDiskFreeSpaceExA(path, &toCaller, &total, &totalFree)) {
        HOST_LOG(4, "Fun_CheckDirSpace", "free space of %s unknown", path ? path : "(null)");
        return false;
    }
    HOST_LOG(3, "Fun_CheckDirSpace", "FreeByteToCaller = %llu, TotalByte = %llu, FreeByte = %llu, 500M = %d",
             static_cast<unsigned long long>(toCaller.QuadPart),
             static_cast<unsigned long long>(total.QuadPart),
             static_cast<unsigned long long>(totalFree.QuadPart), 536870912);
    // Compares the total free bytes, not the caller's share, which is only logged. Exactly
    // 1073741824 bytes still passes in mode 1.
    return totalFree.QuadPart >= (mode == 1 ? kRecordFreeBytes : kSnapFreeBytes);
}

bool Fun_CreateFileWithFolders(const char* path) {
    if (!path || !*path) return false;
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    std::string text(path);
    size_t last = text.find_last_of("\\/");
    if (last != std::string::npos) {
        // CreateDirectoryA makes one level at a time, so the prefixes are walked from the top
        // down: for "C:\a\b\c.txt" the "C:" is skipped, then "C:\a" and "C:\a\b" are made if
        // missing. Starting at index 1 passes over a leading separator.
        for (size_t at = text.find_first_of("\\/", 1); at != std::string::npos && at <= last;
             at = text.find_first_of("\\/", at + 1)) {
            std::string prefix = text.substr(0, at);
            if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':')) continue;
            if (GetFileAttributesA(prefix.c_str()) == INVALID_FILE_ATTRIBUTES &&
                !CreateDirectoryA(prefix.c_str(), nullptr))
                return false;
        }
    }
    // OPEN_ALWAYS keeps the content of a file that appeared after the check above.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::wstring Fun_GetModuleFolder() {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so it counts as not found.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(buffer, length);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

namespace {

std::string ModuleSubfolder(const char* name) {
    std::string folder = Fun_ReplaceAll(Fun_WideToAnsi(Fun_GetModuleFolder().c_str()), "\\", "/") + name;
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

std::string Fun_GetSnapShotFolder() {
    return ModuleSubfolder("SnapShot");
}

std::string Fun_GetRecordFolder() {
    return ModuleSubfolder("Record");
}

std::string Fun_WideToAnsi(const wchar_t* text) {
    return text && *text ? win32::WideToAnsi(text) : std::string();
}

std::wstring Fun_Utf8ToWide(const char* text) {
    return text && *text ? win32::Utf8ToWide(text) : std::wstring();
}

std::string Fun_Utf8ToAnsi(const char* text) {
    return text && *text ? win32::Utf8ToAnsi(text) : std::string();
}

std::string Fun_FormatString(const char* format, ...) {
    if (!format || !*format) return {};
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring uses up an argument list, so the first pass runs on a copy and `args` is left for
    // the second.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

std::string Fun_ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // An empty text is found at every position, so the loop below would never end.
    if (what.empty()) return text;
    // Goes on after the inserted text, so a replacement that contains `what` is not replaced
    // again: "a" to "aa" turns "ba" into "baa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string Fun_FirstPipePart(const std::string& text) {
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        // For "||a|b" the empty pieces at 0 and 1 are passed over and "a" at index 2 is returned.
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

std::string Fun_FileNameOfPath(const char* path) {
    if (!path) return {};
    std::string text(path);
    size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}
