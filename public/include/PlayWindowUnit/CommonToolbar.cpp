// The common toolbar of a play cell.
#include "PlayWindowUnit/CommonToolbar.h"

#include <new>

#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/ClingSlider.h"
#include "PlayWindowUnit/HiddenToolbar.h"
#include "PlayWindowUnit/PlaybackToolbar.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "PlayWindowUnit/ToolbarList.h"
#include "qlog/qlog.h"

CCommonToolbar::~CCommonToolbar() {
    DestroyChildren();
}

bool CCommonToolbar::Create(HWND parent, CToolBtnMgr* mgr, bool withPlayback) {
    if (!parent || !mgr) return false;
    m_pMgr = mgr;
    m_withPlayback = withPlayback;
    if (!CreateTopChild(*this, parent)) return false;
    return LoadSkin();
}

bool CCommonToolbar::LoadSkin() {
    const char* fn = "CCommonToolbar::LoadSkin";
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin) {
        qlog::log(5, "", "<%d>\t<%s>,pDUIRes is NULL", __LINE__, fn);
    } else if (!(m_pDirectUI = OpenDirectUI(skin, "SingleToolbar", GetHWND()))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pDirectUI is NULL", __LINE__, fn);
    } else if (!(m_pLvwToolbar = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "lstTools", true))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pLvwToolbar is NULL", __LINE__, fn);
    } else if (!(m_pBtnMore = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, "BTNMore", true))) {
        qlog::log(5, "", "<%d>\t<%s>,m_pBtnMore is NULL", __LINE__, fn);
    } else {
        CtlSetVisible(m_pBtnMore, false, true, false);
        if (m_withPlayback) CreatePbToolbar();
        return true;
    }
    qlog::log(5, "client", "<%s [%d] - %s> <load dui skin error, code=0X%lX>",
              "..\\..\\..\\public\\include\\PlayWindowUnit\\CommonToolbar", __LINE__, fn, DUIGetLastError());
    return false;
}

bool CCommonToolbar::CreatePbToolbar() {
    if (m_pPbToolbar) return true;
    m_pPbToolbar = new (std::nothrow) CPlaybackToolbar;
    if (!m_pPbToolbar) return true;
    if (m_pPbToolbar->CreateToolbar(m_pDirectUI, m_pMgr)) m_pPbToolbar->Show(true);
    return true;
}

void CCommonToolbar::Show(bool show) {
    if (show) {
        if (IsWindowVisible()) return;
        ShowWindow(SW_SHOW);
        UpdateButtons();
        return;
    }
    if (m_pHiddenToolbar) m_pHiddenToolbar->Show(false);
    if (m_pSlider) m_pSlider->ShowWindow(SW_HIDE);
    ShowWindow(SW_HIDE);
}

void CCommonToolbar::Layout() {
    if (!DockAtParentBottom(*this, SurfaceHeight(m_pDirectUI, kDefaultHeight))) return;
    UpdateButtons();
}

void CCommonToolbar::UpdateButtons() {
    auto* list = DUICast<IDUIListCtrl>(m_pLvwToolbar);
    if (!list || !m_pBtnMore || !m_pDirectUI || !m_pMgr || !IsWindowVisible()) return;
    const char* fn = "CCommonToolbar::UpdateButtons";
    IDUIControlBase* btnForm = nullptr;
    IDUIControlBase* ckForm = nullptr;
    if (!FindItemTemplates(m_pDirectUI, &btnForm, &ckForm, fn)) return;

    RECT client{};
    GetClientRect(&client);
    int width = client.right - client.left;
    if (m_pPbToolbar && m_pPbToolbar->IsShown()) width -= m_pPbToolbar->GetWidth();
    int slots = width / kItemWidth;

    std::vector<BTN_ITEM> buttons;
    m_pMgr->GetToolBarBtns(buttons);
    int inserted = 0;
    std::vector<int> overflow;
    if (!buttons.empty()) {
        if (static_cast<int>(buttons.size()) > slots) slots = (width - kMoreWidth) / kItemWidth;
        Select(list);
        list->DeleteAllItems();
        for (const BTN_ITEM& item : buttons) {
            if (inserted >= slots) {
                overflow.push_back(item.id);
                continue;
            }
            if (!item.show || item.id == TBTN_SKIP || item.id == TBTN_CLOSE) continue;
            ++inserted;
            qlog::log(2, "", "<%d>\t<%s>,Button inserted, id = %d, type = %d, tip = <%s, %s>, png = <%s, %s>",
                      __LINE__, fn, item.id, item.type, item.tip.c_str(), item.tipChecked.c_str(),
                      item.png.c_str(), item.pngChecked.c_str());
            AppendToolItem(list, btnForm, ckForm, item, m_pMgr);
        }
        DUIPlacement placement{};
        Select(list);
        list->GetPlacement(&placement);
        placement.width = inserted * kItemWidth;
        if (overflow.empty()) {
            Select(m_pBtnMore);
            m_pBtnMore->ShowButton(VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE);
            placement.right = 0;
        } else {
            Select(m_pBtnMore);
            m_pBtnMore->ShowButton(VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE);
            placement.right = kMoreWidth;
            if (!m_pHiddenToolbar) {
                m_pHiddenToolbar = new (std::nothrow) CHiddenToolbar;
                if (m_pHiddenToolbar) {
                    m_pHiddenToolbar->Create(m_pMgr);
                } else {
                    qlog::log(5, "", "<%d>\t<%s>,FAILED to new CHiddenToolbar", __LINE__, fn);
                }
            }
            if (m_pHiddenToolbar) m_pHiddenToolbar->SetButtons(overflow);
        }
        Select(list);
        list->SetPlacement(&placement);
        RedrawList(list);
    }
    if (inserted == 0 && overflow.empty()) {
        Select(list);
        list->DeleteAllItems();
    }
}

void CCommonToolbar::ShowPbToolbar(bool show) {
    if (!m_pPbToolbar) return;
    m_pPbToolbar->Show(show);
    UpdateButtons();
}

void CCommonToolbar::SetPbState(const PbToolbarState* state) {
    if (m_pPbToolbar && state) m_pPbToolbar->SetState(*state);
}

bool CCommonToolbar::IsHiddenToolbarHovered() const {
    return m_pHiddenToolbar && m_pHiddenToolbar->IsCursorInside();
}

LRESULT CCommonToolbar::OnDUILButtonUp(IDUIControlBase* control) {
    if (!control) {
        qlog::log(5, "", "<%d>\t<%s>,pCtrl is NULL", __LINE__, "CCommonToolbar::OnDUILButtonUp");
        return 0;
    }
    if (control == m_pBtnMore) {
        if (m_pHiddenToolbar) {
            RECT rect{};
            GetWindowRect(&rect);
            m_pHiddenToolbar->ShowAt(rect.right, rect.top);
            m_pHiddenToolbar->Show(true);
        }
    } else if (m_pPbToolbar) {
        m_pPbToolbar->OnDUILButtonUp(control);
    }
    return 0;
}

void CCommonToolbar::DestroyChildren() {
    DestroyOwnedWnd(m_pHiddenToolbar);
    DestroyOwnedWnd(m_pSlider);
    delete m_pPbToolbar;
    m_pPbToolbar = nullptr;
}

LRESULT CCommonToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_DESTROY:
            DestroyChildren();
            break;
        case WM_SIZE:
            Layout();
            break;
        case WM_DUI_LBUTTONUP:
            OnDUILButtonUp(reinterpret_cast<IDUIControlBase*>(wParam));
            break;
        case WM_DUI_LVNOTIFY:
            HandleToolListNotify(reinterpret_cast<const DUILVNotifyInfo*>(wParam),
                                 DUICast<IDUIListCtrl>(m_pLvwToolbar), m_pMgr, this, m_pSlider, false,
                                 "CCommonToolbar::OnDUILVNotify");
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
