// CPlaybackToolbar: the optional playback group ("uiPb") inside the common toolbar's
// surface: backward and forward play/pause, stop, previous and next frame, and slower,
// normal and faster with the speed as text. Clicks become button ids 200-206 in the cell's
// button manager. No window of its own; UI thread only.
#pragma once

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "velum/Velum.h"

class CToolBtnMgr;

class CPlaybackToolbar {
  public:
    // Finds the group's controls on the common toolbar's surface and applies an all-zero
    // state. False (logged) for a null argument or a missing control.
    bool CreateToolbar(IDirectUI* surface, CToolBtnMgr* mgr);
    void Show(bool show);
    bool IsShown() const;
    int GetWidth() const { return m_width; }
    void SetState(const PbToolbarState& state);
    // Maps a clicked control to its button click. Returns 0.
    LRESULT OnDUILButtonUp(IDUIControlBase* control);

  private:
    void UpdatePlayChecks(const PbToolbarState& state);
    void SetSpeedCtrlState(int speed, bool open);

    IDUIControlBase* m_pGroup = nullptr;
    IDUIControlBase* m_pBackward = nullptr;
    IDUIControlBase* m_pForward = nullptr;
    IDUIControlBase* m_pStop = nullptr;
    IDUIControlBase* m_pPrev = nullptr;
    IDUIControlBase* m_pNext = nullptr;
    IDUIControlBase* m_pBtnSlow = nullptr;
    IDUIControlBase* m_pBtnNormal = nullptr;
    IDUIControlBase* m_pBtnFast = nullptr;
    CToolBtnMgr* m_pMgr = nullptr;
    int m_width = 0;
    PbToolbarState m_state;
};
