// The skin layer shared by the windows of a play cell: the process-wide cell skin, the
// guard that makes the module folder current while a skin opens, surface and control
// look-ups, a few select-then-operate helpers, and the tear-down of owned pop-ups.
//
// Threads: the host's UI thread, except SharedCellSkin's count (interlocked).
#pragma once

#include <string>

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

// The skin of every play cell: "skin\public\SingleToolbar\SingleToolbar.dui/.skn". The
// play-window units open it with the first reference and close it with the last; the
// toolbars, status bar and button manager only read it.
class SharedCellSkin {
  public:
    static SharedCellSkin& Instance();
    // Null before the first unit opened it, after the last closed it, or when opening failed.
    IDUIRes* GetSkin() const { return m_pSkin; }
    // A unit's reference: the count grows; the skin opens when it is not open (inside a
    // ModuleDirGuard). Failure writes "OpenSkin FAILED, err = 0X%X" to the debugger output.
    void AddRef();
    // The count shrinks; at 0 or below an open skin is closed and forgotten.
    void Release();
    LONG RefCount() const { return m_count; }

    SharedCellSkin(const SharedCellSkin&) = delete;
    SharedCellSkin& operator=(const SharedCellSkin&) = delete;
    // At process exit the pointer is forgotten without closing the skin.
    ~SharedCellSkin() { m_pSkin = nullptr; }

  private:
    SharedCellSkin() = default;
    IDUIRes* m_pSkin = nullptr;
    volatile LONG m_count = 0;
};

// Makes the tilewall module's folder current for its scope, so relative skin paths resolve
// there; restores the old folder only when the switch happened.
class ModuleDirGuard {
  public:
    ModuleDirGuard();
    ~ModuleDirGuard();
    bool Switched() const { return !m_oldDir.empty(); }
    ModuleDirGuard(const ModuleDirGuard&) = delete;
    ModuleDirGuard& operator=(const ModuleDirGuard&) = delete;

  private:
    std::string m_oldDir;
};

// A BSTR made from ANSI text, freed with the object.
class CBStr {
  public:
    explicit CBStr(const std::string& text);
    ~CBStr();
    CBStr(const CBStr&) = delete;
    CBStr& operator=(const CBStr&) = delete;
    operator BSTR() const { return m_str; }

  private:
    BSTR m_str;
};
// A BSTR as ANSI text (null gives "").
std::string FromBStr(BSTR text);

// The surface `caption` of `skin` on `host`; null on failure (nothing logged).
IDirectUI* OpenDirectUI(IDUIRes* skin, const std::string& caption, HWND host);
// The control with `caption` in the surface; null when absent (nothing logged).
IDUIControlBase* FindSkinCtrl(IDirectUI* surface, int type, const std::string& caption, bool flag);
// The control with `caption` inside `container` (a list item's form, a form).
IDUIControlBase* FindChildCtrl(IDUIControlBase* container, int type, const std::string& caption, bool flag);

// Select-then-operate helpers; each does nothing (false, 0) for a null control.
IDUIControlBase* Select(IDUIControlBase* control);
bool CtlSetVisible(IDUIControlBase* control, bool visible, bool redraw = true, bool relayout = false);
bool CtlIsVisible(IDUIControlBase* control);
bool CtlSetText(IDUIControlBase* control, const std::string& text);
std::string CtlGetText(IDUIControlBase* control);
bool CtlSetTip(IDUIControlBase* control, const std::string& text);
bool CtlSetEnable(IDUIControlBase* control, bool enable);
bool CtlSetCheck(IDUIControlBase* control, long check);
long CtlGetCheck(IDUIControlBase* control);
// Width of a control's position object, 0 without one.
long CtlWidth(IDUIControlBase* control);
// Refreshes, lays out again and redraws a list whose items changed, selecting it before each.
void RedrawList(IDUIListCtrl* list);
// Height of the surface's root object; `fallback` without a surface or root, or at height 0.
int SurfaceHeight(IDirectUI* surface, int fallback);

// Destroys the window of an owned pop-up when it has one, deletes the object and forgets it.
template <typename Wnd>
void DestroyOwnedWnd(Wnd*& wnd) {
    if (!wnd) return;
    if (wnd->GetHWND()) wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}
