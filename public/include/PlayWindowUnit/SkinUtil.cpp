// The skin layer shared by the windows of a play cell.
#include "PlayWindowUnit/SkinUtil.h"

#include <cstdio>

#include "tilewall/TileWallCommon.h"
#include "win32/codepage.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"

// Holds the one skin that the cell windows share and wraps the calls they make on its surfaces and
// controls. AddRef opens the skin under a ModuleDirGuard; OpenDirectUI then makes a surface from
// it, and the two find functions turn captions into control pointers. The Ctl helpers pass through
// Select first, because a control has to be the current object before it is operated on. Text
// crosses this layer as ANSI strings and is converted by CBStr and FromBStr.
SharedCellSkin& SharedCellSkin::Instance() {
    static SharedCellSkin instance;
    return instance;
}

void SharedCellSkin::AddRef() {
    // The count grows even if opening fails, so each AddRef needs its Release. With the pointer
    // still null, the next AddRef tries to open the skin again.
    InterlockedIncrement(&m_count);
    if (m_pSkin) return;
    // Must live until OpenSkinA has returned, since the paths below are relative to the module
    // folder.
    ModuleDirGuard guard;
    m_pSkin = OpenSkinA("skin\\public\\SingleToolbar\\SingleToolbar.dui",
                        "skin\\public\\SingleToolbar\\SingleToolbar.skn", nullptr, 0, 0);
    if (!m_pSkin) {
        char text[128] = {0};
        std::snprintf(text, sizeof(text), "OpenSkin FAILED, err = 0X%lX", DUIGetLastError());
        OutputDebugStringA(text);
    }
}

void SharedCellSkin::Release() {
    if (InterlockedDecrement(&m_count) <= 0 && m_pSkin) {
        m_pSkin->CloseSkin();
        m_pSkin = nullptr;
    }
}

ModuleDirGuard::ModuleDirGuard() {
    char current[260] = {0};
    DWORD n = GetCurrentDirectoryA(sizeof(current), current);
    // On a buffer that is too small, GetCurrentDirectoryA returns the size it needs, so n >= 260
    // means no usable path. Each early return leaves m_oldDir empty, which tells the destructor
    // that there is nothing to restore.
    if (n == 0 || n >= sizeof(current)) return;
    const char* moduleDir = GetModulePath();
    if (!*moduleDir || !SetCurrentDirectoryA(moduleDir)) return;
    m_oldDir = current;
}

ModuleDirGuard::~ModuleDirGuard() {
    if (!m_oldDir.empty()) SetCurrentDirectoryA(m_oldDir.c_str());
}

CBStr::CBStr(const std::string& text) {
    std::u16string utf16 = win32::WideToUtf16(win32::AnsiToWide(text));
    m_str = SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
}

CBStr::~CBStr() {
    SysFreeString(m_str);
}

// Copies the text and leaves the BSTR to the caller, who still has to free it, as CtlGetText does.
std::string FromBStr(BSTR text) {
    if (!text) return "";
    return win32::WideToAnsi(win32::Utf16ToWide(std::u16string_view(text, SysStringLen(text))));
}

IDirectUI* OpenDirectUI(IDUIRes* skin, const std::string& caption, HWND host) {
    if (!skin) return nullptr;
    IDirectUI* surface = nullptr;
    // The temporary CBStr lives to the end of the full expression, so the string stays valid
    // during the call.
    if (FAILED(skin->CreateDirectUI(CBStr(caption), host, &surface))) return nullptr;
    return surface;
}

IDUIControlBase* FindSkinCtrl(IDirectUI* surface, int type, const std::string& caption, bool flag) {
    if (!surface) return nullptr;
    // The result of the look-up is not tested; a handle still at 0 afterwards means that no
    // control was found.
    long handle = 0;
    surface->GetObjectByCaption(type, CBStr(caption), flag ? VARIANT_TRUE : VARIANT_FALSE, &handle);
    return handle ? GetCtrlBase(handle) : nullptr;
}

IDUIControlBase* FindChildCtrl(IDUIControlBase* container, int type, const std::string& caption, bool flag) {
    if (!container) return nullptr;
    // The container is made the current object first, so the look-up applies to it and not to an
    // object selected earlier.
    container->SetCurObject(container->GetObjectID());
    long handle = 0;
    container->GetObjectByCaption(type, CBStr(caption), flag ? VARIANT_TRUE : VARIANT_FALSE, &handle);
    return handle ? GetCtrlBase(handle) : nullptr;
}

// Returns its argument so that calls can be chained. Null passes through, so a chained call needs
// a control known to be non-null.
IDUIControlBase* Select(IDUIControlBase* control) {
    if (control) control->SetCurObject(control->GetObjectID());
    return control;
}

bool CtlSetVisible(IDUIControlBase* control, bool visible, bool redraw, bool relayout) {
    if (!Select(control)) return false;
    return SUCCEEDED(control->SetVisible(visible ? VARIANT_TRUE : VARIANT_FALSE,
                                         redraw ? VARIANT_TRUE : VARIANT_FALSE,
                                         relayout ? VARIANT_TRUE : VARIANT_FALSE));
}

bool CtlIsVisible(IDUIControlBase* control) {
    if (!Select(control)) return false;
    VARIANT_BOOL visible = VARIANT_FALSE;
    return SUCCEEDED(control->IsVisible(&visible)) && visible != VARIANT_FALSE;
}

bool CtlSetText(IDUIControlBase* control, const std::string& text) {
    if (!Select(control)) return false;
    return SUCCEEDED(control->SetText(CBStr(text)));
}

std::string CtlGetText(IDUIControlBase* control) {
    if (!Select(control)) return "";
    BSTR text = nullptr;
    if (FAILED(control->GetText(&text))) return "";
    std::string result = FromBStr(text);
    SysFreeString(text);
    return result;
}

bool CtlSetTip(IDUIControlBase* control, const std::string& text) {
    if (!Select(control)) return false;
    return SUCCEEDED(control->SetTipText(CBStr(text)));
}

bool CtlSetEnable(IDUIControlBase* control, bool enable) {
    if (!Select(control)) return false;
    return SUCCEEDED(control->SetEnable(enable ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_TRUE));
}

bool CtlSetCheck(IDUIControlBase* control, long check) {
    if (!Select(control)) return false;
    return SUCCEEDED(control->SetCheck(check));
}

long CtlGetCheck(IDUIControlBase* control) {
    if (!Select(control)) return 0;
    long check = 0;
    control->GetCheck(&check);
    return check;
}

long CtlWidth(IDUIControlBase* control) {
    if (!Select(control)) return 0;
    IDUIPosition* pos = nullptr;
    if (FAILED(control->GetPosObject(&pos)) || !pos) return 0;
    return pos->GetWidth();
}

// The list must not be null; unlike the Ctl helpers, this does not test it.
void RedrawList(IDUIListCtrl* list) {
    Select(list);
    list->Refresh();
    Select(list);
    list->Relayout();
    Select(list);
    list->Redraw(0);
}

int SurfaceHeight(IDirectUI* surface, int fallback) {
    IDUIRootObject* root = nullptr;
    // A root of height 0 counts as absent, so a caller does not dock a bar without height.
    if (surface && SUCCEEDED(surface->GetRootObject(&root)) && root && root->GetHeight() != 0) {
        return static_cast<int>(root->GetHeight());
    }
    return fallback;
}
