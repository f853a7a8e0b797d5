// Win32 stand-in: files and folders. Paths go through win32::ToNativePath.
//
// Share modes are accepted and not enforced (POSIX has none). Hidden attributes are recorded
// per path and reported back, nothing more.
//
// Thread-safety: every function may be called from any thread; one file handle is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "win32/types.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

// INVALID_FILE_ATTRIBUTES (last error set) when the path does not exist; otherwise
// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_ARCHIVE, plus READONLY and a recorded HIDDEN.
DWORD GetFileAttributesA(LPCSTR path);
// Records FILE_ATTRIBUTE_HIDDEN for the path; other bits are accepted and ignored. FALSE when
// the path does not exist.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// One folder; its parent must exist. ERROR_ALREADY_EXISTS when the path exists,
// ERROR_PATH_NOT_FOUND when the parent is missing. The security record is ignored.
BOOL CreateDirectoryA(LPCSTR path, void* security);
BOOL RemoveDirectoryA(LPCSTR path);
// Deletes a file (not a folder: ERROR_ACCESS_DENIED).
BOOL DeleteFileA(LPCSTR path);
// Copies the contents; fail_if_exists TRUE refuses an existing target (ERROR_FILE_EXISTS).
// A target that is the source file itself (under any name) is refused with
// ERROR_SHARING_VIOLATION and left whole, as Windows does with the file open.
BOOL CopyFileA(LPCSTR source, LPCSTR target, BOOL fail_if_exists);
// Renames, or copies and deletes across file systems. An existing target is refused
// (ERROR_ALREADY_EXISTS), as on Windows.
BOOL MoveFileA(LPCSTR source, LPCSTR target);
// Space of the file system holding `folder` (a drive "X:" maps as in ToNativePath):
// free to the caller (f_bavail), total, and total free (f_bfree). Null outputs are skipped.
BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free);

// Opens or creates a file (GENERIC_READ and/or GENERIC_WRITE; dispositions CREATE_NEW ...
// TRUNCATE_EXISTING). Returns INVALID_HANDLE_VALUE with the last error on failure; an
// OPEN_ALWAYS or CREATE_ALWAYS that found the file sets ERROR_ALREADY_EXISTS and succeeds.
// Close the handle with CloseHandle (win32/sync.h).
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE template_file);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void* overlapped);
BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, void* overlapped);
// The low 32 bits of the size; the high ones in *high when given.
DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL FlushFileBuffers(HANDLE file);

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

// Lists the folder of `pattern` ("folder\*.*", "folder\*.mp4", "folder\name"): the entries
// whose names match the last part ('*' and '?' wildcards; "*.*" matches every name, also those
// without a dot), "." and ".." included as Windows lists them, sorted by name. Attributes as
// GetFileAttributesA; times in 100 ns units since 1601. Returns INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when nothing matches (ERROR_PATH_NOT_FOUND without the folder).
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// The next entry; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// CRT: 0 when the path exists (mode 0) or allows the access (2 write, 4 read, 6 both), else -1.
int _access(const char* path, int mode);

namespace win32 {
// Test hook: replaces the figures GetDiskFreeSpaceExA reports (null restores statvfs).
// The function returns false to make the call fail.
using DiskSpaceSource = bool (*)(const char* native_folder, uint64_t* free_to_caller, uint64_t* total,
                                 uint64_t* total_free);
void SetDiskSpaceSource(DiskSpaceSource source);
}  // namespace win32
