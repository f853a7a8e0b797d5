// What the window system's own file dialog decides, apart from its window: the type choices
// of a filter list, the entries of a folder and what a typed name comes to. Not a public
// header. Pure functions over the file system; any thread.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::detail::filedialog {

// One type choice: its label and its patterns ("*.jpg;*.jpeg" gives two).
struct FileType {
    std::string label;
    std::vector<std::string> patterns;
};
// The pairs of a filter list (zero-terminated texts ended by an empty one); an odd last
// label without patterns is dropped. Empty for null.
std::vector<FileType> ParseFilter(const char* filter);

struct Entry {
    std::string name;
    bool folder = false;
};
// The folders of `folder` and its files that match one of `type`'s patterns (all files
// when `type` is null or has none), folders first, each part sorted without regard to case;
// hidden entries (".x") are left out; `foldersOnly` leaves out every file. Empty when the
// folder cannot be read.
std::vector<Entry> ListFolder(const std::string& folder, const FileType* type, bool foldersOnly = false);
// Whether `name` matches the glob `pattern` ('*', '?'), without regard to case.
bool Matches(const std::string& pattern, const std::string& name);

// The folder above `folder` ("/" stays "/").
std::string ParentFolder(const std::string& folder);
// The folder the dialog starts in: the initial folder when it is one, else the folder part
// of the initial name when that is one, else the current folder. Paths may use '\' or '/';
// the result uses '/'.
std::string StartFolder(const std::string& initialDir, const std::string& initialFile);
// The name part of the initial file name ("" when none).
std::string StartName(const std::string& initialFile);

struct Rules {
    bool save = false;
    std::string defExt;  // without its dot; added to a name without an extension
    DWORD flags = 0;
    DWORD maxFile = 0;  // the caller's buffer, its terminator included
};
struct Decision {
    enum What {
        Nothing,   // nothing typed
        Navigate,  // `path` is a folder: show it
        Choose,    // `path` is the answer
        Confirm,   // `path` exists: ask before replacing it
        Refuse,    // `message` tells why (one of the Problem values below)
    } what = Nothing;
    std::string path;
    enum Problem { None, NoFolder, NoFile, TooLong } problem = None;
};
// What the name typed in `folder` comes to: '\' and '/' separate, an absolute name stands on
// its own, "~/" is the home folder, "." and ".." are resolved.
Decision Decide(const std::string& folder, const std::string& typed, const Rules& rules);

}  // namespace win32::detail::filedialog
