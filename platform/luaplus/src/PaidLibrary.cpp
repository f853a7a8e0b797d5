// Library functions of a sandboxed state that pay for the work they do in C.
//
// A library function runs between two instructions, out of the instruction hook's reach:
// string.rep("", 2^31) loops two thousand million times, table.sort of a large table
// compares for a second, and a script calling such functions in a loop costs a few
// instructions a call. Each function below works out from its arguments what its loop will
// cost and pays it (Budget.h) before calling Lua's own function, in the wrapper's own frame (so
// errors name the function as before). Functions that call back into Lua (sort's comparison,
// foreach) pay for each call as it happens, since a comparison can be anything.
//
// The code raises Lua errors with longjmp: no object with a destructor may live in these
// frames.
#include "PaidLibrary.h"

#include <algorithm>
#include <cstddef>

#include "Budget.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

namespace LuaPlus::detail {

namespace {

// What a call will cost, from its arguments (it may also pay part itself). Arguments that the
// function would refuse cost nothing: the function raises its own error.
using CostOf = double (*)(lua_State* L);

// The integer luaL_checkinteger (or luaL_optinteger with `fallback`) would read at `arg`; false
// when it would raise instead.
bool IntegerArg(lua_State* L, int arg, lua_Integer* out, const lua_Integer* fallback = nullptr) {
    if (fallback && lua_isnoneornil(L, arg)) {
        *out = *fallback;
        return true;
    }
    if (!lua_isnumber(L, arg)) return false;
    *out = lua_tointeger(L, arg);
    return true;
}

// As IntegerArg for the functions that read an int (luaL_checkint, luaL_optint).
bool IntArg(lua_State* L, int arg, lua_Integer* out, lua_Integer fallback, bool optional) {
    if (!IntegerArg(L, arg, out, optional ? &fallback : nullptr)) return false;
    *out = static_cast<int>(*out);
    return true;
}

// The length of a text argument. Numbers are short; lua_objlen would turn them into texts.
double TextLength(lua_State* L, int arg) {
    return lua_type(L, arg) == LUA_TSTRING ? static_cast<double>(lua_objlen(L, arg)) : 0;
}

// The table's length as the table library reads it (luaL_getn), for a table argument.
bool TableLength(lua_State* L, int arg, lua_Integer* out) {
    if (!lua_istable(L, arg)) return false;
    *out = static_cast<int>(lua_objlen(L, arg));
    return true;
}

// Lua's string positions: negative counts from the end.
lua_Integer RelativePosition(lua_Integer pos, size_t length) {
    if (pos < 0) pos += static_cast<lua_Integer>(length) + 1;
    return pos >= 0 ? pos : 0;
}

double EachByteOfFirst(lua_State* L) {  // upper, lower, reverse, tonumber
    return TextLength(L, 1) * kPerByte;
}

double BulkBytesOfFirst(lua_State* L) {  // error (the message is copied behind its position)
    return TextLength(L, 1) / kBytesPerStep;
}

double AssertCost(lua_State* L) {  // a failed assert copies its message
    return lua_toboolean(L, 1) ? 0 : TextLength(L, 2) / kBytesPerStep;
}

double ArgumentCount(lua_State* L) {  // string.char: a byte each
    return lua_gettop(L) * kPerByte;
}

double NewThreadCost(lua_State*) {  // coroutine.create, coroutine.wrap
    return kHookStep;
}

double RepCost(lua_State* L) {  // string.rep(s, n): n rounds copying s a byte at a time
    lua_Integer n = 0;
    if (!IntArg(L, 2, &n, 0, false) || n <= 0) return 0;
    return static_cast<double>(n) * (1 + TextLength(L, 1) * kPerByte);
}

double SubCost(lua_State* L) {  // string.sub(s, i, j): copies the part
    size_t length = lua_type(L, 1) == LUA_TSTRING ? lua_objlen(L, 1) : 0;
    const lua_Integer last = -1;
    lua_Integer i = 0, j = 0;
    if (!IntegerArg(L, 2, &i) || !IntegerArg(L, 3, &j, &last)) return 0;
    lua_Integer start = std::max<lua_Integer>(RelativePosition(i, length), 1);
    lua_Integer end = std::min<lua_Integer>(RelativePosition(j, length), static_cast<lua_Integer>(length));
    return start <= end ? static_cast<double>(end - start + 1) / kBytesPerStep : 0;
}

double ByteCost(lua_State* L) {  // string.byte(s, i, j): a result per byte
    size_t length = lua_type(L, 1) == LUA_TSTRING ? lua_objlen(L, 1) : 0;
    const lua_Integer first = 1;
    lua_Integer i = 0, j = 0;
    if (!IntegerArg(L, 2, &i, &first)) return 0;
    lua_Integer start = RelativePosition(i, length);
    if (!IntegerArg(L, 3, &j, &start)) return 0;
    lua_Integer end = std::min<lua_Integer>(RelativePosition(j, length), static_cast<lua_Integer>(length));
    start = std::max<lua_Integer>(start, 1);
    lua_Integer count = end - start + 1;
    // More results than a C function may push: Lua refuses the call itself.
    if (count <= 0 || count > LUAI_MAXCSTACK) return 0;
    return static_cast<double>(count) * kPerByte;
}

double FormatCost(lua_State* L) {  // the format and the texts it takes in, a byte at a time (%q)
    double cost = TextLength(L, 1) * kPerByte;
    for (int arg = 2; arg <= lua_gettop(L); ++arg) cost += kPerElement + TextLength(L, arg) * kPerByte;
    return cost;
}

double PrintCost(lua_State* L) {  // tostring called for each argument, the texts written
    double cost = 0;
    for (int arg = 1; arg <= lua_gettop(L); ++arg) cost += kPerCall + TextLength(L, arg) / kBytesPerStep;
    return cost;
}

double UnpackCost(lua_State* L) {  // unpack(t, i, j): a result per element
    lua_Integer length = 0, i = 0, j = 0;
    if (!TableLength(L, 1, &length) || !IntArg(L, 2, &i, 1, true) || !IntArg(L, 3, &j, length, true))
        return 0;
    double count = static_cast<double>(j) - static_cast<double>(i) + 1;
    if (count <= 0 || count > LUAI_MAXCSTACK) return 0;  // Lua refuses that many results
    return count * kPerElement;
}

double InsertCost(lua_State* L) {  // table.insert(t, pos, v) moves the elements from pos up
    lua_Integer length = 0, pos = 0;
    if (lua_gettop(L) != 3 || !TableLength(L, 1, &length) || !IntArg(L, 2, &pos, 0, false)) return 0;
    double end = std::max(static_cast<double>(length) + 1, static_cast<double>(pos));
    return (end - static_cast<double>(pos)) * kPerElement;
}

double RemoveCost(lua_State* L) {  // table.remove(t, pos) moves the elements above pos down
    lua_Integer length = 0, pos = 0;
    if (!TableLength(L, 1, &length) || !IntArg(L, 2, &pos, length, true)) return 0;
    if (pos < 1 || pos > length) return 0;
    return static_cast<double>(length - pos) * kPerElement;
}

// table.concat(t, sep, i, j): reads j - i + 1 elements, adds the separator a byte at a time
// between them and copies the elements. The range is paid before the elements are looked at.
double ConcatCost(lua_State* L) {
    lua_Integer length = 0, i = 0, j = 0;
    if (!TableLength(L, 1, &length) || !IntArg(L, 3, &i, 1, true) || !IntArg(L, 4, &j, length, true))
        return 0;
    if (!lua_isnoneornil(L, 2) && !lua_isstring(L, 2)) return 0;
    double count = static_cast<double>(j) - static_cast<double>(i) + 1;
    if (count <= 0) return 0;
    Pay(L, count * (kPerElement + TextLength(L, 2) * kPerByte));
    double bytes = 0;
    for (lua_Integer k = i; k <= j; ++k) {
        lua_rawgeti(L, 1, static_cast<int>(k));
        bool text = lua_type(L, -1) == LUA_TSTRING;
        if (text) bytes += static_cast<double>(lua_objlen(L, -1));
        lua_pop(L, 1);
        if (!text) break;  // Lua stops there with an error (or a number, which is short)
    }
    return bytes / kBytesPerStep;
}

int PaidCall(lua_State* L);
int PaidSort(lua_State* L);
int PaidForeach(lua_State* L);
int PaidMaxn(lua_State* L);

struct Paid {
    const char* library;  // as registered in the registry's _LOADED
    const char* name;
    lua_CFunction wrapper;
    CostOf cost;  // for PaidCall
};

const Paid kPaid[] = {
    {"_G", "assert", PaidCall, AssertCost},
    {"_G", "error", PaidCall, BulkBytesOfFirst},
    {"_G", "print", PaidCall, PrintCost},
    {"_G", "tonumber", PaidCall, EachByteOfFirst},
    {"_G", "unpack", PaidCall, UnpackCost},
    {LUA_COLIBNAME, "create", PaidCall, NewThreadCost},
    {LUA_COLIBNAME, "wrap", PaidCall, NewThreadCost},
    {LUA_STRLIBNAME, "byte", PaidCall, ByteCost},
    {LUA_STRLIBNAME, "char", PaidCall, ArgumentCount},
    {LUA_STRLIBNAME, "format", PaidCall, FormatCost},
    {LUA_STRLIBNAME, "lower", PaidCall, EachByteOfFirst},
    {LUA_STRLIBNAME, "rep", PaidCall, RepCost},
    {LUA_STRLIBNAME, "reverse", PaidCall, EachByteOfFirst},
    {LUA_STRLIBNAME, "sub", PaidCall, SubCost},
    {LUA_STRLIBNAME, "upper", PaidCall, EachByteOfFirst},
    {LUA_TABLIBNAME, "concat", PaidCall, ConcatCost},
    {LUA_TABLIBNAME, "insert", PaidCall, InsertCost},
    {LUA_TABLIBNAME, "remove", PaidCall, RemoveCost},
    {LUA_TABLIBNAME, "foreach", PaidForeach, nullptr},
    {LUA_TABLIBNAME, "foreachi", PaidForeach, nullptr},
    {LUA_TABLIBNAME, "sort", PaidSort, nullptr},
    {LUA_TABLIBNAME, "maxn", PaidMaxn, nullptr},
};

lua_CFunction Original(lua_State* L) {
    return lua_tocfunction(L, lua_upvalueindex(1));
}

// Upvalues: Lua's function, the index of its entry in kPaid.
int PaidCall(lua_State* L) {
    Pay(L, kPaid[lua_tointeger(L, lua_upvalueindex(2))].cost(L));
    return Original(L)(L);
}

// The function table.sort, foreach and foreachi call: pays for the call, then calls the
// script's function (upvalue 1) with the arguments and gives its first result; without one
// (sort's default order) compares its two arguments with `<`, texts paying for their bytes.
int PaidCallback(lua_State* L) {
    bool order = lua_isnil(L, lua_upvalueindex(1));
    double bytes = order && lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING
                       ? static_cast<double>(std::min(lua_objlen(L, 1), lua_objlen(L, 2)))
                       : 0;
    Pay(L, kPerCall + bytes / kBytesPerStep);
    if (order) {
        lua_pushboolean(L, lua_lessthan(L, 1, 2));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Calls Lua's function (table.sort, foreach, foreachi) with the script's function, or sort's
// default order, behind PaidCallback. The arguments are checked first, as Lua's function checks
// them, so errors stay the same.
int CallWithPaidCallback(lua_State* L, bool callbackOptional) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!callbackOptional || !lua_isnone(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, PaidCallback, 1);
    lua_replace(L, 2);
    return Original(L)(L);
}

int PaidSort(lua_State* L) {  // table.sort(t [, comp])
    return CallWithPaidCallback(L, true);
}

int PaidForeach(lua_State* L) {  // table.foreach(t, f), table.foreachi(t, f)
    return CallWithPaidCallback(L, false);
}

// table.maxn(t): the largest positive numeric key, walking the whole table, paid per key.
int PaidMaxn(lua_State* L) {
    lua_Number max = 0;
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        Pay(L, kPerElement);
        lua_pop(L, 1);  // the value
        if (lua_type(L, -1) == LUA_TNUMBER) max = std::max(max, lua_tonumber(L, -1));
    }
    lua_pushnumber(L, max);
    return 1;
}

bool IsWrapper(lua_CFunction f) {
    return f == PaidCall || f == PaidSort || f == PaidForeach || f == PaidMaxn;
}

}  // namespace

void InstallPaidLibrary(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    for (size_t i = 0; i < sizeof kPaid / sizeof kPaid[0]; ++i) {
        const Paid& paid = kPaid[i];
        lua_getfield(L, -1, paid.library);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, paid.name);
            lua_CFunction original = lua_tocfunction(L, -1);
            if (original && !IsWrapper(original)) {  // absent (foreach without compatibility) or done
                lua_pushinteger(L, static_cast<lua_Integer>(i));
                lua_pushcclosure(L, paid.wrapper, 2);
                lua_setfield(L, -2, paid.name);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace LuaPlus::detail
