// The replay toolbar of a play cell.
#include "PlayWindowUnit/ReplayToolbar.h"

#include <algorithm>
#include <new>
#include <vector>

#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/HiddenToolbar.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "win32/crt.h"

// Runs the playback bar docked at the bottom of a play cell. Create stores the button manager,
// makes the window and lets LoadSkin look up the controls that the other methods work on. Clicks
// and slider releases arrive in HandleMessage and leave as button ids through the manager's
// OnBtnClick. State comes in through SetPlayState and SetTimes, and the state id kept by the first
// decides how the second formats its numbers. The pop-up with extra buttons is made on first use
// and goes away with the window or, failing that, with this object.
CReplayToolbar::~CReplayToolbar() {
    DestroyOwnedWnd(m_pHiddenToolbar);
}

bool CReplayToolbar::Create(HWND parent, CToolBtnMgr* mgr) {
    if (!parent || !mgr) return false;
    m_pMgr = mgr;
    // A WM_SIZE that arrives before LoadSkin has run is harmless: Layout falls back to a height of
    // 26 and LayoutControls returns on the null controls.
    if (!CreateTopChild(*this, parent)) return false;
    return LoadSkin();
}

bool CReplayToolbar::LoadSkin() {
    const char* fn = "CReplayToolbar::LoadSkin";
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    // The bar takes no reference of its own on the shared skin, so a play unit must have opened it
    // beforehand.
    if (!skin) {
        qlog::log(5, "", "<%d>\t<%s>,pDUIRes is NULL", __LINE__, fn);
        return false;
    }
    if (!(m_pDirectUI = OpenDirectUI(skin, "PlaybackTool", GetHWND()))) {
        qlog::log(5, "", "<%d>\t<%s>,CreateDirectUI err", __LINE__, fn);
        return false;
    }
    // Only the surface and this form are mandatory. A control missing further down leaves a null
    // pointer and LoadSkin still returns true, so later code has to test for null.
    if (!(m_pFormPb = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "UIForm8", true))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pFormPb is NULL", __LINE__, fn);
        return false;
    }
    auto find = [this](const char* caption) {
        return FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, caption, true);
    };
    m_pCurrent = find("STACurrent");
    m_pTotal = find("STATotal");
    m_pSlider = find("SLDPlayback");
    m_pRewind = find("BTNRewind");
    CtlSetTip(m_pRewind, Polyglot_GetValue("LAN_TOOLBAR_ONEBYONEBACK"));
    m_pForward = find("BTNFarword");
    CtlSetTip(m_pForward, Polyglot_GetValue("LAN_TOOLBAR_ONEBYONE"));
    m_pPlayPause = find("CHKPlayPause");
    if (m_pPlayPause) {
        // Matches the initial m_stateId of 102. The check must be set before the tip, which is
        // chosen by reading the check back.
        CtlSetCheck(m_pPlayPause, 1);
        UpdatePlayPauseTip();
    }
    m_pMore = FindChildCtrl(m_pFormPb, DUI_RESTYPE_OBJECT, "BTNMore", true);
    m_pClose = find("BTNlClose");
    CtlSetTip(m_pClose, Polyglot_GetValue("LAN_TOOLBAR_CLOSEPB"));
    m_pSave = find("BTNSave");
    CtlSetTip(m_pSave, Polyglot_GetValue("LAN_TOOLBAR_SAVEPB"));
    m_pProgress = find("UIFProgress");
    m_pPlayGroup = find("UIFPlay");
    return true;
}

void CReplayToolbar::Show(bool show) {
    if (!show) {
        if (m_pHiddenToolbar) m_pHiddenToolbar->Show(false);
        ShowWindow(SW_HIDE);
        return;
    }
    // A bar that is already visible is not laid out again here; WM_SIZE covers changes of its
    // size.
    if (IsWindowVisible()) return;
    ShowWindow(SW_SHOW);
    Layout();
}

void CReplayToolbar::Layout() {
    if (!DockAtParentBottom(*this, SurfaceHeight(m_pDirectUI, 26))) return;
    LayoutControls();
}

// Places the play group by four numbers: e and a are the progress group's left and width, b is the
// play group's width plus a margin of 15, c is the left of "BTNSave". With e=10, a=200, b=115 and
// c=500 everything fits (325 <= 500), and the group starts at 210 + 175/2 = 297. With c=300 the
// progress group is hidden and the play group starts at (300-115)/2 = 92. With c=110 both are
// hidden.
void CReplayToolbar::LayoutControls() {
    if (!m_pPlayGroup || !m_pProgress || !m_pSave) return;
    IDUIPosition* progressPos = nullptr;
    IDUIPosition* savePos = nullptr;
    DUIPlacement play{};
    if (FAILED(Select(m_pProgress)->GetPosObject(&progressPos)) || !progressPos) return;
    long a = progressPos->GetWidth();
    long e = progressPos->GetLeft();
    if (FAILED(Select(m_pSave)->GetPosObject(&savePos)) || !savePos) return;
    long c = savePos->GetLeft();
    if (FAILED(Select(m_pPlayGroup)->GetPlacement(&play))) return;
    long b = play.width + 15;
    // The play group goes in the room between the progress group's right edge and "BTNSave"
    // (centring it over the progress group's room too would cover the times at mid widths).
    if (e + a + b > c) {
        CtlSetVisible(m_pProgress, false, true, false);
        if (b >= c) {
            CtlSetVisible(m_pPlayGroup, false, true, false);
        } else {
            play.left = (c - b) / 2;
            Select(m_pPlayGroup)->SetPlacement(&play);
            CtlSetVisible(m_pPlayGroup, true, true, false);
        }
    } else {
        play.left = e + a + (c - e - a - b) / 2;
        Select(m_pPlayGroup)->SetPlacement(&play);
        CtlSetVisible(m_pProgress, true, true, false);
        CtlSetVisible(m_pPlayGroup, true, true, false);
    }
    // The placement is read back and the same left and right edges go into the position object, so
    // both descriptions of the group agree. If the group was hidden above, this repeats its
    // previous left.
    Select(m_pPlayGroup)->GetPlacement(&play);
    IDUIPosition* playPos = nullptr;
    if (SUCCEEDED(Select(m_pPlayGroup)->GetPosObject(&playPos)) && playPos) {
        playPos->SetLeft(play.left);
        playPos->SetRight(play.left + play.width);
        Select(m_pPlayGroup)->SetPosObject(playPos);
    }
}

void CReplayToolbar::UpdateHiddenButtons() {
    if (m_pHiddenToolbar) m_pHiddenToolbar->UpdateButtons();
}

void CReplayToolbar::SetPlayState(int stateId) {
    if (!m_pPlayPause) return;
    m_stateId = stateId;
    // Only 102 sets the check; 106, 107 and 108 clear it, so the tip offers play while paused or
    // stepping.
    CtlSetCheck(m_pPlayPause, stateId == 102 ? 1 : 0);
    UpdatePlayPauseTip();
}

void CReplayToolbar::SetTimes(unsigned current, unsigned total) {
    if (!m_pCurrent || !m_pTotal) return;
    char currentText[20] = {0};
    char totalText[20] = {0};
    if (m_stateId == 107 || m_stateId == 108) {
        StringCchPrintfA(currentText, sizeof(currentText), "%u", current);
        StringCchPrintfA(totalText, sizeof(totalText), "%u", total);
    } else {
        // The minutes and seconds cover values below one hour: 125 gives 02:05, while 3600 or more
        // becomes 0 and shows 00:00. A total reduced to 0 also leaves the slider untouched.
        if (current >= 3600) current = 0;
        if (total >= 3600) total = 0;
        StringCchPrintfA(currentText, sizeof(currentText), "%02u:%02u", current / 60, current % 60);
        StringCchPrintfA(totalText, sizeof(totalText), "%02u:%02u", total / 60, total % 60);
    }
    CtlSetText(m_pCurrent, currentText);
    CtlSetText(m_pTotal, totalText);
    if (total != 0) {
        if (auto* slider = DUICast<IDUISliderbar>(Select(m_pSlider))) {
            long max = 0;
            slider->GetRangeMax(&max);
            // The range follows the total, which changes unit between seconds and frame numbers.
            // It is set before the position, so that the position is applied to the new range.
            if (max != static_cast<long>(total)) {
                Select(slider);
                slider->SetRange(0, static_cast<long>(total), VARIANT_TRUE);
            }
            Select(slider);
            slider->SetPos(static_cast<long>(current));
        }
    }
    if (m_pProgress) {
        Select(m_pProgress)->Relayout();
        Select(m_pProgress)->Redraw(0);
    }
}

bool CReplayToolbar::IsHiddenToolbarHovered() const {
    return m_pHiddenToolbar && m_pHiddenToolbar->IsCursorInside();
}

// Reads the control's check, not m_stateId, so callers must set the check first.
void CReplayToolbar::UpdatePlayPauseTip() {
    if (!m_pPlayPause) return;
    CtlSetTip(m_pPlayPause,
              Polyglot_GetValue(CtlGetCheck(m_pPlayPause) == 1 ? "LAN_TOOLBAR_PAUSE" : "LAN_TOOLBAR_PLAY"));
}

void CReplayToolbar::ShowExtraButtons() {
    static const int kExtra[] = {3, 5, 7, 12, 17, 20, 24};
    std::vector<BTN_ITEM> buttons;
    m_pMgr->GetToolBarBtns(buttons);
    std::vector<int> kept;
    // Keeps the manager's order, not that of kExtra: 5, 12, 17, 7, 22 gives 5, 12, 17, 7. The show
    // flag plays no part.
    for (const BTN_ITEM& item : buttons) {
        if (std::find(std::begin(kExtra), std::end(kExtra), item.id) != std::end(kExtra))
            kept.push_back(item.id);
    }
    if (kept.empty()) return;
    if (!m_pHiddenToolbar) {
        m_pHiddenToolbar = new (std::nothrow) CHiddenToolbar;
        if (!m_pHiddenToolbar) {
            qlog::log(5, "", "<%d>\t<%s>,FAILED to new CHiddenToolbar", __LINE__,
                      "CReplayToolbar::OnDUILButtonUp");
            return;
        }
        // Runs once; later openings reuse the window and only replace its buttons.
        m_pHiddenToolbar->Create(m_pMgr);
    }
    m_pHiddenToolbar->SetButtons(kept);
    RECT rect{};
    GetWindowRect(&rect);
    m_pHiddenToolbar->ShowAt(rect.right, rect.top);
    m_pHiddenToolbar->Show(true);
}

LRESULT CReplayToolbar::OnDUILButtonUp(IDUIControlBase* control) {
    if (!control) {
        qlog::log(5, "", "<%d>\t<%s>,pCtrl is NULL", __LINE__, "CReplayToolbar::OnDUILButtonUp");
        return 0;
    }
    if (!m_pMgr) return 0;
    if (control == m_pMore) {
        ShowExtraButtons();
    } else if (control == m_pRewind) {
        m_pMgr->OnBtnClick(108, 0);
    } else if (control == m_pForward) {
        m_pMgr->OnBtnClick(107, 0);
    } else if (control == m_pPlayPause) {
        // The click inverts the current check: 0 becomes 1 and reports 102, anything else becomes
        // 0 and reports 106. m_stateId is left to SetPlayState. The tip is refreshed after the
        // callbacks, so it also reflects a check they changed.
        long check = CtlGetCheck(m_pPlayPause) == 0 ? 1 : 0;
        CtlSetCheck(m_pPlayPause, check);
        m_pMgr->OnBtnClick(check == 1 ? 102 : 106, 0);
        UpdatePlayPauseTip();
    } else if (control == m_pClose) {
        m_pMgr->OnBtnClick(103, 0);
    } else if (control == m_pSave) {
        m_pMgr->OnBtnClick(104, 0);
    }
    return 0;
}

LRESULT CReplayToolbar::OnSliderLButtonUp(IDUIControlBase* control) {
    if (!control || control != m_pSlider || !m_pMgr) return 0;
    long pos = 0;
    // The position is in the unit of the range set by SetTimes, so 105 carries seconds or a frame
    // number.
    if (auto* slider = DUICast<IDUISliderbar>(Select(m_pSlider))) slider->GetPos(&pos);
    m_pMgr->OnBtnClick(105, static_cast<int>(pos));
    return 0;
}

LRESULT CReplayToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_DESTROY:
            // DestroyOwnedWnd nulls the pointer, so the destructor's second call does nothing.
            DestroyOwnedWnd(m_pHiddenToolbar);
            break;
        case WM_SIZE:
            Layout();
            break;
        case WM_DUI_LBUTTONUP:
            OnDUILButtonUp(reinterpret_cast<IDUIControlBase*>(wParam));
            break;
        case WM_DUI_SLIDERLBUTTONUP:
            OnSliderLButtonUp(reinterpret_cast<IDUIControlBase*>(wParam));
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
