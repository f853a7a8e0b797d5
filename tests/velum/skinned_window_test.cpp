// A skinned window made the way the control kit makes its windows: a CWndBase that loads
// its skin on WM_CREATE, looks its controls up by caption, reacts to the engine's
// notifications and closes its skin in its final message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plainwin/wndbase.h"
#include "velum/Velum.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace vt = velum::test;

namespace {

// ASCII texts only: enough for the captions and the texts these tests use.
BSTR Wide(const char* text) {
    std::u16string w;
    for (const char* p = text; *p; ++p) w.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return SysAllocString(w.c_str());
}

std::string Narrow(BSTR b) {
    std::string out;
    for (BSTR p = b; p && *p; ++p) out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    SysFreeString(b);
    return out;
}

class SkinnedDialog : public CWndBase {
  public:
    explicit SkinnedDialog(bool* finalSeen) : finalSeen_(finalSeen) {}
    LPCSTR GetWindowClassName() const override { return "SkinnedDialog"; }

    std::vector<std::string> clicks;
    std::vector<std::string> pageSizes;
    std::vector<std::string> typed;
    IDUIControlBase* ok = nullptr;
    IDUIControlBase* cancel = nullptr;
    IDUIControlBase* combo = nullptr;
    IDUIControlBase* name = nullptr;

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_CREATE) LoadSkin();
        if (msg == WM_DUI_LBUTTONUP && wParam) OnClick(reinterpret_cast<IDUIControlBase*>(wParam));
        if (msg == WM_DUI_CBNSELENDOK && reinterpret_cast<IDUIControlBase*>(wParam) == combo)
            pageSizes.push_back(TextOf(combo));
        if (msg == WM_DUI_EDITCHANGE && reinterpret_cast<IDUIControlBase*>(wParam) == name) {
            std::string text = TextOf(name);
            typed.push_back(text);
            // Rewriting the text it handles must not come back as another change.
            if (text.find('?') == std::string::npos) {
                BSTR b = Wide(text.c_str());
                Select(name)->SetText(b);
                SysFreeString(b);
            }
        }
        return CWndBase::HandleMessage(msg, wParam, lParam);
    }
    void OnFinalMessage(HWND) override {
        if (skin_) skin_->CloseSkin();
        *finalSeen_ = true;
        delete this;
    }

  private:
    IDUIControlBase* Select(IDUIControlBase* c) {
        c->SetCurObject(c->GetObjectID());
        return c;
    }
    std::string TextOf(IDUIControlBase* c) {
        BSTR text = nullptr;
        Select(c)->GetText(&text);
        return Narrow(text);
    }
    IDUIControlBase* Find(const char* caption) {
        long handle = 0;
        BSTR b = Wide(caption);
        surface_->GetObjectByCaption(DUI_RESTYPE_OBJECT, b, VARIANT_TRUE, &handle);
        SysFreeString(b);
        return handle ? GetCtrlBase(handle) : nullptr;
    }
    void LoadSkin() {
        skin_ = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
        if (!skin_) return;
        BSTR b = Wide("DUITest");
        skin_->CreateDirectUI(b, GetHWND(), &surface_);
        SysFreeString(b);
        if (!surface_) return;
        ok = Find("btnOK");
        cancel = Find("btnCancel");
        combo = Find("cboPage");
        name = Find("editName");
        auto* cbo = DUICast<IDUIComboBox>(Select(combo));
        const char* sizes[] = {"10", "20", "50"};
        for (long i = 0; i < 3; ++i) {
            BSTR t = Wide(sizes[i]);
            Select(combo);
            cbo->InsertItem(i, t, nullptr);
            SysFreeString(t);
        }
        Select(combo);
        cbo->SetCurSel(0);
    }
    void OnClick(IDUIControlBase* c) {
        if (c == ok) {
            clicks.push_back("ok");
            Close(1);
        } else if (c == cancel) {
            clicks.push_back("cancel");
            Close(2);
        }
    }

    bool* finalSeen_;
    IDUIRes* skin_ = nullptr;
    IDirectUI* surface_ = nullptr;
};

class SkinnedWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        oldDir_ = buffer;
        ASSERT_EQ(chdir(VELUM_TEST_DATA), 0);
    }
    void TearDown() override {
        win32::testing::SetModalStartHook(nullptr);
        win32::testing::DestroyThreadWindows();
        EXPECT_EQ(vt::OpenSkinCount(), 0);
        ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    }
    std::string oldDir_;
};

}  // namespace

TEST_F(SkinnedWindow, ModalDialogEndsByAClickOnItsSkinnedButton) {
    bool finalSeen = false;
    auto* dialog = new SkinnedDialog(&finalSeen);
    ASSERT_NE(dialog->Create(nullptr, "dialog", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    RECT r{};
    dialog->GetClientRect(&r);
    EXPECT_EQ(r.right, 320);  // the skin sized the window
    ASSERT_NE(dialog->combo, nullptr);

    win32::testing::SetModalStartHook([&](HWND modal) {
        vt::PickComboItem(dialog->combo, 2);
        vt::Type(dialog->name, "cam");
        win32::testing::Click(modal, 140, 215);  // btnCancel, through the window's own input
    });
    EXPECT_EQ(dialog->ShowModal(), 2u);
    EXPECT_EQ(dialog->clicks, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(dialog->pageSizes, (std::vector<std::string>{"50"}));
    EXPECT_EQ(dialog->typed, (std::vector<std::string>{"cam"}));

    // The window stays after Close; destroying it closes the skin in its final message.
    HWND hwnd = dialog->GetHWND();
    IDUIControlBase* ok = dialog->ok;
    long okHandle = ok->GetObjectID();
    dialog->DestroyWindow();
    EXPECT_TRUE(finalSeen);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(GetCtrlBase(okHandle), nullptr);
}

TEST_F(SkinnedWindow, ADialogThatOpensTakesTypingInItsFirstEditAtOnce) {
    // The first edit a person can type into: a disabled, hidden or read-only one is passed over.
    const struct {
        const char* what;
        bool nameTakesTyping;
    } cases[] = {{"name edit open", true}, {"name edit disabled", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool finalSeen = false;
        auto* dialog = new SkinnedDialog(&finalSeen);
        ASSERT_NE(dialog->Create(nullptr, "dialog", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
        if (!c.nameTakesTyping) {
            dialog->name->SetCurObject(dialog->name->GetObjectID());
            dialog->name->SetEnable(VARIANT_FALSE);
        }
        IDUIControlBase* number = vt::FindControl(vt::FindSurface(dialog->GetHWND()), "editNum");
        ASSERT_NE(number, nullptr);
        win32::testing::SetModalStartHook([&](HWND modal) {
            win32::testing::TypeText("7");  // to the window with the keyboard, no click first
            win32::testing::Click(modal, 140, 215);
        });
        EXPECT_EQ(dialog->ShowModal(), 2u);
        EXPECT_EQ(vt::Inspect(dialog->name).text, c.nameTakesTyping ? "7" : "");
        EXPECT_EQ(vt::Inspect(number).text, c.nameTakesTyping ? "10" : "107");
        dialog->DestroyWindow();
        EXPECT_TRUE(finalSeen);
    }

    // An edit the person chose keeps the keyboard when the window gets it back.
    bool finalSeen = false;
    auto* dialog = new SkinnedDialog(&finalSeen);
    HWND hwnd = dialog->Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    IDUIControlBase* number = vt::FindControl(vt::FindSurface(hwnd), "editNum");
    win32::testing::Click(hwnd, 180, 45);  // into editNum
    SetFocus(nullptr);
    SetFocus(hwnd);
    win32::testing::TypeText("5");
    EXPECT_EQ(vt::Inspect(number).text, "105");
    EXPECT_EQ(vt::Inspect(dialog->name).text, "");
    dialog->DestroyWindow();
}

TEST_F(SkinnedWindow, TypedCharactersReachTheFocusedEdit) {
    bool finalSeen = false;
    auto* dialog = new SkinnedDialog(&finalSeen);
    HWND hwnd = dialog->Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    win32::testing::Click(hwnd, 20, 45);           // into editName
    win32::testing::TypeText("ab\xC3\xA9", hwnd);  // UTF-8, one WM_CHAR per byte
    win32::testing::PumpUntilIdle();
    EXPECT_EQ(vt::Inspect(dialog->name).text, "ab\xC3\xA9");
    EXPECT_EQ(vt::Inspect(dialog->name).caret, 3);
    EXPECT_EQ(dialog->typed.size(), 3u);  // one change per character
    dialog->DestroyWindow();
    EXPECT_TRUE(finalSeen);
}

// Keys that make control characters (Tab, Enter, Escape, Ctrl with a letter) type nothing
// into the one-line edit: its text, its caret and its change notices stay; Backspace erases.
TEST_F(SkinnedWindow, ControlCharactersAreNotTypedIntoTheFocusedEdit) {
    bool finalSeen = false;
    auto* dialog = new SkinnedDialog(&finalSeen);
    HWND hwnd = dialog->Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    win32::testing::Click(hwnd, 20, 45);  // into editName
    win32::testing::TypeText("ab", hwnd);
    win32::testing::PumpUntilIdle();
    ASSERT_EQ(vt::Inspect(dialog->name).text, "ab");
    const struct {
        const char* what;
        std::string bytes;  // UTF-8, one WM_CHAR per byte
    } cases[] = {
        {"Tab", "\t"},      {"Enter", "\r"},    {"line feed", "\n"},        {"Escape", "\x1b"},
        {"Ctrl+A", "\x01"}, {"Delete", "\x7f"}, {"C1 control", "\xC2\x85"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        win32::testing::TypeText(c.bytes, hwnd);
        win32::testing::PumpUntilIdle();
        EXPECT_EQ(vt::Inspect(dialog->name).text, "ab");
        EXPECT_EQ(vt::Inspect(dialog->name).caret, 2);
    }
    // The Tab key as a keyboard sends it.
    win32::testing::KeyPress(VK_TAB, hwnd);
    win32::testing::PumpUntilIdle();
    EXPECT_EQ(vt::Inspect(dialog->name).text, "ab");
    EXPECT_EQ(dialog->typed.size(), 2u) << "a change noticed for a control character";
    win32::testing::TypeText("\b", hwnd);
    win32::testing::PumpUntilIdle();
    EXPECT_EQ(vt::Inspect(dialog->name).text, "a");
    dialog->DestroyWindow();
    EXPECT_TRUE(finalSeen);
}
