// Win32 stand-in: processes, through posix_spawn and kill.
//
// CreateProcess starts the program at `application` (through win32::ToNativePath; a name
// ending in ".exe" that does not exist is tried without it) with the caller's environment.
// The child's argument vector is the command line as one single argument (argv[0]), so the
// child's GetCommandLine gives back exactly that text; without a command line, argv[0] is the
// application path. The process handle is signalled when the child ended; the child is always
// reaped (no zombie stays), whether or not anybody waits on the handle.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include "win32/sync.h"
#include "win32/types.h"

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef STARTUPINFOA* LPSTARTUPINFOA;
typedef STARTUPINFOW* LPSTARTUPINFOW;
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Starts the program. `current_folder` null: the caller's current folder. Security records,
// handle inheritance, creation flags and the start-up record are accepted and ignored; a
// non-null environment block is not supported (ERROR_INVALID_PARAMETER). On success fills
// `info` (two handles to close: the process and its main thread, both signalled at its end).
BOOL CreateProcessA(LPCSTR application, LPSTR command_line, void* process_security, void* thread_security,
                    BOOL inherit_handles, DWORD flags, LPVOID environment, LPCSTR current_folder,
                    LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info);
BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, void* process_security, void* thread_security,
                    BOOL inherit_handles, DWORD flags, LPVOID environment, LPCWSTR current_folder,
                    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info);

// Kills the process (SIGKILL) without waiting; it is reaped when it is gone. The exit code
// then reads `exit_code`. A process that already ended: TRUE, nothing happens.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
// STILL_ACTIVE while it runs; afterwards its exit status (128 + signal when killed by a
// signal not sent through TerminateProcess).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// 0 once the process exists (there is no input-idle state here); WAIT_FAILED for a bad handle.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);
DWORD GetProcessId(HANDLE process);
