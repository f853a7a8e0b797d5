/*
 * Converts text between wide strings and the UTF-8 and GBK code pages and checks the results,
 * return counts and error codes. The win32 helpers follow the process-wide ANSI code page, while
 * the MultiByteToWideChar and WideCharToMultiByte calls name their page, so the two routes can be
 * compared. Tests that switch the ANSI page use the fixture, which puts the old page back
 * afterwards. The last two tests cover UTF-16 conversion, which takes no code page and needs no
 * fixture.
 */
#include "win32/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "win32/error.h"

namespace {

// "云台控制失败" ("PTZ control failed") in UTF-8 and in GBK.
const std::string kUtf8 = "\xE4\xBA\x91\xE5\x8F\xB0\xE6\x8E\xA7\xE5\x88\xB6\xE5\xA4\xB1\xE8\xB4\xA5";
// Each of the six characters takes two bytes here and three in UTF-8, so the lengths are 12 and
// 18.
const std::string kGbk = "\xD4\xC6\xCC\xA8\xBF\xD8\xD6\xC6\xCA\xA7\xB0\xDC";
const std::wstring kWide = L"\u4E91\u53F0\u63A7\u5236\u5931\u8D25";

// Restores the ANSI code page a test changed.
class CodePageTest : public ::testing::Test {
  protected:
    void TearDown() override { win32::SetAnsiCodePage(saved_); }
    // Initialised when the fixture is constructed, before the test body runs, so it holds the page
    // from before the test's first change.
    UINT saved_ = GetACP();
};

}  // namespace

TEST_F(CodePageTest, RoundTripsThroughEachCodePage) {
    struct Case {
        UINT code_page;
        std::string bytes;
    } cases[] = {{CP_UTF8, kUtf8}, {CP_GBK, kGbk}, {CP_UTF8, "plain ascii"}, {CP_GBK, "plain ascii"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        ASSERT_TRUE(win32::SetAnsiCodePage(c.code_page));
        std::wstring wide = win32::AnsiToWide(c.bytes);
        // The plain ASCII cases decode to other text, so they are checked by the round trip alone.
        if (c.bytes == kUtf8 || c.bytes == kGbk) {
            EXPECT_EQ(wide, kWide);
        }
        EXPECT_EQ(win32::WideToAnsi(wide), c.bytes);
        // The explicit code page gives the same as the ANSI one.
        wchar_t out[32];
        int n = MultiByteToWideChar(c.code_page, 0, c.bytes.c_str(), -1, out, 32);
        EXPECT_EQ(std::wstring(out), wide);
        EXPECT_EQ(n, static_cast<int>(wide.size()) + 1);  // -1 length counts the terminator
    }
    ASSERT_TRUE(win32::SetAnsiCodePage(CP_GBK));
    EXPECT_EQ(win32::AnsiToUtf8(kGbk), kUtf8);
    EXPECT_EQ(win32::Utf8ToAnsi(kUtf8), kGbk);
    // A refused page must leave the previous one active, which is why the page is read again.
    EXPECT_FALSE(win32::SetAnsiCodePage(1252));
    EXPECT_EQ(GetACP(), CP_GBK);
}

TEST_F(CodePageTest, SizesQueriesAndShortBuffers) {
    // An explicit length leaves the terminator out, giving 6. The next call passes -1, so it
    // counts one: 6 * 2 + 1 = 13.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8.data(), static_cast<int>(kUtf8.size()), nullptr, 0), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, kWide.c_str(), -1, nullptr, 0, nullptr, nullptr), 13);
    wchar_t small[3];
    SetLastError(0);
    // Seven units are needed, terminator included. A short buffer yields 0, not a partial count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8.c_str(), -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kWide.c_str(), -1, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "x", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CodePageTest, InvalidInputIsReplacedUnlessStrict) {
    // The literal is split because a hex escape takes all the hex digits that follow, and 'b' is
    // one.
    const char broken[] =
        "a\xFF"
        "b";
    wchar_t out[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, broken, 3, out, 8), 3);
    EXPECT_EQ(std::wstring(out, 3), L"a\uFFFDb");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, broken, 3, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    // A character GBK cannot hold becomes the default character and is reported.
    const wchar_t emoji[] = L"a\U0001F600b";
    char narrow[8] = {0};
    BOOL used = FALSE;
    // wchar_t holds a whole code point here, so the emoji is one of three input units and becomes
    // one replacement byte.
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, emoji, 3, narrow, 8, nullptr, &used), 3);
    EXPECT_EQ(std::string(narrow, 3), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, emoji, 3, narrow, 8, "#", &used), 3);
    EXPECT_EQ(std::string(narrow, 3), "a#b");
}

TEST(WideToUtf16, KeepsTheBasicPlaneAndPairsCharactersBeyondIt) {
    EXPECT_EQ(win32::WideToUtf16(L""), u"");
    EXPECT_EQ(win32::WideToUtf16(kWide), u"\u4E91\u53F0\u63A7\u5236\u5931\u8D25");
    // U+1F3A5 (a film camera) becomes the pair D83C DFA5; U+FFFF stays one unit.
    EXPECT_EQ(win32::WideToUtf16(L"a\U0001F3A5\uFFFF"), std::u16string(u"a\xD83C\xDFA5\xFFFF"));
}

TEST(Utf16ToWide, JoinsPairsAndKeepsLoneSurrogates) {
    EXPECT_EQ(win32::Utf16ToWide(u""), L"");
    EXPECT_EQ(win32::Utf16ToWide(win32::WideToUtf16(kWide)), kWide);
    EXPECT_EQ(win32::Utf16ToWide(u"a\xD83C\xDFA5\xFFFF"), std::wstring(L"a\U0001F3A5\uFFFF"));
    // A high surrogate with no low one after it, at the end or before a plain unit.
    EXPECT_EQ(win32::Utf16ToWide(std::u16string(u"x\xD83C")), std::wstring(L"x") + wchar_t(0xD83C));
    // Split so that the 'b' is not read as part of the hex escape.
    EXPECT_EQ(win32::Utf16ToWide(std::u16string(u"\xD83C"
                                                u"b")),
              std::wstring(1, wchar_t(0xD83C)) + L"b");
}
