// CCommonToolbar: the strip of buttons along the bottom of a playing cell in live view, on
// the shared cell skin's surface "SingleToolbar". The buttons come from the cell's button
// manager; those that do not fit go to the hidden toolbar behind "BTNMore". A pointer over
// a value button opens the cling slider. UI thread only.
#pragma once

#include <vector>

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "plainwin/wndbase.h"
#include "velum/Velum.h"

class CHiddenToolbar;
class CClingSlider;
class CPlaybackToolbar;
class CToolBtnMgr;

class CCommonToolbar : public CWndBase {
  public:
    static constexpr int kItemWidth = 27;
    static constexpr int kMoreWidth = 48;
    static constexpr int kDefaultHeight = 26;

    CCommonToolbar() = default;
    ~CCommonToolbar() override;
    LPCSTR GetWindowClassName() const override { return "CCommonToolbar"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // A hidden child of `parent`; true when the window exists and its skin loaded.
    bool Create(HWND parent, CToolBtnMgr* mgr, bool withPlayback);
    // Shows (and rebuilds) or hides it with its pop-ups.
    void Show(bool show);
    // Bottom of the parent, full width, then UpdateButtons.
    void Layout();
    // Rebuilds the list from the manager (only while visible).
    void UpdateButtons();
    void ShowPbToolbar(bool show);
    void SetPbState(const PbToolbarState* state);
    bool IsHiddenToolbarHovered() const;

    // For tests and the cell's layout.
    IDirectUI* Surface() const { return m_pDirectUI; }
    IDUIControlBase* List() const { return m_pLvwToolbar; }
    IDUIControlBase* MoreButton() const { return m_pBtnMore; }
    CHiddenToolbar* HiddenToolbar() const { return m_pHiddenToolbar; }
    CClingSlider* Slider() const { return m_pSlider; }
    CPlaybackToolbar* PlaybackGroup() const { return m_pPbToolbar; }

  private:
    bool LoadSkin();
    bool CreatePbToolbar();
    void DestroyChildren();
    LRESULT OnDUILButtonUp(IDUIControlBase* control);

    CHiddenToolbar* m_pHiddenToolbar = nullptr;
    CClingSlider* m_pSlider = nullptr;
    CPlaybackToolbar* m_pPbToolbar = nullptr;
    bool m_withPlayback = false;
    IDirectUI* m_pDirectUI = nullptr;
    CToolBtnMgr* m_pMgr = nullptr;
    IDUIControlBase* m_pLvwToolbar = nullptr;
    IDUIControlBase* m_pBtnMore = nullptr;
};
