/*
 * Wraps the skin engine's calls so that callers pass ANSI or wide strings and get plain values
 * back. Text going in passes through AnsiToWide and a short-lived EngineText, which owns the BSTR
 * until the call ends; text coming out is turned from UTF-16 back into ANSI by GetAnsiText.
 * Control operations check for null, call Select and then act, because the engine works on
 * whichever object was selected last. The variants that take a language key go through LanText
 * first and then share the path of the plain text setters.
 */
#include "SkinAccess.h"

#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

#include "MultiLanHelper.h"
#include "win32/codepage.h"

// Clearing first means that a null or empty text leaves an empty string, never the previous
// contents of output.
void AnsiToWide(std::wstring& output, const char* text) {
    output.clear();
    if (!text || !*text) return;
    output = win32::AnsiToWide(text);
}

namespace skinaccess {
namespace {

// A wide text as the engine's BSTR for the length of one call.
class EngineText {
  public:
    // The length is passed explicitly, so a NUL inside the text does not cut it short. A failed
    // allocation throws, so a constructed object holds a valid BSTR.
    explicit EngineText(const std::wstring& text) {
        std::u16string utf16 = win32::WideToUtf16(text);
        text_ = SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
        if (!text_) throw std::bad_alloc();
    }
    // A null pointer becomes a zero-length BSTR rather than a null one, because AnsiToWide turns
    // it into an empty string first.
    explicit EngineText(const char* ansi) : EngineText(Wide(ansi)) {}
    ~EngineText() { SysFreeString(text_); }
    // The destructor frees text_, so a copy would free the same BSTR twice.
    EngineText(const EngineText&) = delete;
    EngineText& operator=(const EngineText&) = delete;
    operator BSTR() const { return text_; }

  private:
    // Static because it runs while the constructor's arguments are still being formed, before
    // text_ exists.
    static std::wstring Wide(const char* ansi) {
        std::wstring wide;
        AnsiToWide(wide, ansi);
        return wide;
    }
    BSTR text_;
};

// Dereferences control without a check; the callers test for null first.
void Select(IDUIControlBase* control) {
    control->SetCurObject(control->GetObjectID());
}

// VARIANT_TRUE is -1, so converting a bool directly would give 1 and fail a comparison with
// VARIANT_TRUE.
VARIANT_BOOL Flag(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

std::wstring KeyText(const char* key) {
    std::wstring wide;
    AnsiToWide(wide, LanText(key).c_str());
    return wide;
}

}  // namespace

IDirectUI* BuildSurface(IDUIRes* skin, const char* form, HWND host) {
    if (!skin || !host) return nullptr;
    IDirectUI* surface = nullptr;
    // The temporary EngineText lives until the end of the full expression, so the BSTR is valid
    // during the call and freed right after it. A negative HRESULT means failure.
    if (skin->CreateDirectUI(EngineText(form), host, &surface) < 0) return nullptr;
    return surface;
}

IDUIControlBase* FindControl(IDirectUI* surface, const char* caption) {
    if (!surface) return nullptr;
    long handle = 0;
    // The call's result is not looked at: handle starts at 0, and a handle still 0 afterwards is
    // what counts as not found.
    surface->GetObjectByCaption(DUI_RESTYPE_OBJECT, EngineText(caption), VARIANT_TRUE, &handle);
    return handle ? GetCtrlBase(handle) : nullptr;
}

void* GetResObject(IDUIRes* skin, long type, const std::string& name) {
    if (!skin) return nullptr;
    void* object = nullptr;
    if (skin->GetResObject(type, EngineText(name.c_str()), 0, VARIANT_TRUE, &object) < 0) return nullptr;
    return object;
}

std::string LanText(const char* key) {
    CMultiLanHelper* language = CMultiLanHelper::GetInstance();
    language->InitLanguage();
    std::string text = language->GetLanText(key);
    // The language library hands a key it has no text for back as itself.
    return key && text == key ? std::string() : text;
}

void SetText(IDUIControlBase* control, const std::wstring& text) {
    if (!control) return;
    Select(control);
    control->SetText(EngineText(text));
}

void SetKeyText(IDUIControlBase* control, const char* key) {
    // The test here spares the language lookup for a null control; SetText does the selection.
    if (control) SetText(control, KeyText(key));
}

void SetToolTip(IDUIControlBase* control, const std::wstring& text) {
    if (!control) return;
    Select(control);
    control->SetToolTip(EngineText(text));
}

void SetKeyToolTip(IDUIControlBase* control, const char* key) {
    if (control) SetToolTip(control, KeyText(key));
}

void SetKeyDefaultText(IDUIControlBase* control, const char* key) {
    if (!control) return;
    Select(control);
    control->SetDefaultText(EngineText(KeyText(key)));
}

void SetNumber(IDUIControlBase* control, int number) {
    if (!control) return;
    char narrow[32];
    std::snprintf(narrow, sizeof narrow, "%d", number);
    std::wstring wide;
    AnsiToWide(wide, narrow);
    SetText(control, wide.substr(0, 127));
}

void SetVisible(IDUIControlBase* control, bool visible, bool second, bool third) {
    if (!control) return;
    Select(control);
    control->SetVisible(Flag(visible), Flag(second), Flag(third));
}

void SetEnable(IDUIControlBase* control, bool enable) {
    if (!control) return;
    Select(control);
    control->SetEnable(Flag(enable), VARIANT_TRUE);
}

void SetPressed(IDUIControlBase* control, bool pressed) {
    if (!control) return;
    Select(control);
    control->SetPressed(Flag(pressed));
}

void SetCheck(IDUIControlBase* control, bool checked) {
    if (!control) return;
    Select(control);
    control->SetCheck(checked ? 1 : 0);
}

long GetHeight(IDUIControlBase* control) {
    if (!control) return 0;
    Select(control);
    IDUIPosition* position = nullptr;
    // 0 stands for a null control, a failed call and a missing position object alike, so callers
    // cannot tell these from a real height of 0.
    if (control->GetPosObject(&position) < 0 || !position) return 0;
    return position->GetHeight();
}

long GetTextHeight(IDUIControlBase* control, const std::wstring& text) {
    if (!control) return 0;
    Select(control);
    long height = 0;
    if (control->GetTextHeight(EngineText(text), &height) < 0) return 0;
    return height;
}

long GetTextLength(IDUIControlBase* control) {
    if (!control) return 0;
    Select(control);
    long length = 0;
    if (control->GetTextLength(&length) < 0) return 0;
    return length;
}

std::string GetAnsiText(IDUIControlBase* control) {
    if (!control) return {};
    Select(control);
    BSTR text = nullptr;
    if (control->GetText(&text) < 0 || !text) return {};
    std::wstring wide;
    UINT length = SysStringLen(text);
    for (UINT i = 0; i < length; ++i) {
        char32_t c = text[i];
        // Joins a UTF-16 surrogate pair into one code point; the i + 1 < length test keeps the
        // look-ahead inside the text. An unpaired surrogate is passed on unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i
            // then skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    // GetText hands over a BSTR that the caller has to free, and the loop has already copied its
    // characters.
    SysFreeString(text);
    return win32::WideToAnsi(wide);
}

}  // namespace skinaccess
