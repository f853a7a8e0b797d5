// The file-backed registry: one line per value, "key<TAB>name<TAB>value", with backslash
// escapes for tab, newline and backslash inside the fields.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "com/com.h"

namespace com {

namespace {

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Leaves no raw tab or newline in a field, which lets Load split on them. Backslash is escaped as
// well, or the \t in a path such as C:\temp would come back as a tab.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\')
            out->push_back('\\');
        else if (text[i] == 't')
            out->push_back('\t');
        else if (text[i] == 'n')
            out->push_back('\n');
        else
            return false;
    }
    return true;
}

}  // namespace

std::string Registry::DefaultPath() {
    // This variable names the file itself, while the others only give the folder it is placed
    // under. Here and for XDG_CONFIG_HOME an empty text counts as unset.
    if (const char* path = getenv("SCENE_COM_REGISTRY"); path && *path) return path;
    std::string config;
    if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else
        config = std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/.config";
    return config + "/scene-com/registry";
}

bool Registry::Load(const std::string& path) {
    path_ = path;
    entries_.clear();
    std::ifstream in(path, std::ios::binary);
    // A file that does not exist is an empty registry, so a first Save can start from it; one that
    // exists but cannot be opened is a failure.
    if (!in) return !std::filesystem::exists(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        size_t first = line.find('\t');
        // Without a first tab, second is npos too, so one test below covers both. For
        // "A<TAB><TAB>x" the tabs are at 1 and 2, which gives an empty name and the value x.
        size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        Entry entry;
        if (second == std::string::npos || !Unescape(line.substr(0, first), &entry.key) ||
            !Unescape(line.substr(first + 1, second - first - 1), &entry.name) ||
            !Unescape(line.substr(second + 1), &entry.value) || entry.key.empty()) {
            // One bad line rejects the whole file, so no caller works with part of a registry.
            entries_.clear();
            return false;
        }
        entries_.push_back(std::move(entry));
    }
    return true;
}

bool Registry::Save() const {
    std::error_code error;
    std::filesystem::path target(path_);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    // Written beside the target and renamed over it, so a reader finds the old file or the new
    // one, not half of either; the process id keeps two processes off the same temporary.
    std::string temporary = path_ + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const Entry& e : entries_)
            out << Escape(e.key) << '\t' << Escape(e.name) << '\t' << Escape(e.value) << '\n';
        // Flushing here brings out write errors while the old file is still in place; the end of
        // the block then closes the stream before the rename.
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

// Changes memory only; Save writes it out. A replaced value keeps the key and name as first
// spelled.
void Registry::SetValue(const std::string& key, const std::string& name, const std::string& value) {
    for (Entry& e : entries_) {
        if (SameText(e.key, key) && SameText(e.name, name)) {
            e.value = value;
            return;
        }
    }
    entries_.push_back({key, name, value});
}

bool Registry::GetValue(const std::string& key, const std::string& name, std::string* value) const {
    for (const Entry& e : entries_) {
        if (SameText(e.key, key) && SameText(e.name, name)) {
            if (value) *value = e.value;
            return true;
        }
    }
    return false;
}

// Keys exist only through values, so one with nothing but subkeys counts as well. The backslash
// test makes A\B match A\B\C but not A\BC.
bool Registry::HasKey(const std::string& key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return SameText(e.key, key) || (e.key.size() > key.size() && e.key[key.size()] == '\\' &&
                                        SameText(e.key.substr(0, key.size()), key));
    });
}

// Uses the same match as HasKey, so the subkeys go too; the file keeps them until Save.
void Registry::DeleteTree(const std::string& key) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      return SameText(e.key, key) ||
                                             (e.key.size() > key.size() && e.key[key.size()] == '\\' &&
                                              SameText(e.key.substr(0, key.size()), key));
                                  }),
                   entries_.end());
}

}  // namespace com
