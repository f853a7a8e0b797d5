// Basic types, constants and records of the Velum skin engine: BSTR and VARIANT_BOOL, the
// resource types, control kinds, button states, notification messages and the records that
// notifications carry by pointer.
#pragma once

#include <cstdint>

#include "win32/types.h"

// ---- OLE text and results -----------------------------------------------------------------
// HRESULT and its basic codes come from the Win32 stand-in's shared types; OLE text is
// UTF-16 (identical typedefs may be repeated where other headers declare them too).
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef short VARIANT_BOOL;
#ifndef E_POINTER
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#endif
#ifndef VARIANT_TRUE
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))
#endif

// BSTR: UTF-16 text with its byte length stored in the 4 bytes before the first character,
// always NUL-terminated. Allocated and freed only through these functions.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// ---- Resource types (IDUIRes::GetResObject, GetObjectByCaption) ------------------------------
enum {
    DUI_RESTYPE_IMAGE = 101,
    DUI_RESTYPE_TEXTSTYLE = 102,
    DUI_RESTYPE_COLOR = 103,
    DUI_RESTYPE_CURSOR = 104,
    DUI_RESTYPE_OBJECT = 90000,
};

// ---- Control kinds (IDUIControlBase::GetKind) -------------------------------------------------
enum DUI_CTRL_KIND {
    DUI_KIND_FORM = 1,  // a container; list item forms and templates are forms
    DUI_KIND_BUTTON = 2,
    DUI_KIND_STATIC = 3,
    DUI_KIND_EDIT = 4,
    DUI_KIND_CHECKBOX = 5,
    DUI_KIND_COMBOBOX = 6,
    DUI_KIND_LIST = 7,
    DUI_KIND_SLIDER = 8,
    DUI_KIND_TREE = 9,
    DUI_KIND_CALENDAR = 10,
    DUI_KIND_WNDHOST = 11,  // a place for a child window (AttachWindow)
    DUI_KIND_POPUPMENU = 12,
    DUI_KIND_TAB = 13,
};

// ---- Button states (SetGraphicsImage, SetStateImage, SetState) ------------------------------
enum DUI_BTN_STATE {
    DUI_BTN_NORMAL = 0,
    DUI_BTN_PRESS = 1,
    DUI_BTN_DISABLE = 2,
    DUI_BTN_HOT = 3,
    DUI_BTN_FOCUS = 4,
    DUI_BTN_STATE_COUNT = 5,
};

// ---- Menu item styles (IDUIPopupMenu::InsertItem) ------------------------------------------
enum DUI_MENUITEM_STYLE {
    DUI_MIS_NORMAL = 0,
    DUI_MIS_SEPARATOR = 1,
    DUI_MIS_CHECK = 2,
};

// ---- Errors (DUIGetLastError) -------------------------------------------------------------
enum {
    DUI_ERR_OK = 0,
    DUI_ERR_FILE_NOT_FOUND = 0x1001,  // a layout or resource file cannot be read
    DUI_ERR_BAD_FILE = 0x1002,        // a file is not well-formed or breaks the format
    DUI_ERR_NO_SURFACE = 0x1003,      // CreateDirectUI of an unknown surface
    DUI_ERR_BAD_ARGUMENT = 0x1004,    // null or invalid argument, or a closed skin
    DUI_ERR_NO_OBJECT = 0x1005,       // unknown caption, name or handle
    DUI_ERR_NOT_SELECTED = 0x1006,    // a control operation without SetCurObject
    DUI_ERR_WRONG_KIND = 0x1007,      // the selected object is not of the operation's kind
    DUI_ERR_INJECTED = 0x10FF,        // a failure asked for by a test
};

// ---- Notifications posted or sent to the host window -----------------------------------------
// Messages whose wParam is a control carry the IDUIControlBase* that GetCtrlBase gives.
enum : UINT {
    WM_DUI_LBUTTONDOWN = 0x0403,
    WM_DUI_LBUTTONUP = 0x0404,  // a click; wParam the control
    WM_DUI_CMDMOUSELEAVE = 0x0518,
    WM_DUI_LBUTTONDBLCLK = 0x0746,
    WM_DUI_MOUSELEAVE = 0x0747,
    WM_DUI_MOUSEENTER = 0x0763,
    WM_DUI_DRAGINFO = 0x0768,      // sent; wParam a DUIDragInfo* (see below)
    WM_DUI_CBNSELCHANGE = 0x0B01,  // a combo pick; wParam the combo
    WM_DUI_CBNCLICKBUTTON = 0x0B0C,
    WM_DUI_CBNSELENDOK = 0x0B0D,     // a combo pick, after CBNSELCHANGE; wParam the combo
    WM_DUI_TREELBUTTONUP = 0x0B92,   // lParam the tree, wParam the item
    WM_DUI_TABSELCHANGED = 0x0C02,   // a tab pick; wParam the new index, lParam the old one
    WM_DUI_CALENDARCHANGE = 0x0C36,  // a date pick; wParam the calendar
    WM_DUI_LVNOTIFY = 0x0C80,        // sent; wParam a DUILVNotifyInfo*
    WM_DUI_CHECKCHANGE = 0x0D77,     // wParam the new check value, lParam the check box
    WM_DUI_DROP = 0x0D90,            // sent; wParam a DUIDropInfo*
    WM_DUI_SLIDERTHUMBTRACK = 0x14DE,
    WM_DUI_SLIDERLBUTTONDOWN = 0x14DF,
    WM_DUI_SLIDERLBUTTONUP = 0x14E0,  // wParam the slider, lParam the position
    WM_DUI_EDITCHANGE = 0x2523,       // the user changed an edit's text; wParam the edit
    WM_DUI_EDITSETFOCUS = 0x2525,
    WM_DUI_EDITKILLFOCUS = 0x2526,
    WM_DUI_EDITPRERETURN = 0x2528,
    WM_DUI_TREEMOUSEMOVE = 0x0B90,  // tree notifications: lParam the tree, wParam the item
    WM_DUI_TREELBUTTONDBLCLK = 0x0B91,
    WM_DUI_TREERBUTTONUP = 0x0B94,
    WM_DUI_TREERBUTTONDOWN = 0x0B95,
    WM_DUI_TREEITEMCHANGE = 0x0B99,
    WM_DUI_TREEITEMCHECK = 0x0B9C,
    WM_DUI_TREECUSTOMCLICK = 0x0B9D,    // wParam a tool record of the tree
    WM_DUI_TREEUPDATEITEM = 0x0BA0,     // wParam an IDUITreeItem**, lParam a number
    WM_DUI_LVHEADERITEMMOVE = 0x0BB0,   // wParam the list's header control
    WM_DUI_SPLITTERMOUSEDOWN = 0x0BD0,  // splitter notifications: wParam the splitter
    WM_DUI_RADIOCHANGE = 0x0BD1,        // wParam the new value, lParam the radio box
    WM_DUI_SPLITTERMOUSEMOVE = 0x0BD2,
    // Our own number, the next free one after the splitter's mouse move: 0x0BD1 belongs to
    // the radio change, so the mouse-up cannot share it.
    WM_DUI_SPLITTERMOUSEUP = 0x0BD3,
    WM_DUI_TABITEMCLOSED = 0x0C05,  // wParam the item, lParam a number
    WM_DUI_TABITEMDBLCLK = 0x0C09,
};

// A check box's value as WM_DUI_CHECKCHANGE carries it: 0 unchecked, 1 checked, 2 the third state.
typedef long DUICHECKBOX_VALUE;

class IDirectUI;
class IDUIControlBase;
class IDUIListItem;

// List notification codes (DUILVNotifyInfo::code).
enum {
    DUI_LVN_ITEMCLICK = 6,    // a click on an item outside any child control
    DUI_LVN_CHILDCLICK = 11,  // a click on a child control of an item; caption names it
    DUI_LVN_ITEMENTER = 13,   // the pointer came over an item
    DUI_LVN_ITEMLEAVE = 14,   // the pointer left an item
};

// WM_DUI_LVNOTIFY record. Valid only while the message is handled.
struct DUILVNotifyInfo {
    long code;
    long itemIndex;
    IDUIControlBase* list;  // the list control
    char caption[64];       // caption of the clicked child (code 11), else ""
};

// WM_DUI_DRAGINFO record, sent when a drag starts. The host may set the mode and build a
// surface that shows the dragged picture on `dragWnd`, storing it in `dragSurface`.
struct DUIDragInfo {
    IDUIControlBase* source;  // the dragged form (a list item's form)
    IDirectUI* dragSurface;   // out: the drag picture's surface, null on entry
    HWND dragWnd;             // the window that shows the dragged picture (the host)
    long mode;                // the registration's mode; the host may change it
};

enum { DUI_DROP_LISTITEM = 0x0BDD };

// WM_DUI_DROP record, sent after a list item was dropped into a list.
struct DUIDropInfo {
    long code;                  // DUI_DROP_LISTITEM
    long state;                 // nonzero: the drop produced an item
    IDUIListItem* newItem;      // the item the drop produced (it carries the dragged data)
    IDUIControlBase* dragForm;  // the form of the dragged item (still alive while sent)
};

// Layout record of a control inside its parent (GetPlacement/SetPlacement). A control
// anchored left sits at `left` from its parent's left edge; one anchored right keeps `right`
// pixels to its parent's right edge. `width` is its width; Relayout applies the records.
struct DUIPlacement {
    long left;
    long right;
    long width;
    VARIANT_BOOL anchorRight;
};
