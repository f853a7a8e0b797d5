/*
 * Shows a popup with five layout buttons and reports the picked one to a callback as a number.
 * CFishEyeLayoutCtrl owns a CFishEyeLayoutWnd and forwards to it, so its setters return false
 * until Create has made that object. The window loads its skin while handling WM_CREATE, then
 * turns each button release into the code stored at the same index of kButtons. Losing the focus
 * only hides the popup; DestroyWindow is what frees it.
 */
#include "widgetkit/FishEyeLayoutCtrl.h"

#include <new>

#include "plainwin/wndbase.h"
#include "qlog/qlog.h"
#include "skin.h"

namespace {
// Pairs the caption a button is looked up by in the skin with the code its click reports.
struct LayoutButton {
    const char* caption;
    int code;
};
// Entry i belongs to m_pButtons[i], so the order here links control and code: a release on
// btn_1_2, index 2, reports 52. A new entry also needs a larger m_pButtons and higher bounds in
// the two loops that use 5.
const LayoutButton kButtons[] = {
    {"btn_1_1", 1}, {"btn_2_1", 51}, {"btn_1_2", 52}, {"btn_2_2", 2}, {"btn_3_3", 3},
};
}  // namespace

class CFishEyeLayoutWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CFishEyeLayoutWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }
    // A null function is refused and leaves the earlier callback and its user pointer in place.
    bool SetCallback(FishEyeLayoutCallback fn, void* user) {
        if (!fn) return false;
        m_callback = fn;
        m_user = user;
        return true;
    }
    bool SetIntallType(VPLAY_FEC_PLACETYPE type);
    bool ResetPos(int x, int y);

  private:
    void LoadSkin();
    void ShowFrames(bool oneTwo);

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pButtons[5] = {};
    IDUIControlBase* m_pFrame21 = nullptr;
    IDUIControlBase* m_pFrame12 = nullptr;
    FishEyeLayoutCallback m_callback = nullptr;
    void* m_user = nullptr;
};

void CFishEyeLayoutWnd::LoadSkin() {
    m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\FishEyeSplit\\FishEyeSplit.dui",
                                        "skin\\public\\FishEyeSplit\\FishEyeSplit.skn");
    if (!m_pSkin) {
        WK_LOG(4, "CFishEyeLayoutWnd::LoadSkin", "OpenSkin failed");
        return;
    }
    m_pDirectUI = SkinCreateDirectUI(m_pSkin, "FishEyeSplit", GetHWND());
    if (!m_pDirectUI) {
        WK_LOG(4, "CFishEyeLayoutWnd::LoadSkin", "CreateDirectUI failed");
        return;
    }
    for (int i = 0; i < 5; ++i) {
        m_pButtons[i] = SkinFindControl(true, m_pDirectUI, kButtons[i].caption);
        // A missing button is logged and stays null. It can then never match a click, because
        // HandleMessage ignores a null control, while the other buttons keep working.
        if (!m_pButtons[i])
            WK_LOG(4, "CFishEyeLayoutWnd::LoadSkin", "GetObjectByCaption %s failed", kButtons[i].caption);
    }
    m_pFrame21 = SkinFindControl(true, m_pDirectUI, "fm_2_1");
    if (!m_pFrame21) WK_LOG(4, "CFishEyeLayoutWnd::LoadSkin", "GetObjectByCaption fm_2_1 failed");
    m_pFrame12 = SkinFindControl(true, m_pDirectUI, "fm_1_2");
    if (!m_pFrame12) WK_LOG(4, "CFishEyeLayoutWnd::LoadSkin", "GetObjectByCaption fm_1_2 failed");
    ShowFrames(true);
}

void CFishEyeLayoutWnd::ShowFrames(bool oneTwo) {
    if (m_pFrame21) SkinSetVisible(m_pFrame21, !oneTwo);
    if (m_pFrame12) SkinSetVisible(m_pFrame12, oneTwo);
}

// Type 1 shows fm_1_2, types 2 and 3 share fm_2_1, and an unknown type changes nothing.
bool CFishEyeLayoutWnd::SetIntallType(VPLAY_FEC_PLACETYPE type) {
    switch (static_cast<int>(type)) {
        case 1:
            ShowFrames(true);
            return true;
        case 2:
        case 3:
            ShowFrames(false);
            return true;
        default:
            WK_LOG(4, "CFishEyeLayoutWnd::SetIntallType", "undefined installtype <%d>",
                   static_cast<int>(type));
            return false;
    }
}

bool CFishEyeLayoutWnd::ResetPos(int x, int y) {
    if (!m_pDirectUI) {
        WK_LOG(4, "CFishEyeLayoutWnd::ResetPos", "m_pDirectUI is NULL");
        return false;
    }
    IDUIRootObject* root = nullptr;
    if (FAILED(m_pDirectUI->GetRootObject(&root)) || !root) return false;
    long width = root->GetWidth();
    long height = root->GetHeight();
    if (!GetHWND()) return false;
    // The given point becomes the bottom right corner: with a 200 by 100 root and the point (500,
    // 400), the window goes to (300, 300).
    MoveWindow(x - width, y - height, width, height, TRUE);
    return true;
}

LRESULT CFishEyeLayoutWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (uMsg == WM_CREATE) {
        LoadSkin();
    } else if (uMsg == WM_KILLFOCUS) {
        ShowWindow(SW_HIDE);
    } else if (uMsg == WM_DUI_LBUTTONUP && control) {
        for (int i = 0; i < 5; ++i)
            if (control == m_pButtons[i] && m_callback) m_callback(kButtons[i].code, m_user);
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

CFishEyeLayoutCtrl::CFishEyeLayoutCtrl() = default;

CFishEyeLayoutCtrl::~CFishEyeLayoutCtrl() {
    try {
        // An exception leaving a destructor would end the program, so it is swallowed here.
        DestroyWindow();
    } catch (...) {
    }
}

HWND CFishEyeLayoutCtrl::Create(HWND parent) {
    if (!m_pWnd) {
        m_pWnd = new (std::nothrow) CFishEyeLayoutWnd();
        if (!m_pWnd) return nullptr;
        RECT empty{0, 0, 0, 0};
        // The window starts with an empty rectangle and gets its size from the skin's root object
        // in ResetPos.
        if (!m_pWnd->Create(parent, "", WS_POPUP, WS_EX_TOOLWINDOW, empty))
            WK_LOG(5, "CFishEyeLayoutWnd::CreateWnd", "create window failed");
    }
    return m_pWnd->GetHWND();
}

void CFishEyeLayoutCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

bool CFishEyeLayoutCtrl::ShowWindow(int nCmdShow) {
    if (!m_pWnd) return false;
    m_pWnd->ShowWindow(nCmdShow);
    return true;
}

bool CFishEyeLayoutCtrl::IsVisible() {
    return m_pWnd && m_pWnd->IsWindowVisible() == TRUE;
}

bool CFishEyeLayoutCtrl::SetCallback(FishEyeLayoutCallback fn, void* user) {
    return m_pWnd && m_pWnd->SetCallback(fn, user);
}

bool CFishEyeLayoutCtrl::SetIntallType(VPLAY_FEC_PLACETYPE type) {
    return m_pWnd && m_pWnd->SetIntallType(type);
}

bool CFishEyeLayoutCtrl::ResetPos(int x, int y) {
    return m_pWnd && m_pWnd->ResetPos(x, y);
}
