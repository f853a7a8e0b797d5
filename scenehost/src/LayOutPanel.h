// The layout panel: a small topmost popup of fifteen layout buttons that the bottom toolbar
// shows above its layout button. A click posts the layout code to the toolbar's parent (the
// live-view dialog), which sets it on the tile wall; the panel stays open. It closes when it
// loses the activation (telling the toolbar) and by a one-second check that, from four
// seconds after it was shown, hides it once the cursor is outside.
//
// Threads: the UI thread only.
#pragma once

#include "mfc/afxwin.h"
#include "velum/Velum.h"

// To the toolbar's parent: wParam the chosen layout code (0 for a click on anything else).
#ifndef WM_LAYOUT_CHOSEN
#define WM_LAYOUT_CHOSEN 3043
#endif
// To the toolbar: the panel lost the activation.
#ifndef WM_LAYOUTPANEL_CLOSED
#define WM_LAYOUTPANEL_CLOSED 3045
#endif

class CLayOutPanel : public CWnd {
  public:
    static constexpr int kWidth = 246;
    static constexpr int kHeight = 240;
    static constexpr UINT_PTR kHideTimer = 1;
    static constexpr int kButtonCount = 15;

    CLayOutPanel() = default;

    // Creates the hidden panel with `owner` (the toolbar) as its parent; null on failure.
    HWND Create(HWND owner, IDUIRes* skin);

    // The layout code a control stands for, 0 for none of the fifteen buttons.
    int LayoutCodeOf(IDUIControlBase* control) const;

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

  private:
    void InitControls(IDUIRes* skin);
    LRESULT OnDUILButtonUp(WPARAM wParam, LPARAM lParam);
    void OnShowWindow(BOOL show, UINT status);
    void StartHideTimer();
    void StopHideTimer();

    HWND m_hOwner = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pButtons[kButtonCount] = {};
    UINT_PTR m_nHideTimer = 0;
    unsigned int m_nElapsed = 0;
};
