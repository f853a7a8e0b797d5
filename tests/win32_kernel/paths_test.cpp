/*
 * Checks how Windows-style paths map to native ones and back, and how the module, current and
 * temporary folder calls report paths with backslashes. The drive root, the module folder override
 * and the current folder are process-wide settings, so the tests that change them also put them
 * back. The buffer checks matter because the calls signal a short buffer in different ways.
 */
#include "win32/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "test_util.h"
#include "win32/error.h"

TEST(Win32Paths, NativeAndWindowsForms) {
    struct Case {
        const char* in;
        const char* native;
    } cases[] = {
        {"\\home\\user\\DefCfg.ini", "/home/user/DefCfg.ini"},
        {"scripts\\ToolBarMenus.lua", "scripts/ToolBarMenus.lua"},
        {"/already/native", "/already/native"},
        {"mixed/a\\b", "mixed/a/b"},
        {"C:\\Record\\cam1", "/Record/cam1"},  // no drive root: the drive is dropped
        {"d:", "/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(win32::ToNativePath(c.in), c.native);
    }
    // With a root set, the drive letter becomes an upper-case folder below it, and the root's
    // trailing slash is not doubled: e:\a\b gives /srv/drives/E/a/b.
    win32::SetDriveRoot("/srv/drives/");
    EXPECT_EQ(win32::ToNativePath("e:\\a\\b"), "/srv/drives/E/a/b");
    EXPECT_EQ(win32::ToNativePath("E:"), "/srv/drives/E");
    win32::SetDriveRoot(nullptr);
    EXPECT_EQ(win32::ToWindowsPath("/a/b/"), "\\a\\b\\");
}

TEST(Win32Paths, ModuleFileIsTheLibraryOrProgramWithBackslashes) {
    // The module holding a kernel function is the kernel library itself.
    HMODULE module = nullptr;
    // Looks the module up by an address inside it. The unchanged-refcount flag takes no reference,
    // so there is nothing to release later.
    ASSERT_TRUE(GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&GetModuleFileNameA), &module));
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    ASSERT_GT(n, 0u);
    std::string file(path, n);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.substr(file.rfind('\\') + 1), "libwin32_kernel.so");
    EXPECT_EQ(GetModuleHandleA("win32_kernel.dll"), module);  // Windows name finds the Linux library
    EXPECT_EQ(GetModuleHandleA("ptzdeck.dll"), nullptr);

    // The program, with a folder override for tests; the file name is kept.
    char exe[PATH_MAX] = {0};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    n = GetModuleFileNameA(nullptr, path, sizeof(path));
    EXPECT_EQ(std::string(path, n), win32::ToWindowsPath(exe));
    win32::SetModuleFolderOverride("/fake/modules/");
    n = GetModuleFileNameA(module, path, sizeof(path));
    EXPECT_EQ(std::string(path, n), "\\fake\\modules\\libwin32_kernel.so");
    win32::SetModuleFolderOverride(nullptr);

    // A short buffer: cut, terminated, returns the size, insufficient buffer.
    char small[8];
    // On a cut the return value equals the buffer size, 8, while the text has 7 characters. A
    // result below the size therefore means the path fitted.
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof(small)), 8u);
    EXPECT_EQ(strlen(small), 7u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    wchar_t wide[MAX_PATH];
    EXPECT_GT(GetModuleFileNameW(module, wide, MAX_PATH), 0u);
}

TEST(Win32Paths, CurrentFolderRoundTripsThroughBackslashes) {
    ScratchFolder folder;
    char saved[PATH_MAX];
    // Saved first because the current folder belongs to the whole process and is restored below.
    ASSERT_GT(GetCurrentDirectoryA(sizeof(saved), saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.windows().c_str()));
    char now[PATH_MAX];
    DWORD n = GetCurrentDirectoryA(sizeof(now), now);
    EXPECT_EQ(std::string(now, n), folder.windows());
    char tiny[2];
    // Unlike GetModuleFileNameA, a short buffer here returns the size needed. Success returns the
    // length without the terminator, so the two differ by one.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(tiny), tiny), n + 1);  // size needed, terminator included
    EXPECT_FALSE(SetCurrentDirectoryA(folder.windows("missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(SetCurrentDirectoryA(saved));

    char temp[MAX_PATH];
    n = GetTempPathA(sizeof(temp), temp);
    ASSERT_GT(n, 0u);
    // The trailing backslash lets callers append a file name directly.
    EXPECT_EQ(temp[n - 1], '\\');
}
