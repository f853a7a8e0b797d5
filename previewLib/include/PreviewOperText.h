// Texts of a tile: bounded copies into fixed buffers and language texts filled with values.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

// The text of a fixed-size field of a record: up to its first zero, never past the field (a
// field filled to its last byte has no zero).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Copies at most size - 1 characters of `text` (null counts as "") and ends the copy.
void CopyText(char* out, size_t size, const char* text);

// The text of a "LAN_" key with its printf-style conversions (%s, %d, %lu, %5d, ...) filled,
// in order, with `values` already written as text; "%%" gives "%". A conversion without a
// value left shows nothing. Language texts come from files, so they are never used as a
// format string. Cut to `maxChars` characters.
std::string FormatLanText(const char* key, size_t maxChars, std::initializer_list<std::string> values);
