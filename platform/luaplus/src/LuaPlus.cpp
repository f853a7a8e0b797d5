#include "luaplus/LuaPlus.h"

#include <algorithm>
#include <new>
#include <utility>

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

}  // namespace

// ---- LuaState ---------------------------------------------------------------------------

LuaState::LuaState() : core_(std::make_shared<detail::StateCore>()) {}

LuaState::~LuaState() {
    if (core_->L) lua_close(core_->L);
    core_->L = nullptr;
}

LuaState* LuaState::Create(bool initStandardLibrary) {
    lua_State* L = luaL_newstate();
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
    if (initStandardLibrary) state->OpenLibs();
    return state;
}

void LuaState::Destroy(LuaState* state) {
    delete state;
}

void LuaState::OpenLibs() {
    if (core_->L) luaL_openlibs(core_->L);
}

int LuaState::LoadFile(const char* fileName) {
    std::string path = ToSlashes(fileName);
    return luaL_loadfile(core_->L, path.c_str());
}

int LuaState::RunLoaded(int loadResult) {
    lua_State* L = core_->L;
    int result = loadResult;
    if (result == 0) result = lua_pcall(L, 0, 0, 0);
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
    return RunLoaded(luaL_loadstring(core_->L, text ? text : ""));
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
    Push();
    lua_getfield(L, -1, key);
    result.TakeTop(state_);
    lua_pop(L, 1);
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
// Pushes the table, lets `push` push the value, and stores it under `key`.
template <typename PushValue>
void SetField(const LuaObject& table, lua_State* L, const char* key, PushValue push) {
    if (!L || !key || !table.IsTable()) return;
    table.Push();
    push(L);
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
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
    Step(true);
}

void LuaTableIterator::Next() {
    if (valid_) Step(false);
}

void LuaTableIterator::Step(bool fromStart) {
    valid_ = false;
    lua_State* L = table_.Live();
    LuaState* state = table_.GetState();
    if (!L || !table_.IsTable()) {
        key_ = LuaObject();
        value_ = LuaObject();
        return;
    }
    table_.Push();
    if (fromStart)
        lua_pushnil(L);
    else
        key_.Push();
    if (lua_next(L, -2) != 0) {  // pushes key, value
        value_.TakeTop(state);
        key_.TakeTop(state);
        valid_ = true;
    } else {
        key_ = LuaObject();
        value_ = LuaObject();
    }
    lua_pop(L, 1);  // the table
}

}  // namespace LuaPlus
