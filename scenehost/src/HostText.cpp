/*
 * Converts and checks texts for the host, keeping no state between calls. The number parser clamps
 * and the name cleaner substitutes, so both give a result for malformed input, while the address
 * check only accepts or refuses.
 */
#include "HostText.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "win32/codepage.h"

std::string Fun_Utf8ToAnsi(const std::string& text) {
    return win32::Utf8ToAnsi(text);
}

int Fun_ParseClampedInt(const char* text) {
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    // "99999999999" ends here as INT_MAX. strtol itself saturates at the limits of long, so even
    // longer digit runs clamp the same way.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

namespace {

bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    size_t n = std::strlen(prefix);
    // `at` must not pass the end of the text, or the unsigned subtraction wraps around.
    return text.size() - at >= n && strncasecmp(text.c_str() + at, prefix, n) == 0;
}

// The length of an "http://" or "https://" starting at `at`, else 0.
size_t SchemeLength(const std::string& text, size_t at) {
    if (StartsWithNoCase(text, at, "https://")) return 8;
    if (StartsWithNoCase(text, at, "http://")) return 7;
    return 0;
}

}  // namespace

bool Fun_IsHttpUrl(const std::string& url) {
    size_t scheme = SchemeLength(url, 0);
    if (scheme == 0 || url.size() == scheme) return false;
    char first = url[scheme];
    if (first == '/' || first == '?' || first == '#') return false;  // no host
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F || c == ' ') return false;
    return true;
}

std::string Fun_StripPathChars(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        bool unsafe = c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
        out.push_back(unsafe ? '_' : static_cast<char>(c));
    }
    // Searching again from the same place catches overlaps: "a...b" becomes "a_..b" and then
    // "a__.b".
    for (size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at)) out[at] = '_';
    return out;
}
