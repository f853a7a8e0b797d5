-- Not Lua: the loader must report the failure.
ToolBarMenus = {
