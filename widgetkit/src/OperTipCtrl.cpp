/*
 * Shows a short text centred on a point and takes it away after a given time. One window class
 * serves two lifetimes, chosen by a flag: COperTipCtrl keeps a window that is hidden and reused,
 * while ShowOperTip makes a one-time tip that deletes itself when its window goes.
 */
#include "widgetkit/OperTipCtrl.h"

#include <new>

#include "plainwin/wndbase.h"
#include "skin.h"

namespace {
const UINT_PTR kTipTimer = 5678;
}

class COperTipWnd : public CWndBase {
  public:
    explicit COperTipWnd(bool keep) : m_bKeep(keep) {}
    LPCSTR GetWindowClassName() const override { return "COperTipWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override;
    bool Show(HWND owner, const char* text, const POINT& point, int milliseconds);

  private:
    // Decides ownership: true means the control deletes the object, false means OnFinalMessage
    // does.
    bool m_bKeep;
    HWND m_hOwner = nullptr;
    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pText = nullptr;
};

// Creates the window on first use and reuses it later. Null text or a time of zero or less is
// refused before anything changes.
bool COperTipWnd::Show(HWND owner, const char* text, const POINT& point, int milliseconds) {
    if (!text || milliseconds <= 0) return false;
    m_hOwner = owner;
    if (!GetHWND()) {
        RECT empty{0, 0, 0, 0};
        if (!Create(owner, "", 0x80000080, WS_EX_NOACTIVATE, empty)) return false;
    }
    if (m_pText) SkinSetText(m_pText, text);
    RECT rc{};
    GetWindowRect(&rc);
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    ::SetWindowPos(GetHWND(), HWND_TOPMOST, point.x - w / 2, point.y - h / 2, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    // Using the same id again restarts the time, so a tip shown anew gets its full duration.
    SetTimer(kTipTimer, static_cast<UINT>(milliseconds));
    return true;
}

LRESULT COperTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE && !m_pSkin) {
        m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\OperTipWnd\\OperTipWnd.dui",
                                            "skin\\public\\OperTipWnd\\OperTipWnd.skn");
        if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "OperTipWnd", GetHWND());
        if (m_pDirectUI) {
            m_pText = SkinFindControl(true, m_pDirectUI, "stText");
            if (m_pText) SkinSetText(m_pText, "");
        }
    } else if (uMsg == WM_TIMER) {
        KillTimer(kTipTimer);
        if (!m_bKeep) {
            // The final message deletes this object: nothing of it may be touched afterwards,
            // the base handling included.
            DestroyWindow();
            return 0;
        }
        // A kept tip is hidden and emptied, so old text does not flash up at the next showing.
        ShowWindow(SW_HIDE);
        if (m_pText) SkinSetText(m_pText, "");
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void COperTipWnd::OnFinalMessage(HWND) {
    if (m_pSkin) m_pSkin->CloseSkin();
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
    m_pText = nullptr;
    // Must stay last, since no member may be used after it.
    if (!m_bKeep) delete this;
}

// Makes the object but no window yet; that waits for the first ShowTip, which also supplies the
// owner.
COperTipCtrl::COperTipCtrl() : m_pWnd(new (std::nothrow) COperTipWnd(true)) {}

COperTipCtrl::~COperTipCtrl() {
    try {
        if (m_pWnd) {
            if (m_pWnd->GetHWND()) m_pWnd->DestroyWindow();
            // A kept tip does not delete itself in its final message, so the delete here is the
            // single one.
            delete m_pWnd;
        }
    } catch (...) {
    }
    m_pWnd = nullptr;
}

bool COperTipCtrl::ShowTip(HWND owner, const char* text, const POINT& point, int milliseconds) {
    if (!m_pWnd) return false;
    return m_pWnd->Show(owner, text, point, milliseconds);
}

// On success the caller holds nothing: the timer destroys the window, and the object goes with it.
bool ShowOperTip(HWND owner, const char* text, const POINT& point, int milliseconds) {
    auto* tip = new (std::nothrow) COperTipWnd(false);
    if (!tip) return false;
    if (tip->Show(owner, text, point, milliseconds)) return true;
    // Nobody else holds the tip: free it here (its window, when made, goes with it).
    if (tip->GetHWND()) {
        tip->DestroyWindow();  // the final message deletes it
    } else {
        delete tip;
    }
    return false;
}
