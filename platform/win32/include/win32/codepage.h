// Win32 stand-in: code page conversions through iconv.
//
// Narrow text is in the process's "ANSI code page": UTF-8 (65001) by default, GBK (936) when
// chosen by win32::SetAnsiCodePage or by the environment variable WIN32_ACP ("936", "GBK",
// "65001" or "UTF-8") read at the first conversion. Wide text is wchar_t (UTF-32 here).
//
// Thread-safety: every function may be called from any thread; the code page is process-wide.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_GBK 936u
#define CP_UTF8 65001u

#define MB_ERR_INVALID_CHARS 0x8u
#define WC_NO_BEST_FIT_CHARS 0x400u
#define WC_ERR_INVALID_CHARS 0x80u

// The ANSI code page now in force (65001 or 936).
UINT GetACP();

// Converts `source` (length bytes; -1: up to and including its terminator) in `code_page`
// (CP_ACP, CP_OEMCP and CP_THREAD_ACP mean the ANSI code page) to wide characters.
// wide_size 0: returns the number of wide characters needed. Otherwise returns the number
// written, or 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit. Invalid input becomes
// U+FFFD, or with MB_ERR_INVALID_CHARS fails with ERROR_NO_UNICODE_TRANSLATION.
// Unknown code page or bad arguments: 0 with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int length, LPWSTR wide, int wide_size);

// The reverse. A character the code page cannot hold becomes `default_char` (null: "?"; for
// UTF-8 the replacement character) and sets *used_default; with WC_ERR_INVALID_CHARS it fails
// with ERROR_NO_UNICODE_TRANSLATION. Sizes and results as MultiByteToWideChar.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int length, LPSTR target,
                        int target_size, LPCSTR default_char, BOOL* used_default);

namespace win32 {
// Chooses the ANSI code page: 65001 (UTF-8) or 936 (GBK). Returns false for any other.
bool SetAnsiCodePage(UINT code_page);

// Whole-string helpers over the calls above (invalid input replaced, never an error).
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
// Wide text as UTF-16 (the text of OLE strings), characters beyond the BMP as surrogate pairs.
std::u16string WideToUtf16(const std::wstring& text);
// UTF-16 back to wide text; a surrogate pair becomes one character, a lone surrogate stays as it is.
std::wstring Utf16ToWide(std::u16string_view text);
}  // namespace win32
