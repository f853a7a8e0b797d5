/*
 * Drops zero bytes and the characters Windows forbids in file names, so "a:b?" becomes "ab".
 */
#include "FileNameText.h"

#include <cstring>

std::string RemovePathCharacters(const std::string& text) {
    static const char kForbidden[] = "\\/:*?\"<>|";
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\0' && !std::strchr(kForbidden, c)) out.push_back(c);
    return out;
}
