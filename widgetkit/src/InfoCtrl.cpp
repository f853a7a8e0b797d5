/*
 * Builds and runs modal message boxes. CInfoCtrl::Show picks a window class by dialog type, fills
 * it, creates it and blocks in ShowModal; a click or the countdown ends the box with a code that
 * Show returns: 1 for confirm, 2 for cancel, timeout or a box that could not be made, 8 for the
 * close button. The subclasses let CInfoWnd handle each message first and then add their own
 * controls. The window object outlives its window, so IsChecked and IsNoShowAgain can be asked
 * after Show. The InfoCtrlShow functions wrap this for one-off boxes.
 */
#include <new>

#include "InfoWnd.h"
#include "qlog/qlog.h"
#include "skin.h"
#include "win32/crt.h"

using widgetkit::LanText;
using widgetkit::Select;

namespace {
const char kInfoDui[] = "skin\\public\\InfoDialog\\InfoDialog.dui";
const char kInfoSkn[] = "skin\\public\\InfoDialog\\InfoDialog.skn";
const UINT_PTR kCountdownTimer = 1;
const int kDetailHeight = 250;

// WM_DUI_LBUTTONUP carries the released control in wParam; the result may be null, and the click
// handlers check for that.
IDUIControlBase* ControlOf(WPARAM wParam) {
    return reinterpret_cast<IDUIControlBase*>(wParam);
}
}  // namespace

// ---- CInfoWnd ----

std::string CInfoWnd::GetTitleText() const {
    switch (m_type) {
        case INFO_DLG_ERROR:
        case INFO_DLG_DETAIL:
            return LanText("LAN_INFOWND_ERROR");
        case INFO_DLG_CONFIRM:
        case INFO_DLG_NOSHOWAGAIN:
        case INFO_DLG_CHECK:
            return LanText("LAN_INFOWND_CONFIRM");
        case INFO_DLG_ALARM:
            return LanText("LAN_INFOWND_ALARM");
        case INFO_DLG_TIP:
            return LanText("LAN_INFOWND_TIP");
    }
    return std::string();
}

std::string CInfoWnd::GetMessageText() const {
    switch (m_type) {
        case INFO_DLG_ERROR:
            return LanText("LAN_INFOWND_ERRORMSG");
        case INFO_DLG_CONFIRM:
            return LanText("LAN_INFOWND_CONFIRMMSG");
        case INFO_DLG_ALARM:
            return LanText("LAN_INFOWND_ALARMMSG");
        case INFO_DLG_TIP:
            return LanText("LAN_INFOWND_TIPMSG");
        // The types that land here, such as INFO_DLG_CHECK and INFO_DLG_DETAIL, have subclasses
        // that supply their own text.
        default:
            return std::string();
    }
}

IDUIImageBase* CInfoWnd::GetTypeImage() const {
    switch (m_type) {
        case INFO_DLG_CONFIRM:
        case INFO_DLG_TIP:
            return m_pImgConfirm;
        case INFO_DLG_ALARM:
            return m_pImgAlarm;
        // Covers the error and detail types. The two check box types would land here too, but
        // their classes override this method with the confirm image.
        default:
            return m_pImgError;
    }
}

bool CInfoWnd::Initialize() {
    m_pSkin = widgetkit::OpenModuleSkin(kInfoDui, kInfoSkn);
    if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, GetDuiName(), GetHWND());
    if (!m_pDirectUI) {
        WK_LOG(4, "CInfoWnd::Initialize", "Skin Open Error , Close Wnd");
        return false;
    }
    m_pTitle = SkinFindControl(true, m_pDirectUI, "STATitle");
    // Stays as the title only if the icon or description is missing; otherwise the title for the
    // type replaces it below.
    if (m_pTitle) SkinSetText(m_pTitle, LanText("LAN_INFOWND_ERROR"));
    m_pIcon = SkinFindControl(true, m_pDirectUI, "STAIcon");
    m_pDescription = SkinFindControl(true, m_pDirectUI, "STADescription");
    m_pImgError =
        static_cast<IDUIImageBase*>(SkinGetResObject(true, m_pSkin, DUI_RESTYPE_IMAGE, "img_info_error", 0));
    m_pImgConfirm = static_cast<IDUIImageBase*>(
        SkinGetResObject(true, m_pSkin, DUI_RESTYPE_IMAGE, "img_info_confirm", 0));
    m_pImgAlarm =
        static_cast<IDUIImageBase*>(SkinGetResObject(true, m_pSkin, DUI_RESTYPE_IMAGE, "img_info_alarm", 0));
    m_pBtnClose = SkinFindControl(true, m_pDirectUI, "BTNClose");
    m_pBtnConfirm = SkinFindControl(true, m_pDirectUI, "BTNConfirm");
    m_pBtnCancel = SkinFindControl(true, m_pDirectUI, "BTNCancel");
    // Kept without a counter, since OnTimer rebuilds the whole caption from it. Reading the button
    // back each second would pile up suffixes such as (2)(1).
    if (m_pBtnCancel) m_cancelCaption = SkinGetText(m_pBtnCancel);
    m_pBtnConfirmClose = SkinFindControl(true, m_pDirectUI, "BTNConfirmClose");
    if (m_pBtnConfirmClose) SkinSetText(m_pBtnConfirmClose, LanText("LAN_TOOLBAR_CLOSE"));

    // Leaving here also skips the button choice and the timer, so such a box never counts down.
    if (!m_pTitle || !m_pIcon || !m_pDescription) return true;  // the skin as it stands
    std::string title = GetTitleText();
    IDUIImageBase* image = GetTypeImage();
    Select(m_pIcon)->SetImage(nullptr, image);
    SkinSetText(m_pTitle, title);
    SkinSetText(m_pDescription, m_message);
    SkinSetText2(m_pDescription, m_message);
    // These types only inform, so they show one closing button; the others ask a question and show
    // confirm and cancel.
    bool single = m_type == INFO_DLG_ERROR || m_type == INFO_DLG_ALARM || m_type == INFO_DLG_TIP ||
                  m_type == INFO_DLG_DETAIL;
    if (m_pBtnConfirmClose) SkinSetVisible(m_pBtnConfirmClose, single);
    if (m_pBtnConfirm) SkinSetVisible(m_pBtnConfirm, !single);
    if (m_pBtnCancel) SkinSetVisible(m_pBtnCancel, !single);
    CenterWindow();
    // Zero or less means no countdown, and the box stays until it is closed.
    if (m_nSecondsLeft > 0) SetTimer(kCountdownTimer, 1000);
    return true;
}

// Runs once a second and counts before it draws. From 3 the caption shows (2), (1), (0), and the
// box closes with 2 on the third tick. Single-button boxes count down too, as long as the skin has
// a cancel button, even though it is hidden. Without one, the count never moves and the box stays
// open.
void CInfoWnd::OnTimer() {
    if (!m_pBtnCancel) return;
    --m_nSecondsLeft;
    char caption[256];
    StringCchPrintfA(caption, sizeof caption, "%s(%d)", m_cancelCaption.c_str(), m_nSecondsLeft);
    SkinSetText(m_pBtnCancel, caption);
    if (m_nSecondsLeft == 0) {
        // Stopped before closing so that no later tick takes the count below zero.
        KillTimer(kCountdownTimer);
        Close(2);
    }
}

void CInfoWnd::OnClick(IDUIControlBase* control) {
    if (!control) return;
    if (control == m_pBtnConfirm || control == m_pBtnConfirmClose) {
        Close(1);
    } else if (control == m_pBtnCancel) {
        Close(2);
    } else if (control == m_pBtnClose) {
        Close(8);
    }
}

LRESULT CInfoWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            if (!Initialize()) Close(2);
            break;
        case WM_TIMER:
            OnTimer();
            break;
        case WM_DUI_LBUTTONUP:
            OnClick(ControlOf(wParam));
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

// Only the skin and surface pointers are reset here; the check results are plain members and stay
// readable.
void CInfoWnd::OnFinalMessage(HWND) {
    if (m_pSkin) m_pSkin->CloseSkin();
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
}

// ---- CInfoWndWithShowCheck ----

std::string CInfoWndWithShowCheck::GetTitleText() const {
    return LanText("LAN_INFOWND_CONFIRM");
}
std::string CInfoWndWithShowCheck::GetMessageText() const {
    return LanText("LAN_INFOWND_CONFIRMMSG");
}

LRESULT CInfoWndWithShowCheck::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The base goes first because its Initialize creates the surface that the lookup below needs.
    // After a failed Initialize m_pDirectUI is null and the lookup is skipped.
    LRESULT result = CInfoWnd::HandleMessage(uMsg, wParam, lParam);
    if (uMsg == WM_CREATE && m_pDirectUI) {
        m_pCkShow = SkinFindControl(true, m_pDirectUI, "CKShow");
    } else if (uMsg == WM_DUI_LBUTTONUP && wParam) {
        OnCtrlClick(ControlOf(wParam));
    }
    return result;
}

void CInfoWndWithShowCheck::OnCtrlClick(IDUIControlBase* control) {
    // Copied at each click, because the control cannot be asked once the window is gone.
    if (control && control == m_pCkShow) m_bNoShowAgain = SkinGetCheck(m_pCkShow) == 1;
}

// ---- CInfoWndWithCheck ----

std::string CInfoWndWithCheck::GetTitleText() const {
    return LanText("LAN_INFOWND_CONFIRM");
}
std::string CInfoWndWithCheck::GetMessageText() const {
    return LanText("LAN_INFOWND_CONFIRMMSG");
}

LRESULT CInfoWndWithCheck::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CInfoWnd::HandleMessage(uMsg, wParam, lParam);
    if (uMsg == WM_CREATE && m_pDirectUI) {
        m_pCkInfo = SkinFindControl(true, m_pDirectUI, "CKInfo");
        if (m_bChecked && m_pCkInfo) SkinSetCheck(m_pCkInfo, 1);
        m_pStaInfo = SkinFindControl(true, m_pDirectUI, "STAInfo");
        if (m_pStaInfo) SkinSetText(m_pStaInfo, m_checkText);
    } else if (uMsg == WM_DUI_LBUTTONUP && wParam) {
        OnCtrlClick(ControlOf(wParam));
    }
    return result;
}

void CInfoWndWithCheck::OnCtrlClick(IDUIControlBase* control) {
    if (control && control == m_pCkInfo) m_bChecked = SkinGetCheck(m_pCkInfo) == 1;
}

// ---- CInfoWndWithDetail ----

std::string CInfoWndWithDetail::GetTitleText() const {
    return LanText("LAN_INFOWND_ERROR");
}
std::string CInfoWndWithDetail::GetMessageText() const {
    return LanText("LAN_INFOWND_ERRORMSG");
}

LRESULT CInfoWndWithDetail::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CInfoWnd::HandleMessage(uMsg, wParam, lParam);
    if (uMsg == WM_CREATE && m_pDirectUI) {
        m_pChkFold = SkinFindControl(true, m_pDirectUI, "chkFold");
        m_pEditDetail = SkinFindControl(true, m_pDirectUI, "editDetail");
        // If editDetail is not an edit control, the detail text and these settings are skipped.
        if (auto* edit = DUICast<IDUIEditCtrl>(m_pEditDetail)) {
            SkinSetText2(m_pEditDetail, m_detail);
            Select(m_pEditDetail);
            edit->SetMultiLine(0);
            Select(m_pEditDetail);
            edit->SetWordWrap(0);
            Select(m_pEditDetail);
            edit->SetAutoHScroll(0);
            Select(m_pEditDetail);
            edit->SetAutoVScroll(0);
            Select(m_pEditDetail);
            edit->SetHScrollBar(0);
            Select(m_pEditDetail);
            edit->SetVScrollBar(0);
        }
    } else if (uMsg == WM_DUI_LBUTTONUP && wParam) {
        OnCtrlClick(ControlOf(wParam));
    }
    return result;
}

void CInfoWndWithDetail::OnCtrlClick(IDUIControlBase* control) {
    if (!control || control != m_pChkFold) return;
    RECT rc{};
    GetWindowRect(&rc);
    int height = rc.bottom - rc.top;
    bool unfolded = SkinGetCheck(m_pChkFold) == 1;
    if (m_pEditDetail) SkinSetVisible(m_pEditDetail, unfolded);
    // The top left corner stays put and only the height changes: a box 200 high goes to 450 when
    // unfolded and back to 200 when folded. This relies on the box starting folded, with chkFold
    // unchecked.
    height += unfolded ? kDetailHeight : -kDetailHeight;
    MoveWindow(rc.left, rc.top, rc.right - rc.left, height, TRUE);
}

// ---- CInfoCtrl ----

CInfoCtrl::CInfoCtrl() = default;

CInfoCtrl::~CInfoCtrl() {
    try {
        delete m_pWnd;
    } catch (...) {
    }
    m_pWnd = nullptr;
}

// Read when Show creates a box, so it must be set before Show; a box already open keeps its count.
void CInfoCtrl::SetExitTimer(int seconds) {
    m_nExitSeconds = seconds;
}

// The starting state for INFO_DLG_CHECK boxes. The user's choice is not written back here, so the
// next new box starts from this value again, and IsChecked gives the choice.
void CInfoCtrl::SetChecked(bool checked) {
    m_bChecked = checked;
}

int CInfoCtrl::Show(HWND parent, INFO_DIALOG_TYPE type, const std::string& message,
                    const std::string& checkText, const std::string& detail) {
    // The object of an earlier box is kept for the queries only; its window is gone, so a
    // new Show runs a fresh box instead of a modal loop on a window that no longer exists.
    if (m_pWnd && !m_pWnd->GetHWND()) {
        delete m_pWnd;
        m_pWnd = nullptr;
    }
    if (!m_pWnd) {
        switch (type) {
            case INFO_DLG_NOSHOWAGAIN:
                m_pWnd = new (std::nothrow) CInfoWndWithShowCheck();
                break;
            case INFO_DLG_CHECK: {
                auto* wnd = new (std::nothrow) CInfoWndWithCheck();
                if (wnd) {
                    wnd->SetCheckText(checkText);
                    wnd->SetChecked(m_bChecked);
                }
                m_pWnd = wnd;
                break;
            }
            case INFO_DLG_DETAIL: {
                auto* wnd = new (std::nothrow) CInfoWndWithDetail();
                if (wnd) wnd->SetDetail(detail);
                m_pWnd = wnd;
                break;
            }
            default:
                m_pWnd = new (std::nothrow) CInfoWnd();
                break;
        }
        if (!m_pWnd) return 2;
        // All of this has to be in place before Create, which runs Initialize through WM_CREATE
        // and reads the type, the message and the seconds there.
        m_pWnd->SetType(type);
        m_pWnd->SetMessage(message);
        m_pWnd->SetSecondsLeft(m_nExitSeconds);
        RECT empty{0, 0, 0, 0};
        m_pWnd->Create(parent, "", WS_POPUP | WS_VISIBLE, 0, empty);
        m_pWnd->CenterWindow();
    }
    if (!m_pWnd->GetHWND()) return 2;
    int result = static_cast<int>(m_pWnd->ShowModal());
    m_pWnd->DestroyWindow();
    return result;
}

bool CInfoCtrl::IsNoShowAgain() const {
    // The stored type proves the class: Show makes a CInfoWndWithShowCheck for this type and no
    // other, which is what makes the cast below valid.
    if (!m_pWnd || m_pWnd->GetType() != INFO_DLG_NOSHOWAGAIN) return false;
    return static_cast<const CInfoWndWithShowCheck*>(m_pWnd)->IsNoShowAgain();
}

bool CInfoCtrl::IsChecked() const {
    if (!m_pWnd || m_pWnd->GetType() != INFO_DLG_CHECK) return false;
    return static_cast<const CInfoWndWithCheck*>(m_pWnd)->IsChecked();
}

// The box lives only for this call, so a check box choice cannot be read afterwards; use a
// CInfoCtrl for those types.
int InfoCtrlShow(HWND parent, INFO_DIALOG_TYPE type, const std::string& message) {
    CInfoCtrl box;
    return box.Show(parent, type, message, std::string(), std::string());
}

int InfoCtrlShow_C(HWND parent, INFO_DIALOG_TYPE type, const char* message) {
    // Building a std::string from a null pointer is undefined, so it is caught here and answered
    // like cancel.
    if (!message) {
        WK_LOG(4, "InfoCtrlShow_C", "no message, nothing shown");
        return 2;
    }
    return InfoCtrlShow(parent, type, std::string(message));
}

int InfoCtrlShowDetail(HWND parent, const std::string& message, const std::string& detail) {
    CInfoCtrl box;
    return box.Show(parent, INFO_DLG_DETAIL, message, std::string(), detail);
}
