/*
 * Runs a modal dialog with a tree and OK, Cancel and Close buttons. CInfoGather::Create makes the
 * window, which loads its skin and fills the tree during WM_CREATE; DoModal then hands over the
 * callback and blocks until the dialog is closed. DestroyWindow frees the window object, after
 * which Create can be called again.
 */
#include "widgetkit/InfoGather.h"

#include <new>

#include "plainwin/wndbase.h"
#include "skin.h"

class CInfoGatherWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CInfoGatherWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }
    void SetCallback(InfoGatherCallback callback, void* user) {
        m_callback = callback;
        m_user = user;
    }

  private:
    void Load();

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pBtnOK = nullptr;
    IDUIControlBase* m_pBtnCancel = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    IDUIControlBase* m_pTree = nullptr;
    InfoGatherCallback m_callback = nullptr;
    void* m_user = nullptr;
};

void CInfoGatherWnd::Load() {
    m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\InfoGather\\InfoGather.dui",
                                        "skin\\public\\InfoGather\\InfoGather.skn");
    if (!m_pSkin) return;
    m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUIInfoGather", GetHWND());
    if (!m_pDirectUI) return;
    m_pBtnOK = SkinFindControl(true, m_pDirectUI, "BTNOK");
    m_pBtnCancel = SkinFindControl(true, m_pDirectUI, "BTNCancel");
    m_pBtnClose = SkinFindControl(true, m_pDirectUI, "BTNClose");
    m_pTree = SkinFindControl(true, m_pDirectUI, "TREETarget");
    if (!m_pTree) return;
    // Parent 0 puts this item at the top level; the returned handle is the parent of both
    // children, and 0 means that the insert failed.
    long root = SkinTreeInsertItem(m_pTree, 0, "root", false);
    if (!root) return;
    SkinTreeInsertItem(m_pTree, root, "child1", false);
    SkinTreeInsertItem(m_pTree, root, "child2", false);
    SkinTreeExpandItem(m_pTree, root);
}

LRESULT CInfoGatherWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (uMsg == WM_CREATE) {
        Load();
    } else if (uMsg == WM_DUI_LBUTTONUP && control) {
        if (control == m_pBtnOK) {
            // The callback decides whether OK may close the dialog: false keeps it open so the
            // user can go on. With no callback, OK closes it at once.
            if (!m_callback || m_callback(nullptr, 0, m_user)) Close(1);
        } else if (control == m_pBtnCancel || control == m_pBtnClose) {
            Close(2);
        }
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

CInfoGather::CInfoGather() = default;

CInfoGather::~CInfoGather() {
    m_pWnd = nullptr;
}

HWND CInfoGather::Create(HWND parent) {
    // One window at a time: a second call returns null, not the handle of the first.
    if (m_pWnd) return nullptr;
    m_pWnd = new (std::nothrow) CInfoGatherWnd();
    if (!m_pWnd) return nullptr;
    HWND hwnd =
        m_pWnd->Create(parent, "", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    if (!hwnd) {
        // Dropping the object after a failure lets a later Create try again.
        delete m_pWnd;
        m_pWnd = nullptr;
    }
    return hwnd;
}

void CInfoGather::DestroyWindow() {
    if (!m_pWnd) return;
    // The window may already be gone by now; the object still has to be deleted.
    if (m_pWnd->GetHWND()) m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

int CInfoGather::DoModal(InfoGatherCallback callback, void* user) {
    // The value -1 tells a dialog that never ran apart from a cancelled one, which gives 2.
    if (!m_pWnd || !m_pWnd->GetHWND()) return -1;
    m_pWnd->SetCallback(callback, user);
    m_pWnd->CenterWindow();
    // Closing the dialog any other way (WM_CLOSE) ends it like Cancel.
    return m_pWnd->ShowModal() == 1 ? 1 : 2;
}

bool CInfoGather::SetData(const void*, int) {
    return m_pWnd != nullptr;
}

bool CInfoGather::GetData(void*, int&) {
    return m_pWnd != nullptr;
}
