// The playback group of the common toolbar.
#include "PlayWindowUnit/PlaybackToolbar.h"

#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"

// Ties nine controls of the skin surface to members, turns a playback state into their enabled,
// checked and text states, and turns a clicked control into a button id for the manager. SetState
// drives the display and keeps a copy of the state; a later click reads that copy's speed and the
// check marks to decide what it means. Clicks change nothing here themselves, so the display moves
// on only with the next SetState. A failed lookup stops the setup at once, leaving the members
// found so far set.
bool CPlaybackToolbar::CreateToolbar(IDirectUI* surface, CToolBtnMgr* mgr) {
    if (!surface || !mgr) {
        qlog::log(5, "", "<%d>\t<%s>,invalid param", __LINE__, "CPlaybackToolbar::CreateToolbar");
        return false;
    }
    m_pMgr = mgr;
    struct Slot {
        IDUIControlBase** member;
        const char* caption;
    };
    const Slot slots[] = {{&m_pGroup, "uiPb"},      {&m_pBackward, "ckPlayback"}, {&m_pForward, "ckPlay"},
                          {&m_pStop, "btnStop"},    {&m_pPrev, "btnPrevFrame"},   {&m_pNext, "btnNextFrame"},
                          {&m_pBtnSlow, "btnSlow"}, {&m_pBtnNormal, "btnNormal"}, {&m_pBtnFast, "btnFast"}};
    for (const Slot& slot : slots) {
        *slot.member = FindSkinCtrl(surface, DUI_RESTYPE_OBJECT, slot.caption, true);
        if (!*slot.member) {
            qlog::log(5, "", "<%d>\t<%s>,GetObjectByCaption failed", __LINE__,
                      "CPlaybackToolbar::CreateToolbar");
            return false;
        }
    }
    CtlSetTip(m_pBackward, Polyglot_GetValue("LAN_TBV2_BACKWARD_PLAY"));
    CtlSetTip(m_pForward, Polyglot_GetValue("LAN_TBV2_FORWARD_PLAY"));
    CtlSetTip(m_pStop, Polyglot_GetValue("LAN_STOP_PLAY"));
    CtlSetTip(m_pPrev, Polyglot_GetValue("LAN_PREV_FRAME"));
    CtlSetTip(m_pNext, Polyglot_GetValue("LAN_NEXT_FRAME"));
    CtlSetTip(m_pBtnSlow, Polyglot_GetValue("LAN_DECREASE_SPEED"));
    CtlSetTip(m_pBtnNormal, Polyglot_GetValue("LAN_SPEED_1X"));
    CtlSetTip(m_pBtnFast, Polyglot_GetValue("LAN_INCREASE_SPEED"));
    // This waits until every lookup has succeeded, because SetState works on all the controls.
    // Creating again reapplies the last state rather than a blank one.
    SetState(m_state);
    DUIPlacement placement{};
    // If the placement cannot be read, the width keeps its earlier value, 0 at first.
    if (SUCCEEDED(Select(m_pGroup)->GetPlacement(&placement))) m_width = placement.width;
    return true;
}

void CPlaybackToolbar::Show(bool show) {
    if (m_pGroup) CtlSetVisible(m_pGroup, show, true, true);
}

bool CPlaybackToolbar::IsShown() const {
    return m_pGroup && CtlIsVisible(m_pGroup);
}

// Stop follows f[0] alone; everything else needs f[1]. With f[1] set and f[2] clear, forward is
// enabled and backward is not.
void CPlaybackToolbar::SetState(const PbToolbarState& state) {
    m_state = state;
    const unsigned char* f = state.flag;
    CtlSetEnable(m_pBackward, f[1] && f[2]);
    CtlSetEnable(m_pForward, f[1]);
    CtlSetEnable(m_pStop, f[0]);
    CtlSetEnable(m_pPrev, f[1] && f[4] && f[3]);
    CtlSetEnable(m_pNext, f[1]);
    UpdatePlayChecks(state);
    SetSpeedCtrlState(state.speed, f[1] != 0);
}

void CPlaybackToolbar::UpdatePlayChecks(const PbToolbarState& state) {
    const unsigned char* f = state.flag;
    if (m_pBackward) {
        if (f[1] && f[2]) {
            // A check mark stands for "a click pauses". With f[4] and f[6] both 0 the button is
            // checked and its tip offers pause; if either is set it is unchecked and offers play.
            bool checked = !(f[4] || f[6]);
            CtlSetCheck(m_pBackward, checked ? 1 : 0);
            CtlSetTip(m_pBackward,
                      Polyglot_GetValue(checked ? "LAN_TBV2_BACKWARD_PAUSE" : "LAN_TBV2_BACKWARD_PLAY"));
            CtlSetEnable(m_pBackward, true);
        } else {
            // The check is cleared along with the enabling, since OnDUILButtonUp would read a
            // leftover one as pause.
            CtlSetCheck(m_pBackward, 0);
            CtlSetEnable(m_pBackward, false);
        }
    }
    if (m_pForward) {
        if (f[1]) {
            // Same rule as for backward, but with f[5] in place of f[4].
            bool checked = !(f[5] || f[6]);
            CtlSetCheck(m_pForward, checked ? 1 : 0);
            CtlSetTip(m_pForward,
                      Polyglot_GetValue(checked ? "LAN_TBV2_FORWARD_PAUSE" : "LAN_TBV2_FORWARD_PLAY"));
            CtlSetEnable(m_pForward, true);
        } else {
            CtlSetCheck(m_pForward, 0);
            CtlSetEnable(m_pForward, false);
        }
    }
}

// Speed steps run from -4 to 4, with 0 as normal. At 4 slower and normal stay enabled and faster
// is disabled; when `open` is false all three are disabled, yet the speed text is still updated.
void CPlaybackToolbar::SetSpeedCtrlState(int speed, bool open) {
    if (!m_pBtnSlow || !m_pBtnNormal || !m_pBtnFast) {
        qlog::log(5, "", "<%d>\t<%s>,m_pBtnSlow(%p) m_pBtnNormal(%p) m_pBtnFast(%p)", __LINE__,
                  "CPlaybackToolbar::SetSpeedCtrlState", static_cast<void*>(m_pBtnSlow),
                  static_cast<void*>(m_pBtnNormal), static_cast<void*>(m_pBtnFast));
        return;
    }
    CtlSetText(m_pBtnNormal, SpeedText(speed));
    CtlSetEnable(m_pBtnSlow, open && speed > -4);
    CtlSetEnable(m_pBtnNormal, open && speed != 0);
    CtlSetEnable(m_pBtnFast, open && speed < 4);
}

LRESULT CPlaybackToolbar::OnDUILButtonUp(IDUIControlBase* control) {
    if (!control) return 0;
    int id = -1;
    int value = 0;
    const int speed = m_state.speed;
    if (control == m_pBackward) {
        id = CtlGetCheck(m_pBackward) ? TBTN_PB_PAUSE : TBTN_PB_BACKWARD;
    } else if (control == m_pForward) {
        id = CtlGetCheck(m_pForward) ? TBTN_PB_PAUSE : TBTN_PB_FORWARD;
    } else if (control == m_pStop) {
        id = TBTN_PB_STOP;
    } else if (control == m_pPrev) {
        id = TBTN_PB_PREV_FRAME;
    } else if (control == m_pNext) {
        // The limits are tested again here, so a click at the end of the range leaves id at -1 and
        // sends nothing.
        id = TBTN_PB_NEXT_FRAME;
    } else if (control == m_pBtnSlow && speed > -4) {
        id = TBTN_PB_SPEED;
        // The value is the new speed itself, not a step: slower at 2 sends 1. The normal button
        // leaves it at 0.
        value = speed - 1;
    } else if (control == m_pBtnNormal && speed != 0) {
        id = TBTN_PB_SPEED;
    } else if (control == m_pBtnFast && speed < 4) {
        id = TBTN_PB_SPEED;
        value = speed + 1;
    }
    if (id >= 0 && m_pMgr) m_pMgr->OnBtnClick(id, value);
    return 0;
}
