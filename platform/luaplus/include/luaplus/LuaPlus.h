// LuaPlus: a C++ face for Lua 5.1 states, values and tables.
//
// A `LuaState` owns one Lua 5.1 state (`lua_State*`). A `LuaObject` holds one Lua value of a
// state (kept alive through the Lua registry), reads it with type tests and conversions and,
// for tables, reads and writes fields. `LuaTableIterator` walks a table in Lua's own order.
//
// Threads: a state and every object of it belong to one thread at a time (Lua states are not
// thread-safe). Different states are independent and may live on different threads.
//
// Lifetimes: destroy a state with `LuaState::Destroy`. Objects of a destroyed state read as
// nil and release nothing, so an object that outlives its state is harmless.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace LuaPlus {

class LuaObject;

namespace detail {
// Shared between a state and its objects; `L` becomes null when the state is destroyed.
struct StateCore {
    lua_State* L = nullptr;
};
}  // namespace detail

// Bounds of a sandboxed state (see LuaState::CreateSandbox).
// The instruction and time budgets are each shared by a run of a chunk (DoFile, DoString) and
// every protected call after it (field reads, writes, walks and the metamethods they reach)
// until the next run.
struct SandboxLimits {
    size_t memoryBytes = 16u << 20;  // the state's whole heap
    // Instructions of all the state's threads (coroutines too), with the work library
    // functions do in C and the memory allocated counted as instructions of about the same
    // time.
    long instructions = 20000000;
    // Time spent running, for work the count cannot see (one instruction comparing or joining
    // long texts). Checked every few instructions and before library work, so the instructions
    // in between may overrun it.
    std::chrono::milliseconds time{2000};
};

class LuaState {
  public:
    // Makes a new state; opens the standard libraries when `initStandardLibrary` is true.
    // Returns null when Lua cannot allocate a state.
    static LuaState* Create(bool initStandardLibrary = false);
    // Makes a state for scripts from outside: OpenLibs opens only base (without the
    // functions that load code or files), table, string and math; precompiled chunks are
    // refused; a run or field access that exceeds the instruction, time or memory limit fails
    // as a Lua error instead of hanging or growing. The instruction and time limits are one
    // budget from a run to the next (see SandboxLimits), whatever library functions and
    // coroutines the script uses; once spent ("instruction limit exceeded", "time limit
    // exceeded"), the script cannot catch the error (it is raised again at its every next
    // instruction) and every protected call fails at once until the next run. xpcall's handler
    // runs once the failed call has unwound (there is no debug library to see the difference).
    // Null when Lua cannot allocate a state.
    static LuaState* CreateSandbox(const SandboxLimits& limits = {});
    // Closes the state and deletes the object. Null is accepted.
    static void Destroy(LuaState* state);

    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* GetCState() const { return core_->L; }
    operator lua_State*() const { return core_->L; }

    // Opens the standard libraries (base, table, io, os, string, math, debug, package), or
    // for a sandbox the safe part of them.
    void OpenLibs();
    bool IsSandbox() const { return sandbox_ != nullptr; }

    // Loads a chunk from a file and leaves it on the stack (as `luaL_loadfile`); `\` in the
    // path is taken as `/`. Returns 0 or a Lua error code (LUA_ERRFILE, LUA_ERRSYNTAX, ...);
    // on error the message is on the stack.
    int LoadFile(const char* fileName);
    // Loads and runs a file with no arguments and all results dropped. Returns 0 on success,
    // else the Lua error code; the error message is logged and popped.
    int DoFile(const char* fileName);
    // As DoFile for a chunk given as text.
    int DoString(const char* text);

    // The table of globals, and one global by name (nil when absent).
    LuaObject GetGlobals();
    LuaObject GetGlobal(const char* name);

    // The text of the last error of DoFile/DoString ("" when none).
    const std::string& GetLastError() const { return lastError_; }

    const std::shared_ptr<detail::StateCore>& Core() const { return core_; }

    // lua_pcall under the state's limits (for a sandbox): script code reached from C++ (a
    // chunk, a metamethod of a field access) runs only through here, so its errors never
    // escape a protected call.
    int ProtectedCall(int nargs, int nresults);

    struct Sandbox;

  private:
    LuaState();
    ~LuaState();
    // A new object owning `L` (closed when null is returned); null when `L` is null.
    static LuaState* Adopt(lua_State* L);
    int RunLoaded(int loadResult);

    std::shared_ptr<detail::StateCore> core_;
    std::string lastError_;
    std::unique_ptr<Sandbox> sandbox_;
};

// A function that Lua may call, bound to C++ state. It reads its arguments from the state's
// stack and returns the number of results it pushed; results it reports without pushing
// them reach Lua as nil.
using LuaFunction = std::function<int(LuaState*)>;

class LuaObject {
  public:
    LuaObject();  // nil, of no state
    ~LuaObject();
    LuaObject(const LuaObject& other);
    LuaObject& operator=(const LuaObject& other);
    LuaObject(LuaObject&& other) noexcept;
    LuaObject& operator=(LuaObject&& other) noexcept;

    // Takes the value at `index` of the state's stack (the stack is not changed).
    LuaObject(LuaState* state, int index);

    LuaState* GetState() const { return state_; }

    int Type() const;  // LUA_TNIL, LUA_TNUMBER, ... ; LUA_TNIL for an object without state
    const char* TypeName() const;
    bool IsNil() const { return Type() == LUA_TNIL; }
    bool IsTable() const { return Type() == LUA_TTABLE; }
    bool IsNumber() const { return Type() == LUA_TNUMBER; }
    bool IsString() const { return Type() == LUA_TSTRING; }
    bool IsBoolean() const { return Type() == LUA_TBOOLEAN; }
    bool IsFunction() const { return Type() == LUA_TFUNCTION; }
    // A number, or a text that Lua can turn into a number.
    bool IsConvertibleToNumber() const;
    // A text or a number.
    bool IsConvertibleToString() const;

    // lua_tointeger rules: a number (truncated), a numeric text, otherwise 0.
    int GetInteger() const;
    double GetNumber() const;
    bool GetBoolean() const;  // Lua truth: everything but nil and false
    // The text of a string or number; "" for anything else. Never null. The pointer stays
    // valid while this object lives.
    const char* GetString() const;

    // Table fields: nil when this is not a table or the field is absent.
    LuaObject GetByName(const char* key) const;
    LuaObject GetByIndex(int index) const;
    LuaObject operator[](const char* key) const { return GetByName(key); }
    LuaObject operator[](int index) const { return GetByIndex(index); }
    // The length operator (#) of a table or text; 0 otherwise.
    int GetCount() const;

    // Writing fields of a table; nothing when this is not a table.
    void SetInteger(const char* key, int value);
    void SetNumber(const char* key, double value);
    void SetString(const char* key, const char* value);
    void SetBoolean(const char* key, bool value);
    void SetNil(const char* key);
    void SetObject(const char* key, const LuaObject& value);
    // Makes a new table in the field and returns it.
    LuaObject CreateTable(const char* key);

    // Puts a C function under `name` in this table.
    void Register(const char* name, lua_CFunction function);
    // Puts a function bound to C++ state under `name` in this table; the function lives
    // as long as Lua holds it.
    void Register(const char* name, LuaFunction function);
    template <typename T>
    void Register(const char* name, T& object, int (T::*method)(LuaState*)) {
        T* target = &object;
        Register(name, LuaFunction([target, method](LuaState* s) { return (target->*method)(s); }));
    }

    // Pushes the value onto the state's stack (nil for an object without live state).
    void Push() const;

  private:
    friend class LuaState;
    friend class LuaTableIterator;
    void Reset();
    // Takes the value on top of the stack and pops it.
    void TakeTop(LuaState* state);
    lua_State* Live() const;

    LuaState* state_ = nullptr;
    std::shared_ptr<detail::StateCore> core_;
    int ref_ = LUA_REFNIL;
    mutable std::string text_;  // backing store for GetString
};

// Walks the key/value pairs of a table:
//   for (LuaTableIterator it(table); it.IsValid(); it.Next()) { it.GetKey(); it.GetValue(); }
// Each step runs in a protected call: when Lua cannot go on (a metamethod run between two
// steps removed the current key and added others, or spent a sandbox's instruction budget),
// the walk ends with a log line and Failed() tells so; a reader should then drop what it read.
class LuaTableIterator {
  public:
    explicit LuaTableIterator(const LuaObject& table);
    bool IsValid() const { return valid_; }
    void Next();
    LuaTableIterator& operator++() {
        Next();
        return *this;
    }
    const LuaObject& GetKey() const { return key_; }
    const LuaObject& GetValue() const { return value_; }
    // The walk was ended by a Lua error, not by the table's end.
    bool Failed() const { return failed_; }
    // Starts again at the first pair.
    void Reset();

  private:
    void Step(bool fromStart);

    LuaObject table_;
    LuaObject key_;
    LuaObject value_;
    bool valid_ = false;
    bool failed_ = false;
};

}  // namespace LuaPlus
