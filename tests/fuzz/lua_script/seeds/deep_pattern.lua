-- Lua's own matcher recurses once per pattern item: far beyond the C stack here.
Menus = { { MENU_ID = 1, MENU_TEXT = tostring(string.find(string.rep("a", 200000), string.rep("a?", 200000))) } }
