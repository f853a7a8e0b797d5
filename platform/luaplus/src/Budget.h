// The work budget of a sandboxed state, as seen by the library functions that do their work
// in C (sandboxed states only).
//
// The budget is counted in instructions. The instruction hook counts the script's own
// instructions; work a library function does in C between two instructions (a loop over the
// bytes of a text or the elements of a table, a call back into Lua) is out of the hook's
// reach, so such a function pays for it through Pay, before it does it, in the same unit.
// The costs below are about what one Lua instruction takes.
#pragma once

extern "C" {
#include <lua.h>
}

namespace LuaPlus::detail {

// Instructions between two calls of the instruction hook. A new coroutine counts from zero
// with the same step, so it pays this much when it is made: its own count can leave at most
// this many of its instructions uncounted.
constexpr int kHookStep = 100;
// A byte a library function handles on its own (case mapping, repeating, formatting).
constexpr double kPerByte = 1;
// Bytes copied, compared, scanned or allocated in bulk for one instruction.
constexpr double kBytesPerStep = 16;
// A table element read or moved by a library function.
constexpr double kPerElement = 4;
// A function called back from C (a comparison of table.sort, a step of table.foreach).
constexpr double kPerCall = 40;

// Charges `instructions` to the budget of L's sandbox, or raises a Lua error
// ("instruction limit exceeded", "time limit exceeded") when the budget cannot pay them; the
// caller then has done none of the work. Does nothing outside a run or read of the sandbox.
// Raises with longjmp: no object with a destructor may live in the caller's frames.
void Pay(lua_State* L, double instructions);

}  // namespace LuaPlus::detail
