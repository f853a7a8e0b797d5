// Texts in any script the language files hold are drawn with real glyphs: a skin names a
// Latin family, and characters it lacks come from an installed CJK family instead of the
// empty boxes that all look alike.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

class Text : public ::testing::Test {
  protected:
    void SetUp() override {
        skin_ = OpenSkinA("skin\\text\\Text.dui", "skin\\text\\Text.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr) << DUIGetLastError();
        host_.Create(nullptr, "text", WS_POPUP | WS_VISIBLE, 0, 0, 0, 160, 24);
        BSTR name = WideFromUtf8("DUIText");
        ASSERT_EQ(skin_->CreateDirectUI(name, host_.GetHWND(), &ui_), S_OK);
        SysFreeString(name);
        long handle = 0;
        name = WideFromUtf8("txtLine");
        ui_->GetObjectByCaption(DUI_RESTYPE_OBJECT, name, VARIANT_TRUE, &handle);
        SysFreeString(name);
        line_ = GetCtrlBase(handle);
        ASSERT_NE(line_, nullptr);
    }
    void TearDown() override {
        win32::testing::DestroyThreadWindows();
        if (skin_) skin_->CloseSkin();
    }
    // The box's pixels with `text` in it.
    std::vector<uint32_t> Draw(const std::string& text) {
        line_->SetCurObject(line_->GetObjectID());
        BSTR wide = WideFromUtf8(text);
        line_->SetText(wide);
        SysFreeString(wide);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 24);
        cairo_t* cr = cairo_create(surface);
        vt::Render(ui_, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
        int stride = cairo_image_surface_get_stride(surface) / 4;
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 160; ++x) pixels.push_back(data[y * stride + x] & 0xFFFFFF);
        cairo_surface_destroy(surface);
        return pixels;
    }
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    InDataFolder folder_;
    IDUIRes* skin_ = nullptr;
    IDirectUI* ui_ = nullptr;
    IDUIControlBase* line_ = nullptr;
    Host host_;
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
