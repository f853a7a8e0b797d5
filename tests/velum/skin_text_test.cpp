// Texts of a skin as a person reads them: texts, tips, cues and menu items given as language
// keys show the text of the language in use when the window is built, and an edit keeps its
// caret in view by scrolling a text longer than its box.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "data_folder.h"
#include "polyglot/polyglot.h"
#include "velum/Velum.h"
#include "velum/velum_test.h"
#include "win32/codepage.h"
#include "win32/testing.h"

namespace vt = velum::test;

namespace {

// Widens char by char, one UTF-16 unit for each byte, so only ASCII text comes out right. The
// caller owns the returned BSTR and releases it with SysFreeString.
BSTR Ascii(const char* text) {
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    return SysAllocString(wide.c_str());
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class SkinText : public ::testing::Test {
  protected:
    void SetUp() override {
        // A function-local static runs its initializer once per process. Each test has a fixture
        // of its own, and registering the same class name a second time would fail.
        static bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &PlainProc;
            wc.lpszClassName = "SkinTextHost";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // The keys are looked up while a surface is built, so a test can still replace these texts
        // after the skin is open and before it calls Build.
        Polyglot_SetText("LAN_TEST_SAVE", "Save");
        Polyglot_SetText("LAN_TEST_SAVE_TIP", "Save the picture");
        Polyglot_SetText("LAN_TEST_CUE", "Type a name");
        Polyglot_SetText("LAN_TEST_ITEM", "First item");
        skin_ = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr);
    }
    void TearDown() override {
        // Windows go first, while the skin their surfaces were created from is still open. The
        // null check matters because TearDown also runs after a failed assertion in SetUp.
        win32::testing::DestroyThreadWindows();
        if (skin_) skin_->CloseSkin();
        Polyglot_ClearTexts();
    }
    // Makes a new host window on each call, so several surfaces can exist side by side in one
    // test. The result of CreateDirectUI is not looked at: callers must check the returned
    // pointer, which stays null if no surface was handed back. The hosts are left for TearDown to
    // destroy.
    IDirectUI* Build() {
        HWND host = CreateWindowExA(0, "SkinTextHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
        IDirectUI* surface = nullptr;
        BSTR name = Ascii("DUIKeys");
        skin_->CreateDirectUI(name, host, &surface);
        SysFreeString(name);
        return surface;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it spans both opening
    // the skin by its relative path and closing it.
    InDataFolder folder_;
    IDUIRes* skin_ = nullptr;
};

}  // namespace

TEST_F(SkinText, LanguageKeysShowTheTextOfTheLanguageInUseWhenTheWindowIsBuilt) {
    IDirectUI* first = Build();
    ASSERT_NE(first, nullptr);
    vt::ControlView button = vt::Inspect(vt::FindControl(first, "btnKey"));
    EXPECT_EQ(button.text, "Save");
    EXPECT_EQ(button.tip, "Save the picture");
    EXPECT_EQ(vt::Inspect(vt::FindControl(first, "editKey")).defaultText, "Type a name");
    EXPECT_EQ(vt::Inspect(vt::FindControl(first, "txtNoKey")).text, "LAN_ is no key");
    EXPECT_EQ(vt::Inspect(vt::FindControl(first, "txtUnknown")).text, "LAN_TEST_UNKNOWN")
        << "a key without a text shows itself";

    // The user switched the language: windows built from now on show the new texts.
    Polyglot_SetText("LAN_TEST_SAVE", "保存");
    IDirectUI* second = Build();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(vt::Inspect(vt::FindControl(second, "btnKey")).text, "保存");
    // The first surface is still alive and keeps the text found when it was built; a changed
    // language text does not reach it.
    EXPECT_EQ(vt::Inspect(vt::FindControl(first, "btnKey")).text, "Save");

    void* object = nullptr;
    BSTR menuName = Ascii("MENUKeys");
    ASSERT_EQ(skin_->GetResObject(DUI_RESTYPE_OBJECT, menuName, 0, VARIANT_TRUE, &object), S_OK);
    SysFreeString(menuName);
    auto* menu = static_cast<IDUIControlBase*>(object);
    menu->SetCurObject(menu->GetObjectID());
    // The choice has to be arranged beforehand, because Track has already filled in the chosen
    // item when it returns. Since chosen starts at 0, the 1 checked below must come from Track.
    vt::ChooseNextMenuItem(1);
    long chosen = 0;
    HWND owner = nullptr;
    first->GetHostWnd(&owner);
    DUICast<IDUIPopupMenu>(menu)->Track(2, 0, 0, owner, &chosen);
    EXPECT_EQ(chosen, 1);
    ASSERT_EQ(vt::LastMenu().items.size(), 1u);
    EXPECT_EQ(vt::LastMenu().items[0].text, "First item");
}

// The language library hands its texts over in the process's code page: a key's Chinese
// text shows the same under UTF-8 and under GBK.
TEST_F(SkinText, ALanguageKeyShowsItsChineseTextUnderUtf8AndGbk) {
    // Set once before the loop, so both passes look up the same texts and differ only in the code
    // page in use during Build.
    Polyglot_SetText("LAN_TEST_SAVE", "保存");
    Polyglot_SetText("LAN_TEST_SAVE_TIP", "保存图片");
    const UINT saved = GetACP();
    for (UINT codePage : {CP_UTF8, CP_GBK}) {
        SCOPED_TRACE(codePage);
        // EXPECT and the break below are used instead of ASSERT, which would leave the test at
        // once, skip restoring the saved code page and let the changed one leak into later tests.
        EXPECT_TRUE(win32::SetAnsiCodePage(codePage));
        IDirectUI* surface = Build();
        EXPECT_NE(surface, nullptr);
        if (!surface) break;
        const vt::ControlView button = vt::Inspect(vt::FindControl(surface, "btnKey"));
        EXPECT_EQ(button.text, "保存");
        EXPECT_EQ(button.tip, "保存图片");
    }
    win32::SetAnsiCodePage(saved);
}

TEST_F(SkinText, AnEditScrollsALongTextSoThatTheCaretStaysInView) {
    IDirectUI* surface = Build();
    ASSERT_NE(surface, nullptr);
    IDUIControlBase* edit = vt::FindControl(surface, "editLong");
    ASSERT_TRUE(vt::Type(edit, "The quick brown fox jumps over the lazy dog"));
    RECT box = vt::Inspect(edit).rect;
    // Draws the surface as it is now into a new image. The caller owns the image and must destroy
    // it.
    auto render = [&] {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 84);
        cairo_t* cr = cairo_create(image);
        vt::Render(surface, cr);
        cairo_destroy(cr);
        return image;
    };
    // The caret: a dark column inside the box's right end when the caret is at the text's end.
    auto caretColumn = [&](cairo_surface_t* image) {
        cairo_surface_flush(image);
        const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
        // Cairo gives the stride in bytes, while data is indexed in 32-bit pixels.
        int stride = cairo_image_surface_get_stride(image) / 4;
        for (long x = box.right - 2; x > box.left + 1; --x) {
            int dark = 0;
            for (long y = box.top + 3; y < box.bottom - 3; ++y) dark += (data[y * stride + x] & 0xFF) < 0x60;
            if (dark == box.bottom - box.top - 6) return x;
        }
        return -1L;
    };
    cairo_surface_t* atEnd = render();
    long caret = caretColumn(atEnd);
    // Without scrolling, the caret of this long text would lie beyond the box and the scan would
    // find nothing there.
    EXPECT_GE(caret, box.right - 8) << "the caret sits at the box's right end";
    EXPECT_LT(caret, box.right - 1) << "inside the box";

    ASSERT_TRUE(vt::PlaceCaret(edit, 0));
    cairo_surface_t* atStart = render();
    // Because the scan starts at the right, this also shows that no full-height dark column, such
    // as a caret left at the old place, remains further right.
    EXPECT_EQ(caretColumn(atStart), box.left + 3) << "back at the start, the text shows from its beginning";
    cairo_surface_destroy(atEnd);
    cairo_surface_destroy(atStart);
}
