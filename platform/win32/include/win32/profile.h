// Win32 stand-in: the profile (".ini" settings file) API, read-only, with Windows rules:
//
// - section and key names compare case-insensitively; blanks around names and values are
//   trimmed; lines starting with ';' are comments (a ';' inside a value is part of it);
//   the first matching section and the first matching key in it win;
// - a value enclosed in one pair of matching quotes (' or ") loses them;
// - a missing file, section or key gives the default (null default: ""), trailing blanks
//   of the default removed; a missing file also sets the last error ERROR_FILE_NOT_FOUND.
//
// The file name goes through win32::ToNativePath; a relative name is taken from the current
// folder. The parsed file is cached and re-read when its time stamp or size changes, so a
// caller may read a setting for every data block.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include "win32/types.h"

// Copies the value (or the default) into `buffer` and returns the number of characters copied
// without the terminator. A value longer than size-1 is cut to size-1 characters and size-1 is
// returned. A null section lists every section name, a null key every key of the section, each
// name terminated and the list ended by an extra terminator; a list that does not fit is cut
// (still double-terminated) and size-2 is returned. size 0 or a null buffer: 0.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name);

// The value as an integer: blanks, an optional sign, then "0x"-prefixed hexadecimal or decimal
// digits up to the first other character ("12ab" → 12, "-7" → -7, "abc" → 0). A missing or
// empty value gives the default.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name);
