-- Fixture: script buttons and menu entries, with malformed entries that must be skipped.
ToolBarMenus = {
  { BTN_ID = 40, BTN_TYPE = 0, BTN_TIP = "x", BTN_PNGFILE = "res\\a" },
  "not a table",
  { BTN_ID = 41, BTN_TYPE = 1, BTN_TIP = "first", BTN_PNGFILE = "res\\b" },
  { BTN_ID = 41, BTN_TYPE = 1, BTN_TIP = "second", BTN_PNGFILE = "res\\c" },
  { BTN_ID = 5, BTN_TYPE = 0, BTN_TIP = "not the sound tip", BTN_PNGFILE = "res\\s" },
  { BTN_TYPE = 0, BTN_TIP = "no id", BTN_PNGFILE = "res\\n" },
  { BTN_ID = 42, BTN_TYPE = 0, BTN_PNGFILE = "res\\t" },
  { BTN_ID = 43, BTN_TYPE = 0, BTN_TIP = {}, BTN_PNGFILE = "res\\t" },
  { BTN_ID = "44", BTN_TYPE = 0, BTN_TIP = "id as text", BTN_PNGFILE = "res\\t" },
  { BTN_ID = 45, BTN_TYPE = 0, BTN_TIP = "escape", BTN_PNGFILE = "..\\..\\etc\\x" },
  { BTN_ID = 46, BTN_TYPE = 7, BTN_TIP = "bad type", BTN_PNGFILE = "res\\t" },
}

Menus = {
  { MENU_ID = 5001, MENU_TEXT = "Open door" },
  { MENU_ID = 5002 },
  { MENU_TEXT = "no id" },
  17,
}
