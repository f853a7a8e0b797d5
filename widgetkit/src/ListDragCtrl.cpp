/*
 * Shows two lists of tool buttons, an upper and a lower one, between which buttons are dragged,
 * and reports the button ids in the lower list. Insert looks an id up in the catalogue, adds a row
 * and stores the id as the row's data, which GetSelectedList later reads back. On a drop, the new
 * row's look is copied from the dragged row, not fetched from the catalogue. The control is a thin
 * handle around the window object: Create must come before the other calls, which do nothing
 * without a window.
 */
#include "widgetkit/ListDragCtrl.h"

#include <new>

#include "ToolBtnCatalogue.h"
#include "plainwin/wndbase.h"
#include "skin.h"

using widgetkit::Select;

class CListDragWnd : public CWndBase {
  public:
    CListDragWnd();
    ~CListDragWnd() override;
    LPCSTR GetWindowClassName() const override { return "CListDragWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override;

    void Insert(int buttonId, bool upper);
    void ClearAllList();
    void GetSelectedList(std::vector<int>& ids);

  private:
    void LoadSkin();
    void Register(IDUIControlBase* control) {
        if (m_pDirectUI && control) m_pDirectUI->RegisterDragDrop(control, 2);
    }
    void SetLook(IDUIControlBase* icon, IDUIImageBase* normal, IDUIImageBase* hot, IDUIImageBase* press);
    void OnDrop(const DUIDropInfo& drop);

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    widgetkit::CToolBtnMgr m_catalogue;
    IDUIControlBase* m_pListUp = nullptr;
    IDUIControlBase* m_pListDown = nullptr;
    // Makes sure the reference is given back once: both OnFinalMessage and the destructor may
    // release it, and whichever comes first counts.
    bool m_bPicturesHeld = false;  // this window's reference on the module's picture skin
};

// The picture skin is acquired before the catalogue is filled, because the default buttons take
// their pictures from it.
CListDragWnd::CListDragWnd() {
    // The catalogue's pictures come from the module's picture skin, held while the window
    // object needs it.
    widgetkit::AcquireToolBtnSkin();
    m_bPicturesHeld = true;
    m_catalogue.SetDefaultBtns();
}

// Covers an object whose window was never created and so got no final message; otherwise the flag
// is already false.
CListDragWnd::~CListDragWnd() {
    if (m_bPicturesHeld) widgetkit::ReleaseToolBtnSkin();
}

void CListDragWnd::LoadSkin() {
    m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\ListDrag\\ListDragSkin.dui",
                                        "skin\\public\\ListDrag\\ListDragSkin.skn");
    if (!m_pSkin) return;
    m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUIListDrag", GetHWND());
    if (!m_pDirectUI) return;
    m_pListUp = SkinFindControl(true, m_pDirectUI, "ListCtrlUp");
    m_pListDown = SkinFindControl(true, m_pDirectUI, "ListCtrlDown");
    if (m_pListUp && m_pListDown) {
        Register(m_pListUp);
        Register(m_pListDown);
    }
}

// Three pictures serve five states: disabled and focused buttons look like normal ones. Insert and
// OnDrop share this, so a dropped row gets the same mapping as an inserted one.
void CListDragWnd::SetLook(IDUIControlBase* icon, IDUIImageBase* normal, IDUIImageBase* hot,
                           IDUIImageBase* press) {
    for (long state : {DUI_BTN_NORMAL, DUI_BTN_DISABLE, DUI_BTN_FOCUS})
        Select(icon)->SetGraphicsImage(state, normal);
    Select(icon)->SetGraphicsImage(DUI_BTN_HOT, hot);
    Select(icon)->SetGraphicsImage(DUI_BTN_PRESS, press);
}

// Appends a button to one list. An unknown id, a missing control or a missing picture ends the
// call before a row is added. Rows in the lower list show just the icon, so a name control is
// looked for in the upper list alone.
void CListDragWnd::Insert(int buttonId, bool upper) {
    widgetkit::BTN_ITEM button;
    if (!m_catalogue.GetBtnInfo(buttonId, &button)) return;
    IDUIControlBase* listCtrl = upper ? m_pListUp : m_pListDown;
    if (!m_pSkin || !listCtrl || !m_pDirectUI) return;
    IDUIImageBase* normal = m_catalogue.GetBtnStatePng(buttonId, 0);
    IDUIImageBase* press = m_catalogue.GetBtnStatePng(buttonId, 2);
    IDUIImageBase* hot = m_catalogue.GetBtnStatePng(buttonId, 1);
    if (!normal || !press || !hot) return;
    auto* list = DUICast<IDUIListCtrl>(Select(listCtrl));
    if (!list) return;
    // The count before insertion is also the new row's index: with 3 rows present, the row goes in
    // at index 3 and is fetched from there.
    long count = 0;
    list->GetItemCount(&count);
    BSTR text = widgetkit::ToBstr(button.name);
    Select(listCtrl);
    list->InsertItem(count, text, buttonId, VARIANT_TRUE);
    SysFreeString(text);
    IDUIListItem* item = nullptr;
    Select(listCtrl);
    list->GetItem(count, &item);
    if (!item) return;
    // GetSelectedList depends on this data to turn rows back into button ids.
    item->SetData(buttonId);
    long handle = 0;
    item->GetHandle(&handle);
    IDUIControlBase* form = GetCtrlBase(handle);
    if (!form) return;
    IDUIControlBase* icon = SkinFindChild(form, "BTNIcon");
    IDUIControlBase* name = upper ? SkinFindChild(form, "STAName") : nullptr;
    if (icon && (name || !upper)) {
        SetLook(icon, normal, hot, press);
        // The tooltip is more than a hint: OnDrop reads the button's name from it, since a lower
        // row has no name control to read.
        BSTR tip = widgetkit::ToBstr(button.name);
        Select(icon)->SetToolTip(tip);
        SysFreeString(tip);
        if (name) SkinSetText(name, button.name);
    }
    // The row and its parts are registered one by one for dragging; Register skips a null, such as
    // the name in the lower list.
    Register(form);
    Register(icon);
    Register(name);
}

void CListDragWnd::ClearAllList() {
    for (IDUIControlBase* c : {m_pListDown, m_pListUp})
        if (auto* list = DUICast<IDUIListCtrl>(Select(c))) list->DeleteAllItems();
}

// Returns the lower list's ids in row order. The vector is emptied first, so a missing list gives
// an empty result instead of stale ids. Rows whose data cannot be read are skipped.
void CListDragWnd::GetSelectedList(std::vector<int>& ids) {
    ids.clear();
    auto* list = DUICast<IDUIListCtrl>(Select(m_pListDown));
    if (!list) return;
    for (long i = 0;; ++i) {
        long count = 0;
        Select(m_pListDown);
        list->GetItemCount(&count);
        if (i >= count) break;
        IDUIListItem* item = nullptr;
        Select(m_pListDown);
        list->GetItem(i, &item);
        LONG_PTR data = 0;
        if (item && SUCCEEDED(item->GetData(&data))) ids.push_back(static_cast<int>(data));
    }
}

// Dresses the row that the drop created with the dragged row's pictures, tooltip and name. Drops
// of another kind, or without both rows, are ignored.
void CListDragWnd::OnDrop(const DUIDropInfo& drop) {
    if (drop.code != DUI_DROP_LISTITEM || !drop.newItem || !drop.dragForm) return;
    long handle = 0;
    drop.newItem->GetHandle(&handle);
    IDUIControlBase* newForm = GetCtrlBase(handle);
    if (!newForm) return;
    IDUIControlBase* newIcon = SkinFindChild(newForm, "BTNIcon");
    IDUIControlBase* oldIcon = SkinFindChild(drop.dragForm, "BTNIcon");
    if (!newIcon || !oldIcon) return;
    IDUIImageBase* normal = nullptr;
    IDUIImageBase* hot = nullptr;
    IDUIImageBase* press = nullptr;
    Select(oldIcon)->GetGraphicsImage(DUI_BTN_NORMAL, &normal);
    Select(oldIcon)->GetGraphicsImage(DUI_BTN_HOT, &hot);
    Select(oldIcon)->GetGraphicsImage(DUI_BTN_PRESS, &press);
    SetLook(newIcon, normal, hot, press);
    BSTR tip = nullptr;
    Select(oldIcon)->GetToolTip(&tip);
    Select(newIcon)->SetToolTip(tip);
    // The text is copied out before the BSTR is freed, because the name controls below still need
    // it.
    std::string text = widgetkit::FromBstr(tip);
    SysFreeString(tip);
    if (IDUIControlBase* name = SkinFindChild(newForm, "STAName")) SkinSetText(name, text);
    if (IDUIControlBase* name = SkinFindChild(drop.dragForm, "STAName")) SkinSetText(name, text);
}

LRESULT CListDragWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        LoadSkin();
    } else if (uMsg == WM_DUI_DRAGINFO && wParam) {
        auto* info = reinterpret_cast<DUIDragInfo*>(wParam);
        info->mode = 2;
        // The drag picture is created once per drag window; a surface already present is kept.
        if (info->dragWnd && m_pSkin && !info->dragSurface)
            info->dragSurface = SkinCreateDirectUI(m_pSkin, "DUIDragInfo", info->dragWnd);
    } else if (uMsg == WM_DUI_DROP && wParam) {
        auto* drop = reinterpret_cast<DUIDropInfo*>(wParam);
        if (drop->state != 0) OnDrop(*drop);
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CListDragWnd::OnFinalMessage(HWND) {
    if (m_pSkin) m_pSkin->CloseSkin();
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
    m_pListUp = nullptr;
    m_pListDown = nullptr;
    // The flag is cleared with the release, so the destructor that follows does not release a
    // second time.
    if (m_bPicturesHeld) {
        widgetkit::ReleaseToolBtnSkin();
        m_bPicturesHeld = false;
    }
}

// ---- CListDragCtrl ----

CListDragCtrl::CListDragCtrl() = default;
// Copies share one window object rather than cloning it. Destroying a handle just drops its
// pointer; DestroyWindow is what frees the window, and other handles to it must not be used after
// that.
CListDragCtrl::CListDragCtrl(const CListDragCtrl& other) : m_pWnd(other.m_pWnd) {}
CListDragCtrl::~CListDragCtrl() {
    m_pWnd = nullptr;
}
CListDragCtrl& CListDragCtrl::operator=(const CListDragCtrl& other) {
    m_pWnd = other.m_pWnd;
    return *this;
}

// Repeated calls return the existing window's handle. It starts with an empty rectangle, so the
// caller has to size it.
HWND CListDragCtrl::Create(HWND parent) {
    if (!m_pWnd) {
        m_pWnd = new (std::nothrow) CListDragWnd();
        if (!m_pWnd) return nullptr;
        RECT empty{0, 0, 0, 0};
        m_pWnd->Create(parent, "", WS_CHILD | WS_VISIBLE, 0, empty);
    }
    return m_pWnd->GetHWND();
}

void CListDragCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

void CListDragCtrl::InsertToListUp(int buttonId) {
    if (m_pWnd) m_pWnd->Insert(buttonId, true);
}

void CListDragCtrl::InsertToListDown(int buttonId) {
    if (m_pWnd) m_pWnd->Insert(buttonId, false);
}

void CListDragCtrl::ClearAllList() {
    if (m_pWnd) m_pWnd->ClearAllList();
}

void CListDragCtrl::GetSelectedList(std::vector<int>& ids) {
    if (m_pWnd) m_pWnd->GetSelectedList(ids);
}
