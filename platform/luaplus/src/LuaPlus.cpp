#include "luaplus/LuaPlus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "BoundedMatch.h"
#include "Budget.h"
#include "PaidLibrary.h"
#include "qlog/qlog.h"

namespace LuaPlus {

namespace {

const char* const kFunctionMeta = "LuaPlus.Function";

std::string ToSlashes(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

int CollectFunction(lua_State* L) {
    auto* fn = static_cast<LuaFunction*>(luaL_checkudata(L, 1, kFunctionMeta));
    fn->~LuaFunction();
    return 0;
}

// Calls a bound C++ function. Nothing may unwind through Lua, and lua_error must not jump over
// live C++ objects, so the error is raised after the try block has ended.
int CallFunction(lua_State* L) {
    auto* fn = static_cast<LuaFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto* state = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(2)));
    int results = 0;
    bool failed = false;
    int before = lua_gettop(L);
    try {
        results = (*fn)(state);
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    } catch (...) {
        lua_pushstring(L, "C++ exception");
        failed = true;
    }
    if (failed) return lua_error(L);
    // A function that reports more results than it pushed would hand Lua whatever lies
    // below them on the stack (its own arguments or the function itself); the missing
    // results become nil instead.
    int pushed = lua_gettop(L) - before;
    if (results < 0) results = 0;
    if (results > pushed) {
        lua_checkstack(L, results - pushed);
        for (int i = pushed; i < results; ++i) lua_pushnil(L);
    }
    return results;
}

// Field access as Lua functions, so that metamethods run inside a protected call.
int GetFieldProtected(lua_State* L) {  // (table, key) -> value
    lua_gettable(L, 1);
    return 1;
}

int SetFieldProtected(lua_State* L) {  // (table, key, value)
    lua_settable(L, 1);
    return 0;
}

// lua_next raises an error for a key that is no longer in the table (a metamethod run during
// the walk may have changed it), so a walk steps in a protected call too.
int NextProtected(lua_State* L) {  // (table, key) -> key, value | nil
    lua_settop(L, 2);
    if (lua_next(L, 1) != 0) return 2;
    lua_pushnil(L);
    return 1;
}

// xpcall(f, handler) for sandboxes: f runs protected and, when it fails, the handler gets its
// error after the failed call has unwound, itself protected (its own failure comes back as the
// result). Lua's own xpcall runs the handler inside the raise, and an error raised by the
// instruction hook is raised with hooks off: a handler reached from the instruction limit
// would run unbounded. Without the debug library a handler cannot tell the difference.
int SandboxXpcall(lua_State* L) {  // (f, handler) -> true, results... | false, handler's result
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) == 0) {
        lua_pushboolean(L, 1);
        lua_replace(L, 1);
        lua_remove(L, 2);
        return lua_gettop(L);
    }
    lua_pushvalue(L, 2);
    lua_insert(L, -2);  // handler, error
    lua_pcall(L, 1, 1, 0);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

}  // namespace

// The bounds of a sandboxed state. The memory limit holds only while script code runs under
// ProtectedCall: an allocation failure anywhere else would be an error outside any protected
// call, which Lua answers by aborting the process.
//
// One budget covers a run of a chunk and every protected call after it (field reads, writes
// and walks, with the metamethods they reach) until the next run. It counts instructions of
// every thread of the state (the main one and each coroutine, all sharing the one count), the
// work library functions do in C (Budget.h, paid before it is done) and the memory allocated;
// and, for the work none of these sees (a comparison or concatenation of long texts inside one
// instruction), the time spent in those calls. Once either is spent it stays spent: the hook
// then raises at every instruction, so a script that catches the error (pcall, xpcall, a
// coroutine) fails again at its next instruction and the error reaches the outermost
// protected call; protected calls fail at once without running.
struct LuaState::Sandbox {
    using Clock = std::chrono::steady_clock;

    SandboxLimits limits;
    size_t used = 0;
    bool armed = false;
    long executed = 0;            // instructions, and the work counted as instructions
    long clockDue = 0;            // `executed` at which the time is looked at next
    Clock::duration ranBefore{};  // in the run's earlier protected calls
    Clock::time_point armedAt;    // start of the current outermost protected call
    const char* spent = nullptr;  // why the budget is spent; null while it is not

    static constexpr const char* kInstructionLimit = "instruction limit exceeded";
    static constexpr const char* kTimeLimit = "time limit exceeded";

    static Sandbox* Of(lua_State* L) {
        void* ud = nullptr;
        lua_getallocf(L, &ud);
        return static_cast<Sandbox*>(ud);
    }

    static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
        auto* box = static_cast<Sandbox*>(ud);
        if (nsize == 0) {
            box->used -= osize;
            std::free(ptr);
            return nullptr;
        }
        if (nsize > osize && box->armed) {
            if (box->used - osize + nsize > box->limits.memoryBytes) return nullptr;
            // Filling new memory is work too; the next instruction or payment sees the count.
            box->executed += static_cast<long>(static_cast<double>(nsize - osize) / detail::kBytesPerStep);
        }
        void* grown = std::realloc(ptr, nsize);
        if (grown) box->used = box->used - osize + nsize;
        return grown;
    }

    // Charges `instructions`; the reason the budget is spent, or null. Outside protected calls
    // nothing counts and nothing is refused.
    const char* Spend(double instructions) {
        if (!armed) return nullptr;
        if (spent) return spent;
        // The allocator may have taken `executed` past the limit: what is left can be negative.
        if (instructions > static_cast<double>(limits.instructions - executed)) {
            spent = kInstructionLimit;
        } else {
            executed += static_cast<long>(instructions);
            // The clock is read about as often as the hook runs, not at every small payment.
            if (executed >= clockDue) {
                clockDue = executed + detail::kHookStep;
                if (ranBefore + (Clock::now() - armedAt) > limits.time) spent = kTimeLimit;
            }
        }
        return spent;
    }

    // The instruction hook of every thread: charges the instructions since the thread's last
    // call (its count step).
    static void Count(lua_State* L, lua_Debug*) {
        const char* reason = Of(L)->Spend(lua_gethookcount(L));
        if (!reason) return;
        // From now on this thread (the main one or a coroutine) stops at every instruction.
        lua_sethook(L, &Sandbox::Count, LUA_MASKCOUNT, 1);
        luaL_error(L, "%s", reason);
    }

    void Start(lua_State* L) {
        executed = 0;
        clockDue = 0;
        ranBefore = {};
        spent = nullptr;
        // Coroutines the script makes inherit the hook from the thread that makes them.
        lua_sethook(L, &Sandbox::Count, LUA_MASKCOUNT, detail::kHookStep);
    }
};

namespace detail {
void Pay(lua_State* L, double instructions) {
    if (const char* reason = LuaState::Sandbox::Of(L)->Spend(instructions)) luaL_error(L, "%s", reason);
}
}  // namespace detail

// ---- LuaState ---------------------------------------------------------------------------

LuaState::LuaState() : core_(std::make_shared<detail::StateCore>()) {}

LuaState::~LuaState() {
    if (core_->L) lua_close(core_->L);
    core_->L = nullptr;
}

LuaState* LuaState::Adopt(lua_State* L) {
    if (!L) {
        qlog::log(5, "LuaPlus", "cannot create a Lua state");
        return nullptr;
    }
    auto* state = new (std::nothrow) LuaState();
    if (!state) {
        lua_close(L);
        return nullptr;
    }
    state->core_->L = L;
    return state;
}

LuaState* LuaState::Create(bool initStandardLibrary) {
    LuaState* state = Adopt(luaL_newstate());
    if (state && initStandardLibrary) state->OpenLibs();
    return state;
}

LuaState* LuaState::CreateSandbox(const SandboxLimits& limits) {
    auto box = std::make_unique<Sandbox>();
    box->limits = limits;
    LuaState* state = Adopt(lua_newstate(&Sandbox::Allocate, box.get()));
    if (!state) return nullptr;
    lua_State* L = state->core_->L;
    lua_atpanic(L, [](lua_State* L) -> int {
        qlog::log(5, "LuaPlus", "unprotected Lua error: %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        return 0;
    });
    box->Start(L);
    state->sandbox_ = std::move(box);
    return state;
}

void LuaState::Destroy(LuaState* state) {
    delete state;
}

void LuaState::OpenLibs() {
    lua_State* L = core_->L;
    if (!L) return;
    if (!sandbox_) {
        luaL_openlibs(L);
        return;
    }
    // Opening the libraries again (a state a script has run in) sets the fields of their
    // tables, which would run metamethods the script set on them, outside any protected call
    // and its limits, and could hand the script Lua's own functions before they are replaced
    // below: the tables lose their metatables first.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    for (const char* name : {"_G", LUA_COLIBNAME, LUA_TABLIBNAME, LUA_STRLIBNAME, LUA_MATHLIBNAME}) {
        if (!lua_istable(L, -1)) break;  // never opened
        lua_getfield(L, -1, name);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    static const luaL_Reg kSafe[] = {{"", luaopen_base},
                                     {LUA_TABLIBNAME, luaopen_table},
                                     {LUA_STRLIBNAME, luaopen_string},
                                     {LUA_MATHLIBNAME, luaopen_math}};
    for (const luaL_Reg& lib : kSafe) {
        lua_pushcfunction(L, lib.func);
        lua_pushstring(L, lib.name);
        lua_call(L, 1, 0);
    }
    // Nothing that reads files, loads code (precompiled code can break the interpreter),
    // reaches the environment of other functions or sets finalisers.
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "getfenv",
                             "setfenv", "newproxy", "collectgarbage", "gcinfo"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_register(L, "xpcall", SandboxXpcall);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 2);
    // Lua's own matcher can exhaust the C stack and backtrack for ever, out of reach of the
    // instruction hook; other library functions loop in C as long as their arguments ask.
    detail::InstallBoundedMatching(L);
    detail::InstallPaidLibrary(L);
}

int LuaState::ProtectedCall(int nargs, int nresults) {
    lua_State* L = core_->L;
    if (!sandbox_) return lua_pcall(L, nargs, nresults, 0);
    if (sandbox_->spent) {
        lua_pop(L, nargs + 1);
        lua_pushstring(L, sandbox_->spent);
        return LUA_ERRRUN;
    }
    bool outer = !sandbox_->armed;  // a metamethod's field access runs inside an armed call
    if (outer) {
        sandbox_->armed = true;
        sandbox_->armedAt = Sandbox::Clock::now();
    }
    int result = lua_pcall(L, nargs, nresults, 0);
    if (outer) {
        sandbox_->armed = false;
        sandbox_->ranBefore += Sandbox::Clock::now() - sandbox_->armedAt;
        // Lua 5.1 does not collect on a failed allocation: free what the failed run left, so
        // the next run has its whole allowance.
        if (result == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
    }
    return result;
}

int LuaState::LoadFile(const char* fileName) {
    std::string path = ToSlashes(fileName);
    if (!sandbox_) return luaL_loadfile(core_->L, path.c_str());
    // Read as text only: a precompiled chunk (its first byte after an optional "#" line is
    // ESC) is refused.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        lua_pushfstring(core_->L, "cannot open %s", path.c_str());
        return LUA_ERRFILE;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    size_t start = 0;
    if (!text.empty() && text[0] == '#') start = std::min(text.find('\n'), text.size());
    if (start < text.size() && text[start] == LUA_SIGNATURE[0]) {
        lua_pushfstring(core_->L, "%s: precompiled chunks are not accepted", path.c_str());
        return LUA_ERRSYNTAX;
    }
    std::string chunk = "@" + path;
    return luaL_loadbuffer(core_->L, text.data() + start, text.size() - start, chunk.c_str());
}

int LuaState::RunLoaded(int loadResult) {
    lua_State* L = core_->L;
    int result = loadResult;
    if (result == 0) {
        if (sandbox_) sandbox_->Start(L);
        result = ProtectedCall(0, 0);
        // A failed run leaves all it made as garbage, and Lua 5.1 does not collect when an
        // allocation fails: free it, or the next run would find its memory taken (after a
        // failed allocation ProtectedCall has done so).
        if (sandbox_ && result != 0 && result != LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
    }
    if (result != 0) {
        const char* message = lua_tostring(L, -1);
        lastError_ = message ? message : "unknown Lua error";
        qlog::log(4, "LuaPlus", "script failed (%d): %s", result, lastError_.c_str());
        lua_pop(L, 1);
    } else {
        lastError_.clear();
    }
    return result;
}

int LuaState::DoFile(const char* fileName) {
    return RunLoaded(LoadFile(fileName));
}

int LuaState::DoString(const char* text) {
    const char* chunk = text ? text : "";
    if (sandbox_ && chunk[0] == LUA_SIGNATURE[0]) {
        lua_pushstring(core_->L, "precompiled chunks are not accepted");
        return RunLoaded(LUA_ERRSYNTAX);
    }
    return RunLoaded(luaL_loadstring(core_->L, chunk));
}

LuaObject LuaState::GetGlobals() {
    LuaObject globals;
    lua_pushvalue(core_->L, LUA_GLOBALSINDEX);
    globals.TakeTop(this);
    return globals;
}

LuaObject LuaState::GetGlobal(const char* name) {
    return GetGlobals().GetByName(name);
}

// ---- LuaObject --------------------------------------------------------------------------

LuaObject::LuaObject() = default;

LuaObject::~LuaObject() {
    Reset();
}

LuaObject::LuaObject(const LuaObject& other) {
    *this = other;
}

LuaObject& LuaObject::operator=(const LuaObject& other) {
    if (this == &other) return *this;
    Reset();
    if (lua_State* L = other.Live()) {
        other.Push();
        TakeTop(other.state_);
        (void)L;
    }
    return *this;
}

LuaObject::LuaObject(LuaObject&& other) noexcept {
    *this = std::move(other);
}

LuaObject& LuaObject::operator=(LuaObject&& other) noexcept {
    if (this == &other) return *this;
    Reset();
    state_ = other.state_;
    core_ = std::move(other.core_);
    ref_ = other.ref_;
    other.state_ = nullptr;
    other.ref_ = LUA_REFNIL;
    return *this;
}

LuaObject::LuaObject(LuaState* state, int index) {
    if (!state || !state->GetCState()) return;
    lua_pushvalue(state->GetCState(), index);
    TakeTop(state);
}

lua_State* LuaObject::Live() const {
    return core_ ? core_->L : nullptr;
}

void LuaObject::Reset() {
    if (lua_State* L = Live()) luaL_unref(L, LUA_REGISTRYINDEX, ref_);
    core_.reset();
    state_ = nullptr;
    ref_ = LUA_REFNIL;
}

void LuaObject::TakeTop(LuaState* state) {
    Reset();
    state_ = state;
    core_ = state->Core();
    ref_ = luaL_ref(state->GetCState(), LUA_REGISTRYINDEX);  // pops; nil gives LUA_REFNIL
}

void LuaObject::Push() const {
    if (lua_State* L = Live())
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    else if (state_ && state_->GetCState())
        lua_pushnil(state_->GetCState());
}

int LuaObject::Type() const {
    lua_State* L = Live();
    if (!L || ref_ == LUA_REFNIL) return LUA_TNIL;
    Push();
    int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

const char* LuaObject::TypeName() const {
    lua_State* L = Live();
    return L ? lua_typename(L, Type()) : "nil";
}

bool LuaObject::IsConvertibleToNumber() const {
    lua_State* L = Live();
    if (!L) return false;
    Push();
    bool result = lua_isnumber(L, -1) != 0;
    lua_pop(L, 1);
    return result;
}

bool LuaObject::IsConvertibleToString() const {
    int type = Type();
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

int LuaObject::GetInteger() const {
    lua_State* L = Live();
    if (!L) return 0;
    Push();
    int value = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

double LuaObject::GetNumber() const {
    lua_State* L = Live();
    if (!L) return 0;
    Push();
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

bool LuaObject::GetBoolean() const {
    lua_State* L = Live();
    if (!L) return false;
    Push();
    bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

const char* LuaObject::GetString() const {
    text_.clear();
    lua_State* L = Live();
    if (!L) return text_.c_str();
    Push();
    // lua_tolstring would turn a number into text in place; convert a copy.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        lua_pushvalue(L, -1);
        size_t length = 0;
        const char* s = lua_tolstring(L, -1, &length);
        if (s) text_.assign(s, length);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return text_.c_str();
}

LuaObject LuaObject::GetByName(const char* key) const {
    LuaObject result;
    lua_State* L = Live();
    if (!L || !key || !IsTable()) return result;
    // An __index metamethod may run script code that raises an error: read in a protected
    // call, and a failed read gives nil.
    lua_pushcfunction(L, GetFieldProtected);
    Push();
    lua_pushstring(L, key);
    if (state_->ProtectedCall(2, 1) != 0) {
        qlog::log(4, "LuaPlus", "reading field %s failed: %s", key,
                  lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    result.TakeTop(state_);
    return result;
}

LuaObject LuaObject::GetByIndex(int index) const {
    LuaObject result;
    lua_State* L = Live();
    if (!L || !IsTable()) return result;
    Push();
    lua_rawgeti(L, -1, index);
    result.TakeTop(state_);
    lua_pop(L, 1);
    return result;
}

int LuaObject::GetCount() const {
    lua_State* L = Live();
    if (!L) return 0;
    Push();
    int count = lua_istable(L, -1) || lua_isstring(L, -1) ? static_cast<int>(lua_objlen(L, -1)) : 0;
    lua_pop(L, 1);
    return count;
}

namespace {
// Pushes the table, lets `push` push the value, and stores it under `key` in a protected
// call (a __newindex metamethod may raise an error; the write is then dropped, logged).
template <typename PushValue>
void SetField(const LuaObject& table, lua_State* L, const char* key, PushValue push) {
    if (!L || !key || !table.IsTable()) return;
    lua_pushcfunction(L, SetFieldProtected);
    table.Push();
    lua_pushstring(L, key);
    push(L);
    if (table.GetState()->ProtectedCall(3, 0) != 0) {
        qlog::log(4, "LuaPlus", "writing field %s failed: %s", key,
                  lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
    }
}
}  // namespace

void LuaObject::SetInteger(const char* key, int value) {
    SetField(*this, Live(), key, [value](lua_State* L) { lua_pushinteger(L, value); });
}
void LuaObject::SetNumber(const char* key, double value) {
    SetField(*this, Live(), key, [value](lua_State* L) { lua_pushnumber(L, value); });
}
void LuaObject::SetString(const char* key, const char* value) {
    SetField(*this, Live(), key, [value](lua_State* L) { lua_pushstring(L, value ? value : ""); });
}
void LuaObject::SetBoolean(const char* key, bool value) {
    SetField(*this, Live(), key, [value](lua_State* L) { lua_pushboolean(L, value ? 1 : 0); });
}
void LuaObject::SetNil(const char* key) {
    SetField(*this, Live(), key, [](lua_State* L) { lua_pushnil(L); });
}
void LuaObject::SetObject(const char* key, const LuaObject& value) {
    SetField(*this, Live(), key, [&value](lua_State* L) {
        if (value.Live() == L)
            value.Push();
        else
            lua_pushnil(L);
    });
}

LuaObject LuaObject::CreateTable(const char* key) {
    SetField(*this, Live(), key, [](lua_State* L) { lua_newtable(L); });
    return GetByName(key);
}

void LuaObject::Register(const char* name, lua_CFunction function) {
    SetField(*this, Live(), name, [function](lua_State* L) { lua_pushcfunction(L, function); });
}

void LuaObject::Register(const char* name, LuaFunction function) {
    LuaState* state = state_;
    SetField(*this, Live(), name, [&function, state](lua_State* L) {
        void* memory = lua_newuserdata(L, sizeof(LuaFunction));
        new (memory) LuaFunction(std::move(function));
        if (luaL_newmetatable(L, kFunctionMeta)) {
            lua_pushcfunction(L, CollectFunction);
            lua_setfield(L, -2, "__gc");
        }
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, state);
        lua_pushcclosure(L, CallFunction, 2);
    });
}

// ---- LuaTableIterator -------------------------------------------------------------------

LuaTableIterator::LuaTableIterator(const LuaObject& table) : table_(table) {
    Step(true);
}

void LuaTableIterator::Reset() {
    failed_ = false;
    Step(true);
}

void LuaTableIterator::Next() {
    if (valid_) Step(false);
}

void LuaTableIterator::Step(bool fromStart) {
    valid_ = false;
    lua_State* L = table_.Live();
    LuaState* state = table_.GetState();
    if (failed_ || !L || !table_.IsTable()) {
        key_ = LuaObject();
        value_ = LuaObject();
        return;
    }
    lua_pushcfunction(L, NextProtected);
    table_.Push();
    if (fromStart)
        lua_pushnil(L);
    else
        key_.Push();
    if (state->ProtectedCall(2, 2) != 0) {
        qlog::log(4, "LuaPlus", "walking a table failed: %s",
                  lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        failed_ = true;
        key_ = LuaObject();
        value_ = LuaObject();
        return;
    }
    if (!lua_isnil(L, -2)) {  // key, value
        value_.TakeTop(state);
        key_.TakeTop(state);
        valid_ = true;
    } else {
        lua_pop(L, 2);
        key_ = LuaObject();
        value_ = LuaObject();
    }
}

}  // namespace LuaPlus
