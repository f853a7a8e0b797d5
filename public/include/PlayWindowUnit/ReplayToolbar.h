// CReplayToolbar: the toolbar a cell shows instead of the common one while it plays back
// its recent video: current and total time with a progress slider, step back and forward,
// play/pause, close and save (button ids 102-108), and "BTNMore" with the live buttons that
// make sense during a replay. On the shared cell skin's surface "PlaybackTool". UI thread.
#pragma once

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

class CHiddenToolbar;
class CToolBtnMgr;

class CReplayToolbar : public CWndBase {
  public:
    CReplayToolbar() = default;
    ~CReplayToolbar() override;
    LPCSTR GetWindowClassName() const override { return "CReplayToolbar"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    bool Create(HWND parent, CToolBtnMgr* mgr);
    void Show(bool show);
    void Layout();
    void UpdateHiddenButtons();
    // 102 playing, 106 paused, 107/108 frame stepping (times are frame numbers).
    void SetPlayState(int stateId);
    void SetTimes(unsigned current, unsigned total);
    bool IsHiddenToolbarHovered() const;

    int PlayState() const { return m_stateId; }
    IDirectUI* Surface() const { return m_pDirectUI; }
    CHiddenToolbar* HiddenToolbar() const { return m_pHiddenToolbar; }

  private:
    bool LoadSkin();
    void LayoutControls();
    void UpdatePlayPauseTip();
    void ShowExtraButtons();
    LRESULT OnDUILButtonUp(IDUIControlBase* control);
    LRESULT OnSliderLButtonUp(IDUIControlBase* control);

    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pFormPb = nullptr;
    IDUIControlBase* m_pProgress = nullptr;
    IDUIControlBase* m_pPlayGroup = nullptr;
    IDUIControlBase* m_pCurrent = nullptr;
    IDUIControlBase* m_pTotal = nullptr;
    IDUIControlBase* m_pSlider = nullptr;
    IDUIControlBase* m_pRewind = nullptr;
    IDUIControlBase* m_pForward = nullptr;
    IDUIControlBase* m_pPlayPause = nullptr;
    IDUIControlBase* m_pClose = nullptr;
    IDUIControlBase* m_pSave = nullptr;
    IDUIControlBase* m_pMore = nullptr;
    int m_stateId = 102;
    CHiddenToolbar* m_pHiddenToolbar = nullptr;
    CToolBtnMgr* m_pMgr = nullptr;
};
