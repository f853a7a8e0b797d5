-- Reading an entry empties its table and adds new keys: the walk cannot go on.
local function trap(name)
    return setmetatable({}, {__index = function()
        local t = _G[name]
        for k in pairs(t) do t[k] = nil end
        for i = 1, 64 do t["k" .. i] = i end
    end})
end
Menus = { trap("Menus"), { MENU_ID = 7, MENU_TEXT = "Ok" } }
ToolBarMenus = { trap("ToolBarMenus"), { BTN_ID = 40, BTN_TYPE = 0, BTN_TIP = "x", BTN_PNGFILE = "a" } }
