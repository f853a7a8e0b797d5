-- Backtracks 2^40 times in Lua's own matcher.
Menus = { { MENU_ID = 1, MENU_TEXT = tostring(string.find(("a"):rep(40), ("a?"):rep(40) .. ("a"):rep(40) .. "b")) } }
