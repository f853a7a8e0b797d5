// The overflow pop-up of the toolbars.
#include "PlayWindowUnit/HiddenToolbar.h"

#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/ClingSlider.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "PlayWindowUnit/ToolbarList.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"

// Fills a pop-up list with one row per overflow button and hands the list's events to a shared
// helper together with the button manager. Create has to succeed first, because it stores the
// manager and finds the list control that the row and placement methods check for. The ids then
// come in through SetButtons, ShowAt places the window and Show makes it visible. ShowAt takes its
// height from the rows already in the list, so the rows must be built before it runs.
CHiddenToolbar::~CHiddenToolbar() {
    DestroyOwnedWnd(m_pSlider);
}

bool CHiddenToolbar::Create(CToolBtnMgr* mgr) {
    if (!mgr) return false;
    m_pMgr = mgr;
    if (!CWndBase::Create(nullptr, "", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) return false;
    return LoadSkin();
}

// Success returns from inside the chain, so the last log line is reached only when a step failed.
// A failure here makes Create return false although the window already exists; UpdateButtons and
// ShowAt then return early.
bool CHiddenToolbar::LoadSkin() {
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin) {
        qlog::log(5, "", "<%d>\t<%s>,pDUIRes is NULL", __LINE__, "CHiddenToolbar::LoadSkin");
    } else if (!(m_pDirectUI = OpenDirectUI(skin, "ToolbarMore", GetHWND()))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pDirectUI is NULL", __LINE__, "CHiddenToolbar::LoadSkin");
    } else if (!(m_pLvwToolbar = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "lstTools", true))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pLvwToolbar is NULL", __LINE__, "CHiddenToolbar::LoadSkin");
    } else {
        m_pDirectUI->AddHostMessage(WM_MOUSEMOVE);  // for its own hover tracking
        return true;
    }
    qlog::log(5, "client", "<%s [%d] - %s> <load dui skin error, code=0X%lX>",
              "..\\..\\..\\public\\include\\PlayWindowUnit\\HiddenToolbar", __LINE__,
              "CHiddenToolbar::LoadSkin", DUIGetLastError());
    return false;
}

void CHiddenToolbar::SetButtons(const std::vector<int>& ids) {
    // The ids are kept so that a later UpdateButtons can rebuild the rows from the manager's
    // button states at that time.
    m_ids = ids;
    UpdateButtons();
}

void CHiddenToolbar::UpdateButtons() {
    auto* list = DUICast<IDUIListCtrl>(m_pLvwToolbar);
    if (!m_pDirectUI || !list || !m_pMgr) return;
    IDUIControlBase* btnForm = nullptr;
    IDUIControlBase* ckForm = nullptr;
    if (!FindItemTemplates(m_pDirectUI, &btnForm, &ckForm, "CHiddenToolbar::UpdateButtons")) return;
    Select(list);
    list->DeleteAllItems();
    for (int id : m_ids) {
        BTN_ITEM item;
        if (!m_pMgr->GetBtnInfo(id, &item) || !item.show || item.id == TBTN_SKIP || item.id == TBTN_CLOSE)
            continue;
        AppendToolItem(list, btnForm, ckForm, item, m_pMgr);
    }
    RedrawList(list);
}

void CHiddenToolbar::ShowAt(int x, int y) {
    auto* list = DUICast<IDUIListCtrl>(m_pLvwToolbar);
    IDUIRootObject* root = nullptr;
    if (!m_pDirectUI || !list || FAILED(m_pDirectUI->GetRootObject(&root)) || !root) return;
    long w = root->GetWidth();
    long count = 0;
    Select(list);
    list->GetItemCount(&count);
    // Four rows give 124 pixels. With a root 120 wide and the point (800, 600), the window covers
    // 680..800 by 476..600.
    long h = count * kRowHeight;
    RECT rect{static_cast<LONG>(x - w), static_cast<LONG>(y - h), x, y};
    RECT monitor{};
    if (GetMonitorRect(&monitor, nullptr) && rect.right > monitor.right) {
        OffsetRect(&rect, monitor.right - rect.right, 0);
    }
    // A point at y = 100 with four rows puts the top at -24, so the window moves down by 24 and
    // its bottom lies at 124, below the requested point.
    if (rect.top < 0) OffsetRect(&rect, 0, -rect.top);
    IDUIPosition* pos = nullptr;
    if (SUCCEEDED(root->GetPosObject(&pos)) && pos) {
        // The skin's root gets the same height as the window, so that the surface and the window
        // agree on the number of rows.
        pos->SetBottom(pos->GetTop() + h);
        root->SetPosObject(pos);
    }
    MoveWindow(rect.left, rect.top, w, h, TRUE);
}

void CHiddenToolbar::Show(bool show) {
    if (show) {
        ShowWindow(SW_SHOW);
    } else {
        ShowWindow(SW_HIDE);
        if (m_pSlider) m_pSlider->ShowWindow(false, true);
    }
}

bool CHiddenToolbar::IsCursorInside() const {
    if (!GetHWND() || !IsWindowVisible()) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    RECT client{};
    GetClientRect(&client);
    // PtInRect leaves out the right and bottom edges: in a client area 120 wide, x = 119 is inside
    // and x = 120 is not.
    return PtInRect(&client, cursor) == TRUE;
}

LRESULT CHiddenToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_MOUSELEAVE:
            m_trackNextMove = true;
            break;
        case WM_DUI_LVNOTIFY:
            HandleToolListNotify(reinterpret_cast<const DUILVNotifyInfo*>(wParam),
                                 DUICast<IDUIListCtrl>(m_pLvwToolbar), m_pMgr, this, m_pSlider, true,
                                 "CHiddenToolbar::OnDUILVNotify");
            break;
        case WM_MOUSEHOVER:
            m_trackNextMove = false;
            break;
        case WM_DESTROY:
            DestroyOwnedWnd(m_pSlider);
            break;
        case WM_KILLFOCUS:
            // wParam is the window taking the focus: the pop-up stays open for its slider.
            if (!(m_pSlider && m_pSlider->GetHWND() &&
                  reinterpret_cast<HWND>(wParam) == m_pSlider->GetHWND())) {
                ShowWindow(SW_HIDE);
            }
            break;
        case WM_MOUSEMOVE:
            ArmHoverLeave(GetHWND(), m_trackNextMove);
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
