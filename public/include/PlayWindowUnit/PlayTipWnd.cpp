// The tip overlay of a play cell.
#include "PlayWindowUnit/PlayTipWnd.h"

#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/SkinUtil.h"

// Shows a message over a play cell and turns clicks into messages for the parent. The skin is
// loaded while the window is being created, so the controls are looked up before Create returns,
// and the setters do nothing if that lookup failed. The skin is closed in OnFinalMessage; the
// destructor only clears the pointers.
CPlayTipWnd::~CPlayTipWnd() {
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
    m_pTipInfo = m_pBtnReplay = m_pBtnClose = nullptr;
}

bool CPlayTipWnd::Create(HWND parent) {
    if (!parent) return false;
    return CreateTopChild(*this, parent);
}

void CPlayTipWnd::LoadSkin() {
    // A second call keeps the open skin. OnFinalMessage resets the pointer, so a window created
    // again loads it afresh.
    if (m_pSkin) return;
    ModuleDirGuard guard;
    m_pSkin = OpenSkinA("skin\\public\\PlayTipWnd\\PlayTipWnd.dui",
                        "skin\\public\\PlayTipWnd\\PlayTipWnd.skn", nullptr, 0, 0);
    if (!m_pSkin) return;
    m_pDirectUI = OpenDirectUI(m_pSkin, "PlayTipWnd", GetHWND());
    if (!m_pDirectUI) return;
    m_pDirectUI->AddHostMessage(WM_LBUTTONDOWN);
    m_pDirectUI->AddHostMessage(WM_LBUTTONUP);
    m_pTipInfo = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "staTipInfo", true);
    CtlSetText(m_pTipInfo, "");
    m_pBtnReplay = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "btnReplay", true);
    m_pBtnClose = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "btnClose", true);
}

void CPlayTipWnd::SetTipText(const char* text) {
    // Without a surface or text control the text is dropped, not stored, and GetTipText keeps its
    // former value.
    if (!m_pDirectUI || !m_pTipInfo) return;
    m_text = text ? text : "";
    CtlSetText(m_pTipInfo, m_text);
    Select(m_pTipInfo);
    m_pTipInfo->SetText2(CBStr(m_text));
    m_pDirectUI->Refresh();
}

void CPlayTipWnd::ShowReplayBtn(bool show) {
    if (m_pBtnReplay) CtlSetVisible(m_pBtnReplay, show, true, false);
}

void CPlayTipWnd::ShowCloseBtn(bool show) {
    if (m_pBtnClose) CtlSetVisible(m_pBtnClose, show, true, false);
}

// The overlay does not follow its parent by itself: the cell calls this after creating it and
// again on each WM_SIZE.
void CPlayTipWnd::FillParent() {
    HWND parent = GetParent();
    if (!parent) return;
    RECT client{};
    ::GetClientRect(parent, &client);
    MoveWindow(client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

LRESULT CPlayTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            LoadSkin();
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            ForwardButtonToParent(GetHWND(), uMsg);
            break;
        case WM_DUI_LBUTTONUP: {
            auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
            HWND parent = GetParent();
            if (control && parent) {
                // Posting lets this handler return before the cell reacts. A click on another
                // control posts nothing.
                if (control == m_pBtnReplay) ::PostMessageA(parent, PWM_TIP_REPLAY, 0, 0);
                if (control == m_pBtnClose) ::PostMessageA(parent, PWM_TIP_CLOSE, 0, 0);
            }
            break;
        }
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CPlayTipWnd::OnFinalMessage(HWND) {
    if (m_pSkin) {
        m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
        m_pTipInfo = m_pBtnReplay = m_pBtnClose = nullptr;
    }
}
