// Velum: the skin engine. A skin is a layout file (".dui": surfaces of controls, templates,
// menus) and a resource file (".skn": images, colours, text styles); formats in README.md.
//
// Use:
//   IDUIRes* skin = OpenSkinA("skin\\x\\x.dui", "skin\\x\\x.skn", nullptr, 0, 0);
//   IDirectUI* ui = nullptr;  skin->CreateDirectUI(name, hwnd, &ui);   // hwnd takes its size
//   long h = 0;  ui->GetObjectByCaption(DUI_RESTYPE_OBJECT, caption, VARIANT_TRUE, &h);
//   IDUIControlBase* c = GetCtrlBase(h);
//   c->SetCurObject(c->GetObjectID());   // select, then operate
//   DUICast<IDUICheckBox>(c)->SetCheck(1);
//
// Selection: every operation of a control acts on the object the calling thread last
// selected with SetCurObject in the same skin, whatever object it is called on. An operation without a
// selection, or whose selected object is of another kind, fails (E_FAIL or E_NOTIMPL) and
// is logged. List items, menu items, images and position objects need no selection.
//
// Results: operations return HRESULT (S_OK, or a failure with DUIGetLastError telling why);
// values come back through a last out-argument. Texts are BSTR (UTF-16) in, and BSTR out
// which the caller frees with SysFreeString. Booleans are VARIANT_BOOL (true = -1).
//
// Notifications: user actions (see velum/velum_test.h for the stimuli) post WM_DUI_*
// messages to the surface's host window; messages that carry a record by pointer are sent.
// Text set by code raises no notification.
//
// Ownership: the engine owns every object it hands out. A surface and its controls and
// items live until its host window is destroyed or the skin is closed; images, styles and
// menus until CloseSkin. A control pointer is stable, so windows may compare the pointer a
// notification carries; GetCtrlBase of a handle that is gone gives null.
//
// Threads: calls may come from any thread (one engine lock). Each thread has its own
// selection in each skin, so a thread operates on what it selected itself, whatever other
// threads select meanwhile; a thread that selected nothing in a skin fails as without any
// selection. Closing a skin drops every thread's selection in it. Notifications are posted
// through the window system.
#pragma once

#include "velum/dui_types.h"

class IDUIImageBase;
class IDUITextStyle;
class IDUICursor;
class IDUIPosition;
class IDUIRootObject;
class IDUIMenuItem;
// Kinds named by notification handlers only.
class ISkinObjResBase;
class ICmdButton;
class IRadioBox;
class IDUIHeaderCtrl;
class IDUISplitter;
class IDUITreeItem;
struct DUITreeTool_MsgInfo;

// ---- Resources --------------------------------------------------------------------------

class IDUIImageBase {
  public:
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetWidth(long* width) = 0;
    virtual HRESULT GetHeight(long* height) = 0;
    virtual HRESULT GetRect(RECT* rect) = 0;  // 0, 0, width, height
    // A new 32-bit bitmap with the part `rect` of the picture (null: all of it); the caller
    // deletes it with DeleteObject.
    virtual HRESULT GetHBitmap(const RECT* rect, long flags, HBITMAP* bitmap) = 0;

  protected:
    ~IDUIImageBase() = default;
};

class IDUITextStyle {
  public:
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetFontName(BSTR* face) = 0;
    virtual HRESULT GetFontSize(long* pixels) = 0;
    virtual HRESULT GetColor(COLORREF* color) = 0;
    virtual HRESULT IsBold(VARIANT_BOOL* bold) = 0;

  protected:
    ~IDUITextStyle() = default;
};

class IDUICursor {
  public:
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetShape(BSTR* shape) = 0;

  protected:
    ~IDUICursor() = default;
};

// Edges and size of a control, or of a surface's root. Reading takes the object's values
// at GetPosObject time; changes take effect with SetPosObject.
class IDUIPosition {
  public:
    virtual HRESULT GetLeft(long* v) = 0;
    virtual HRESULT GetTop(long* v) = 0;
    virtual HRESULT GetRight(long* v) = 0;
    virtual HRESULT GetBottom(long* v) = 0;
    virtual HRESULT GetWidth(long* v) = 0;
    virtual HRESULT GetHeight(long* v) = 0;
    virtual HRESULT SetLeft(long v) = 0;
    virtual HRESULT SetTop(long v) = 0;
    virtual HRESULT SetRight(long v) = 0;
    virtual HRESULT SetBottom(long v) = 0;
    // Conveniences without out-arguments (0 for an object without values).
    long GetLeft();
    long GetTop();
    long GetRight();
    long GetBottom();
    long GetWidth();
    long GetHeight();

  protected:
    ~IDUIPosition() = default;
};

// The surface's root: its size, read and set through a position object.
class IDUIRootObject {
  public:
    virtual HRESULT GetWidth(long* width) = 0;
    virtual HRESULT GetHeight(long* height) = 0;
    virtual HRESULT GetPosObject(IDUIPosition** pos) = 0;
    virtual HRESULT SetPosObject(IDUIPosition* pos) = 0;
    long GetWidth();
    long GetHeight();

  protected:
    ~IDUIRootObject() = default;
};

// ---- Skin and surface -------------------------------------------------------------------

class IDUIRes {
  public:
    // Builds the surface `name` on `host`; the host window takes the surface's size.
    // Fails (null) for an unknown name, a null host or a closed skin.
    virtual HRESULT CreateDirectUI(BSTR name, HWND host, IDirectUI** surface) = 0;
    // An object of the skin by type and name: DUI_RESTYPE_IMAGE -> IDUIImageBase*,
    // DUI_RESTYPE_TEXTSTYLE -> IDUITextStyle*, DUI_RESTYPE_CURSOR -> IDUICursor*,
    // DUI_RESTYPE_OBJECT -> IDUIControlBase* (a menu such as "MENUDynamic"). Null when absent.
    virtual HRESULT GetResObject(long type, BSTR name, long reserved, VARIANT_BOOL flag, void** object) = 0;
    // Closes the skin: every surface, control, item and resource of it is gone afterwards,
    // and so is this object, which must not be used again.
    virtual HRESULT CloseSkin() = 0;

  protected:
    ~IDUIRes() = default;
};

class IDirectUI {
  public:
    // Handle of the control with this caption in the surface (outside list items); 0 when
    // there is none.
    virtual HRESULT GetObjectByCaption(long type, BSTR caption, VARIANT_BOOL flag, long* handle) = 0;
    virtual HRESULT GetRootObject(IDUIRootObject** root) = 0;
    // Lets the host window see these of its own messages too (recorded).
    virtual HRESULT AddHostMessage(long message) = 0;
    // Repaints the host window.
    virtual HRESULT Refresh() = 0;
    // Makes a list, a form or a control a drag source and drop target with a mode (2: the
    // host is asked for a drag picture surface through WM_DUI_DRAGINFO).
    virtual HRESULT RegisterDragDrop(IDUIControlBase* control, long mode) = 0;
    virtual HRESULT GetHostWnd(HWND* host) = 0;

  protected:
    ~IDirectUI() = default;
};

// ---- Controls ---------------------------------------------------------------------------

class IDUIControlBase {
  public:
    // The object's id (its handle), and the kind of control it is.
    virtual long GetObjectID() = 0;
    virtual long GetKind() = 0;

    // Selects the object `id` of this skin for the following operations.
    virtual HRESULT SetCurObject(long id) = 0;
    // Looks a caption up inside the selected object (its children, also inside forms).
    virtual HRESULT GetObjectByCaption(long type, BSTR caption, VARIANT_BOOL flag, long* handle) = 0;

    // Texts. `SetText2` is the second text: an edit's text, a static's second line.
    virtual HRESULT SetText(BSTR text, VARIANT_BOOL flag = VARIANT_FALSE) = 0;
    virtual HRESULT SetText2(BSTR text) = 0;
    virtual HRESULT GetText(BSTR* text) = 0;
    virtual HRESULT GetTextLength(long* length) = 0;
    virtual HRESULT SetDefaultText(BSTR text) = 0;  // cue text of an empty edit
    virtual HRESULT SetToolTip(BSTR text) = 0;
    virtual HRESULT GetToolTip(BSTR* text) = 0;
    virtual HRESULT SetTipText(BSTR text) = 0;  // the same tip as SetToolTip
    virtual HRESULT GetTipText(BSTR* text) = 0;

    // State.
    virtual HRESULT SetVisible(VARIANT_BOOL visible, VARIANT_BOOL redraw = VARIANT_TRUE,
                               VARIANT_BOOL relayout = VARIANT_FALSE) = 0;
    virtual HRESULT IsVisible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT ShowButton(VARIANT_BOOL visible, VARIANT_BOOL redraw = VARIANT_TRUE,
                               VARIANT_BOOL relayout = VARIANT_FALSE) = 0;
    virtual HRESULT SetEnable(VARIANT_BOOL enable, VARIANT_BOOL redraw = VARIANT_TRUE,
                              VARIANT_BOOL* result = nullptr) = 0;
    virtual HRESULT IsEnabled(VARIANT_BOOL* enabled) = 0;
    // The state a button shows (a DUI_BTN_STATE); a check box takes and gives its own
    // numbering (0 normal, 1 hot, 2 press, 3 disabled, as its pictures).
    virtual HRESULT SetState(long state) = 0;
    virtual HRESULT GetState(long* state) = 0;
    virtual HRESULT SetPressed(VARIANT_BOOL pressed) = 0;
    virtual HRESULT GetPressed(VARIANT_BOOL* pressed) = 0;
    virtual HRESULT SetCheck(long check) = 0;  // check boxes
    virtual HRESULT GetCheck(long* check) = 0;

    // Pictures.
    virtual HRESULT SetImage(IDUIImageBase* reserved, IDUIImageBase* image) = 0;
    virtual HRESULT SetBkImage(IDUIImageBase* image) = 0;  // null removes it
    // Shows a copy of a GDI bitmap; the caller keeps its bitmap and may delete it at once.
    virtual HRESULT SetBitmap(HBITMAP bitmap) = 0;
    virtual HRESULT SetGraphicsImage(long state, IDUIImageBase* image,
                                     VARIANT_BOOL redraw = VARIANT_FALSE) = 0;
    virtual HRESULT GetGraphicsImage(long state, IDUIImageBase** image) = 0;
    virtual HRESULT SetStateImage(long state, IDUIImageBase* image, VARIANT_BOOL redraw = VARIANT_TRUE,
                                  VARIANT_BOOL* result = nullptr) = 0;

    // Layout and drawing.
    virtual HRESULT GetPosObject(IDUIPosition** pos) = 0;
    virtual HRESULT SetPosObject(IDUIPosition* pos) = 0;
    virtual HRESULT GetPlacement(DUIPlacement* placement) = 0;
    virtual HRESULT SetPlacement(const DUIPlacement* placement) = 0;
    virtual HRESULT Relayout() = 0;  // applies the placements of the object's children
    virtual HRESULT Redraw(long flags) = 0;
    // The height in pixels `text` needs in the control's box: at the box's width and in the
    // control's text style, on as many lines as the control wraps it to (one line for a control
    // that does not wrap, none for an empty text).
    virtual HRESULT GetTextHeight(BSTR text, long* height) = 0;
    // Puts a child window of the host over the object (a window host); it is moved there now.
    virtual HRESULT AttachWindow(HWND child, VARIANT_BOOL* result = nullptr) = 0;

  protected:
    ~IDUIControlBase() = default;
};

class IDUIEditCtrl : public IDUIControlBase {
  public:
    using IDUIControlBase::GetText;
    // Caret and selection are character positions (UTF-16 units). Setting the text from code
    // puts the caret at its end.
    virtual HRESULT SetSel(long start, long end, long noScroll) = 0;
    virtual HRESULT GetSel(long* start, long* end) = 0;
    virtual HRESULT GetCaretPos(long* position) = 0;
    virtual HRESULT SetFocus() = 0;
    virtual HRESULT SetReadOnly(VARIANT_BOOL readOnly) = 0;
    virtual HRESULT SetLimitText(long limit) = 0;  // 0: no limit
    virtual HRESULT SetNumberOnly(VARIANT_BOOL numberOnly) = 0;
    virtual HRESULT ScrollCaret() = 0;
    // The set-up operations: how the edit lays its text out and scrolls (recorded).
    virtual HRESULT SetMultiLine(long on) = 0;
    virtual HRESULT SetWordWrap(long on) = 0;
    virtual HRESULT SetAutoHScroll(long on) = 0;
    virtual HRESULT SetAutoVScroll(long on) = 0;
    virtual HRESULT SetHScrollBar(long on) = 0;
    virtual HRESULT SetVScrollBar(long on) = 0;

  protected:
    ~IDUIEditCtrl() = default;
};

class IDUICheckBox : public IDUIControlBase {
  public:
    using IDUIControlBase::SetStateImage;
    // The picture of one state (0 normal, 1 hot, 2 press, 3 disabled) for one check value
    // (0, 1 or 2, each with its own pictures); E_INVALIDARG for other numbers. The box shows
    // the picture of its state (SetState in the same numbering; 4, focused, shows 0), 2 while
    // pressed and 3 while disabled.
    virtual HRESULT SetStateImage(long state, long check, IDUIImageBase* image, VARIANT_BOOL redraw) = 0;

  protected:
    ~IDUICheckBox() = default;
};

class IDUIComboBox : public IDUIControlBase {
  public:
    virtual HRESULT InsertItem(long position, BSTR text, long* index) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT GetItemCount(long* count) = 0;
    virtual HRESULT GetItemText(long index, BSTR* text) = 0;
    // Selects an item; its text becomes the combo's text (GetText).
    virtual HRESULT SetCurSel(long index) = 0;
    virtual HRESULT GetCurSel(long* index) = 0;  // -1 when none

  protected:
    ~IDUIComboBox() = default;
};

class IDUIListItem {
  public:
    virtual HRESULT SetData(LONG_PTR data) = 0;
    virtual HRESULT GetData(LONG_PTR* data) = 0;
    // Handle of the item's form (a copy of the list's template), for GetCtrlBase.
    virtual HRESULT GetHandle(long* handle) = 0;
    virtual HRESULT GetIndex(long* index) = 0;
    virtual HRESULT GetText(BSTR* text) = 0;
    // The item's rectangle in the host window's client coordinates.
    virtual HRESULT GetItemRect(RECT* rect) = 0;

  protected:
    ~IDUIListItem() = default;
};

class IDUIListCtrl : public IDUIControlBase {
  public:
    virtual HRESULT SetItemTemplate(IDUIControlBase* form) = 0;
    // Inserts an item at `index` (clamped to the end), made from the current template, or
    // from the form of the surface whose caption is `text` when there is one.
    virtual HRESULT InsertItem(long index, BSTR text, LONG_PTR data, VARIANT_BOOL redraw,
                               IDUIListItem** item = nullptr) = 0;
    virtual HRESULT DeleteItem(long index) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT GetItemCount(long* count) = 0;
    virtual HRESULT GetItem(long index, IDUIListItem** item) = 0;  // null out of range
    virtual HRESULT GetClickedItem(IDUIListItem** item) = 0;       // the last clicked, or null
    virtual HRESULT SetSelection(long index, long flags) = 0;
    virtual HRESULT SetItemState(long index, long state) = 0;
    virtual HRESULT Refresh() = 0;

  protected:
    ~IDUIListCtrl() = default;
};

class IDUISliderbar : public IDUIControlBase {
  public:
    virtual HRESULT SetRange(long minimum, long maximum, VARIANT_BOOL redraw) = 0;
    virtual HRESULT GetRangeMin(long* minimum) = 0;
    virtual HRESULT GetRangeMax(long* maximum) = 0;
    virtual HRESULT SetOption(VARIANT_BOOL option) = 0;
    // The position is stored as given.
    virtual HRESULT SetPos(long position, VARIANT_BOOL* result = nullptr) = 0;
    virtual HRESULT GetPos(long* position) = 0;

  protected:
    ~IDUISliderbar() = default;
};

class IDUISimpleTree : public IDUIControlBase {
  public:
    // A new item under `parent` (0: a top item); its handle (never 0) in `item`.
    virtual HRESULT InsertItem(long parent, BSTR text, VARIANT_BOOL redraw, long* item) = 0;
    virtual HRESULT Expand(long item, VARIANT_BOOL expand, VARIANT_BOOL* result = nullptr) = 0;
    virtual HRESULT GetItemText(long item, BSTR* text) = 0;

  protected:
    ~IDUISimpleTree() = default;
};

class IDUICalendar : public IDUIControlBase {
  public:
    virtual HRESULT GetDate(long* year, long* month, long* day) = 0;
    virtual HRESULT SetDate(long year, long month, long day) = 0;
    virtual HRESULT SetSelDate(short year, short month, short day) = 0;

  protected:
    ~IDUICalendar() = default;
};

class IDUITabItem {
  public:
    virtual HRESULT SetText(BSTR text) = 0;
    virtual HRESULT GetText(BSTR* text) = 0;
    virtual HRESULT SetToolTip(BSTR text) = 0;
    virtual HRESULT GetToolTip(BSTR* text) = 0;

  protected:
    ~IDUITabItem() = default;
};

class IDUITabCtrl : public IDUIControlBase {
  public:
    virtual HRESULT GetItemCount(long* count) = 0;
    // The item at `index`; null (E_INVALIDARG) when there is none.
    virtual HRESULT GetItem(long index, IDUITabItem** item) = 0;
    virtual HRESULT SetCurSel(long index) = 0;
    virtual HRESULT GetCurSel(long* index) = 0;

  protected:
    ~IDUITabCtrl() = default;
};

class IDUIMenuItem {
  public:
    virtual HRESULT GetID(long* id) = 0;
    virtual HRESULT SetCheck(long check) = 0;
    virtual HRESULT SetIcon(long state, IDUIImageBase* icon) = 0;

  protected:
    ~IDUIMenuItem() = default;
};

class IDUIPopupMenu : public IDUIControlBase {
  public:
    virtual HRESULT InitOption(VARIANT_BOOL option) = 0;
    virtual HRESULT SetAutoDismiss(VARIANT_BOOL on) = 0;  // recorded menu options
    virtual HRESULT SetKeepSelection(VARIANT_BOOL on) = 0;
    virtual HRESULT GetItemCount(long* count) = 0;
    // Removes the item at `position` (`flags` -1: by position).
    virtual HRESULT RemoveItem(long position, long flags) = 0;
    virtual HRESULT InsertItem(long position, long id, BSTR text, BSTR text2, long iconSize, long style,
                               VARIANT_BOOL enabled, VARIANT_BOOL redraw, IDUIMenuItem** item = nullptr) = 0;
    // Enables or disables the item at `position` (`flags` -1: by position).
    virtual HRESULT EnableItem(short position, long flags, VARIANT_BOOL enable) = 0;
    // Shows the menu at a screen point for `owner` and returns when it closes: S_OK with the
    // chosen item's id in `id`, or S_FALSE with `id` 0 when the menu closed without a choice
    // (so that an item whose id is 0 can be told from no choice).
    virtual HRESULT TrackPopup(long flags, long x, long y, HWND owner, long* id) = 0;
    virtual HRESULT Track(long flags, unsigned short x, unsigned short y, HWND owner, long* id) = 0;
    virtual HRESULT EndTrack(long flags) = 0;

  protected:
    ~IDUIPopupMenu() = default;
};

// ---- Entry points -----------------------------------------------------------------------

// Opens a skin pair; paths relative to the current folder, `\` or `/` separated. Null on
// failure (missing or malformed file; DUIGetLastError tells which, and a line is logged).
IDUIRes* OpenSkinA(const char* layoutPath, const char* resourcePath, void* reserved, long option1,
                   long option2);
IDUIRes* OpenSkinW(const wchar_t* layoutPath, const wchar_t* resourcePath, void* reserved, long option1,
                   long option2);
// The control object of a handle; null for 0, an unknown handle or a closed skin.
IDUIControlBase* GetCtrlBase(long handle);
// The code of the calling thread's last failure (DUI_ERR_*), 0 after a success.
long DUIGetLastError();

// The control as the interface of its kind (IDUIEditCtrl, IDUICheckBox, IDUIComboBox,
// IDUIListCtrl, IDUISliderbar, IDUISimpleTree, IDUICalendar, IDUIPopupMenu, IDUITabCtrl),
// or null when it is of another kind.
template <typename Kind>
Kind* DUICast(IDUIControlBase* control) {
    return dynamic_cast<Kind*>(control);
}
