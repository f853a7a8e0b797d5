// Win32 stand-in: paths, the module folder and the current folder.
//
// Paths of this system are Windows-shaped: the kernel calls hand out folders separated by
// '\' (so code that cuts after the last backslash works as written) and accept '\' and '/'
// alike. ToNativePath is the one place where such a path becomes a path for the OS; every
// stand-in that touches the file system goes through it.
//
// Drive letters: "X:\a\b" maps to "<drive root>/X/a/b" when a drive root is set
// (SetDriveRoot, or the environment variable WIN32_DRIVE_ROOT); without one, the drive
// prefix is dropped and the rest is taken from the file-system root ("/a/b").
//
// Thread-safety: every function may be called from any thread. The current folder is
// process-wide, as on Windows.
#pragma once

#include <string>

#include "win32/types.h"

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

namespace win32 {
// "\a\b\c" or "a\b/c" → "/a/b/c", "a/b/c"; drive letters as described above.
std::string ToNativePath(const std::string& path);
// "/a/b" → "\a\b": how the kernel calls hand paths out.
std::string ToWindowsPath(const std::string& path);
// Sets (or, with null or "", clears) the folder drive letters map into.
void SetDriveRoot(const char* folder);

// Test hook: while set, every module file name is reported inside `folder` (the module's own
// file name kept), so a test can stand in a module folder of its own. Null or "" clears it.
void SetModuleFolderOverride(const char* folder);
}  // namespace win32

// The module that holds `address` (with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS), or the module
// of that file name. Module handles are never released; the flags PIN and UNCHANGED_REFCOUNT
// are accepted. Returns FALSE with *module = null when there is no such module.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name_or_address, HMODULE* module);
// Null: the program's module. A file name: a loaded module with that base name ("x.dll" also
// finds "libx.so"); null when none is loaded.
HMODULE GetModuleHandleA(LPCSTR name);
// The module's full path, '\'-separated (null module: the program). Returns the length
// copied without the terminator; when the buffer is too small, the path is cut to size-1
// characters, terminated, size is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
// 0 for an unknown module or a null buffer.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The current folder, '\'-separated, without a trailing separator. Returns the length without
// the terminator; when it does not fit, the size needed including the terminator (buffer
// untouched).
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);

// The temporary folder ($TMPDIR or /tmp), '\'-separated, with a trailing '\'. Return values
// as GetCurrentDirectoryA.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// Long and short names are the same here: copies `path` (return values as GetTempPathA).
DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);

// The command line of this process: its arguments joined by spaces. A program started by
// CreateProcess gets exactly the command line it was given.
LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();
