// Texts in any script the language files hold are drawn with real glyphs: a skin names a
// Latin family, and characters it lacks come from an installed CJK family instead of the
// empty boxes that all look alike.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data_folder.h"
#include "plainwin/wndbase.h"
#include "velum/Velum.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace vt = velum::test;

namespace {

class Host : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "VelumTextHost"; }
};

BSTR WideFromUtf8(const std::string& text) {
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t point = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) point = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) point = (point << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        wide.push_back(static_cast<char16_t>(point));  // the texts here are in the BMP
    }
    return SysAllocString(wide.c_str());
}

// A surface of the text skin in a host window of its own, drawn to pixels without a screen.
class SkinSurface : public ::testing::Test {
  protected:
    // Opens surface `name` in a host `width` x `height` pixels large.
    void Open(const char* name, int width, int height) {
        skin_ = OpenSkinA("skin\\text\\Text.dui", "skin\\text\\Text.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr) << DUIGetLastError();
        host_.Create(nullptr, name, WS_POPUP | WS_VISIBLE, 0, 0, 0, width, height);
        BSTR wide = WideFromUtf8(name);
        ASSERT_EQ(skin_->CreateDirectUI(wide, host_.GetHWND(), &ui_), S_OK);
        SysFreeString(wide);
    }
    void TearDown() override {
        win32::testing::DestroyThreadWindows();
        if (skin_) skin_->CloseSkin();
    }
    static void SetText(IDUIControlBase* control, const std::string& text) {
        control->SetCurObject(control->GetObjectID());
        BSTR wide = WideFromUtf8(text);
        control->SetText(wide);
        SysFreeString(wide);
    }
    // The surface's pixels, `width` x `height` of them from its top-left corner.
    std::vector<uint32_t> Pixels(int width, int height) const {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        vt::Render(ui_, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
        const int stride = cairo_image_surface_get_stride(surface) / 4;
        std::vector<uint32_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(data[y * stride + x] & 0xFFFFFF);
        cairo_surface_destroy(surface);
        return pixels;
    }

    InDataFolder folder_;
    IDUIRes* skin_ = nullptr;
    IDirectUI* ui_ = nullptr;
    Host host_;
};

// One line of text, 160 x 24 pixels.
class Text : public SkinSurface {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open("DUIText", 160, 24));
        line_ = vt::FindControl(ui_, "txtLine");
        ASSERT_NE(line_, nullptr);
    }
    // The box's pixels with `text` in it.
    std::vector<uint32_t> Draw(const std::string& text) {
        SetText(line_, text);
        return Pixels(160, 24);
    }
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    IDUIControlBase* line_ = nullptr;
};

}  // namespace

TEST_F(Text, ChineseTextsOfTheSameLengthLookDifferent) {
    // Missing glyphs are drawn as identical boxes, so two texts of the same length would
    // give the same picture; real glyphs do not.
    struct Case {
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"错误", "确认"},
        {"正在连接", "正在加载"},
        {"监控点：大门", "监控点：仓库"},      // a Latin-free line with full-width punctuation
        {"帧率：25 帧/秒", "码率：25 帧/秒"},  // Chinese with digits
    };
    std::vector<uint32_t> blank = Draw("");
    for (const Case& c : cases) {
        std::vector<uint32_t> a = Draw(c.a), b = Draw(c.b);
        EXPECT_GT(Differing(a, blank), 40) << c.a << " draws nothing";
        EXPECT_GT(Differing(a, b), 20) << c.a << " and " << c.b << " look alike";
    }
}

TEST_F(Text, LatinTextsKeepTheSkinFamily) {
    // A Latin text in the skin's family is unchanged by the fallback: the same picture as a
    // text that has the same Latin part but needs no fallback.
    std::vector<uint32_t> plain = Draw("Error");
    std::vector<uint32_t> accented = Draw("Error\xC2\xA0");  // a no-break space DejaVu has
    EXPECT_EQ(Differing(plain, accented), 0);
}

namespace {

// A static that wraps its text (140 pixels wide, 14-pixel text) in a box that grows with the
// surface, above a button that keeps to the bottom edge.
class WrapText : public SkinSurface {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open("DUIWrap", 160, 120));
        text_ = vt::FindControl(ui_, "txtWrap");
        button_ = vt::FindControl(ui_, "btnBottom");
        ASSERT_NE(text_, nullptr);
        ASSERT_NE(button_, nullptr);
    }
    long TextHeight(IDUIControlBase* control, const std::string& text) {
        control->SetCurObject(control->GetObjectID());
        BSTR wide = WideFromUtf8(text);
        long height = -1;
        EXPECT_EQ(control->GetTextHeight(wide, &height), S_OK);
        SysFreeString(wide);
        return height;
    }
    // Puts the text's box at `top`, `height` pixels tall, 140 wide as in the skin.
    void PlaceText(long top, long height) {
        text_->SetCurObject(text_->GetObjectID());
        IDUIPosition* pos = nullptr;
        ASSERT_EQ(text_->GetPosObject(&pos), S_OK);
        pos->SetTop(top);
        pos->SetBottom(top + height);
        ASSERT_EQ(text_->SetPosObject(pos), S_OK);
    }
    std::vector<std::string> Lines() const { return vt::Inspect(text_).shownLines; }

    IDUIControlBase* text_ = nullptr;
    IDUIControlBase* button_ = nullptr;
};

bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 4;
        if (extra > 3 || s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += 1 + extra;
    }
    return true;
}

bool StartsWithClosingPunctuation(const std::string& line) {
    for (const char* mark :
         {"，", "。", "、", "；", "：", "？", "！", "）", ",", ".", ";", ":", "!", "?", ")"})
        if (line.rfind(mark, 0) == 0) return true;
    return false;
}

}  // namespace

// A text wider than its static runs on over lines: English breaks at its spaces, Chinese
// between its characters (never before closing punctuation, never inside a character), a piece
// without any place to break goes on character by character, and a line feed starts a new
// line. Nothing is lost and nothing runs over the box's edges.
TEST_F(WrapText, LinesBreakAtSpacesOrBetweenChineseCharactersAndKeepEveryCharacter) {
    enum Breaks { kAtSpaces, kBesideChinese, kAnywhere };
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> whole;  // pieces that stay on one line
        Breaks breaks;                   // where a line may end without a space
    };
    std::vector<Case> cases = {
        {"English",
         "Select a window that is playing a camera first.",
         {"Select", "window", "playing", "camera", "first."},
         kAtSpaces},
        {"Chinese", "请先选择正在预览的窗口，该监控点不支持鱼眼矫正。", {}, kBesideChinese},
        {"folder and Chinese", "/home/user/Record 剩余空间不足1GB。", {"1GB。"}, kBesideChinese},
        {"one long name", "Front_door_of_the_north_building_camera_12_20261217195201_01.jpg", {}, kAnywhere},
        {"line feed", "First\nSecond line", {"First", "Second"}, kAtSpaces},
    };
    // A comma and a Latin word after each number of Chinese characters, so that some of them
    // meet the end of a line.
    const std::string chinese = "该监控点不支持鱼眼矫正请选择其他监控点";
    for (size_t n = 5; n <= 12; ++n) {
        const std::string head = chinese.substr(0, 3 * n), tail = chinese.substr(3 * n);
        cases.push_back({"comma after " + std::to_string(n), head + "，" + tail + "。", {}, kBesideChinese});
        cases.push_back(
            {"Latin after " + std::to_string(n), head + "1080P" + tail, {"1080P"}, kBesideChinese});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(text_, c.text);
        const std::vector<std::string> lines = Lines();
        ASSERT_GT(lines.size(), 1u);
        EXPECT_EQ(vt::Inspect(text_).text, c.text);
        // The lines are the text in order; only spaces and line feeds where a line ends are left out.
        size_t at = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            EXPECT_TRUE(IsValidUtf8(line)) << line;
            ASSERT_EQ(c.text.compare(at, line.size(), line), 0) << "line " << i << ": " << line;
            at += line.size();
            if (i + 1 == lines.size()) break;
            const size_t next = c.text.find_first_not_of(" \n", at);
            ASSERT_NE(next, std::string::npos);
            if (next == at) {
                // A break inside a run of characters.
                EXPECT_NE(c.breaks, kAtSpaces) << line;
                if (c.breaks == kBesideChinese) {
                    EXPECT_TRUE(static_cast<unsigned char>(c.text[at - 1]) >= 0x80 ||
                                static_cast<unsigned char>(c.text[at]) >= 0x80)
                        << line << " | " << lines[i + 1];
                }
            }
            EXPECT_FALSE(StartsWithClosingPunctuation(lines[i + 1])) << lines[i + 1];
            at = next;
        }
        EXPECT_EQ(at, c.text.size());
        for (const std::string& piece : c.whole)
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(piece) != std::string::npos;
            })) << piece;

        // Every line fits: no ink in the first and the last column of the box.
        const long height = TextHeight(text_, c.text);
        ASSERT_LE(height, 70);
        PlaceText(10, height);
        const std::vector<uint32_t> pixels = Pixels(160, 120);
        for (int y = 10; y < 10 + height; ++y) {
            EXPECT_EQ(pixels[static_cast<size_t>(y * 160 + 10)], 0xFFFFFFu) << "left edge, row " << y;
            EXPECT_EQ(pixels[static_cast<size_t>(y * 160 + 149)], 0xFFFFFFu) << "right edge, row " << y;
        }
        PlaceText(10, 60);
    }
}

// A box as tall as the height the engine gives for a text shows all of it: the same picture as
// a box far taller around it. A static that does not wrap needs one line, an empty text none.
TEST_F(WrapText, ABoxAsTallAsTheTextHeightShowsEveryLine) {
    ::MoveWindow(host_.GetHWND(), 0, 0, 160, 420, TRUE);
    const std::vector<uint32_t> blank = Pixels(160, 420);
    for (const std::string text :
         {"Select a window that is playing a camera first.",
          "该监控点来自级联平台，不能切换码流。请先选择正在预览的窗口。",
          "This camera is connected through a cascaded platform; the stream cannot be "
          "switched."}) {
        SCOPED_TRACE(text);
        SetText(text_, text);
        const long height = TextHeight(text_, text);
        EXPECT_GE(height, 2 * 14) << "at least two lines of 14-pixel text";
        PlaceText(110, height);
        const std::vector<uint32_t> tight = Pixels(160, 420);
        EXPECT_NE(tight, blank);
        PlaceText(10, height + 200);
        const std::vector<uint32_t> tall = Pixels(160, 420);
        EXPECT_EQ(tight, tall);
    }
    // One line on a control that does not wrap, as tall as one wrapped line in the same style.
    const long one = TextHeight(button_, "A long text on a button that does not wrap at all");
    EXPECT_EQ(one, TextHeight(text_, "Short"));
    EXPECT_GE(one, 14);
    EXPECT_LT(one, 2 * 14);
    EXPECT_EQ(TextHeight(text_, ""), 0);
}

// Controls anchored to the bottom keep their distance to it, stretched ones grow and shrink with
// the surface, as the surface follows its window.
TEST_F(WrapText, BottomAnchoredControlsFollowTheWindowsHeight) {
    const struct {
        int height;
        long textBottom;
        long buttonTop;
    } cases[] = {{200, 150, 160}, {120, 70, 80}, {300, 250, 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        ::MoveWindow(host_.GetHWND(), 0, 0, 160, c.height, TRUE);
        const vt::ControlView text = vt::Inspect(text_), button = vt::Inspect(button_);
        EXPECT_EQ(text.rect.top, 10);
        EXPECT_EQ(text.rect.bottom, c.textBottom);
        EXPECT_EQ(button.rect.top, c.buttonTop);
        EXPECT_EQ(button.rect.bottom - button.rect.top, 30);
        EXPECT_EQ(button.rect.left, 10);
    }
    // A control moved by code keeps its new distance to the bottom.
    button_->SetCurObject(button_->GetObjectID());
    IDUIPosition* pos = nullptr;
    ASSERT_EQ(button_->GetPosObject(&pos), S_OK);
    pos->SetTop(240);
    pos->SetBottom(270);
    ASSERT_EQ(button_->SetPosObject(pos), S_OK);
    ::MoveWindow(host_.GetHWND(), 0, 0, 160, 200, TRUE);
    EXPECT_EQ(vt::Inspect(button_).rect.top, 200 - 30 - 30);
}

// A static that asks for a path ellipsis shows a file name wider than itself with characters of
// its middle replaced by "...": the start, the time at its end and the extension stay.
TEST_F(WrapText, APathEllipsisKeepsTheStartAndTheEndOfAFileName) {
    Host host;
    host.Create(nullptr, "path", WS_POPUP | WS_VISIBLE, 0, 0, 0, 160, 24);
    IDirectUI* ui = nullptr;
    BSTR form = WideFromUtf8("DUIPath");
    ASSERT_EQ(skin_->CreateDirectUI(form, host.GetHWND(), &ui), S_OK);
    SysFreeString(form);
    IDUIControlBase* path = vt::FindControl(ui, "txtPath");
    ASSERT_NE(path, nullptr);
    const std::string name = "Front door of the north building, camera 12_20261217195201_01.jpg";
    SetText(path, name);
    const vt::ControlView shown = vt::Inspect(path);
    EXPECT_EQ(shown.text, name);
    const std::string& s = shown.shownText;
    ASSERT_LT(s.size(), name.size());
    const size_t dots = s.find("...");
    ASSERT_NE(dots, std::string::npos) << s;
    EXPECT_GT(dots, 2u) << s;
    EXPECT_EQ(name.compare(0, dots, s, 0, dots), 0) << s;  // the start as it was
    const std::string end = s.substr(dots + 3);
    EXPECT_GE(end.size(), std::string("_01.jpg").size()) << s;
    EXPECT_EQ(name.compare(name.size() - end.size(), end.size(), end), 0) << s;  // the end as it was
}
