// Bounded replacements for Lua 5.1's pattern matching functions (sandboxed states only).
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace LuaPlus::detail {

// Called with the matcher's steps since the last call; false ends the matching with a Lua
// error ("instruction limit exceeded").
using MatchCharge = bool (*)(void* user, long steps);

struct ChargeCell {
    MatchCharge charge;
    void* user;
};

// Replaces string.find, string.match, string.gmatch (and gfind) and string.gsub of the state's
// string library (which must be open) by versions with Lua 5.1's results whose recursion is
// capped ("pattern too complex") and whose steps are charged through `charge`.
void InstallBoundedMatching(lua_State* L, MatchCharge charge, void* user);

}  // namespace LuaPlus::detail
