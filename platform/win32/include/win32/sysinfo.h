// Win32 stand-in: time, sleeping, debugger output and GUIDs.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

// Milliseconds since an arbitrary start, from a monotonic clock (wraps after 49.7 days, as on
// Windows). Follows win32::SetClock when one is set.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);
// The local and the UTC wall-clock time.
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Debugger output: recorded by every live DebugOutputCapture and written to standard error
// when the environment variable WIN32_DEBUG_OUTPUT is set to a non-empty value other than "0"
// (or after win32::SetDebugOutputToStderr(true)). Null is ignored.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal) with its terminator
// and returns 39, or 0 when `size` is below 39.
int StringFromGUID2(const GUID& guid, LPOLESTR text, int size);

namespace win32 {
// The 38-character text of StringFromGUID2 as a narrow string.
std::string GuidToString(const GUID& guid);

// Replaces the clock behind GetTickCount/GetTickCount64 (milliseconds); null restores the
// monotonic clock. Meant for a virtual clock that tests advance.
void SetClock(uint64_t (*now_milliseconds)());

void SetDebugOutputToStderr(bool on);

// Test hook: records every debugger output line while it lives. Captures may nest.
class DebugOutputCapture {
  public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& needle) const;

    void Record(const std::string& line);  // called by the output calls

  private:
    struct State;
    State* state_;
};
}  // namespace win32
