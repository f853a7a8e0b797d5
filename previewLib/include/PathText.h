// Outside text (camera names, file names a caller hands in) that becomes part of a path:
// the characters that could make it leave its folder or name another file are removed, and
// names that are no plain file name are refused.
//
// Pure functions; thread-safe.
#pragma once

#include <string>

// `text` without the characters \ / : * ? " < > | (which cannot be part of a file name).
std::string StripPathChars(const std::string& text);
// True for a non-empty name free of those characters that is not "." or "..".
bool IsPlainFileName(const std::string& name);
