// Texts of a tile: bounded copies into fixed buffers, language texts filled with values,
// and snapshot file names.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

// Copies at most size - 1 characters of `text` (null counts as "") and ends the copy.
void CopyText(char* out, size_t size, const char* text);

// The text of a "LAN_" key with its printf-style conversions (%s, %d, %lu, %5d, ...) filled,
// in order, with `values` already written as text; "%%" gives "%". A conversion without a
// value left shows nothing. Language texts come from files, so they are never used as a
// format string. Cut to `maxChars` characters.
std::string FormatLanText(const char* key, size_t maxChars, std::initializer_list<std::string> values);

// The camera name without the characters a file name cannot hold (\ / : * ? " < > |).
std::string StripFileNameChars(const char* name);
