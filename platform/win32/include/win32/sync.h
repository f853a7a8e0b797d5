// Win32 stand-in: kernel objects and waits.
//
// Handles are small integers from one process-wide table (never null, never
// INVALID_HANDLE_VALUE). Events, mutexes, semaphores, threads and processes can be waited on;
// files (win32/files.h) only closed. Names of kernel objects are not supported: a named create
// makes an unnamed object. Mutexes are not abandoned when their owner ends.
//
// Thread-safety: every function may be called from any thread. Closing a handle while
// another thread waits on it is the caller's error, as on Windows, but does not crash:
// the object lives until the wait returns.
#pragma once

#include <atomic>
#include <mutex>

#include "win32/types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define CREATE_SUSPENDED 0x4u
#define STILL_ACTIVE 259u

BOOL CloseHandle(HANDLE handle);

HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Re-entrant for its owner. ReleaseMutex by another thread fails with ERROR_NOT_OWNER.
HANDLE CreateMutexA(void* security, BOOL initial_owner, LPCSTR name);
HANDLE CreateMutexW(void* security, BOOL initial_owner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// A release over the maximum fails with ERROR_TOO_MANY_POSTS and changes nothing.
HANDLE CreateSemaphoreA(void* security, LONG initial_count, LONG maximum_count, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count);

// WAIT_OBJECT_0 when signalled (an auto-reset event is reset, a semaphore counted down, a
// mutex taken), WAIT_TIMEOUT when the time ran out, WAIT_FAILED (ERROR_INVALID_HANDLE) for a
// handle that is not waitable. Threads and processes are signalled once they ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// wait_all FALSE: WAIT_OBJECT_0 + the lowest index signalled; TRUE: WAIT_OBJECT_0 once all are
// signalled together (then all are acquired at once). 1..MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// Threads. The procedure's result is the thread's exit code; the handle is signalled when it
// returned. With CREATE_SUSPENDED the procedure starts at the first ResumeThread. The security
// record and stack size are ignored.
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
HANDLE CreateThread(void* security, size_t stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD thread_id);
// Returns the previous suspend count (1 for a suspended thread, 0 otherwise).
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the thread or process runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);

// Critical sections: re-entrant locks.
struct CRITICAL_SECTION {
    std::recursive_mutex* lock;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations on LONG: return the new value (Exchange: the old one).
LONG InterlockedIncrement(volatile LONG* value);
LONG InterlockedDecrement(volatile LONG* value);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
