// The close button of a play cell.
#include "PlayWindowUnit/CloseButton.h"

#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "qlog/qlog.h"

CCloseButton::~CCloseButton() {
    m_pDirectUI = nullptr;
    m_pCloseBtn = nullptr;
    m_pMgr = nullptr;
}

bool CCloseButton::Create(HWND parent, CToolBtnMgr* mgr) {
    if (!parent || !mgr) return false;
    m_pMgr = mgr;
    if (!CreateTopChild(*this, parent, WS_CHILD | WS_VISIBLE)) return false;
    return LoadSkin();
}

bool CCloseButton::LoadSkin() {
    const char* fn = "CCloseButton::LoadSkin";
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin) {
        qlog::log(5, "", "<%d>\t<%s>,pDUIRes is NULL", __LINE__, fn);
        return false;
    }
    if (!(m_pDirectUI = OpenDirectUI(skin, "DUIClose", GetHWND()))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pDirectUI is NULL", __LINE__, fn);
        return false;
    }
    if (!(m_pCloseBtn = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "btnClose", true))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pCloseBtn is NULL", __LINE__, fn);
        return false;
    }
    return true;
}

void CCloseButton::Show(bool show) {
    if (!show) {
        ShowWindow(SW_HIDE);
        return;
    }
    if (IsWindowVisible()) return;
    ShowWindow(SW_SHOW);
    Layout();
}

void CCloseButton::Layout() {
    HWND parent = GetParent();
    if (!parent || !m_pCloseBtn) return;
    Select(m_pCloseBtn);
    IDUIPosition* pos = nullptr;
    if (FAILED(m_pCloseBtn->GetPosObject(&pos)) || !pos) return;
    long w = pos->GetWidth(), h = pos->GetHeight();
    RECT client{};
    ::GetClientRect(parent, &client);
    MoveWindow(client.right - w, client.top, w, h, TRUE);
}

LRESULT CCloseButton::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_SIZE:
            Layout();
            break;
        case WM_DUI_LBUTTONUP: {
            auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
            if (!control) {
                qlog::log(5, "", "<%d>\t<%s>,pCtrl is NULL", __LINE__, "CCloseButton::OnDUILButtonUp");
            } else if (control == m_pCloseBtn && m_pMgr) {
                m_pMgr->OnBtnClick(13, 0);
            }
            break;
        }
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
