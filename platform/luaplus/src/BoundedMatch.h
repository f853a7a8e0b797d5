// Bounded replacements for Lua 5.1's pattern matching functions (sandboxed states only).
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace LuaPlus::detail {

// Replaces string.find, string.match, string.gmatch (and gfind) and string.gsub of the state's
// string library (which must be open) by versions with Lua 5.1's results whose recursion is
// capped ("pattern too complex") and whose work is paid from the sandbox's budget (Budget.h).
void InstallBoundedMatching(lua_State* L);

}  // namespace LuaPlus::detail
