/*
 * Turns language keys into texts held in memory, in one process-wide Library behind one mutex.
 * Opening a port reads Language.xml, follows the file name it gives, and appends the finished
 * key-to-text map to the ports. A lookup tries the test overrides first, then the port's map, and
 * converts what it finds from UTF-8 to the ANSI code page; failing both, it returns the key.
 * Functions ending in Locked expect the caller to hold the mutex.
 */
#include "polyglot/polyglot.h"

#include <boundedxml/BoundedXml.h>
#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "qlog/qlog.h"
#include "win32/codepage.h"

namespace {

const char* const kModule = "polyglot";

using TextMap = std::map<std::string, std::string>;

struct Library {
    std::mutex mutex;
    // A port number is an index here, so entries are only ever appended: removing one would shift
    // the numbers callers already hold.
    std::vector<TextMap> ports;
    TextMap overrides;
    std::set<std::string> unfitKeys;  // keys whose text the code page could not hold (logged)
    std::string defaultFolder;        // empty: beside this library
    int defaultPort = -1;
    // Set before the first attempt and kept after a failure, so a missing default folder is read
    // and logged once, not at every lookup.
    bool defaultTried = false;
};

Library& Lib() {
    static Library* library = new Library();  // never destroyed: callers may run at exit
    return *library;
}

std::string ToSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Asks the dynamic linker which loaded file holds Polyglot_GetValue and drops the file name:
// "/opt/app/libx.so" gives "/opt/app". Without a slash in the name, or without an answer, it is
// the working folder.
std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Polyglot_GetValue), &info) && info.dli_fname) {
        std::string file = info.dli_fname;
        size_t slash = file.rfind('/');
        if (slash != std::string::npos) return file.substr(0, slash);
    }
    return ".";
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses one XML file; returns false (logged) when it is missing or not well-formed.
template <typename Visit>
bool ParseXml(const std::string& path, Visit visit) {
    std::optional<std::string> bytes = ReadFile(path);
    if (!bytes) {
        qlog::log(4, kModule, "cannot read language file %s", path.c_str());
        return false;
    }
    // rapidxml parses in place: it needs writable, zero-terminated text, and its nodes point into
    // this buffer. The buffer must therefore outlive doc, and a visitor must copy whatever it
    // keeps.
    std::vector<char> buffer(bytes->begin(), bytes->end());
    buffer.push_back('\0');
    rapidxml::xml_document<> doc;
    try {
        boundedxml::Parse<boundedxml::kReadFlags>(doc, buffer.data());
    } catch (const rapidxml::parse_error& e) {
        qlog::log(4, kModule, "language file %s is not well-formed: %s", path.c_str(), e.what());
        return false;
    }
    return visit(doc);
}

std::optional<TextMap> LoadFolder(const std::string& folderIn) {
    std::string folder = ToSlashes(folderIn);
    std::string definition;
    bool named = ParseXml(folder + "/Language.xml", [&](rapidxml::xml_document<>& doc) {
        rapidxml::xml_node<>* language = doc.first_node("Language");
        rapidxml::xml_node<>* def = language ? language->first_node("Default") : nullptr;
        if (!def || def->value_size() == 0) {
            qlog::log(4, kModule, "%s/Language.xml names no default language file", folder.c_str());
            return false;
        }
        definition.assign(def->value(), def->value_size());
        return true;
    });
    if (!named) return std::nullopt;
    // The definition file lies beside Language.xml; it is a plain file name.
    if (definition.find_first_of("/\\") != std::string::npos || definition == "..") {
        qlog::log(4, kModule, "language file name \"%s\" is not a plain file name", definition.c_str());
        return std::nullopt;
    }
    TextMap texts;
    bool loaded = ParseXml(folder + "/" + definition, [&](rapidxml::xml_document<>& doc) {
        rapidxml::xml_node<>* root = doc.first_node("MultiLanDefine");
        if (!root) {
            qlog::log(4, kModule, "%s has no MultiLanDefine element", definition.c_str());
            return false;
        }
        for (auto* node = root->first_node("String"); node; node = node->next_sibling("String")) {
            rapidxml::xml_attribute<>* key = node->first_attribute("Key");
            if (!key || key->value_size() == 0) continue;
            // A key listed twice keeps its last text. An element without content stores an empty
            // text, which a lookup returns as "" and not as the key.
            texts[std::string(key->value(), key->value_size())] =
                std::string(node->value(), node->value_size());
        }
        return true;
    });
    if (!loaded) return std::nullopt;
    return texts;
}

// The map is complete before it is appended, so a folder that fails leaves the ports untouched.
// With two ports open, the next gets number 2.
int OpenPortLocked(Library& lib, const std::string& folder) {
    std::optional<TextMap> texts = LoadFolder(folder);
    if (!texts) return -1;
    lib.ports.push_back(std::move(*texts));
    return static_cast<int>(lib.ports.size()) - 1;
}

// A text of the files (UTF-8) in the process's ANSI code page. A character the code page
// cannot hold becomes its default character, as in every conversion to it; the first time a
// key's text loses characters so, it is logged.
std::string InAnsiCodePage(Library& lib, const char* key, const std::string& utf8) {
    if (utf8.empty() || GetACP() == CP_UTF8) return utf8;
    std::string ansi = win32::Utf8ToAnsi(utf8);
    // What the code page holds comes back unchanged; a lost character comes back as '?'.
    const bool lost = win32::AnsiToUtf8(ansi) != utf8;
    // insert reports true only for a key not yet in the set. All ports and the overrides share the
    // set, so a key logged for one language stays quiet for another.
    if (lost && lib.unfitKeys.insert(key).second) {
        qlog::log(4, kModule, "the text of %s has characters code page %u cannot hold; they show as '?'", key,
                  GetACP());
    }
    return ansi;
}

std::string LookUpLocked(Library& lib, int port, const char* key) {
    if (!key || !*key) return std::string();
    auto over = lib.overrides.find(key);
    if (over != lib.overrides.end()) return InAnsiCodePage(lib, key, over->second);
    // A port of -1, the result of a failed open, fails this range check, and the lookup ends with
    // the key itself.
    if (port >= 0 && port < static_cast<int>(lib.ports.size())) {
        const TextMap& texts = lib.ports[static_cast<size_t>(port)];
        auto it = texts.find(key);
        if (it != texts.end()) return InAnsiCodePage(lib, key, it->second);
    }
    return key;
}

}  // namespace

void Init_Polyglot() {
    Lib();
}

int CreateLanguagePort(const char* folder) {
    if (!folder || !*folder) return -1;
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return OpenPortLocked(lib, folder);
}

std::string Polyglot_GetValueEx(int port, const char* key) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return LookUpLocked(lib, port, key);
}

std::string Polyglot_GetValue(const char* key) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The lock covers both the check and the opening, so threads making the first call together
    // open the folder once.
    if (!lib.defaultTried) {
        lib.defaultTried = true;
        std::string folder =
            lib.defaultFolder.empty() ? LibraryFolder() + "/Language/ZEBLanguage" : lib.defaultFolder;
        lib.defaultPort = OpenPortLocked(lib, folder);
    }
    return LookUpLocked(lib, lib.defaultPort, key);
}

void Polyglot_SetText(const char* key, const char* text) {
    if (!key) return;
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // A null text is stored as "", which hides the files' text; it does not remove the override.
    lib.overrides[key] = text ? text : "";
}

void Polyglot_ClearTexts() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.overrides.clear();
}

void Polyglot_SetDefaultFolder(const char* folder) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.defaultFolder = folder ? folder : "";
    // The old default port stays open under its number; the next Polyglot_GetValue opens a new
    // one, even for the same folder.
    lib.defaultTried = false;
    lib.defaultPort = -1;
}
