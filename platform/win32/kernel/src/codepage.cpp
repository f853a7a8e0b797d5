/*
 * Converts text between byte code pages and wchar_t with iconv, and between wchar_t and UTF-16 by
 * hand. The two Windows-style entry points resolve a code page to a charset name, let Convert
 * process the whole input, and only then look at the caller's buffer size. The string helpers at
 * the end call them twice, once to measure and once to fill. The ANSI code page is process-wide
 * state, settled by its first use or by SetAnsiCodePage.
 */
#include "win32/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/error.h"

namespace {

std::atomic<UINT> g_ansi_code_page{0};  // 0: not chosen yet

UINT CodePageFromName(const char* name) {
    if (!name) return 0;
    if (!strcmp(name, "936") || !strcasecmp(name, "GBK") || !strcasecmp(name, "CP936")) return CP_GBK;
    if (!strcmp(name, "65001") || !strcasecmp(name, "UTF-8") || !strcasecmp(name, "UTF8")) return CP_UTF8;
    return 0;
}

UINT AnsiCodePage() {
    UINT cp = g_ansi_code_page.load();
    if (cp) return cp;
    UINT chosen = CodePageFromName(getenv("WIN32_ACP"));
    if (!chosen) chosen = CP_UTF8;
    // cp is 0 here, so the exchange stores the choice only if no other thread set one meanwhile.
    // The reload then returns whichever value won.
    g_ansi_code_page.compare_exchange_strong(cp, chosen);
    return g_ansi_code_page.load();
}

// The iconv name of a code page, or null when it is not supported.
const char* CharsetOf(UINT code_page) {
    if (code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP)
        code_page = AnsiCodePage();
    switch (code_page) {
        case CP_UTF8:
            return "UTF-8";
        case CP_GBK:
            return "GBK";
        default:
            return nullptr;
    }
}

// One converter per direction and charset per thread: iconv descriptors keep state.
struct Converter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

// Descriptors are cached per thread, so no lock is needed and they are closed at thread exit. A
// failed iconv_open is cached too and is not retried on that thread.
iconv_t ConverterFor(const char* to, const char* from) {
    thread_local std::map<std::string, std::unique_ptr<Converter>> converters;
    std::string key = std::string(to) + "<" + from;
    auto& slot = converters[key];
    if (!slot) {
        slot = std::make_unique<Converter>();
        slot->cd = iconv_open(to, from);
    }
    // Null buffers put the descriptor back in its initial state, so a conversion that stopped
    // early cannot affect this one.
    if (slot->cd != reinterpret_cast<iconv_t>(-1)) iconv(slot->cd, nullptr, nullptr, nullptr, nullptr);
    return slot->cd;
}

// Converts `in` completely. On an invalid or unconvertible unit: with `strict` returns false;
// otherwise appends `replacement` (already in the target charset), skips `unit` input bytes
// and sets *replaced.
bool Convert(const char* to, const char* from, const char* in, size_t in_size, size_t unit,
             const std::string& replacement, bool strict, std::string& out, bool* replaced) {
    iconv_t cd = ConverterFor(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* source = const_cast<char*>(in);
    size_t left = in_size;
    std::vector<char> chunk(256);
    while (left > 0) {
        char* target = chunk.data();
        size_t room = chunk.size();
        // iconv advances source and target as it goes, so after an error source stands at the
        // offending input and the output before it is still valid.
        size_t result = iconv(cd, &source, &left, &target, &room);
        out.append(chunk.data(), static_cast<size_t>(target - chunk.data()));
        if (result != static_cast<size_t>(-1)) continue;
        // A full chunk is no error: its bytes are already in out, and the next pass starts with an
        // empty chunk.
        if (errno == E2BIG) continue;
        // EILSEQ is an invalid sequence, EINVAL one cut off at the end of the input. With unit 1,
        // the UTF-8 bytes C3 28 give a replacement for C3, and 28 then converts normally.
        if (errno == EILSEQ || errno == EINVAL) {
            if (strict) return false;
            out += replacement;
            if (replaced) *replaced = true;
            size_t skip = std::min(unit, left);
            source += skip;
            left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        return false;
    }
    return true;
}

const char* kWideCharset = "WCHAR_T";

}  // namespace

UINT GetACP() {
    return AnsiCodePage();
}

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int length, LPWSTR wide, int wide_size) {
    const char* charset = CharsetOf(code_page);
    if (!charset || !source || length < -1 || length == 0 || wide_size < 0 || (wide_size > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Length -1 includes the terminator: the UTF-8 bytes C3 A9 00 make bytes 3 and the result 2.
    // An explicit length adds no terminator to the output.
    size_t bytes = length == -1 ? strlen(source) + 1 : static_cast<size_t>(length);
    std::string out;
    wchar_t replacement_char = 0xFFFD;
    std::string replacement(reinterpret_cast<const char*>(&replacement_char), sizeof(wchar_t));
    if (!Convert(kWideCharset, charset, source, bytes, 1, replacement, (flags & MB_ERR_INVALID_CHARS) != 0,
                 out, nullptr)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    int count = static_cast<int>(out.size() / sizeof(wchar_t));
    // Size 0 only asks for the count. A buffer that is too small is refused before the copy, so it
    // never receives partial text.
    if (wide_size == 0) return count;
    if (count > wide_size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(wide, out.data(), out.size());
    return count;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int length, LPSTR target,
                        int target_size, LPCSTR default_char, BOOL* used_default) {
    const char* charset = CharsetOf(code_page);
    if (!charset || !source || length < -1 || length == 0 || target_size < 0 ||
        (target_size > 0 && !target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t units = length == -1 ? wcslen(source) + 1 : static_cast<size_t>(length);
    bool utf8 = strcmp(charset, "UTF-8") == 0;
    // UTF-8 output uses the three bytes of U+FFFD and ignores default_char, which matters only for
    // GBK.
    std::string replacement = utf8 ? "\xEF\xBF\xBD" : (default_char && *default_char ? default_char : "?");
    bool replaced = false;
    std::string out;
    if (!Convert(charset, kWideCharset, reinterpret_cast<const char*>(source), units * sizeof(wchar_t),
                 sizeof(wchar_t), replacement, (flags & WC_ERR_INVALID_CHARS) != 0, out, &replaced)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Stored before the size checks, so a call that only measures also reports whether characters
    // were lost.
    if (used_default) *used_default = replaced ? TRUE : FALSE;
    int count = static_cast<int>(out.size());
    if (target_size == 0) return count;
    if (count > target_size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(target, out.data(), out.size());
    return count;
}

namespace win32 {

bool SetAnsiCodePage(UINT code_page) {
    // Accepting only these two keeps the stored value one that CharsetOf can name.
    if (code_page != CP_UTF8 && code_page != CP_GBK) return false;
    g_ansi_code_page = code_page;
    return true;
}

namespace {
std::wstring ToWide(UINT code_page, const std::string& text) {
    if (text.empty()) return {};
    // A failed measurement returns 0, which yields an empty string and skips the second call.
    int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}
std::string FromWide(UINT code_page, const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}
}  // namespace

std::wstring AnsiToWide(const std::string& text) {
    return ToWide(CP_ACP, text);
}
std::string WideToAnsi(const std::wstring& text) {
    return FromWide(CP_ACP, text);
}
std::wstring Utf8ToWide(const std::string& text) {
    return ToWide(CP_UTF8, text);
}
std::string WideToUtf8(const std::wstring& text) {
    return FromWide(CP_UTF8, text);
}
std::string AnsiToUtf8(const std::string& text) {
    // If the ANSI code page is already UTF-8 the text comes back as it is, malformed bytes
    // included.
    return GetACP() == CP_UTF8 ? text : WideToUtf8(AnsiToWide(text));
}
std::string Utf8ToAnsi(const std::string& text) {
    return GetACP() == CP_UTF8 ? text : WideToAnsi(Utf8ToWide(text));
}
std::u16string WideToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        auto code = static_cast<char32_t>(c);
        // Values from 0x10000 up need a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
        // 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}
std::wstring Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // Only a high surrogate followed by a low one is joined, so 0xD83D 0xDE00 becomes 0x1F600.
        // A lone surrogate passes through unchanged.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(code));
    }
    return out;
}

}  // namespace win32
