/*
 * Checks the calendar conversions and the bounded print of the C runtime layer at the edges of
 * their accepted input, where both report a code and leave a defined result behind.
 */
#include "win32/crt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

TEST(Win32Crt, LocalTimeRefusesWhatWindowsRefuses) {
    struct tm t {};
    // One year after the epoch. West of UTC the local date is still in 1970, hence the bound of 70
    // and not 71.
    __time64_t ok = 86400 * 365;
    EXPECT_EQ(_localtime64_s(&t, &ok), 0);
    EXPECT_GE(t.tm_year, 70);
    struct Case {
        __time64_t time;
        errno_t expected;
    } cases[] = {{-1, EINVAL}, {32535215999 + 1, EINVAL}, {0, 0}, {32535215999 - 86400, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(_localtime64_s(&t, &c.time), c.expected);
        if (c.expected) {
            // A refused time also overwrites the structure, so no earlier date survives in it.
            EXPECT_EQ(t.tm_year, -1);
        }
    }
    EXPECT_EQ(_localtime64_s(&t, nullptr), EINVAL);

    // A round trip through the calendar, daylight saving left to the library.
    __time64_t now = _time64(nullptr);
    ASSERT_EQ(_localtime64_s(&t, &now), 0);
    t.tm_isdst = -1;
    EXPECT_EQ(_mktime64(&t), now);
}

TEST(Win32Crt, StringCchPrintfCutsAndAlwaysTerminates) {
    char buffer[8];
    EXPECT_EQ(StringCchPrintfA(buffer, sizeof(buffer), "REC:%02d", 5), S_OK);
    EXPECT_STREQ(buffer, "REC:05");
    // Seven characters and the terminator fill the 8 bytes, and the cut is reported.
    EXPECT_EQ(StringCchPrintfA(buffer, sizeof(buffer), "%s", "0123456789"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(StringCchPrintfA(buffer, sizeof(buffer), "%s", "1234567"), S_OK);  // exactly fits
    buffer[0] = 'X';
    // Size 0 leaves no room even for a terminator, so nothing may be written.
    EXPECT_EQ(StringCchPrintfA(buffer, 0, "%d", 1), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], 'X');
}
