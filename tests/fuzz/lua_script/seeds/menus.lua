-- A site script: toolbar buttons and extra menu items.
ToolBarMenus = {
    { BTN_ID = 101, BTN_TYPE = 0, BTN_TIP = "Export", BTN_PNGFILE = "png\\export" },
    { BTN_ID = "7", BTN_TYPE = 1, BTN_TIP = 42 },
    "not a table",
    { BTN_ID = "abc", BTN_TIP = nil },
}
Menus = {
    { MENU_ID = 900, MENU_TEXT = "Open map" },
    { MENU_ID = 901, MENU_TEXT = "Send alarm" },
}
Count = 0
