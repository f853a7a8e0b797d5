// The play cell's right-click menu, shown with the skin engine's pop-up menu "MENUCell" of
// the shared cell skin. Menu entries carry their position (1..n) as menu id, because the
// menu reports "no choice" as an id below 1, and button 0 is a real button.
#include "PlayWindowUnit/CellMenu.h"

#include "PlayWindowUnit/SkinUtil.h"

bool ShowCellMenu(HWND owner, POINT screen, const std::vector<CellMenuItem>& items, int* chosen) {
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin || !owner || items.empty() || !chosen) return false;
    void* object = nullptr;
    skin->GetResObject(DUI_RESTYPE_OBJECT, CBStr("MENUCell"), 0, VARIANT_TRUE, &object);
    auto* menu = DUICast<IDUIPopupMenu>(static_cast<IDUIControlBase*>(object));
    if (!menu) return false;
    long count = 0;
    Select(menu);
    menu->GetItemCount(&count);
    while (count-- > 0) {
        Select(menu);
        menu->RemoveItem(0, -1);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        CBStr text(items[i].text);
        Select(menu);
        menu->InsertItem(static_cast<long>(i), static_cast<long>(i + 1), text, text, 0, 0, VARIANT_TRUE,
                         VARIANT_FALSE);
    }
    long choice = 0;
    Select(menu);
    if (FAILED(menu->TrackPopup(0, screen.x, screen.y, owner, &choice))) return false;
    if (choice < 1 || choice > static_cast<long>(items.size())) return false;
    *chosen = items[static_cast<size_t>(choice - 1)].id;
    return true;
}
