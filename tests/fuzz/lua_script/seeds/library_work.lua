-- Library functions that work in C, and coroutines: every one pays from the script's budget.
local t = {}
for i = 1, 50 do t[i] = (i * 37) % 50 end
table.sort(t)
table.sort(t, function(a, b) return a > b end)
table.insert(t, 1, 0)
table.remove(t, 1)
table.foreachi(t, function(i, v) if v < 0 then return i end end)
local s = string.rep("ab", 20):upper():lower():reverse():sub(2, -2)
local q = string.format("%q %s %d", s, table.concat(t, ","), table.maxn(t))
local co = coroutine.wrap(function(...) for i = 1, 3 do coroutine.yield(select("#", ...) + i) end end)
Menus = { { MENU_ID = co(unpack(t, 1, 3)), MENU_TEXT = q:sub(1, 20) .. string.char(s:byte(1, 2)) } }
