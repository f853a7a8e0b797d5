// Win32 stand-in: the few C runtime and safe-string calls of the Windows SDK the system uses.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "win32/types.h"

typedef int64_t __time64_t;
typedef int errno_t;

#define STRSAFE_E_INSUFFICIENT_BUFFER (static_cast<HRESULT>(0x8007007Au))
#define STRSAFE_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80070057u))
#define STRSAFE_MAX_CCH 2147483647u

// Seconds since 1970 (UTC); also stored in *time when given.
__time64_t _time64(__time64_t* time);
// The local time of `time`. EINVAL (and *result filled with -1) for null pointers, a negative
// time or one after the year 3000, as the Windows runtime refuses them; 0 on success.
errno_t _localtime64_s(struct tm* result, const __time64_t* time);
// Calendar time of a local time (tm_isdst -1: the library decides); -1 when it cannot be
// represented. Normalises *time as mktime does.
__time64_t _mktime64(struct tm* time);

// printf into `buffer` of `size` characters (terminator included). The output is cut to fit
// and always terminated: S_OK when it fitted, STRSAFE_E_INSUFFICIENT_BUFFER when cut,
// STRSAFE_E_INVALID_PARAMETER for size 0 or above STRSAFE_MAX_CCH (buffer untouched).
HRESULT StringCchPrintfA(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
