/*
 * Builds a skinned popup menu at run time and reports which item the user chose. InitSkin opens
 * the skin and fetches the menu object and a default icon from it; items are then appended,
 * ShowPopupMenu tracks the menu, and UnInitSkin closes the skin. Until InitSkin has found a menu,
 * inserting returns false and showing returns -1.
 */
#include "widgetkit/CustomPopMenu.h"

#include "skin.h"

using widgetkit::Select;

namespace {
IDUIPopupMenu* AsMenu(IDUIControlBase* menu) {
    return DUICast<IDUIPopupMenu>(Select(menu));
}
}  // namespace

CCustomPopMenu::CCustomPopMenu() = default;

CCustomPopMenu::~CCustomPopMenu() {
    // Closes nothing: UnInitSkin has to be called before to close the skin.
    m_pSkin = nullptr;
    m_pMenu = nullptr;
    m_pDefIcon = nullptr;
}

void CCustomPopMenu::InitSkin() {
    m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\CustomPopMenu\\CustomPopMenu.dui",
                                        "skin\\public\\CustomPopMenu\\CustomPopMenu.skn");
    if (!m_pSkin) return;
    m_pMenu =
        static_cast<IDUIControlBase*>(SkinGetResObject(true, m_pSkin, DUI_RESTYPE_OBJECT, "MENUDynamic", 0));
    if (m_pMenu) {
        if (IDUIPopupMenu* menu = AsMenu(m_pMenu)) {
            menu->InitOption(VARIANT_TRUE);
        } else {
            m_pMenu = nullptr;  // an object of another kind is no menu
        }
    }
    m_pDefIcon = static_cast<IDUIImageBase*>(
        SkinGetResObject(true, m_pSkin, DUI_RESTYPE_IMAGE, "bg_item_def_icon", 0));
}

void CCustomPopMenu::UnInitSkin() {
    if (m_pSkin) m_pSkin->CloseSkin();
    // The menu and the icon belonged to the closed skin.
    m_pSkin = nullptr;
    m_pMenu = nullptr;
    m_pDefIcon = nullptr;
}

void CCustomPopMenu::DeleteAllItems() {
    IDUIPopupMenu* menu = AsMenu(m_pMenu);
    if (!menu) return;
    long count = 0;
    menu->GetItemCount(&count);
    for (long i = 0; i < count; ++i) {
        Select(m_pMenu);
        // Takes the first item `count` times, so no index has to be adjusted as the menu shrinks.
        menu->RemoveItem(0, -1);
    }
}

bool CCustomPopMenu::InsertMenuA(long id, std::string text, DUI_MENUITEM_STYLE style, IDUIImageBase* icon,
                                 int enabled) {
    IDUIPopupMenu* menu = AsMenu(m_pMenu);
    if (!menu) return false;
    // The count before the insertion is the index of the new last item: with 3 items it is 3, and
    // EnableItem below addresses the new item by it.
    long position = 0;
    menu->GetItemCount(&position);
    BSTR b = widgetkit::ToBstr(text);
    IDUIMenuItem* item = nullptr;
    Select(m_pMenu);
    menu->InsertItem(position, id, b, b, 5001, style, VARIANT_TRUE, VARIANT_TRUE, &item);
    SysFreeString(b);
    if (!item) return false;
    // A check item starts ticked, and an icon passed with it is ignored.
    if (style == DUI_MIS_CHECK) {
        item->SetCheck(1);
    } else if (icon) {
        item->SetIcon(0, icon);
    }
    Select(m_pMenu);
    menu->EnableItem(static_cast<short>(position), -1, enabled ? VARIANT_TRUE : VARIANT_FALSE);
    return true;
}

bool CCustomPopMenu::InsertMenu_C(long id, const char* text, DUI_MENUITEM_STYLE style, IDUIImageBase* icon,
                                  int enabled) {
    if (!text) return false;
    return InsertMenuA(id, std::string(text), style, icon, enabled);
}

void CCustomPopMenu::InsertSeparatorLine() {
    InsertMenuA(-1, std::string(), DUI_MIS_SEPARATOR, nullptr, 1);
}

long CCustomPopMenu::ShowPopupMenu(HWND owner, POINT point) {
    IDUIPopupMenu* menu = AsMenu(m_pMenu);
    if (!menu || !owner) return -1;
    long id = 0;
    HRESULT tracked = menu->TrackPopup(4, point.x, point.y, owner, &id);
    Select(m_pMenu);
    // The tracking is ended before the result is tested, so this happens with and without a
    // choice.
    menu->EndTrack(0);
    // Only an item the user chose counts: closing the menu must not read as the item whose
    // id happens to be the engine's "nothing" value.
    if (tracked != S_OK) return -1;
    return id;
}

IDUIImageBase* CCustomPopMenu::GetDefaultItemIcon() {
    return m_pDefIcon;
}
