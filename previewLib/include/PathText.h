// Outside text that a caller hands in as a file name (a snapshot's name) must name an entry
// of the folder it is put in, nothing else.
//
// Threads: pure function, any thread.
#pragma once

#include <string>

// True for a non-empty name without the characters RemovePathCharacters (FileNameText.h)
// removes, and not "." or "..".
bool IsPlainFileName(const std::string& name);
