-- Toolbar buttons and cell-menu entries added by the site.
--
-- ToolBarMenus: buttons added to every play cell's toolbar. Each entry is a table:
--   BTN_ID      number, the button id reported to the tile wall (not a built-in id, or the
--               built-in button only appears);
--   BTN_TYPE    0 push button, 1 check button;
--   BTN_TIP     text of the tip;
--   BTN_PNGFILE picture base name below the program folder (no "..", not absolute).
-- An entry missing a field, or with a field of the wrong type, is skipped and logged.
--
-- Menus: extra entries of a cell's menu: MENU_ID (number) and MENU_TEXT (text).
--
-- Example:
--   ToolBarMenus = {
--     { BTN_ID = 4001, BTN_TYPE = 0, BTN_TIP = "Open door", BTN_PNGFILE = "res\\door" },
--   }
--   Menus = {
--     { MENU_ID = 5001, MENU_TEXT = "Open door" },
--   }

ToolBarMenus = {}

Menus = {}
