// The pop-up volume slider of the toolbars.
#include "PlayWindowUnit/ClingSlider.h"

#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"

CClingSlider::~CClingSlider() {
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
    m_pSlider = nullptr;
    m_pMgr = nullptr;
}

bool CClingSlider::Bind(int id, int linkId, CToolBtnMgr* mgr) {
    bool existed = GetHWND() != nullptr;
    if (!existed && CWndBase::Create(nullptr, "", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) LoadSkin();
    m_id = id;
    m_linkId = linkId;
    m_pMgr = mgr;
    return existed;
}

void CClingSlider::LoadSkin() {
    {
        ModuleDirGuard guard;
        m_pSkin = OpenSkinA("skin\\Preview\\SkinPreview.dui", "skin\\Preview\\Preview.skn", nullptr, 0, 0);
    }
    if (m_pSkin) m_pDirectUI = OpenDirectUI(m_pSkin, "DUISoundBar", GetHWND());
    if (m_pDirectUI) {
        // The surface takes the mouse; the slider's hide timer needs to see the moves too.
        m_pDirectUI->AddHostMessage(WM_MOUSEMOVE);
        m_pSlider = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "SoundBar", true);
        if (auto* slider = DUICast<IDUISliderbar>(Select(m_pSlider))) {
            slider->SetRange(0, 100, VARIANT_TRUE);
            Select(slider);
            slider->SetOption(VARIANT_TRUE);
        }
    }
    GetClientRect(&m_size);
}

void CClingSlider::ShowAt(int x, int y, bool offset) {
    if (IsWindowVisible()) return;
    if (offset) {
        x -= 20;
        y += 50;
    }
    int w = m_size.right - m_size.left;
    int h = m_size.bottom - m_size.top;
    MoveWindow(x, y - h, w, h, TRUE);
    ShowWindow(SW_SHOW);
    StopHideTimer();
}

bool CClingSlider::SetPos(int value) {
    auto* slider = DUICast<IDUISliderbar>(Select(m_pSlider));
    if (!slider) return false;
    return SUCCEEDED(slider->SetPos(value));
}

LRESULT CClingSlider::OnSliderLButtonUp(IDUIControlBase* control) {
    if (!control || control != m_pSlider) return 0;
    auto* slider = DUICast<IDUISliderbar>(Select(m_pSlider));
    long pos = 0;
    if (slider) slider->GetPos(&pos);
    if (m_pMgr) m_pMgr->OnBtnValueChanged(m_id, m_linkId, static_cast<int>(pos));
    return 0;
}

LRESULT CClingSlider::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_MOUSELEAVE:
            StartHideTimer(1);
            m_trackNextMove = true;
            break;
        case WM_DUI_SLIDERLBUTTONUP:
            OnSliderLButtonUp(reinterpret_cast<IDUIControlBase*>(wParam));
            break;
        case WM_MOUSEHOVER:
            StopHideTimer();
            m_trackNextMove = false;
            break;
        case WM_KILLFOCUS:
            StartHideTimer(1000);
            break;
        case WM_TIMER:
            if (wParam == 1) {
                StopHideTimer();
                ShowWindow(SW_HIDE);
            }
            break;
        case WM_MOUSEMOVE:
            StopHideTimer();
            ArmHoverLeave(GetHWND(), m_trackNextMove);
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CClingSlider::OnFinalMessage(HWND) {
    if (m_pSkin) {
        m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
        m_pSlider = nullptr;
    }
}
