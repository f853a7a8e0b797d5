// Library functions of a sandboxed state that pay for the work they do in C.
#pragma once

extern "C" {
#include <lua.h>
}

namespace LuaPlus::detail {

// Wraps the functions of the base, coroutine, string and table libraries whose work in C grows
// with their arguments (a text's length, a count, a range of a table, calls back into Lua), so
// that each pays for that work from the sandbox's budget (Budget.h) before doing it. Results and
// error messages stay Lua 5.1's, except that a call the budget cannot pay fails at once with
// the budget's error. The libraries must have just been opened (their functions Lua's own).
void InstallPaidLibrary(lua_State* L);

}  // namespace LuaPlus::detail
