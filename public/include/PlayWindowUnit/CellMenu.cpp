// The play cell's right-click menu, shown with the control kit's skinned pop-up menu. The
// menu tells a closed menu (-1) from a choice, so entries carry their button ids as they are
// (button 0 is a real button).
#include "PlayWindowUnit/CellMenu.h"

#include <algorithm>

#include "widgetkit/CustomPopMenu.h"

bool ShowCellMenu(HWND owner, POINT screen, const std::vector<CellMenuItem>& items, int* chosen) {
    if (!owner || items.empty() || !chosen) return false;
    CCustomPopMenu menu;
    menu.InitSkin();
    menu.DeleteAllItems();
    for (const CellMenuItem& item : items)
        menu.InsertMenuA(item.id, item.text, static_cast<DUI_MENUITEM_STYLE>(0), nullptr, 1);
    long choice = menu.ShowPopupMenu(owner, screen);
    menu.UnInitSkin();
    bool known = std::any_of(items.begin(), items.end(), [&](const CellMenuItem& item) { return item.id == choice; });
    if (choice < 0 || !known) return false;
    *chosen = static_cast<int>(choice);
    return true;
}
