#include "polyglot/polyglot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qlog/qlog.h"
#include "win32/codepage.h"

namespace {
std::string Folder(const char* name) {
    return std::string(POLYGLOT_TEST_DATA) + "\\" + name;
}
}  // namespace

TEST(Polyglot, PortReadsTheDefaultLanguageFileOfItsFolder) {
    Init_Polyglot();
    int port = CreateLanguagePort(Folder("ZEBLanguage").c_str());
    ASSERT_GE(port, 0);
    struct Case {
        const char* key;
        std::string text;
    };
    const Case cases[] = {
        {"LAN_OK", "OK"},
        {"LAN_PRECTRL_ONCONN_WAIT", "Connecting to %s..."},  // formats stay as they are
        {"LAN_SNAP_SAVE", "Save & close"},
        {"LAN_INFOWND_ERROR", "错误"},
        {"LAN_EMPTY", ""},                   // a key with an empty text
        {"LAN_NOT_THERE", "LAN_NOT_THERE"},  // unknown keys come back as themselves
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Polyglot_GetValueEx(port, c.key), c.text) << c.key;
    EXPECT_EQ(Polyglot_GetValueEx(port, nullptr), "");
    EXPECT_EQ(Polyglot_GetValueEx(port + 100, "LAN_OK"), "LAN_OK");
}

// Texts come back in the process's ANSI code page, from the files and from the test texts
// alike: the files' UTF-8 under UTF-8, GBK bytes under GBK. A character GBK cannot hold
// comes back as '?', logged once for its key; a key without text comes back as it is.
TEST(Polyglot, TextsComeBackInTheAnsiCodePage) {
    const UINT saved = GetACP();
    const int port = CreateLanguagePort(Folder("ZEBLanguage").c_str());
    ASSERT_GE(port, 0);
    // A key of this run alone, so that its log line is this run's (the test may repeat).
    static int runs = 0;
    const std::string face = "LAN_TEST_FACE_" + std::to_string(++runs);
    Polyglot_SetText(face.c_str(), "a\U0001F600b");  // a face, beyond GBK
    struct Case {
        UINT codePage;
        std::string key;
        std::string text;
    };
    const Case cases[] = {
        {CP_UTF8, "LAN_INFOWND_ERROR", "\xE9\x94\x99\xE8\xAF\xAF"},  // "错误"
        {CP_GBK, "LAN_INFOWND_ERROR", "\xB4\xED\xCE\xF3"},
        {CP_GBK, "LAN_OK", "OK"},
        {CP_UTF8, face, "a\U0001F600b"},
        {CP_GBK, face, "a?b"},
        {CP_GBK, face, "a?b"},
        {CP_GBK, "LAN_NOT_THERE", "LAN_NOT_THERE"},
    };
    qlog::Capture capture;
    for (const Case& c : cases) {
        ASSERT_TRUE(win32::SetAnsiCodePage(c.codePage));
        EXPECT_EQ(Polyglot_GetValueEx(port, c.key.c_str()), c.text) << c.codePage << " " << c.key;
    }
    EXPECT_EQ(capture.count(face), 1u) << "the lost character is logged once";
    EXPECT_EQ(capture.count("LAN_INFOWND_ERROR"), 0u);
    Polyglot_ClearTexts();
    win32::SetAnsiCodePage(saved);
}

TEST(Polyglot, BadFoldersGiveNoPortAndALogLine) {
    const char* folders[] = {"Missing", "NoDefault", "Broken"};
    for (const char* name : folders) {
        qlog::Capture capture;
        EXPECT_EQ(CreateLanguagePort(Folder(name).c_str()), -1) << name;
        EXPECT_FALSE(capture.lines().empty()) << name;
    }
    EXPECT_EQ(CreateLanguagePort(nullptr), -1);
    EXPECT_EQ(CreateLanguagePort(""), -1);
}

// Language files nested past the parser's bound give no port and a log line, whichever of the
// two files it is and whatever stands ahead of the levels.
TEST(Polyglot, FilesNestedTooDeeplyGiveNoPort) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("polyglot_deep_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    std::string levels;
    for (int i = 0; i < 100000; ++i) levels += "<a>";
    const std::string language = "<Language><Default>Def.xml</Default></Language>";
    const std::string definition = "<MultiLanDefine><String Key='LAN_OK'>OK</String></MultiLanDefine>";
    struct Case {
        std::string language, definition;
    } cases[] = {
        {"<?> ?>" + levels, definition},
        {"<!-- <a> --><![CDATA[<a>]]><Language>" + levels, definition},
        {language, "<!DOCTYPE a [<!ELEMENT a (a)>]><MultiLanDefine>" + levels},
        {language, "<?pi ?><MultiLanDefine><String Key='LAN_OK'>" + levels},
    };
    for (const Case& c : cases) {
        write("Language.xml", c.language);
        write("Def.xml", c.definition);
        qlog::Capture capture;
        EXPECT_EQ(CreateLanguagePort(folder.c_str()), -1);
        EXPECT_TRUE(capture.contains("nested too deeply"));
    }
    // The same files within the bound are read.
    write("Language.xml", language);
    write("Def.xml", definition);
    const int port = CreateLanguagePort(folder.c_str());
    ASSERT_GE(port, 0);
    EXPECT_EQ(Polyglot_GetValueEx(port, "LAN_OK"), "OK");
    std::filesystem::remove_all(folder);
}

TEST(Polyglot, TextByKeyUsesTheDefaultFolderAndTestTexts) {
    Polyglot_SetDefaultFolder(Folder("Missing").c_str());
    EXPECT_EQ(Polyglot_GetValue("LAN_OK"), "LAN_OK");
    Polyglot_SetDefaultFolder(Folder("ZEBLanguage").c_str());
    EXPECT_EQ(Polyglot_GetValue("LAN_OK"), "OK");

    Polyglot_SetText("LAN_OK", "Fine");
    Polyglot_SetText("LAN_NEW", "New %d");
    EXPECT_EQ(Polyglot_GetValue("LAN_OK"), "Fine");
    EXPECT_EQ(Polyglot_GetValue("LAN_NEW"), "New %d");
    int port = CreateLanguagePort(Folder("ZEBLanguage").c_str());
    EXPECT_EQ(Polyglot_GetValueEx(port, "LAN_OK"), "Fine");
    Polyglot_ClearTexts();
    EXPECT_EQ(Polyglot_GetValue("LAN_OK"), "OK");
    EXPECT_EQ(Polyglot_GetValue("LAN_NEW"), "LAN_NEW");
    Polyglot_SetDefaultFolder(nullptr);
}

TEST(Polyglot, LookUpsFromManyThreads) {
    int port = CreateLanguagePort(Folder("ZEBLanguage").c_str());
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (Polyglot_GetValueEx(port, "LAN_OK") != "OK") ++wrong[t];
                if (t == 0) Polyglot_SetText("LAN_OTHER", "x");
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    Polyglot_ClearTexts();
}
