// The words the shipped skins show come from the language files: every text, tip, cue and
// item a skin file gives is empty, a language key with a text in each shipped language, or
// figures and signs only ("00:00", "1+5", "&lt;"), which read the same in every language.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the five predefined XML entities back into characters. "&amp;" has to come last:
// "&amp;lt;" then ends as "&lt;", while decoding it first would turn it into "<".
std::string Unescaped(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // The search goes on behind the character just put in, so a "&" from "&amp;" does not form a
    // new entity: "&amp;amp;" becomes "&amp;" and stays so.
    for (const auto& [entity, plain] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    return text;
}

// Letters of any script: ASCII letters and every character beyond ASCII.
bool HasWords(const std::string& text) {
    // Unsigned, because isalpha must not get a negative value and because bytes of UTF-8
    // characters beyond ASCII are 0x80 or more. "1+5" gives false.
    for (unsigned char c : text)
        if (c >= 0x80 || std::isalpha(c)) return true;
    return false;
}

std::map<std::string, std::string> LanguageTexts(const char* file) {
    static const std::regex line("<String Key=\"([^\"]+)\">([^<]*)</String>");
    std::map<std::string, std::string> texts;
    std::string text = ReadAll(fs::path(SOURCE_DIR) / "resources/Language/ZEBLanguage" / file);
    // A file that cannot be read gives an empty map; a key that comes twice keeps its later text.
    for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m)
        texts[(*m)[1].str()] = (*m)[2].str();
    return texts;
}

}  // namespace

TEST(SkinTexts, EveryWordOfEverySkinFileComesFromTheLanguageFiles) {
    const std::map<std::string, std::string> english = LanguageTexts("MultiLanDefine_En.xml");
    const std::map<std::string, std::string> chinese = LanguageTexts("MultiLanDefine_Zh.xml");
    ASSERT_FALSE(english.empty());
    // The leading white space keeps the pattern from matching the end of a longer attribute name,
    // such as "tip" in "tooltip".
    static const std::regex attribute("\\s(text|text2|tip|cue)=\"([^\"]*)\"");
    static const std::regex item("<item>([^<]*)</item>");
    // Used with regex_match, so the whole value has to be a key. "LAN_Play" is one; "LAN_Play now"
    // is not, and then fails for its letters.
    static const std::regex key("LAN[A-Z]*_[A-Za-z0-9_]+");
    int texts = 0, keys = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / "resources" / "skin")) {
        if (entry.path().extension() != ".dui") continue;
        const std::string layout = ReadAll(entry.path());
        // Takes one text of the layout: a key is looked up in both languages, anything else must
        // be free of letters. An empty value passes.
        auto check = [&](const std::string& what, const std::string& raw) {
            ++texts;
            std::string value = Unescaped(raw);
            if (std::regex_match(value, key)) {
                ++keys;
                EXPECT_TRUE(english.count(value) && chinese.count(value))
                    << entry.path().filename() << ": " << what << " " << value
                    << " has no text in both language files";
                // A key consists of letters itself and would fail the check for words below.
                return;
            }
            EXPECT_FALSE(HasWords(value)) << entry.path().filename() << ": " << what << "=\"" << raw
                                          << "\" is written into the skin instead of a language key";
        };
        for (std::sregex_iterator m(layout.begin(), layout.end(), attribute), end; m != end; ++m)
            check((*m)[1].str(), (*m)[2].str());
        for (std::sregex_iterator m(layout.begin(), layout.end(), item), end; m != end; ++m)
            check("item", (*m)[1].str());
    }
    // Both counts guard the patterns: if they stopped matching, the loops would find nothing to
    // fail on.
    EXPECT_GT(texts, 100);
    EXPECT_GT(keys, 30);
}
