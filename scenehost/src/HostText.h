// Text helpers of the host: conversions, and the checks applied to texts that come from the
// web page (numbers, upload addresses, names that become file names, texts that are logged).
// Every function is thread-safe.
#pragma once

#include <string>

// UTF-8 text to the ANSI code page.
std::string Fun_Utf8ToAnsi(const std::string& text);

// The decimal number at the start of `text` (leading blanks and a sign allowed, text after
// the digits ignored), clamped to the int range; no digits or a null text give 0.
int Fun_ParseClampedInt(const char* text);

// True for an absolute http or https address with a host (the scheme in any letter case).
bool Fun_IsHttpUrl(const std::string& url);

// `name` made safe as part of a file name: path separators, drive colons, wildcard and
// control characters become '_', and ".." sequences are broken up, so the result never
// leaves the folder it is put into.
std::string Fun_StripPathChars(const std::string& name);
