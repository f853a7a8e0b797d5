// The strip of buttons along the bottom of the live-view dialog: close all, record all,
// snapshot all (single or multi-shot, from a drop-down menu), label, adaptive size, layout and
// full screen. The toolbar changes nothing itself: every click is a message posted to the
// live-view dialog, which acts and sets the toolbar's look back through the setters. It shows
// its layout panel and runs the snapshot-mode menu on its own.
//
// Threads: the UI thread only.
#pragma once

#include "LayOutPanel.h"
#include "mfc/afxwin.h"
#include "velum/Velum.h"

// Posted to the live-view dialog (lParam 0).
#define WM_TOOLBAR_CLOSEALL 3039    // wParam 0
#define WM_TOOLBAR_RECORD 3040      // wParam 1 start, 0 stop
#define WM_TOOLBAR_SNAPSHOT 3041    // wParam 1 multi-shot, 0 single shot
#define WM_TOOLBAR_ADAPTIVE 3042    // wParam 0
#define WM_TOOLBAR_FULLSCREEN 3044  // wParam 1 enter, 0 leave
#define WM_TOOLBAR_LABEL 3054       // wParam 0

class CPreviewToolBar : public CWnd {
  public:
    // Height the live-view dialog keeps the toolbar at.
    static constexpr int kHeight = 51;

    CPreviewToolBar() = default;

    // Creates the toolbar as a child of `owner` with the skin's "DUIBottom" form and its
    // layout panel; null without an owner window or skin, or when the window fails.
    HWND Create(HWND owner, IDUIRes* skin);

    void EnableCloseAll(int enable);
    void EnableRecord(int enable);
    void EnableSnapshot(int enable);
    void EnableLabel(int enable);
    void SetRecordState(int recording);
    void SetFullScreenState(int on);
    void SetAdaptiveState(int autoSize);

    void ShowLayoutPanel();
    CLayOutPanel& LayoutPanel() { return m_layoutPanel; }
    int SnapshotMode() const { return m_nSnapshotMode; }

    // The looks the live-view dialog last set.
    bool closeAllEnabled() const { return m_bCloseAll; }
    bool recordEnabled() const { return m_bRecord; }
    bool snapshotEnabled() const { return m_bSnapshot; }
    bool labelEnabled() const { return m_bLabel; }
    bool recordState() const { return m_nRecord != 0; }
    bool fullScreenState() const { return m_nFullScreen != 0; }

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  private:
    void InitControls(IDUIRes* skin);
    LRESULT OnDUILButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnLayoutPanelClosed(WPARAM wParam, LPARAM lParam);
    void TrackSnapshotMenu();
    void UpdateSnapshotImages(long mode);
    void PostToOwner(UINT message, WPARAM wParam);

    HWND m_hOwner = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pCloseAll = nullptr;
    IDUIControlBase* m_pRecord = nullptr;
    IDUIControlBase* m_pSnapshotCheck = nullptr;
    IDUIControlBase* m_pSnapshot = nullptr;
    IDUIControlBase* m_pLabel = nullptr;
    IDUIControlBase* m_pAdaptive = nullptr;
    IDUIControlBase* m_pSeparate = nullptr;
    IDUIControlBase* m_pFullScreen = nullptr;
    // Single shot: normal, hot, disabled; multi-shot: normal, hot, disabled.
    IDUIImageBase* m_pImages[6] = {};
    IDUIPopupMenu* m_pSnapMenu = nullptr;
    bool m_bCloseAll = false, m_bRecord = false, m_bSnapshot = false, m_bLabel = false;
    int m_nRecord = 0;
    int m_nFullScreen = 0;
    int m_nSnapshotMode = 0;
    CLayOutPanel m_layoutPanel;
};
