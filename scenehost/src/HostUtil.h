// Small helpers the host's windows share: its folders, the free-space rule, creating a file
// with its folders, and the host's string conversions.
//
// Paths are Windows-shaped ('\'-separated), as the kernel calls of our window system hand
// them out; the file-system calls accept them as they are.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string>

// Free-space rule: mode 1 (recording) passes from 1 GiB of total free bytes on the file
// system holding `path`, mode 0 (snapshots) from 512 MiB; any other mode always passes.
// A file system that cannot report its space fails both checks.
bool Fun_CheckDirSpace(const char* path, int mode);
constexpr unsigned long long kRecordFreeBytes = 1073741824ULL;
constexpr unsigned long long kSnapFreeBytes = 536870912ULL;

// Creates `path` as an empty file (and every missing folder above it); true when it exists
// afterwards. An existing file is left as it is.
bool Fun_CreateFileWithFolders(const char* path);

// The folder of the program file, ending in '\'; empty when it cannot be found.
std::wstring Fun_GetModuleFolder();
// Module folder + "SnapShot" / "Record" (built with '/'), created (one level) when missing.
std::string Fun_GetSnapShotFolder();
std::string Fun_GetRecordFolder();

std::string Fun_WideToAnsi(const wchar_t* text);  // empty for null or empty input
std::wstring Fun_Utf8ToWide(const char* text);    // empty for null or empty input
std::string Fun_Utf8ToAnsi(const char* text);     // UTF-8 to the ANSI code page
// printf-style formatting to a text of exactly the formatted length; empty for a null or
// empty format.
std::string Fun_FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every occurrence of `what` replaced; an empty `what` changes nothing.
std::string Fun_ReplaceAll(std::string text, const std::string& what, const std::string& with);
// The first non-empty piece between '|' separators, or empty.
std::string Fun_FirstPipePart(const std::string& text);
// What follows the last '\' or '/'; the whole text without either; empty for null.
std::string Fun_FileNameOfPath(const char* path);
