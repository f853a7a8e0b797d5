// The language switch over a folder of settings files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LanguageSwitch.h"

namespace {

namespace fs = std::filesystem;

// Runs the language switch on real files in a throwaway folder and compares the bytes it leaves
// behind. The fixture makes a new directory under /tmp for each test and removes it afterwards;
// Write and Read use binary streams, so byte order marks and line ends are compared exactly. The
// tests call SwitchLanguage on the whole folder, or SetDefaultLanguage and SetLanguageCulture on a
// single file, and check both what is rewritten and what has to stay as it was.
class LanguageSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the six X characters in place, so this has to be a writable array;
        // afterwards it holds the path of the new directory.
        char pattern[] = "/tmp/langswitch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Replaces an existing file, so a test can reset the same path for its next case. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // switch reads it.
    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so comparing with a non-empty text
    // also catches a file that has vanished.
    std::string Read(const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path root_;
};

TEST_F(LanguageSwitchTest, SwitchRewritesEachSettingsFileAndKeepsItsDeclaration) {
    Write("Language.xml",
          "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Language>\n  "
          "<Default>MultiLanDefine_En.xml</Default>"
          "\n</Language>\n");
    Write("sub/deeper/languageConfig.xml",
          "<?xml version=\"1.0\"?>\n<!-- page culture -->\n<culture name=\"en-US\" "
          "languageFilePath=\"language\\StringResource.en-US.xaml\" extra=\"1\"/>\n");
    // Without a languageFilePath attribute only the name changes; none is added.
    Write("only-name/languageConfig.xml", "<culture name=\"en-US\"/>");
    // The last three files must come through untouched: a name in other letter case, an element
    // that is never closed, and a settings file without a Default element.
    Write("other/LANGUAGE.xml", "<Language><Default>MultiLanDefine_En.xml</Default></Language>");
    Write("broken/Language.xml", "<Language><Default>MultiLanDefine_En.xml</Default>");
    Write("missing/Language.xml", "<Language><Other/></Language>");
    std::string before_locale = std::setlocale(LC_ALL, nullptr);

    SwitchLanguage(root_.string(), LanguageKind::Chinese);

    // The byte order mark survives, while the layout is written anew: LF becomes CRLF, the two
    // spaces become a tab, and an empty line ends the file.
    EXPECT_EQ(Read("Language.xml"),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Language>\r\n\t<Default>"
              "MultiLanDefine_Zh.xml</Default>\r\n</Language>\r\n\r\n");
    EXPECT_EQ(Read("sub/deeper/languageConfig.xml"),
              "<?xml version=\"1.0\"?>\r\n<!-- page culture -->\r\n<culture name=\"zh-CN\" "
              "languageFilePath=\"language\\StringResource.zh-CN.xaml\" extra=\"1\"/>\r\n\r\n");
    EXPECT_EQ(Read("only-name/languageConfig.xml"), "<culture name=\"zh-CN\"/>\r\n\r\n");
    EXPECT_EQ(Read("other/LANGUAGE.xml"), "<Language><Default>MultiLanDefine_En.xml</Default></Language>");
    EXPECT_EQ(Read("broken/Language.xml"), "<Language><Default>MultiLanDefine_En.xml</Default>");
    EXPECT_EQ(Read("missing/Language.xml"), "<Language><Other/></Language>");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before_locale) << "no process-wide locale change";
    for (auto& entry : fs::recursive_directory_iterator(root_))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file left";

    // Switching back works on the files the first switch wrote, so its output must be readable as
    // input again.
    SwitchLanguage(root_.string(), LanguageKind::English);
    EXPECT_NE(Read("Language.xml").find("<Default>MultiLanDefine_En.xml</Default>"), std::string::npos);
    EXPECT_NE(Read("sub/deeper/languageConfig.xml").find("language\\StringResource.en-US.xaml"),
              std::string::npos);
}

TEST_F(LanguageSwitchTest, AFileThatCannotBeReplacedStaysWhole) {
    const std::string text = "<Language><Default>MultiLanDefine_En.xml</Default></Language>";
    Write("locked/Language.xml", text);
    Write("free/Language.xml", text);
    // The new text cannot be written where it is prepared: a folder holds that place.
    const fs::path blocker = root_ / "locked" / ("Language.xml.tmp" + std::to_string(getpid()));
    // The child makes the blocking folder non-empty, so a plain remove of that path fails as well
    // as opening it as a file.
    fs::create_directories(blocker / "inside");
    EXPECT_FALSE(SetDefaultLanguage((root_ / "locked/Language.xml").string(), LanguageKind::Chinese));
    SwitchLanguage(root_.string(), LanguageKind::Chinese);
    EXPECT_EQ(Read("locked/Language.xml"), text);
    EXPECT_TRUE(fs::is_directory(blocker / "inside"));
    EXPECT_NE(Read("free/Language.xml").find("MultiLanDefine_Zh.xml"), std::string::npos)
        << "the others go on";
}

// A file nested past the parser's bound, whatever stands ahead of the levels, is not read
// and stays as it is; the switch goes on with the others.
TEST_F(LanguageSwitchTest, FilesNestedTooDeeplyAreLeftAsTheyAre) {
    // 300,000 bytes of opening tags, none of them closed. Each text below puts something different
    // ahead of them.
    std::string levels;
    for (int i = 0; i < 100000; ++i) levels += "<a>";
    const std::string texts[] = {
        "<?> ?>" + levels,
        "<?xml version='1.0'?><!DOCTYPE a [<!ELEMENT a (a)>]><!-- x --><Language><Default>" + levels,
        "<culture name='en-US'>" + levels,
    };
    for (const std::string& text : texts) {
        Write("deep/Language.xml", text);
        Write("deep/config/languageConfig.xml", text);
        // Reset to English in each round, so that finding the Chinese name below proves that this
        // round's switch got past the deep files.
        Write("Language.xml", "<Language><Default>MultiLanDefine_En.xml</Default></Language>");
        EXPECT_FALSE(SetDefaultLanguage((root_ / "deep/Language.xml").string(), LanguageKind::Chinese));
        EXPECT_FALSE(
            SetLanguageCulture((root_ / "deep/config/languageConfig.xml").string(), LanguageKind::Chinese));
        SwitchLanguage(root_.string(), LanguageKind::Chinese);
        EXPECT_EQ(Read("deep/Language.xml"), text);
        EXPECT_EQ(Read("deep/config/languageConfig.xml"), text);
        EXPECT_NE(Read("Language.xml").find("MultiLanDefine_Zh.xml"), std::string::npos);
    }
}

TEST_F(LanguageSwitchTest, DefaultHoldsExactlyTheNameAndNothingParsedLeaksIntoTheFile) {
    struct Case {
        const char* text;
        // The expected beginning of the written file; an empty string leaves the case to the check
        // of the Default line alone.
        const char* written;
    } cases[] = {
        {"<Language>\r\n\t<Default><!-- the English texts -->MultiLanDefine_En.xml</Default>\r\n</Language>",
         "<Language>\r\n\t<Default>MultiLanDefine_Zh.xml</Default>\r\n</Language>\r\n\r\n"},
        {"<Language><Default>\r\n\t\tMultiLanDefine_En.xml<!-- English -->\r\n\t</Default></Language>", ""},
        {"<Language><Default/></Language>", ""},
        {"<Language><Default><b>MultiLanDefine_En.xml</b></Default></Language>", ""},
        {"<?ab>cd?><Language><Default>MultiLanDefine_En.xml</Default></Language>", "<?ab >cd?>\r\n"},
        {"<Language a='x &amp; y'><!--c--><![CDATA[d]]><Default>MultiLanDefine_En.xml</Default></Language>",
         "<Language a=\"x &amp; y\">\r\n\t<!--c-->\r\n\t<![CDATA[d]]>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write("Language.xml", c.text);
        ASSERT_TRUE(SetDefaultLanguage((root_ / "Language.xml").string(), LanguageKind::Chinese));
        const std::string written = Read("Language.xml");
        EXPECT_EQ(written.find('\0'), std::string::npos);
        // The tab and the line end are part of the search, so comments, white space or a nested
        // element left around the name would fail it.
        EXPECT_NE(written.find("\t<Default>MultiLanDefine_Zh.xml</Default>\r\n"), std::string::npos)
            << written;
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(written.rfind(c.written, 0), 0u) << written;
    }
}

}  // namespace
