#include "PathText.h"

namespace {

bool IsPathChar(char c) {
    switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string StripPathChars(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!IsPathChar(c)) out.push_back(c);
    return out;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (IsPathChar(c)) return false;
    return true;
}
