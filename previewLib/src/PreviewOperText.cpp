// Texts of a tile.
#include "PreviewOperText.h"

#include <cstring>

#include "polyglot/polyglot.h"

// Copies text into fixed buffers, fills values into translated texts and strips characters that
// Windows forbids in file names. The functions share no state. A copy that does not fit is cut to
// size - 1 characters and still terminated, and null text counts as empty.
void CopyText(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t length = text ? std::strlen(text) : 0;
    if (length > size - 1) length = size - 1;
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
}

// Values go in as ready text, in order, whatever the conversion letter: "%d MB" with "500" gives
// "500 MB". A placeholder left without a value vanishes.
std::string FormatLanText(const char* key, size_t maxChars, std::initializer_list<std::string> values) {
    std::string format = Polyglot_GetValue(key);
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Flags, width, precision and length letters, then the conversion letter.
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0123456789.lhzjtL", format[j])) ++j;
        if (j < format.size() && std::strchr("sdiuxXfFeEgGc", format[j])) {
            if (next != values.end()) out += *next++;
            i = j;
        } else {
            // i stays on the percent sign, so the characters scanned past it are still copied.
            out += c;  // a lone percent sign stays as it is
        }
    }
    if (out.size() > maxChars) out.resize(maxChars);
    return out;
}

std::string StripFileNameChars(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) {
        if (!std::strchr("\\/:*?\"<>|", *p)) out += *p;
    }
    return out;
}
