// Picks the font family that can draw a text: the skin's family when it has a glyph for every
// character, otherwise the first installed family of the fallbacks (CJK first) that has.
#pragma once

#include <string>

namespace win32 {

// Families tried, in order, when the skin's family lacks a character of a text.
inline constexpr const char* kFallbackFamilies[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "DejaVu Sans"};

// `family` when it covers every character of the UTF-8 `text`; else the first fallback that
// does; else `family`. Thread-safe; the coverage of each family is read once.
std::string FamilyForText(const std::string& family, const std::string& text);

}  // namespace win32
