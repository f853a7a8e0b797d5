/*
 * Turns the messages of a dialog window into calls of virtual hooks and wraps the skin engine's
 * lookups and text setters for narrow strings. A message first meets the table in OnWndMsg: a
 * listed one goes to its handler, which casts the two parameters and calls the hook; any other
 * goes to the base, from where creation, sizing, timer and destruction come back to the overrides
 * here. The skin pointer has to be set before the window is made, the surface needs the window,
 * and lookups without a parent control need the surface.
 */
#include "skindialog/Skindialog.h"

#include <new>
#include <string>

#include "win32/codepage.h"

IMPLEMENT_DYNAMIC(Skindialog, CDialog)

namespace {

// The library's own resources, so that its template ids never meet the program's.
AFX_MODULE_STATE* SkindialogModuleState() {
    // Built on the first call and never deleted, so the templates stay available as long as the
    // program runs. AFX_MANAGE_STATE makes this state current for the rest of the calling function
    // and puts the former one back on return.
    static AFX_MODULE_STATE* state = [] {
        auto* s = new AFX_MODULE_STATE("skindialog");
        DialogTemplate popup;
        popup.style = WS_POPUP;
        popup.cx = 316;
        popup.cy = 182;
        // The child template copies the popup and changes the style alone, so both keep the same
        // size. WS_VISIBLE is in neither, so showing the dialog is left to its user.
        DialogTemplate child = popup;
        child.style = WS_CHILD;
        s->AddDialog(IDD_SKINDIALOG_POPUP, popup);
        s->AddDialog(IDD_SKINDIALOG_CHILD, child);
        return s;
    }();
    return state;
}

// A narrow text of the ANSI code page as the engine's UTF-16 text; null and "" give "".
class OleText {
  public:
    explicit OleText(const char* ansi) {
        std::u16string utf16 = win32::WideToUtf16(win32::AnsiToWide(ansi ? ansi : ""));
        // The length is passed on, so the text need not end at a first null character. Even an
        // empty text gives a real string here; a null result means that memory ran out, hence the
        // exception, and text_ is never null afterwards.
        text_ = SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
        if (!text_) throw std::bad_alloc();
    }
    ~OleText() { SysFreeString(text_); }
    // Two copies would free the same string twice.
    OleText(const OleText&) = delete;
    OleText& operator=(const OleText&) = delete;
    // Lends the string without giving it away. A temporary OleText in an argument list lives until
    // the whole statement ends, so the called function can read it, but the pointer must not be
    // kept beyond that.
    operator BSTR() const { return text_; }

  private:
    BSTR text_;
};

// Makes the control's own object the engine's current one for the calls that follow. The control
// must not be null; the callers test it first.
void Select(IDUIControlBase* control) {
    control->SetCurObject(control->GetObjectID());
}

// A notification's object as the hook's type, without touching it: the engine carries its
// controls as pointers of their kind, and a posted notification may arrive after the skin
// that sent it was closed, when the pointer must not be read.
template <typename T>
T* FromWParam(WPARAM wParam) {
    return reinterpret_cast<T*>(wParam);
}
template <typename T>
T* FromLParam(LPARAM lParam) {
    return reinterpret_cast<T*>(lParam);
}

}  // namespace

// ---- Construction and creation ----

Skindialog::Skindialog(HWND parent, IDUIRes* skin) : m_hParentWnd(parent), m_pSkinRes(skin) {
    // Without the switch the template id would be looked up in the program's resources instead of
    // the library's.
    AFX_MANAGE_STATE(SkindialogModuleState());
    DialogTemplate popup;
    if (AfxGetModuleState()->FindDialog(IDD_SKINDIALOG_POPUP, &popup))
        InitModalIndirect(popup, parent);  // any window, also one without an MFC object
}

Skindialog::~Skindialog() {
    m_hParentWnd = nullptr;
    m_pSkinRes = nullptr;
    m_pDirectUI = nullptr;
}

int Skindialog::CreateWnd(HWND parent, IDUIRes* skin, int popup) {
    AFX_MANAGE_STATE(SkindialogModuleState());
    // Parent and skin are stored before Create, because creation already runs OnCreate and with it
    // __InitWnd, where a derived class may build its surface from m_pSkinRes.
    m_hParentWnd = parent;
    m_pSkinRes = skin;
    return Create(popup ? IDD_SKINDIALOG_POPUP : IDD_SKINDIALOG_CHILD, parent);
}

// ---- Accessors ----

IDirectUI* Skindialog::__CreateDirectUI(const char* caption) {
    // This early return leaves the kept surface alone, whereas a failing skin call below replaces
    // it with null, after which lookups without a parent find nothing. The window must exist by
    // now, so __InitWnd is the earliest place to call this.
    if (!m_pSkinRes || !caption) return nullptr;
    IDirectUI* surface = nullptr;
    if (m_pSkinRes->CreateDirectUI(OleText(caption), m_hWnd, &surface) != S_OK) surface = nullptr;
    m_pDirectUI = surface;
    return surface;
}

IDUIControlBase* Skindialog::__GetControlObject(const char* caption, IDUIControlBase* parent) {
    if (!caption) return nullptr;
    OleText name(caption);
    // Stays zero when nothing is found, which is how failure is noticed; the results of the lookup
    // calls are not looked at.
    long handle = 0;
    // A given parent is the only place searched: when it has no such control, the surface is not
    // tried.
    if (parent) {
        Select(parent);
        parent->GetObjectByCaption(DUI_RESTYPE_OBJECT, name, VARIANT_TRUE, &handle);
    } else if (m_pDirectUI) {
        m_pDirectUI->GetObjectByCaption(DUI_RESTYPE_OBJECT, name, VARIANT_TRUE, &handle);
    }
    return handle ? GetCtrlBase(handle) : nullptr;
}

namespace {

// The shared lookup behind the four resource getters. The result has no type, so the cast in each
// getter must fit the resource type it passes; the compiler cannot notice a mismatch.
void* ResObject(IDUIRes* skin, long type, const char* name) {
    if (!skin || !name) return nullptr;
    void* object = nullptr;
    if (skin->GetResObject(type, OleText(name), 0, VARIANT_TRUE, &object) != S_OK) return nullptr;
    return object;
}

}  // namespace

IDUICursor* Skindialog::__GetCursorObject(const char* name) {
    return static_cast<IDUICursor*>(ResObject(m_pSkinRes, DUI_RESTYPE_CURSOR, name));
}

IDUITextStyle* Skindialog::__GetTextStyleObject(const char* name) {
    return static_cast<IDUITextStyle*>(ResObject(m_pSkinRes, DUI_RESTYPE_TEXTSTYLE, name));
}

IDUIImageBase* Skindialog::__GetImageObject(const char* name) {
    return static_cast<IDUIImageBase*>(ResObject(m_pSkinRes, DUI_RESTYPE_IMAGE, name));
}

// Goes in two steps, since the untyped pointer is that of a control: first back to the control
// type, then by DUICast to the menu. A direct cast from the untyped pointer to the menu type would
// skip that conversion.
IDUIPopupMenu* Skindialog::__GetPopupMenuObject(const char* name) {
    // The engine hands a menu out as a control object.
    return DUICast<IDUIPopupMenu>(
        static_cast<IDUIControlBase*>(ResObject(m_pSkinRes, DUI_RESTYPE_OBJECT, name)));
}

HBITMAP Skindialog::__GetImageHBitmap(const char* name) {
    IDUIImageBase* image = __GetImageObject(name);
    if (!image) return nullptr;
    RECT rect{};
    // The image's own rectangle is handed on to GetHBitmap, so the bitmap covers the whole image
    // and not a part.
    image->GetRect(&rect);
    HBITMAP bitmap = nullptr;
    if (image->GetHBitmap(&rect, 0, &bitmap) != S_OK) return nullptr;
    return bitmap;
}

// Common part of the static, button, check box and radio box setters. A null text changes nothing,
// while "" is a real value that empties the control's text. Text "Save" with tip 1 sets both text
// and tooltip to "Save"; with tip 0 the tooltip becomes empty.
void Skindialog::SetTextAndTip(const char* caption, const char* text, int tip, bool radio) {
    if (!caption || !text) return;
    IDUIControlBase* control = __GetControlObject(caption, nullptr);
    if (!control) return;
    OleText value(text);
    Select(control);
    control->SetText(value, radio ? VARIANT_TRUE : VARIANT_FALSE);
    // Selected anew, so the tooltip call does not depend on what SetText left as the current
    // object.
    Select(control);
    // The tooltip is written in both cases, so one from an earlier call does not linger. The
    // temporary empty string lives until SetToolTip has returned.
    control->SetToolTip(tip ? static_cast<BSTR>(value) : static_cast<BSTR>(OleText("")));
}

void Skindialog::__SetStaticText(const char* caption, const char* text, int tip) {
    SetTextAndTip(caption, text, tip, false);
}

void Skindialog::__SetButtonText(const char* caption, const char* text, int tip) {
    SetTextAndTip(caption, text, tip, false);
}

void Skindialog::__SetCheckBoxText(const char* caption, const char* text, int tip) {
    __SetButtonText(caption, text, tip);
}

void Skindialog::__SetRadioBoxText(const char* caption, const char* text, int tip) {
    SetTextAndTip(caption, text, tip, true);
}

// Follows the steps of SetTextAndTip but sets the default text, so the edit's content is not
// written here.
void Skindialog::__SetEditDefaultText(const char* caption, const char* text, int tip) {
    if (!caption || !text) return;
    IDUIControlBase* edit = __GetControlObject(caption, nullptr);
    if (!edit) return;
    OleText value(text);
    Select(edit);
    edit->SetDefaultText(value);
    Select(edit);
    edit->SetToolTip(tip ? static_cast<BSTR>(value) : static_cast<BSTR>(OleText("")));
}

void Skindialog::__SetTabCtrlItemText(const char* caption, const char* text, int item, int tip) {
    if (!caption || !text) return;
    auto* tab = DUICast<IDUITabCtrl>(__GetControlObject(caption, nullptr));
    if (!tab) return;
    // The tab control is selected before it is asked for its item; text and tooltip then go
    // straight to the item, without further selecting.
    Select(tab);
    IDUITabItem* tabItem = nullptr;
    if (tab->GetItem(item, &tabItem) != S_OK || !tabItem) return;
    OleText value(text);
    tabItem->SetText(value);
    tabItem->SetToolTip(tip ? static_cast<BSTR>(value) : static_cast<BSTR>(OleText("")));
}

// ---- Life cycle ----

int Skindialog::OnCreate(LPCREATESTRUCT create) {
    // The base comes first, and its -1 makes window creation fail before the hook has run. The
    // hook returns nothing, so a derived class cannot refuse the window through it.
    if (CDialog::OnCreate(create) == -1) return -1;
    __InitWnd();
    return 0;
}

void Skindialog::OnDestroy() {
    // Called first, while the window handle is still valid, so the hook can still use the window,
    // for example to stop its timers.
    __UnInitWnd();
    CDialog::OnDestroy();
}

void Skindialog::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // Runs for every WM_SIZE, minimizing included, since the type is not tested. The hook gets no
    // size and has to ask the window for it.
    __OnSizeChanged();
}

void Skindialog::OnTimer(UINT_PTR id) {
    // The hook sees the id cut to UINT, the base the full one, so timers of this dialog should use
    // ids that fit 32 bits.
    __OnTimerEvent(static_cast<UINT>(id));
    CDialog::OnTimer(id);
}

void Skindialog::OnOK() {
    // CDialog::OnOK is left out on purpose of the hook's contract: it would end the dialog. A
    // derived class that wants to close has to do so in __OnOK.
    __OnOK();
}

void Skindialog::OnCancel() {
    // As with OnOK, the base is not called, so Escape and the close command have no effect until
    // __OnCancel gives them one.
    __OnCancel();
}

LRESULT Skindialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The hook can watch a message but neither stop it nor change its result, as the base
    // processes it in any case. Notifications listed in kMessageMap do not come this way, because
    // OnWndMsg reports them as handled.
    __DefWindowProc(message, wParam, lParam);
    return CDialog::DefWindowProc(message, wParam, lParam);
}

LRESULT Skindialog::DefWindowProcA(UINT message, WPARAM wParam, LPARAM lParam) {
    // The qualified name bypasses virtual dispatch, so a derived override of DefWindowProc is not
    // run from here; the __DefWindowProc hook still is.
    return Skindialog::DefWindowProc(message, wParam, lParam);
}

LRESULT Skindialog::OnCustomMessage(WPARAM wParam, LPARAM lParam) {
    // Both parameters are narrowed, to 32 bits where unsigned long has that size, as on Windows.
    // Senders should therefore pass numbers rather than pointers.
    return __OnCustomMessage(static_cast<UINT>(wParam), static_cast<unsigned long>(lParam));
}

// ---- Message map ----
// The radio change and the splitter's mouse-up are two notifications with two ids
// (WM_DUI_RADIOCHANGE, WM_DUI_SPLITTERMOUSEUP), so each reaches its own hook.

namespace {

// The handlers named through this type have to be public members, since the table lies outside the
// class.
struct MapEntry {
    UINT message;
    LRESULT (Skindialog::*handler)(WPARAM, LPARAM);
};

// A further notification needs a hook, a handler and a row here; without the row it goes to the
// base and its hook stays silent. Each id stands once, as the search stops at the first match, and
// the order of rows has no other meaning.
constexpr MapEntry kMessageMap[] = {
    {WM_SKINDIALOG_CUSTOM, &Skindialog::OnCustomMessage},
    {WM_DUI_LBUTTONDOWN, &Skindialog::OnDUILButtonDown},
    {WM_DUI_LBUTTONUP, &Skindialog::OnDUILButtonUp},
    {WM_DUI_LBUTTONDBLCLK, &Skindialog::OnDUILButtonDblClick},
    {WM_DUI_MOUSEENTER, &Skindialog::OnDUIMouseEnter},
    {WM_DUI_MOUSELEAVE, &Skindialog::OnDUIMouseLeave},
    {WM_DUI_CMDMOUSELEAVE, &Skindialog::OnDUICmdMouseLeave},
    {WM_DUI_RADIOCHANGE, &Skindialog::OnDUIRadioChange},
    {WM_DUI_CHECKCHANGE, &Skindialog::OnDUICheckChange},
    {WM_DUI_TABSELCHANGED, &Skindialog::OnDUITabSelChanged},
    {WM_DUI_TABITEMCLOSED, &Skindialog::OnDUITabItemClosed},
    {WM_DUI_TABITEMDBLCLK, &Skindialog::OnDUITabItemDblClick},
    {WM_DUI_LVNOTIFY, &Skindialog::OnDUILVNotify},
    {WM_DUI_LVHEADERITEMMOVE, &Skindialog::OnDUILVHeaderItemMove},
    {WM_DUI_CBNSELCHANGE, &Skindialog::OnDUICBSelChange},
    {WM_DUI_CBNCLICKBUTTON, &Skindialog::OnDUICBButtonClick},
    {WM_DUI_EDITCHANGE, &Skindialog::OnDUIEditChange},
    {WM_DUI_EDITSETFOCUS, &Skindialog::OnDUIEditSetFocus},
    {WM_DUI_EDITKILLFOCUS, &Skindialog::OnDUIEditKillFocus},
    {WM_DUI_EDITPRERETURN, &Skindialog::OnDUIEditPreReturn},
    {WM_DUI_TREELBUTTONUP, &Skindialog::OnDUITreeLButtonUp},
    {WM_DUI_TREEITEMCHECK, &Skindialog::OnDUITreeItemCheck},
    {WM_DUI_TREEITEMCHANGE, &Skindialog::OnDUITreeItemChange},
    {WM_DUI_TREERBUTTONDOWN, &Skindialog::OnDUITreeRButtonDown},
    {WM_DUI_TREERBUTTONUP, &Skindialog::OnDUITreeRButtonUp},
    {WM_DUI_TREELBUTTONDBLCLK, &Skindialog::OnDUITreeLButtonDBClick},
    {WM_DUI_TREEMOUSEMOVE, &Skindialog::OnDUITreeMouseMove},
    {WM_DUI_TREECUSTOMCLICK, &Skindialog::OnDUITreeCustomClick},
    {WM_DUI_TREEUPDATEITEM, &Skindialog::OnDUITreeUpdateItem},
    {WM_DUI_SLIDERTHUMBTRACK, &Skindialog::OnDUISliderThumbTrack},
    {WM_DUI_SLIDERLBUTTONDOWN, &Skindialog::OnDUISliderLButtonDown},
    {WM_DUI_SLIDERLBUTTONUP, &Skindialog::OnDUISliderLButtonUp},
    {WM_DUI_SPLITTERMOUSEDOWN, &Skindialog::OnDUISplitterMouseDown},
    {WM_DUI_SPLITTERMOUSEMOVE, &Skindialog::OnDUISplitterMouseMove},
    {WM_DUI_SPLITTERMOUSEUP, &Skindialog::OnDUISplitterMouseUp},
};

}  // namespace

BOOL Skindialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // WM_CREATE, WM_DESTROY, WM_SIZE and WM_TIMER reach the overridden handlers through the base.
    for (const MapEntry& entry : kMessageMap) {
        if (entry.message != message) continue;
        // The handler itself is not virtual; the derived class comes in through the hook it calls.
        LRESULT r = (this->*entry.handler)(wParam, lParam);
        if (result) *result = r;
        // Reports the message as handled even when the hook is empty, so no default processing
        // follows.
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

// ---- Notification handlers ----

#define SKINDIALOG_HANDLER(name, call)                              \
    LRESULT Skindialog::OnDUI##name(WPARAM wParam, LPARAM lParam) { \
        (void)wParam;                                               \
        (void)lParam;                                               \
        call;                                                       \
        return 0;                                                   \
    }

// Most notifications carry their object in wParam. The radio, check and tree item ones carry it in
// lParam with the number in wParam: item 7 of a tree arrives as wParam 7 and lParam the tree, and
// the hook gets (tree, 7). Tab notifications hold numbers in both. The casts accept a mixed-up
// pair without complaint, so a new row must follow the sender's layout.
SKINDIALOG_HANDLER(LButtonDown, __OnLButtonDown(FromWParam<ISkinObjResBase>(wParam)))
SKINDIALOG_HANDLER(LButtonUp, __OnLButtonUp(FromWParam<ISkinObjResBase>(wParam)))
SKINDIALOG_HANDLER(LButtonDblClick, __OnLButtonDblClick(FromWParam<ISkinObjResBase>(wParam)))
SKINDIALOG_HANDLER(MouseEnter, __OnMouseEnter(FromWParam<ISkinObjResBase>(wParam)))
SKINDIALOG_HANDLER(MouseLeave, __OnMouseLeave(FromWParam<ISkinObjResBase>(wParam)))
SKINDIALOG_HANDLER(CmdMouseLeave, __OnCmdMouseLeave(FromWParam<ICmdButton>(wParam)))
SKINDIALOG_HANDLER(RadioChange, __OnRadioChange(FromLParam<IRadioBox>(lParam), static_cast<int>(wParam)))
SKINDIALOG_HANDLER(CheckChange,
                   __OnCheckChange(FromLParam<IDUICheckBox>(lParam), static_cast<DUICHECKBOX_VALUE>(wParam)))
SKINDIALOG_HANDLER(TabSelChanged, __OnTabSelChanged(static_cast<unsigned>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(TabItemClosed,
                   __OnTabItemClosed(static_cast<unsigned long>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(TabItemDblClick,
                   __OnTabItemDblClick(static_cast<unsigned long>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(LVNotify, __OnLVNotify(FromWParam<DUILVNotifyInfo>(wParam)))
SKINDIALOG_HANDLER(LVHeaderItemMove, __OnLVHeaderItemMove(FromWParam<IDUIHeaderCtrl>(wParam)))
SKINDIALOG_HANDLER(CBSelChange, __OnCBSelChange(FromWParam<IDUIComboBox>(wParam)))
SKINDIALOG_HANDLER(CBButtonClick, __OnCBButtonClick(FromWParam<IDUIComboBox>(wParam)))
SKINDIALOG_HANDLER(EditChange, __OnEditChange(FromWParam<IDUIEditCtrl>(wParam)))
SKINDIALOG_HANDLER(EditSetFocus, __OnEditSetFocus(FromWParam<IDUIEditCtrl>(wParam)))
SKINDIALOG_HANDLER(EditKillFocus, __OnEditKillFocus(FromWParam<IDUIEditCtrl>(wParam)))
SKINDIALOG_HANDLER(EditPreReturn, __OnEditPreReturn(FromWParam<IDUIEditCtrl>(wParam)))
SKINDIALOG_HANDLER(TreeLButtonUp,
                   __OnTreeLButtonUp(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeRButtonUp,
                   __OnTreeRButtonUp(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeItemCheck,
                   __OnTreeItemCheck(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeItemChange,
                   __OnTreeItemChange(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeRButtonDown,
                   __OnTreeRButtonDown(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeLButtonDBClick,
                   __OnTreeLButtonDBClick(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeMouseMove,
                   __OnTreeMouseMove(FromLParam<IDUISimpleTree>(lParam), static_cast<unsigned>(wParam)))
SKINDIALOG_HANDLER(TreeCustomClick, __OnTreeCustomClick(FromWParam<DUITreeTool_MsgInfo>(wParam)))
SKINDIALOG_HANDLER(TreeUpdateItem,
                   __OnTreeUpdateItem(FromWParam<IDUITreeItem*>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(SliderThumbTrack,
                   __OnSliderThumbTrack(FromWParam<IDUISliderbar>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(SliderLButtonDown,
                   __OnSliderLButtonDown(FromWParam<IDUISliderbar>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(SliderLButtonUp,
                   __OnSliderLButtonUp(FromWParam<IDUISliderbar>(wParam), static_cast<int>(lParam)))
SKINDIALOG_HANDLER(SplitterMouseDown, __OnSplitterMouseDown(FromWParam<IDUISplitter>(wParam)))
SKINDIALOG_HANDLER(SplitterMouseMove, __OnSplitterMouseMove(FromWParam<IDUISplitter>(wParam)))
SKINDIALOG_HANDLER(SplitterMouseUp, __OnSplitterMouseUp(FromWParam<IDUISplitter>(wParam)))

#undef SKINDIALOG_HANDLER

// ---- Default hooks: empty ----

int Skindialog::__OnCustomMessage(UINT, unsigned long) {
    return 0;
}
// These defaults hold no behaviour, so an override need not call the one it replaces.
void Skindialog::__InitWnd() {}
void Skindialog::__UnInitWnd() {}
void Skindialog::__OnSizeChanged() {}
void Skindialog::__OnTimerEvent(UINT) {}
void Skindialog::__OnOK() {}
void Skindialog::__OnCancel() {}
void Skindialog::__DefWindowProc(UINT, WPARAM, LPARAM) {}
// The object comes as the sender put it into the message. An override can compare the address with
// controls it has looked up, which needs no reading through the pointer.
void Skindialog::__OnLButtonDown(ISkinObjResBase*) {}
void Skindialog::__OnLButtonUp(ISkinObjResBase*) {}
void Skindialog::__OnLButtonDblClick(ISkinObjResBase*) {}
void Skindialog::__OnMouseEnter(ISkinObjResBase*) {}
void Skindialog::__OnMouseLeave(ISkinObjResBase*) {}
void Skindialog::__OnCmdMouseLeave(ICmdButton*) {}
void Skindialog::__OnRadioChange(IRadioBox*, int) {}
void Skindialog::__OnCheckChange(IDUICheckBox*, DUICHECKBOX_VALUE) {}
// The old index is signed, so a value of -1 in the message arrives as -1; the new one is unsigned.
void Skindialog::__OnTabSelChanged(unsigned, int) {}
void Skindialog::__OnTabItemClosed(unsigned long, int) {}
void Skindialog::__OnTabItemDblClick(unsigned long, int) {}
void Skindialog::__OnLVNotify(DUILVNotifyInfo*) {}
void Skindialog::__OnLVHeaderItemMove(IDUIHeaderCtrl*) {}
void Skindialog::__OnCBSelChange(IDUIComboBox*) {}
void Skindialog::__OnCBButtonClick(IDUIComboBox*) {}
void Skindialog::__OnEditChange(IDUIEditCtrl*) {}
void Skindialog::__OnEditSetFocus(IDUIEditCtrl*) {}
void Skindialog::__OnEditKillFocus(IDUIEditCtrl*) {}
void Skindialog::__OnEditPreReturn(IDUIEditCtrl*) {}
// The item is a number taken from wParam, not a pointer to a tree item.
void Skindialog::__OnTreeLButtonUp(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeRButtonUp(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeItemCheck(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeItemChange(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeRButtonDown(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeLButtonDBClick(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeMouseMove(IDUISimpleTree*, unsigned) {}
void Skindialog::__OnTreeCustomClick(DUITreeTool_MsgInfo*) {}
// Unlike the other tree hooks, this one gets no tree but the address of an item pointer, taken
// from wParam.
void Skindialog::__OnTreeUpdateItem(IDUITreeItem**, int) {}
// The position is signed, so a negative value in lParam stays negative.
void Skindialog::__OnSliderThumbTrack(IDUISliderbar*, int) {}
void Skindialog::__OnSliderLButtonDown(IDUISliderbar*, int) {}
void Skindialog::__OnSliderLButtonUp(IDUISliderbar*, int) {}
void Skindialog::__OnSplitterMouseDown(IDUISplitter*) {}
void Skindialog::__OnSplitterMouseMove(IDUISplitter*) {}
void Skindialog::__OnSplitterMouseUp(IDUISplitter*) {}
