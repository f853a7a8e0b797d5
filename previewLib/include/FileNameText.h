// File names made from outside text (a camera's name from the page, for example) must stay
// inside the folder they are meant for and must be valid names.
//
// Threads: pure functions, any thread.
#pragma once

#include <string>

// `text` without the nine characters a file name cannot hold: backslash, slash, colon,
// asterisk, question mark, double quote, less-than, greater-than and vertical bar. What is
// left holds no path separator, so it names an entry of the folder it is put in.
std::string RemovePathCharacters(const std::string& text);
