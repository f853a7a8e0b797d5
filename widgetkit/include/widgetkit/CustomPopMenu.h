// CCustomPopMenu: the skinned context menu. It has no window of its own: it opens the menu
// skin ("skin\public\CustomPopMenu\CustomPopMenu.dui/.skn" in the module folder), takes the
// skin's dynamic menu "MENUDynamic", lets the caller fill it and tracks it modally.
//
// Use: construct, InitSkin, optionally DeleteAllItems, InsertMenuA/InsertMenu_C/
// InsertSeparatorLine, ShowPopupMenu, UnInitSkin, destroy. Without the skin or its menu every
// insert gives false and ShowPopupMenu gives -1.
//
// Threads: one thread, the one that owns the owner window; ShowPopupMenu runs the modal
// tracking there and returns when the menu closes.
#pragma once

#include <string>

#include "velum/Velum.h"
#include "win32/types.h"

#ifndef DUI_MIS_CHECKED
#define DUI_MIS_CHECKED DUI_MIS_CHECK
#endif

class CCustomPopMenu {
  public:
    CCustomPopMenu();
    // Forgets the pointers; does not close the skin (call UnInitSkin first).
    virtual ~CCustomPopMenu();
    // Copies share the skin and the menu.
    CCustomPopMenu(const CCustomPopMenu& other) = default;
    CCustomPopMenu& operator=(const CCustomPopMenu& other) = default;

    // Opens the menu skin and takes the menu and the default item icon ("bg_item_def_icon").
    // A failure leaves the menu inert.
    void InitSkin();
    // Closes the skin; the menu is inert afterwards until the next InitSkin.
    void UnInitSkin();
    // Removes every item.
    void DeleteAllItems();
    // Appends an item. Style DUI_MIS_CHECK sets its check mark (no icon then); another style
    // with an icon sets the icon. `enabled` 0 inserts it disabled. False without menu or when
    // the engine made no item.
    bool InsertMenuA(long id, std::string text, DUI_MENUITEM_STYLE style, IDUIImageBase* icon, int enabled);
    // InsertMenuA; false for a null text.
    bool InsertMenu_C(long id, const char* text, DUI_MENUITEM_STYLE style, IDUIImageBase* icon, int enabled);
    // Appends a separator (id -1).
    void InsertSeparatorLine();
    // Tracks the menu at a screen point for `owner` until it closes. Returns the chosen item's
    // id; -1 when the menu closed without a choice, and -1 without menu or owner. (An item
    // with the id 0 can be chosen and gives 0; -1 is the separators' id and never a choice.)
    long ShowPopupMenu(HWND owner, POINT point);
    // The skin's default item icon, null before InitSkin or without it.
    IDUIImageBase* GetDefaultItemIcon();

  private:
    IDUIRes* m_pSkin = nullptr;
    IDUIControlBase* m_pMenu = nullptr;
    IDUIImageBase* m_pDefIcon = nullptr;
};
