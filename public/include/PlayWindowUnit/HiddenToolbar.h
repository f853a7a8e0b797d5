// CHiddenToolbar: the pop-up list of the buttons a toolbar has no room for (and of the
// replay toolbar's extra buttons), on the shared cell skin's surface "ToolbarMore", one row
// of 31 pixels per button. It closes when it loses the focus to anything but its own cling
// slider. UI thread only.
#pragma once

#include <vector>

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

class CToolBtnMgr;
class CClingSlider;

class CHiddenToolbar : public CWndBase {
  public:
    static constexpr int kRowHeight = 31;

    CHiddenToolbar() = default;
    ~CHiddenToolbar() override;
    LPCSTR GetWindowClassName() const override { return "CHiddenToolbar"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // A hidden top-level tool window; false for a null manager or when the skin fails.
    bool Create(CToolBtnMgr* mgr);
    void SetButtons(const std::vector<int>& ids);
    // Rebuilds the rows from the ids (also while hidden); skips hidden buttons, -2 and 13.
    void UpdateButtons();
    // Bottom-right corner at the screen point, kept inside the monitor's right edge and
    // below screen y 0. Does not show the window.
    void ShowAt(int x, int y);
    // SW_SHOW (activates, takes the focus) or SW_HIDE (also hides the slider).
    void Show(bool show);
    bool IsCursorInside() const;

    const std::vector<int>& Buttons() const { return m_ids; }
    IDUIControlBase* List() const { return m_pLvwToolbar; }
    CClingSlider* Slider() const { return m_pSlider; }

  private:
    bool LoadSkin();

    CToolBtnMgr* m_pMgr = nullptr;
    std::vector<int> m_ids;
    bool m_trackNextMove = false;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pLvwToolbar = nullptr;
    CClingSlider* m_pSlider = nullptr;
};
