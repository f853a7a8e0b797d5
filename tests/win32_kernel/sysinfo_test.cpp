/*
 * Checks GUID text, the tick counts and debug output capture. The installed clock and the stderr
 * switch outlast the calls that set them, so each test restores them before it ends.
 */
#include "win32/sysinfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

TEST(Win32Guid, TextIsUpperCaseHexInBraces) {
    GUID known{0x0123abcd, 0x4567, 0x89ef, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(win32::GuidToString(known), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    OLECHAR text[39];
    // The text has 38 characters and the terminator makes 39; a buffer of 38 yields 0 instead of a
    // cut string.
    EXPECT_EQ(StringFromGUID2(known, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    EXPECT_EQ(StringFromGUID2(known, text, 38), 0);

    std::set<std::string> seen;
    // The fixed 4 is the version digit of a random GUID, and 8, 9, A or B carries its variant
    // bits.
    const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    for (int i = 0; i < 100; ++i) {
        GUID guid;
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        std::string t = win32::GuidToString(guid);
        EXPECT_TRUE(std::regex_match(t, shape)) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

TEST(Win32Time, TickCountFollowsAnInstalledClock) {
    static uint64_t now = 0x100000005ull;  // past 2^32: the 32-bit count wraps
    win32::SetClock([] { return now; });
    EXPECT_EQ(GetTickCount(), 5u);
    EXPECT_EQ(GetTickCount64(), 0x100000005ull);
    now += 1000;
    EXPECT_EQ(GetTickCount(), 1005u);
    // Null brings back the real clock, without which the Sleep below would show no progress.
    win32::SetClock(nullptr);
    DWORD before = GetTickCount();
    Sleep(20);
    // Unsigned subtraction stays right even if the count wraps between the readings; 19 allows for
    // a tick of rounding.
    EXPECT_GE(GetTickCount() - before, 19u);

    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    EXPECT_GE(local.wYear, 2024);
    EXPECT_GE(local.wMonth, 1);
    EXPECT_LE(local.wMonth, 12);
    EXPECT_LT(utc.wMilliseconds, 1000);
}

TEST(Win32DebugOutput, CapturedLinesAndOptionalStderr) {
    win32::DebugOutputCapture capture;
    OutputDebugStringA("CreateEvent fail");
    OutputDebugStringW(L"wide text");
    // Null adds no line, so the capture holds just two.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"CreateEvent fail", "wide text"}));

    win32::SetDebugOutputToStderr(true);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("InitTransfer fail");
    std::string err = ::testing::internal::GetCapturedStderr();
    // Switched off before the second capture: stderr must then stay empty while the capture object
    // still gets the line.
    win32::SetDebugOutputToStderr(false);
    EXPECT_NE(err.find("InitTransfer fail"), std::string::npos);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(capture.contains("quiet"));
}
