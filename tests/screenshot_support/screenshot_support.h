// Screenshot tests: a rendering is compared with a reviewed reference PNG kept in the source
// tree, with a tolerance for anti-aliasing.
//
// A missing reference, or any reference while UPDATE_REFERENCES=1 is set, is written from
// the rendering and the check fails, so that a person looks at the new picture before it is
// committed. A mismatch writes the rendering and a difference picture (changed pixels in
// red) to the test's temporary folder and names them in the failure.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "win32/testing.h"

namespace screenshot {

struct Tolerance {
    int channel = 40;          // a pixel differs when a colour channel is off by more
    double differing = 0.004;  // share of differing pixels still accepted
};

::testing::AssertionResult MatchesReference(const win32::testing::Picture& picture,
                                            const std::string& reference, Tolerance tolerance = {});

// The picture as a PNG file; false when it cannot be written.
bool WritePng(const win32::testing::Picture& picture, const std::string& path);

// What a person sees of several windows (a window and its pop-ups): each rendered at its place
// on the screen, later ones over earlier ones, in a picture that spans them all.
win32::testing::Picture RenderScreenArea(const std::vector<HWND>& windows);

// While it lives, every language text comes from the shipped definition file
// `definitionFile` ("MultiLanDefine_Zh.xml"), for every language port, as after the user
// switched to that language: its texts are set as the text library's test texts, which are
// all cleared when it ends.
class ShippedLanguage {
  public:
    explicit ShippedLanguage(const char* definitionFile);
    ~ShippedLanguage();
    ShippedLanguage(const ShippedLanguage&) = delete;
    ShippedLanguage& operator=(const ShippedLanguage&) = delete;
    int Texts() const { return texts_; }  // how many texts the file gave
    // The text of `key` as the file has it (UTF-8), whatever the code page; "" when absent.
    std::string Text(const std::string& key) const;

  private:
    int texts_ = 0;
    std::map<std::string, std::string> utf8_;
};

// Sets the process's ANSI code page (CP_UTF8 or CP_GBK) for its life.
class ScopedAnsiCodePage {
  public:
    explicit ScopedAnsiCodePage(UINT codePage);
    ~ScopedAnsiCodePage();
    ScopedAnsiCodePage(const ScopedAnsiCodePage&) = delete;
    ScopedAnsiCodePage& operator=(const ScopedAnsiCodePage&) = delete;

  private:
    UINT saved_;
};

}  // namespace screenshot
