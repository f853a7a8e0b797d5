/*
 * Maps a few Windows runtime time and string functions onto the C library, adding the Windows
 * range checks and error codes.
 */
#include "win32/crt.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr __time64_t kLatestTime = 32535215999;  // 3000-12-31 23:59:59 UTC
}

__time64_t _time64(__time64_t* time) {
    __time64_t now = static_cast<__time64_t>(::time(nullptr));
    if (time) *time = now;
    return now;
}

errno_t _localtime64_s(struct tm* result, const __time64_t* time) {
    if (!result) return EINVAL;
    if (!time || *time < 0 || *time > kLatestTime) {
        memset(result, 0xFF, sizeof(*result));  // every field -1, as the Windows runtime leaves it
        return EINVAL;
    }
    time_t t = static_cast<time_t>(*time);
    return localtime_r(&t, result) ? 0 : EINVAL;
}

__time64_t _mktime64(struct tm* time) {
    if (!time) return -1;
    time_t t = mktime(time);
    // mktime reads the fields as local time and normalizes them in place, even when the result is
    // then rejected as out of range.
    if (t == static_cast<time_t>(-1) || t < 0 || t > kLatestTime) return -1;
    return static_cast<__time64_t>(t);
}

HRESULT StringCchPrintfA(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0 || size > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // vsnprintf returns the length the full text needs: "abcd" with size 4 gives 4, so the buffer
    // holds "abc" and the call reports truncation.
    return static_cast<size_t>(n) < size ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}
