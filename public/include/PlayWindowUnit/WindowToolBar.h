// CWindowToolBar: holds a cell's toolbar windows and switches between them: the common
// toolbar (live), the replay toolbar (made on the first switch to replay) and the close
// button, shown and hidden with the toolbar. A plain object; its windows are children of
// the cell. UI thread only.
#pragma once

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "win32/types.h"

class CCommonToolbar;
class CReplayToolbar;
class CCloseButton;
class CToolBtnMgr;

class CWindowToolBar {
  public:
    CWindowToolBar() = default;
    ~CWindowToolBar();
    CWindowToolBar(const CWindowToolBar&) = delete;
    CWindowToolBar& operator=(const CWindowToolBar&) = delete;

    // False for a null parent or manager (no window made) or when a toolbar window fails.
    // The close button is made even when the common toolbar fails.
    bool Create(HWND parent, CToolBtnMgr* mgr, bool withCloseBtn, bool withPlayback);
    void DestroyToolbars();
    void Show(bool show);
    bool IsVisible() const;
    bool IsHiddenToolbarHovered() const;
    void Layout();
    void UpdateButtons();
    // The current toolbar's client height while it is visible, else 0.
    int GetHeight() const;
    void ShowPbToolbar(bool show);
    void SetPbState(const PbToolbarState* state);
    void SetReplayMode(bool on);
    void SetReplayPlayState(int stateId);
    void SetReplayTime(int current, int total);

    bool IsReplayMode() const { return m_replayMode; }
    CCommonToolbar* CommonToolbar() const { return m_pCommon; }
    CReplayToolbar* ReplayToolbar() const { return m_pReplay; }
    CCloseButton* CloseButton() const { return m_pClose; }

  private:
    bool CreateCommonToolBar(bool withPlayback);
    bool CreateCloseBtn();
    bool CreateReplayToolBar();

    CCommonToolbar* m_pCommon = nullptr;
    CReplayToolbar* m_pReplay = nullptr;
    CCloseButton* m_pClose = nullptr;
    bool m_replayMode = false;
    HWND m_hParent = nullptr;
    CToolBtnMgr* m_pMgr = nullptr;
};
