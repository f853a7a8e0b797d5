// The language files shipped beside the modules: every language key the code uses has a real
// text in each language, the translations keep the printf conversions of the English text,
// and the language setting ("Language.xml") picks the file that is read.
//
// The keys are read from the source tree when the test runs, so a key added anywhere in the
// code without texts fails here, naming the file that uses it and the lines to add.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "polyglot/polyglot.h"

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(MODULE_DIR) / "Language" / "ZEBLanguage";

struct Language {
    const char* file;
    const char* name;
};
const Language kLanguages[] = {{"MultiLanDefine_En.xml", "English"}, {"MultiLanDefine_Zh.xml", "Chinese"}};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder that is not part of the sources: build trees, version control, the tests (whose
// keys are made up on purpose) and the language files themselves.
bool SkippedFolder(const fs::path& dir) {
    std::string name = dir.filename().string();
    return name.rfind("build", 0) == 0 || name.rfind('.', 0) == 0 || name == "tests" ||
           fs::exists(dir / "CMakeCache.txt");
}

bool SourceFile(const fs::path& file) {
    static const std::set<std::string> kinds = {".cpp", ".cc", ".c", ".h", ".hpp", ".lua", ".dui", ".skn"};
    return kinds.count(file.extension().string()) != 0;
}

// Every quoted language key ("LAN_..." and the "LANPTZ_..." kind) in the sources, with the
// first file that uses it.
std::map<std::string, std::string> KeysInSources() {
    static const std::regex key("\"(LAN[A-Z]*_[A-Za-z0-9_]+)\"");
    std::map<std::string, std::string> keys;
    const fs::path root(SOURCE_DIR);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) {
            if (SkippedFolder(it->path())) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !SourceFile(it->path())) continue;
        std::string text = ReadAll(it->path());
        for (std::sregex_iterator m(text.begin(), text.end(), key), end; m != end; ++m)
            keys.emplace((*m)[1].str(), fs::relative(it->path(), root).string());
    }
    return keys;
}

// The keys and raw texts of one definition file, as its lines give them.
std::map<std::string, std::string> Entries(const fs::path& file) {
    static const std::regex line("<String Key=\"([^\"]+)\">([^<]*)</String>");
    std::map<std::string, std::string> entries;
    std::string text = ReadAll(file);
    for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m)
        entries[(*m)[1].str()] = (*m)[2].str();
    return entries;
}

// The printf conversions of a text in order ("%d", "%s", "%.2f"...), "%%" left out.
std::vector<std::string> Conversions(const std::string& text) {
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(l|ll|h|z)?[diouxXeEfgGcsp%]");
    std::vector<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), conversion), end; m != end; ++m)
        if (m->str() != "%%") found.push_back(m->str());
    return found;
}

// A language folder of its own whose setting names `definition`, copied from the shipped one.
class LanguageFolder {
  public:
    explicit LanguageFolder(const std::string& definition) {
        dir_ =
            fs::temp_directory_path() / ("polyglot_shipped_" + std::to_string(::getpid()) + "_" + definition);
        fs::create_directories(dir_);
        fs::copy_file(kShipped / definition, dir_ / definition, fs::copy_options::overwrite_existing);
        std::ofstream(dir_ / "Language.xml")
            << "<Language><Default>" << definition << "</Default></Language>\n";
    }
    ~LanguageFolder() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path() const { return dir_.string(); }

  private:
    fs::path dir_;
};

}  // namespace

TEST(ShippedTexts, EveryKeyInTheCodeHasATextInEachLanguage) {
    std::map<std::string, std::string> keys = KeysInSources();
    ASSERT_GT(keys.size(), 50u) << "the walk of " << SOURCE_DIR << " found too few keys";
    for (const Language& language : kLanguages) {
        LanguageFolder folder(language.file);
        int port = CreateLanguagePort(folder.path().c_str());
        ASSERT_GE(port, 0) << language.file;
        std::string missing;
        for (const auto& [key, file] : keys) {
            std::string text = Polyglot_GetValueEx(port, key.c_str());
            if (text == key || text.empty())
                missing += "  <String Key=\"" + key + "\">...</String>   (used in " + file + ")\n";
        }
        EXPECT_TRUE(missing.empty()) << language.name << " has no text for these keys; add to resources/"
                                     << "Language/ZEBLanguage/" << language.file << ":\n"
                                     << missing;
    }
}

TEST(ShippedTexts, BothLanguagesHaveTheSameKeysAndFormats) {
    std::map<std::string, std::string> english = Entries(kShipped / kLanguages[0].file);
    std::map<std::string, std::string> chinese = Entries(kShipped / kLanguages[1].file);
    ASSERT_FALSE(english.empty());
    for (const auto& [key, text] : english) {
        auto other = chinese.find(key);
        if (other == chinese.end()) {
            ADD_FAILURE() << key << " has no Chinese text";
            continue;
        }
        EXPECT_EQ(Conversions(other->second), Conversions(text))
            << key << ": \"" << other->second << "\" against \"" << text << "\"";
    }
    for (const auto& [key, text] : chinese) EXPECT_TRUE(english.count(key)) << key << " has no English text";
}

TEST(ShippedTexts, TheLanguageSettingSelectsTheTexts) {
    // As shipped, the setting beside the modules names English.
    Polyglot_SetDefaultFolder(nullptr);
    EXPECT_EQ(Polyglot_GetValue("LAN_INFOWND_ERROR"), "Error");
    EXPECT_EQ(Polyglot_GetValue("LAN_TOOLBAR_CLOSE"), "Close");

    struct Case {
        const char* definition;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"MultiLanDefine_En.xml", "LAN_INFOWND_ERROR", "Error"},
        {"MultiLanDefine_Zh.xml", "LAN_INFOWND_ERROR", "错误"},
        {"MultiLanDefine_Zh.xml", "LAN_PRECTRL_ONCONN_WAIT", "正在连接 %s..."},
        {"MultiLanDefine_En.xml", "LAN_PRECTRL_FRAMERATE_UNIT", " fps"},  // edge spaces are kept
    };
    for (const Case& c : cases) {
        LanguageFolder folder(c.definition);
        int port = CreateLanguagePort(folder.path().c_str());
        ASSERT_GE(port, 0) << c.definition;
        EXPECT_EQ(Polyglot_GetValueEx(port, c.key), c.text) << c.definition << " " << c.key;
    }
}
