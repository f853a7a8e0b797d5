/*
 * Turns what a file dialog is given (a filter list, start hints, a typed name) into plain values,
 * reading the file system but changing nothing in it. ParseFilter yields the types whose patterns
 * ListFolder tests through Matches; StartFolder and StartName split the initial names; Decide
 * takes a typed name to one action. Caller's paths go through Slashed before they are split and
 * through Normal before they are returned as folders or answers. Nothing is kept between calls, so
 * an answer holds only for the moment it was read from disk.
 */
#include "file_dialog_model.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "win32/shell.h"

namespace win32::detail::filedialog {
namespace {

std::string Lower(std::string text) {
    // tolower takes an unsigned char value, so a byte of 0x80 or above must not arrive as a
    // negative char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// stat follows links, so a link to a folder counts as a folder; an unreadable or missing path is
// simply not one.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string CurrentFolder() {
    char here[4096];
    return getcwd(here, sizeof here) ? here : "/";
}

// "/a/./b/../c/" → "/a/c"; always absolute.
std::string Normal(const std::string& path) {
    // Works on the text alone: "link/.." disappears even when link points elsewhere. The result
    // may keep a final '/', which the loop strips except from "/" itself.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal.empty() ? "/" : normal;
}

bool MatchesFrom(const char* p, const char* n) {
    for (; *p; p++, n++) {
        if (*p == '*') {
            while (p[1] == '*') p++;
            // Tries the rest of the pattern on each tail of the name: "*.jpg" on "a.jpg" fails at
            // "a.jpg", then matches at ".jpg".
            for (const char* rest = n;; rest++) {
                if (MatchesFrom(p + 1, rest)) return true;
                // Tested after the recursion so that the empty tail is tried too; "a*" has to
                // match "a".
                if (!*rest) return false;
            }
        }
        if (!*n) return false;
        if (*p != '?' &&
            std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
            return false;
    }
    return *n == 0;
}

}  // namespace

bool Matches(const std::string& pattern, const std::string& name) {
    return MatchesFrom(pattern.c_str(), name.c_str());
}

std::vector<FileType> ParseFilter(const char* filter) {
    std::vector<FileType> types;
    // Needs the empty text at the end of the list, as nothing else stops the walk. "Images",
    // "*.jpg;*.jpeg", "" gives one type with two patterns.
    for (const char* p = filter; p && *p;) {
        FileType type;
        type.label = p;
        p += strlen(p) + 1;
        if (!*p) break;
        std::string patterns = p;
        p += strlen(p) + 1;
        size_t start = 0;
        // start may equal the size after a final ';'; substr then gives an empty piece, which is
        // skipped.
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            std::string one =
                Trimmed(patterns.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (!one.empty()) type.patterns.push_back(one);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        types.push_back(type);
    }
    return types;
}

std::vector<Entry> ListFolder(const std::string& folder, const FileType* type, bool foldersOnly) {
    std::vector<Entry> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return entries;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name.empty() || name[0] == '.') continue;
        Entry e{name, IsFolder(folder + (folder == "/" ? "" : "/") + name)};
        if (foldersOnly && !e.folder) continue;
        // Folders skip the pattern test, so the user can still walk into them.
        if (!e.folder && type && !type->patterns.empty() &&
            std::none_of(type->patterns.begin(), type->patterns.end(),
                         [&](const std::string& p) { return Matches(p, name); }))
            continue;
        entries.push_back(e);
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        std::string la = Lower(a.name), lb = Lower(b.name);
        // Names equal but for case fall back to byte order, so the result does not depend on the
        // order readdir gives.
        return la != lb ? la < lb : a.name < b.name;
    });
    return entries;
}

std::string ParentFolder(const std::string& folder) {
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

std::string StartFolder(const std::string& initialDir, const std::string& initialFile) {
    std::string dir = Slashed(initialDir);
    // IsFolder is false for an empty text, so dir[0] exists here.
    if (IsFolder(dir)) return Normal(dir[0] == '/' ? dir : CurrentFolder() + "/" + dir);
    std::string file = Slashed(initialFile);
    size_t slash = file.find_last_of('/');
    if (slash != std::string::npos) {
        std::string part = slash == 0 ? "/" : file.substr(0, slash);
        if (part[0] != '/') part = CurrentFolder() + "/" + part;
        if (IsFolder(part)) return Normal(part);
    }
    return Normal(CurrentFolder());
}

std::string StartName(const std::string& initialFile) {
    std::string file = Slashed(initialFile);
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

Decision Decide(const std::string& folder, const std::string& typed, const Rules& rules) {
    Decision d;
    std::string name = Slashed(Trimmed(typed));
    if (name.empty()) return d;
    if (name == "~" || name.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        name = std::string(home ? home : "/") + name.substr(1);
    }
    std::string path = Normal(name[0] == '/' ? name : folder + "/" + name);
    // Tested before the extension is added: "docs" typed in a save dialog opens the folder docs
    // instead of naming "docs.txt".
    if (IsFolder(path)) {
        d.what = Decision::Navigate;
        d.path = path;
        return d;
    }
    if (rules.save && !rules.defExt.empty() && name.back() != '/') {
        std::string last = path.substr(path.find_last_of('/') + 1);
        // A dot in first place does not begin an extension: with "txt", ".notes" becomes
        // ".notes.txt" while "a.b" stays.
        if (last.find('.') == std::string::npos || last.find_last_of('.') == 0) path += "." + rules.defExt;
    }
    d.path = path;
    // The terminator needs a place too: with maxFile 260, a path of 259 bytes passes and one of
    // 260 is refused.
    if (path.size() + 1 > rules.maxFile) {
        d.what = Decision::Refuse;
        d.problem = Decision::TooLong;
        return d;
    }
    if (!IsFolder(ParentFolder(path))) {
        d.what = Decision::Refuse;
        d.problem = Decision::NoFolder;
        return d;
    }
    bool exists = Exists(path);
    if (!rules.save) {
        d.what = exists ? Decision::Choose : Decision::Refuse;
        if (!exists) d.problem = Decision::NoFile;
        return d;
    }
    // The added extension can turn the name into that of an existing folder, so the folder test is
    // repeated.
    if (IsFolder(path)) {
        d.what = Decision::Navigate;
        return d;
    }
    d.what = exists && (rules.flags & OFN_OVERWRITEPROMPT) ? Decision::Confirm : Decision::Choose;
    return d;
}

}  // namespace win32::detail::filedialog
