-- Every kind of pattern item, for the matcher to start from.
local s = "key = value; (nested (parens)) [x] 2024-05-06"
local t = {}
for k, v in s:gmatch("(%w+)%s*=%s*(%w+)") do t[#t + 1] = k .. v end
t[#t + 1] = s:match("%b()")
t[#t + 1] = select(3, s:find("(%d+)-(%d+)-(%d+)"))
t[#t + 1] = (s:gsub("%f[%a]%a+", function(w) return w:upper() end))
t[#t + 1] = s:match("()%[x%]()")
t[#t + 1] = ("abcabc"):match("(abc)%1")
t[#t + 1] = ("  trim  "):match("^%s*(.-)%s*$")
Menus = { { MENU_ID = 9, MENU_TEXT = table.concat(t, ",") } }
