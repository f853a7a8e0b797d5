/*
 * Reads INI files for the GetPrivateProfile calls. Load turns a file into an immutable list of
 * sections and caches it by path, checking time stamp and size on each call. The Find helpers
 * return pointers into that list, so callers keep the shared_ptr for as long as they use them.
 * Values pass through quote removal and are cut to the buffer's size, and GetPrivateProfileIntA
 * parses the text that GetPrivateProfileStringA delivers.
 */
#include "win32/profile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "win32/error.h"
#include "win32/paths.h"

namespace {

struct Entry {
    std::string key;
    std::string value;  // trimmed, quotes still on
};

// Entries stay in file order and duplicates are kept: listings show them all, while a lookup takes
// the first match.
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

using Profile = std::vector<Section>;

// Also removes the `\r` that remains at the end of a line with Windows line ends, since the file
// is read in binary mode and split at `\n`.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::shared_ptr<const Profile> Parse(std::istream& in) {
    auto profile = std::make_shared<Profile>();
    std::string line;
    bool first_line = true;
    Section* current = nullptr;  // lines before the first section header are ignored
    while (std::getline(in, line)) {
        // A UTF-8 byte order mark would otherwise hide a section header on the first line.
        if (first_line && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first_line = false;
        std::string text = Trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            // The last bracket closes the name, so `[a]b]` names the section `a]b`, and text after
            // that bracket is dropped.
            size_t close = text.rfind(']');
            if (close == std::string::npos || close == 0) {
                current = nullptr;  // a broken header: its keys belong to no section
                continue;
            }
            profile->push_back(Section{Trim(text.substr(1, close - 1)), {}});
            // push_back may move the sections, so `current` is set anew after each one and not
            // kept across it.
            current = &profile->back();
            continue;
        }
        if (!current) continue;
        // Only the first `=` splits: `url=a=b` gives the key `url` and the value `a=b`. A
        // semicolon starts a comment only at the beginning of a line, so in `a=1 ; x` the value is
        // `1 ; x`.
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            current->entries.push_back(Entry{text, ""});
        } else {
            current->entries.push_back(Entry{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))});
        }
    }
    return profile;
}

// What stat reported when the file was parsed, together with the result.
struct CachedFile {
    struct timespec modified {};
    off_t size = -1;
    std::shared_ptr<const Profile> profile;
};

std::mutex g_cache_mutex;
std::map<std::string, CachedFile> g_cache;

// The parsed file, or null when it cannot be read. Re-read when time stamp or size changed.
std::shared_ptr<const Profile> Load(const char* file_name) {
    std::string path = win32::ToNativePath(file_name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::lock_guard lock(g_cache_mutex);
        // Drops the old contents, so a file that was deleted is no longer answered from the cache.
        g_cache.erase(path);
        return nullptr;
    }
    {
        std::lock_guard lock(g_cache_mutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end() && it->second.size == info.st_size &&
            it->second.modified.tv_sec == info.st_mtim.tv_sec &&
            it->second.modified.tv_nsec == info.st_mtim.tv_nsec)
            return it->second.profile;
    }
    // Reading and parsing run without the lock, so a slow file does not block readers of others.
    // Two threads may parse the same file at once; the later store replaces the earlier, and
    // anyone still using the old profile keeps it through their shared_ptr.
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto profile = Parse(in);
    std::lock_guard lock(g_cache_mutex);
    // Stores the stamp taken before the file was read, so a change made during the read can show
    // up as a difference at the next call.
    g_cache[path] = CachedFile{info.st_mtim, info.st_size, profile};
    return profile;
}

// Ignores case and surrounding blanks in the wanted name. If a section appears twice, its first
// occurrence is used and the second is not searched.
const Section* FindSection(const Profile& profile, const char* name) {
    std::string wanted = Trim(name);
    for (const Section& section : profile)
        if (strcasecmp(section.name.c_str(), wanted.c_str()) == 0) return &section;
    return nullptr;
}

const Entry* FindEntry(const Section& section, const char* key) {
    std::string wanted = Trim(key);
    for (const Entry& entry : section.entries)
        if (strcasecmp(entry.key.c_str(), wanted.c_str()) == 0) return &entry;
    return nullptr;
}

// Removes one pair of matching quotes: `"a b"` becomes `a b`, while `'x"` and a lone quote stay as
// they are.
std::string StripQuotes(const std::string& value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// `size` must be at least 1, or `size - 1` would wrap. A value that is too long is cut: `hello`
// with size 4 is stored as `hel` and returns 3.
DWORD CopyValue(const std::string& value, LPSTR buffer, DWORD size) {
    size_t n = std::min<size_t>(value.size(), size - 1);
    memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of names, each terminated, ended by one more terminator; cut lists end the same way.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    // There is no room for two terminators here; `size` must still be at least 1.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (const std::string& name : names) {
        // One byte stays reserved for the final terminator. The names `ab` and `cd` fill a buffer
        // of 7 and return 6. With size 6 the second name no longer fits: the buffer holds `ab`, a
        // terminator, `c` and two terminators, and 4 is returned.
        if (used + name.size() + 1 > size - 1) {
            // Does not fit: copy what does, then double-terminate at the end of the buffer.
            size_t room = size - 1 - used;
            memcpy(buffer + used, name.data(), std::min(room, name.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        memcpy(buffer + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    buffer[used] = '\0';
    return static_cast<DWORD>(used);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name) {
    if (!buffer || size == 0) return 0;
    std::shared_ptr<const Profile> profile = file_name ? Load(file_name) : nullptr;
    // Sets the error but carries on, so a missing file still yields the default value or an empty
    // list.
    if (!profile) SetLastError(ERROR_FILE_NOT_FOUND);

    // A null section lists the section names and ignores the key; a null key lists the keys of the
    // section.
    if (!section) {
        std::vector<std::string> names;
        if (profile)
            for (const Section& s : *profile) names.push_back(s.name);
        return CopyList(names, buffer, size);
    }
    const Section* found_section = profile ? FindSection(*profile, section) : nullptr;
    if (!key) {
        std::vector<std::string> names;
        if (found_section)
            for (const Entry& e : found_section->entries) names.push_back(e.key);
        return CopyList(names, buffer, size);
    }
    const Entry* entry = found_section ? FindEntry(*found_section, key) : nullptr;
    // A key that exists with an empty value returns the empty text, not the default.
    if (entry) return CopyValue(StripQuotes(entry->value), buffer, size);

    // Trailing blanks are removed from the default before it is copied, so `on  ` arrives as `on`.
    std::string fallback = default_value ? default_value : "";
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) fallback.pop_back();
    return CopyValue(fallback, buffer, size);
}

// The default applies when the key is missing or its value is empty. A value without leading
// digits, such as `abc`, gives 0 instead, and `12abc` gives 12.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name) {
    char value[64];
    if (!section || !key) return static_cast<UINT>(default_value);
    if (GetPrivateProfileStringA(section, key, "", value, sizeof(value), file_name) == 0)
        return static_cast<UINT>(default_value);
    // Parsed values are already trimmed, but blanks inside quotes survive, as in `" 5"`.
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned base = 10;
    // A hexadecimal prefix is accepted after the sign too: `0x1F` gives 1 * 16 + 15 = 31.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint32_t result = 0;  // wraps like a 32-bit register, as the Windows call does
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            break;
        result = result * base + digit;
    }
    // Negative numbers come back as their unsigned counterpart: `-5` returns 4294967291, which is
    // -5 again once converted to a 32-bit int.
    return negative ? 0u - result : result;
}
