// CCloseButton: the one-button window in a cell's top-right corner, on the shared cell
// skin's surface "DUIClose". A click is a click of button 13 in the cell's manager.
// UI thread only.
#pragma once

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

class CToolBtnMgr;

class CCloseButton : public CWndBase {
  public:
    CCloseButton() = default;
    ~CCloseButton() override;
    LPCSTR GetWindowClassName() const override { return "CCloseButton"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // A visible child of `parent`; true when the window exists and its skin loaded.
    bool Create(HWND parent, CToolBtnMgr* mgr);
    // Shows (laying out when it was hidden) or hides.
    void Show(bool show);
    // Exactly the button's size, in the parent's top-right corner.
    void Layout();
    IDUIControlBase* Button() const { return m_pCloseBtn; }

  private:
    bool LoadSkin();

    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pCloseBtn = nullptr;
    CToolBtnMgr* m_pMgr = nullptr;
};
