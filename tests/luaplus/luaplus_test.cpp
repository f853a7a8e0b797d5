#include "luaplus/LuaPlus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bounded_run.h"
#include "qlog/qlog.h"

using LuaPlus::LuaObject;
using LuaPlus::LuaState;
using LuaPlus::LuaTableIterator;

namespace {

// The paths the system builds use backslashes; the wrapper must open them on Linux.
std::string DataPath(const char* name) {
    std::string path = std::string(LUAPLUS_TEST_DATA) + "\\" + name;
    return path;
}

struct StateDeleter {
    void operator()(LuaState* s) const { LuaState::Destroy(s); }
};
using StatePtr = std::unique_ptr<LuaState, StateDeleter>;
using SharedState = std::shared_ptr<LuaState>;

SharedState NewSandbox(const LuaPlus::SandboxLimits& limits = {}) {
    SharedState state(LuaState::CreateSandbox(limits), StateDeleter());
    state->OpenLibs();
    return state;
}

// A run far longer than any budget's time is taken for one that never ends.
constexpr std::chrono::seconds kNeverEnds{60};

struct RunResult {
    bool ended = false;
    int code = 0;
    std::string error;
};

// Runs `script` in `state` on a thread of its own, waiting at most kNeverEnds. A run that has
// not ended by then is left running with the state (`ended` false); the test must then stop
// using the state.
RunResult RunBounded(const SharedState& state, const std::string& script) {
    auto result = std::make_shared<RunResult>();
    if (!testsupport::EndsWithin(kNeverEnds, [state, script, result] {
            result->code = state->DoString(script.c_str());
            result->error = state->GetLastError();
        }))
        return RunResult{};
    result->ended = true;
    return *result;
}

// Runs `script` as RunBounded does and expects it to fail with `error`, the state staying
// usable. False when the run did not end (the state is then left to it).
bool ExpectFailsWith(const SharedState& state, const std::string& script, const std::string& error) {
    RunResult run = RunBounded(state, script);
    if (!run.ended) {
        ADD_FAILURE() << "still running after " << kNeverEnds.count() << " s";
        return false;
    }
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.error.find(error), std::string::npos) << run.error;
    EXPECT_EQ(state->DoString("Fine = 5"), 0) << state->GetLastError();
    return true;
}

StatePtr LoadedMenus() {
    StatePtr state(LuaState::Create(true));
    EXPECT_EQ(state->DoFile(DataPath("menus.lua").c_str()), 0) << state->GetLastError();
    return state;
}

}  // namespace

TEST(LuaPlus, DoFileWithBackslashPathDefinesGlobals) {
    StatePtr state = LoadedMenus();
    LuaObject globals = state->GetGlobals();
    ASSERT_TRUE(globals.IsTable());
    EXPECT_TRUE(globals["ToolBarMenus"].IsTable());
    EXPECT_TRUE(state->GetGlobal("Menus").IsTable());
    EXPECT_TRUE(globals["Missing"].IsNil());
    EXPECT_EQ(state->GetGlobal("Count").GetInteger(), 0);
    EXPECT_TRUE(state->GetGlobal("Count").IsNumber());
}

TEST(LuaPlus, FieldConversionsFollowLuaRulesAndNeverGiveNullText) {
    StatePtr state = LoadedMenus();
    LuaObject buttons = state->GetGlobal("ToolBarMenus");
    ASSERT_EQ(buttons.GetCount(), 4);

    LuaObject first = buttons[1];
    EXPECT_EQ(first["BTN_ID"].GetInteger(), 101);
    EXPECT_STREQ(first["BTN_TIP"].GetString(), "Export");
    EXPECT_STREQ(first["BTN_PNGFILE"].GetString(), "png\\export");

    LuaObject second = buttons[2];
    EXPECT_EQ(second["BTN_ID"].GetInteger(), 7);  // numeric text
    EXPECT_FALSE(second["BTN_ID"].IsNumber());
    EXPECT_TRUE(second["BTN_ID"].IsConvertibleToNumber());
    EXPECT_STREQ(second["BTN_TIP"].GetString(), "42");  // number as text
    EXPECT_TRUE(second["BTN_TIP"].IsNumber());          // and left a number
    ASSERT_NE(second["BTN_PNGFILE"].GetString(), nullptr);
    EXPECT_STREQ(second["BTN_PNGFILE"].GetString(), "");  // missing field

    EXPECT_TRUE(buttons[3].IsString());
    EXPECT_TRUE(buttons[3]["BTN_ID"].IsNil());        // a field of a non-table
    EXPECT_EQ(buttons[4]["BTN_ID"].GetInteger(), 0);  // non-numeric text
    EXPECT_STREQ(buttons["BTN_ID"].GetString(), "");
}

TEST(LuaPlus, IteratorWalksEveryPairWithoutChangingKeys) {
    StatePtr state = LoadedMenus();
    std::vector<int> ids;
    std::vector<std::string> texts;
    for (LuaTableIterator it(state->GetGlobal("Menus")); it.IsValid(); it.Next()) {
        ASSERT_TRUE(it.GetKey().IsNumber());
        // Reading the key as text must not turn it into a string inside the walk.
        EXPECT_NE(std::string(it.GetKey().GetString()), "");
        ASSERT_TRUE(it.GetValue().IsTable());
        ids.push_back(it.GetValue()["MENU_ID"].GetInteger());
        texts.push_back(it.GetValue()["MENU_TEXT"].GetString());
    }
    EXPECT_EQ(ids, (std::vector<int>{900, 901}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Open map", "Send alarm"}));

    int entries = 0;
    for (LuaTableIterator it(state->GetGlobal("ToolBarMenus")); it.IsValid(); ++it) ++entries;
    EXPECT_EQ(entries, 4);

    LuaTableIterator none(state->GetGlobal("Missing"));
    EXPECT_FALSE(none.IsValid());
}

// A value whose reading reshapes the table being walked leaves lua_next no way on: the walk
// ends with a log line and Failed(), in plain states and sandboxes alike.
TEST(LuaPlus, WalkOfATableReshapedUnderItEndsAsFailed) {
    for (bool sandboxed : {false, true}) {
        StatePtr state(sandboxed ? LuaState::CreateSandbox() : LuaState::Create(false));
        state->OpenLibs();
        ASSERT_EQ(state->DoString("T = { setmetatable({}, {__index = function()\n"
                                  "  for k in pairs(T) do T[k] = nil end\n"
                                  "  for i = 1, 64 do T['k' .. i] = i end end}), 2, 3 }"),
                  0)
            << state->GetLastError();
        qlog::Capture capture;
        LuaTableIterator it(state->GetGlobal("T"));
        int top = lua_gettop(*state);
        int steps = 0;
        for (; it.IsValid(); it.Next()) {
            ++steps;
            it.GetValue()["x"];
        }
        EXPECT_EQ(steps, 1) << sandboxed;
        EXPECT_TRUE(it.Failed()) << sandboxed;
        EXPECT_EQ(lua_gettop(*state), top) << sandboxed;
        EXPECT_TRUE(capture.contains("invalid key to 'next'")) << sandboxed;
        // Starting again walks the table as it now is.
        it.Reset();
        for (; it.IsValid(); it.Next()) ++steps;
        EXPECT_FALSE(it.Failed()) << sandboxed;
        EXPECT_EQ(steps, 65) << sandboxed;
    }
}

TEST(LuaPlus, BadScriptsFailWithTheErrorLoggedAndTheStateUsable) {
    struct Case {
        const char* file;
        int expected;
    };
    const Case cases[] = {
        {"missing.lua", LUA_ERRFILE},
        {"syntax_error.lua", LUA_ERRSYNTAX},
        {"runtime_error.lua", LUA_ERRRUN},
    };
    StatePtr state(LuaState::Create(true));
    for (const Case& c : cases) {
        qlog::Capture capture;
        int top = lua_gettop(*state);
        EXPECT_EQ(state->DoFile(DataPath(c.file).c_str()), c.expected) << c.file;
        EXPECT_EQ(lua_gettop(*state), top) << c.file;
        EXPECT_FALSE(state->GetLastError().empty()) << c.file;
        EXPECT_TRUE(capture.contains("script failed")) << c.file;
    }
    EXPECT_EQ(state->GetGlobal("Before").GetInteger(), 1);  // ran up to the error
    EXPECT_TRUE(state->GetGlobal("After").IsNil());
    EXPECT_EQ(state->DoString("Fine = 5"), 0);
    EXPECT_EQ(state->GetGlobal("Fine").GetInteger(), 5);
}

TEST(LuaPlus, LoadFileLeavesTheChunkForTheCallerToRun) {
    StatePtr state(LuaState::Create());
    state->OpenLibs();
    ASSERT_EQ(state->LoadFile(DataPath("menus.lua").c_str()), 0);
    ASSERT_EQ(lua_pcall(*state, 0, LUA_MULTRET, 0), 0);
    EXPECT_TRUE(state->GetGlobal("Menus").IsTable());
}

class PlayPortOwner {
  public:
    int port = 17;
    int calls = 0;
    int GetPlayPort(LuaState* state) {
        ++calls;
        lua_pushinteger(*state, port);
        return 1;
    }
};

TEST(LuaPlus, RegisteredFunctionsReachTheirBoundObject) {
    StatePtr state(LuaState::Create(true));
    PlayPortOwner first, second;
    second.port = 23;
    LuaObject globals = state->GetGlobals();
    globals.Register("ZUL_GETPLAYPORT", first, &PlayPortOwner::GetPlayPort);
    ASSERT_EQ(state->DoString("A = ZUL_GETPLAYPORT()"), 0);
    globals.Register("ZUL_GETPLAYPORT", second, &PlayPortOwner::GetPlayPort);  // the last one wins
    ASSERT_EQ(state->DoString("B = ZUL_GETPLAYPORT()"), 0);
    EXPECT_EQ(state->GetGlobal("A").GetInteger(), 17);
    EXPECT_EQ(state->GetGlobal("B").GetInteger(), 23);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);

    globals.Register("Twice", [](lua_State* L) -> int {
        lua_pushinteger(L, 2 * luaL_checkinteger(L, 1));
        return 1;
    });
    ASSERT_EQ(state->DoString("C = Twice(21)"), 0);
    EXPECT_EQ(state->GetGlobal("C").GetInteger(), 42);

    // A bound function that reports a result it never pushed gives Lua nil, not its argument.
    globals.Register("NoValue", LuaPlus::LuaFunction([](LuaState*) { return 1; }));
    ASSERT_EQ(state->DoString("D = NoValue(5) ; E = type(NoValue())"), 0);
    EXPECT_TRUE(state->GetGlobal("D").IsNil());
    EXPECT_STREQ(state->GetGlobal("E").GetString(), "nil");

    globals.Register("Throws",
                     LuaPlus::LuaFunction([](LuaState*) -> int { throw std::runtime_error("no port"); }));
    EXPECT_EQ(state->DoString("Throws()"), LUA_ERRRUN);
    EXPECT_NE(state->GetLastError().find("no port"), std::string::npos);
}

TEST(LuaPlus, WritesAndIndependentStates) {
    StatePtr a(LuaState::Create(true));
    StatePtr b(LuaState::Create(true));
    LuaObject config = a->GetGlobals().CreateTable("Config");
    config.SetInteger("Size", 3);
    config.SetString("Name", "wall");
    config.SetBoolean("On", true);
    ASSERT_EQ(a->DoString("Out = Config.Name .. Config.Size .. tostring(Config.On)"), 0);
    EXPECT_STREQ(a->GetGlobal("Out").GetString(), "wall3true");
    EXPECT_TRUE(b->GetGlobal("Config").IsNil());
    config.SetNil("Name");
    EXPECT_TRUE(config["Name"].IsNil());
}

TEST(LuaPlus, ObjectsOutlivingTheirStateReadAsNil) {
    LuaState* state = LuaState::Create(true);
    ASSERT_EQ(state->DoString("T = { x = 1 }"), 0);
    LuaObject table = state->GetGlobal("T");
    LuaObject copy = table;
    LuaState::Destroy(state);
    EXPECT_TRUE(table.IsNil());
    EXPECT_EQ(copy["x"].GetInteger(), 0);
    EXPECT_STREQ(copy.GetString(), "");
    LuaState::Destroy(nullptr);
}

// Scripts from outside run in a sandbox: each hostile script below fails as a Lua error (or
// its field reads give nil) with a log line, and the state stays usable.
TEST(LuaSandbox, HostileScriptsFailWithoutTakingTheProcessDown) {
    struct Case {
        const char* what;
        const char* script;
        const char* logged;
    };
    const Case cases[] = {
        {"endless loop", "while true do end", "instruction limit"},
        {"endless recursion", "local function f() return f() end f()", "instruction limit"},
        {"memory", "local s = string.rep('x', 4096) local t = {} for i = 1, 1e9 do t[i] = s .. i end",
         "not enough memory"},
        {"memory inside a library function",
         "local s = ('x'):rep(1000000) local t = {} for i = 1, 20 do t[i] = s end local all = "
         "table.concat(t)",
         "not enough memory"},
        {"memory of coroutines",
         "local all = {} while true do all[#all + 1] = coroutine.create(function() end) end",
         "not enough memory"},
        {"files", "io.open('/etc/passwd')", "script failed"},
        {"processes", "os.execute('true')", "script failed"},
        {"modules", "require('os')", "script failed"},
        {"debug library", "debug.sethook()", "script failed"},
        {"loading code", "loadstring('x = 1')()", "script failed"},
        {"reading files as code", "dofile('/etc/passwd')", "script failed"},
        {"finalisers", "getmetatable(newproxy(true)).__gc = error", "script failed"},
        // Lua's own matcher recurses once per pattern item and backtracks without end, both
        // inside C where the instruction hook does not run.
        {"deep pattern", "string.find(string.rep('a', 200000), string.rep('a?', 200000))",
         "pattern too complex"},
        {"backtracking pattern", "string.find(('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40) .. 'b')",
         "instruction limit"},
        {"backtracking gsub", "local s = ('a'):rep(30) s:gsub(('a*'):rep(30) .. 'b', '')",
         "instruction limit"},
        {"backtracking gmatch", "for w in (('a'):rep(30)):gmatch(('a-'):rep(30) .. 'b') do end",
         "instruction limit"},
    };
    LuaPlus::SandboxLimits limits;
    limits.time = std::chrono::hours(1);  // each case ends for its own reason, on any machine
    StatePtr state(LuaState::CreateSandbox(limits));
    state->OpenLibs();
    for (const Case& c : cases) {
        qlog::Capture capture;
        int top = lua_gettop(*state);
        EXPECT_NE(state->DoString(c.script), 0) << c.what;
        EXPECT_EQ(lua_gettop(*state), top) << c.what;
        EXPECT_TRUE(capture.contains(c.logged)) << c.what << ": " << state->GetLastError();
        EXPECT_EQ(state->DoString("Fine = 5"), 0) << c.what;
    }
    EXPECT_EQ(state->GetGlobal("Fine").GetInteger(), 5);
    EXPECT_EQ(state->DoString("Kept = string.format('%d', math.max(1, #table.concat({'a', 'b'})))"), 0);
    EXPECT_STREQ(state->GetGlobal("Kept").GetString(), "2");
}

// The sandbox's bounded pattern functions and its xpcall give what Lua's own give.
TEST(LuaSandbox, ReplacedFunctionsKeepLuaResults) {
    const char* expressions[] = {
        "string.find('hello world', 'o w')",
        "string.find('hello world', 'l+')",
        "string.find('hello', 'l', 1, true)",
        "string.find('a.b', '.', 2, true)",
        "string.find('abc', 'b', -1)",
        "string.find('abc', '', 10)",
        "string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.find('THE (quick) fox', '%((%a+)%)')",
        "string.find('x = [[a]]', '%b[]')",
        "string.find('THE (quick) fox', '%f[%a]%a+', 5)",
        "string.match('2024-05-06', '(%d+)-(%d+)-(%d+)')",
        "string.match('  trim  ', '^%s*(.-)%s*$')",
        "string.match('hello', '()ll()')",
        "string.match('abcabc', '(abc)%1')",
        "string.match('[x]', '[%[%]x]+')",
        "string.match('a-z', '[a%-z]+')",
        "string.match('abc', '[^b]')",
        "string.match('end', 'd$')",
        "string.match('a$b', 'a$b')",
        "string.match('aaa', 'a-b')",
        "string.match('aaab', 'a-b')",
        "string.match('\\0x', '%z')",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('hello', '', '-')",
        "string.gsub('abc', '%w', '%0%0', 2)",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'Al', age = 3})",
        "string.gsub('a b c', '%a', function(c) if c ~= 'b' then return c:upper() end end)",
        "string.gsub('abc', '^a', 'x')",
        "string.gsub('100%', '%%', ' percent')",
        "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do "
        "t[#t + 1] = k .. v end return table.concat(t, ';') end)()",
        "(function() local n = 0 for w in ('one two  three'):gmatch('%a*') do n = n + 1 end return n end)()",
        "pcall(string.find, 'a', '[a')",
        "pcall(string.find, 'a', '%')",
        "pcall(string.match, 'a', '(a')",
        "pcall(string.match, 'a', 'a)')",
        "pcall(string.gsub, 'a', '(a)', '%2')",
        "pcall(string.gsub, 'a', 'a', true)",
        "pcall(string.find, 'a', '%f')",
        "pcall(string.find, 'a', '%b')",
        "xpcall(function() return 1, nil, 'three' end, error)",
        "xpcall(function() error('boom', 0) end, function(e) return 'handled ' .. e end)",
        "xpcall(function() error({}) end, function(e) return type(e) end)",
        "xpcall(function() local x = nil; return x.y end, function(e) return #e > 0 end)",
        "pcall(xpcall, function() end)",
        // Library functions that pay for their work before doing it.
        "string.rep('ab', 3)",
        "string.rep('ab', 0)",
        "string.rep(5, 2)",
        "pcall(function() return ('x'):rep() end)",
        "string.sub('hello', 2, -2)",
        "string.sub('hello', -100, 100)",
        "string.sub('hello', 4, 2)",
        "string.sub('hello', 2)",
        "string.byte('hello', 1, -1)",
        "string.byte('hello')",
        "string.byte('hello', 10)",
        "string.char(104, 105)",
        "pcall(string.char, 256)",
        "string.upper('MiXed 1')",
        "string.lower('MiXed 1')",
        "string.reverse('abc')",
        "string.format('%5.2f|%d|%s|%q', 3.14159, 42, 'x', 'a\\nb')",
        "pcall(function() return ('%d'):format('x') end)",
        "tonumber('  0x1F  ')",
        "tonumber('z', 36)",
        "tonumber('12', 2)",
        "unpack({1, 2, 3})",
        "unpack({1, 2, 3}, 2, 5)",
        "pcall(unpack, {}, 1, 1e8)",
        "(function() local t = {1, 2, 3} table.insert(t, 1, 0) table.insert(t, 9) table.insert(t, 7, 'x') "
        "return table.concat(t, ',', 1, 5), t[7] end)()",
        "(function() local t = {1, 2, 3, 4} local r = table.remove(t, 1) local s = table.remove(t) "
        "return r, s, table.concat(t, ','), table.remove({}), table.remove(t, 10) end)()",
        "pcall(function() table.insert({}, 1, 2, 3) end)",
        "table.concat({1, 'b', 3}, '-')",
        "table.concat({'a', 'b', 'c'}, ', ', 2, 3)",
        "table.concat({}, 'x')",
        "pcall(function() return table.concat({'a', {}, 'c'}) end)",
        "pcall(function() return table.concat({'a'}, '', 1, 3) end)",
        "(function() local t = {5, 3, 9, 1, 7, 2, 8} table.sort(t) return table.concat(t, ',') end)()",
        "(function() local t = {'pear', 'apple', 'fig', 'apple'} table.sort(t, function(a, b) return a > b "
        "end) "
        "return table.concat(t, ',') end)()",
        "pcall(function() table.sort({3, 1, 'x'}) end)",
        "pcall(function() table.sort({3, 1, 2}, 5) end)",
        "pcall(function() table.sort(5) end)",
        "pcall(table.sort, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, function() return true end)",
        "(function() local n = 0 table.foreach({a = 1, b = 2}, function(k, v) n = n + v end) return n end)()",
        "table.foreachi({10, 20, 30}, function(i, v) if v == 20 then return i end end)",
        "pcall(function() table.foreachi({}, 1) end)",
        "table.maxn({1, 2, [10] = 3, [2.5] = 4, x = 5})",
        "table.maxn({})",
        "pcall(assert, false, 'failed here')",
        "pcall(assert, 1, 2)",
        "pcall(error, 'boom', 0)",
        "pcall(function() error('boom') end)",
        "coroutine.resume(coroutine.create(function(a) return a * 2 end), 21)",
        "coroutine.wrap(function(...) return select('#', ...) end)(1, 2, 3)",
        "pcall(coroutine.create, print)",
    };
    StatePtr plain(LuaState::Create(true));
    StatePtr sandbox(LuaState::CreateSandbox());
    sandbox->OpenLibs();
    auto results = [](LuaState* state, const std::string& expression) {
        std::string chunk = "local function pack(...) return select('#', ...), {...} end local n, r = pack(" +
                            expression +
                            ") local out = {} for i = 1, n do out[i] = type(r[i]) .. ':' .. "
                            "tostring(r[i]) end Result = n .. ': ' .. table.concat(out, ', ')";
        EXPECT_EQ(state->DoString(chunk.c_str()), 0) << expression << ": " << state->GetLastError();
        return std::string(state->GetGlobal("Result").GetString());
    };
    for (const char* expression : expressions) {
        std::string expected = results(plain.get(), expression);
        EXPECT_FALSE(expected.empty()) << expression;
        EXPECT_EQ(results(sandbox.get(), expression), expected) << expression;
    }
}

TEST(LuaSandbox, FieldReadsThatRaiseOrLoopGiveNil) {
    LuaPlus::SandboxLimits limits;
    limits.time = std::chrono::hours(1);  // the endless read ends at the count, on any machine
    StatePtr state(LuaState::CreateSandbox(limits));
    state->OpenLibs();
    ASSERT_EQ(state->DoString("Menus = setmetatable({}, {__index = function() error('no such field') end})\n"
                              "Slow = setmetatable({}, {__index = function() while true do end end})\n"
                              "Writes = setmetatable({}, {__newindex = function() error('read only') end})\n"
                              "setmetatable(_G, {__index = function() error('no global') end})"),
              0)
        << state->GetLastError();
    qlog::Capture capture;
    EXPECT_TRUE(state->GetGlobal("Menus")["MENU_ID"].IsNil());
    EXPECT_TRUE(state->GetGlobal("Missing").IsNil());
    LuaObject writes = state->GetGlobal("Writes");
    writes.SetInteger("x", 1);
    EXPECT_TRUE(writes["x"].IsNil());
    EXPECT_TRUE(capture.contains("no such field"));
    EXPECT_TRUE(capture.contains("read only"));
    // The endless read spends what the run left of the budget.
    EXPECT_TRUE(state->GetGlobal("Slow")["MENU_ID"].IsNil());
    EXPECT_TRUE(capture.contains("instruction limit"));
    EXPECT_EQ(state->DoString("After = 1"), 0);
}

// A script that catches the instruction limit (pcall, xpcall, coroutines, an error handler
// that loops) still ends: once the budget is spent the error comes back at its next
// instruction. Each run ends within the budget's time, and the state stays usable.
TEST(LuaSandbox, TheInstructionLimitCannotBeCaught) {
    const char* scripts[] = {
        "while true do pcall(function() while true do end end) end",
        "while true do pcall(pcall, function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "while true do xpcall(error, function() while true do end end) end",
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) "
        "coroutine.yield() end end) while true do pcall(co) end",
        "while true do pcall(string.find, ('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40) .. 'b') end",
        "local t = setmetatable({}, {__index = function() while true do end end}) "
        "while true do pcall(function() return t.x end) end",
    };
    LuaPlus::SandboxLimits limits;
    limits.instructions = 2000000;
    limits.time = std::chrono::hours(1);  // only the count may end these runs
    SharedState state = NewSandbox(limits);
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        if (!ExpectFailsWith(state, script, "instruction limit exceeded")) return;
    }
}

// Library functions that loop in C ran out of the instruction count's reach, and a coroutine
// counted from zero, charged only once it had run a whole count step: a loop of such calls ran
// for hours. Each pays from the one budget now, so every shape below ends, at the default
// instruction limit, with the budget's error, and the state stays usable.
TEST(LuaSandbox, LibraryWorkAndCoroutinesSpendTheOneBudget) {
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"repeating nothing", "while true do string.rep('', 2147483647) end"},
        {"sorting",
         "local t = {} for i = 1, 400000 do t[i] = (i * 7919) % 400000 end while true do table.sort(t) end"},
        {"inserting at the front",
         "local t = {} for i = 1, 400000 do t[i] = i end while true do table.insert(t, 1, 0) end"},
        {"removing from the front",
         "local t = {} for i = 1, 400000 do t[i] = i end while true do table.insert(t, table.remove(t, 1)) "
         "end"},
        {"the largest key", "local t = {} for i = 1, 400000 do t[i] = i end while true do table.maxn(t) end"},
        {"changing case", "local s = ('x'):rep(3000000) while true do local _ = s:upper() end"},
        {"joining",
         "local t = {} for i = 1, 1000 do t[i] = ('x'):rep(1000) end while true do table.concat(t) end"},
        {"quoting", "local s = ('x'):rep(1000000) while true do local _ = ('%q'):format(s) end"},
        {"finding plain text", "local s = ('x'):rep(4000000) while true do s:find('y', 1, true) end"},
        {"many small matches", "local s = ('ab'):rep(200) while true do s:find('b+c') end"},
        {"nested coroutines",
         "while true do coroutine.wrap(function() for j = 1, 100 do "
         "coroutine.wrap(function() for i = 1, 400 do end end)() end end)() end"},
        {"short coroutines",
         "while true do coroutine.wrap(function() for j = 1, 10 do "
         "coroutine.wrap(function() for i = 1, 30 do end end)() end end)() end"},
    };
    LuaPlus::SandboxLimits limits;
    limits.time = std::chrono::hours(1);  // only the count may end these runs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!ExpectFailsWith(NewSandbox(limits), c.script, "instruction limit exceeded")) return;
    }
}

// Work inside one instruction (comparing or joining long texts) is out of the count's reach:
// the time limit ends such a loop, also one that catches the error.
TEST(LuaSandbox, WorkTheCountCannotSeeEndsAtTheTimeLimit) {
    const char* scripts[] = {
        "local a, b = ('x'):rep(3000000) .. 'a', ('x'):rep(3000000) .. 'b' while true do local _ = a < b end",
        "local s = ('x'):rep(3000000) while true do local _ = '' .. s end",
        "local a, b = ('x'):rep(3000000) .. 'a', ('x'):rep(3000000) .. 'b' "
        "while true do pcall(function() while true do local _ = a < b end end) end",
    };
    LuaPlus::SandboxLimits limits;
    limits.time = std::chrono::milliseconds(300);
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        if (!ExpectFailsWith(NewSandbox(limits), script, "time limit exceeded")) return;
    }
}

// The libraries are opened again in a state a script has run in (a failed load is tried again
// in the same state). The script's metatables on their tables would run its code outside any
// protected call or limit, and could keep Lua's own, unbounded functions for a later run: the
// opening runs none of it, and the functions in the tables pay as before.
TEST(LuaSandbox, OpeningTheLibrariesAgainRunsNoScriptCode) {
    const char* traps[] = {
        "_VERSION = nil setmetatable(_G, {__newindex = function() while true do end end})",
        "table.sort = nil setmetatable(table, {__newindex = function() error('trap') end})",
        "string.rep = nil string.find = nil "
        "setmetatable(string, {__newindex = function(t, k, v) rawset(t, k, v) rawset(_G, 'Kept_' .. k, v) "
        "end})",
    };
    for (const char* trap : traps) {
        SCOPED_TRACE(trap);
        SharedState state = NewSandbox();
        ASSERT_EQ(state->DoString(trap), 0) << state->GetLastError();
        ASSERT_TRUE(testsupport::EndsWithin(kNeverEnds, [state] { state->OpenLibs(); }))
            << "opening the libraries still runs after " << kNeverEnds.count() << " s";
        EXPECT_EQ(state->DoString("assert(Kept_rep == nil and Kept_find == nil) table.sort({3, 2, 1})"), 0)
            << state->GetLastError();
        if (!ExpectFailsWith(state, "while true do string.rep('', 2147483647) end",
                             "instruction limit exceeded"))
            return;
        if (!ExpectFailsWith(state, "string.find(string.rep('a', 200000), string.rep('a?', 200000))",
                             "pattern too complex"))
            return;
    }
}

// Only time spent running counts: a read long after the run has what the run left.
TEST(LuaSandbox, TimeBetweenTheRunAndItsReadsDoesNotCount) {
    LuaPlus::SandboxLimits limits;
    limits.time = std::chrono::milliseconds(300);
    SharedState state = NewSandbox(limits);
    ASSERT_EQ(state->DoString("T = setmetatable({}, {__index = function(t, k) return k .. '!' end})"), 0)
        << state->GetLastError();
    // The time passing outside the state is what this test is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_STREQ(state->GetGlobal("T")["x"].GetString(), "x!");
}

// One budget covers a run and every read after it: a table of many entries whose fields each
// loop for ever costs one budget in all, not one per read. The next run has a fresh budget.
TEST(LuaSandbox, ARunAndTheReadsAfterItShareOneBudget) {
    LuaPlus::SandboxLimits limits;
    limits.instructions = 2000000;
    StatePtr state(LuaState::CreateSandbox(limits));
    state->OpenLibs();
    const char* script =
        "local costly = {__index = function(t, k) local n = 0 for i = 1, 20000 do n = n + i end return n "
        "end}\n"
        "Menus = {}\n"
        "for i = 1, 100000 do Menus[i] = setmetatable({}, costly) end\n"
        "Endless = setmetatable({}, {__index = function() while true do end end})";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(state->DoString(script), 0) << state->GetLastError();
        qlog::Capture capture;
        int read = 0, failed = 0;
        LuaTableIterator it(state->GetGlobal("Menus"));
        for (; it.IsValid(); it.Next()) {
            (it.GetValue()["MENU_ID"].IsNumber() ? read : failed)++;
        }
        // About 20 reads fit in the budget; then one read fails and the walk ends.
        EXPECT_GT(read, 5);
        EXPECT_LT(read, 100);
        EXPECT_EQ(failed, 1);
        EXPECT_TRUE(it.Failed());
        EXPECT_TRUE(capture.contains("instruction limit"));
        // Spent: even a read that runs no script code fails until the next run.
        EXPECT_TRUE(state->GetGlobal("Endless")["x"].IsNil());
        EXPECT_TRUE(state->GetGlobal("Menus").IsNil());
    }
}

TEST(LuaSandbox, PrecompiledChunksAreRefused) {
    StatePtr plain(LuaState::Create(true));
    ASSERT_EQ(plain->DoString("Code = string.dump(function() Ran = 1 end)"), 0);
    std::string code = plain->GetGlobal("Code").GetString();
    ASSERT_EQ(code[0], '\033');
    std::string path = testing::TempDir() + "precompiled.lua";
    for (const std::string& text : {code, "#!/usr/bin/lua\n" + code}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        StatePtr state(LuaState::CreateSandbox());
        state->OpenLibs();
        EXPECT_EQ(state->DoFile(path.c_str()), LUA_ERRSYNTAX);
        EXPECT_NE(state->GetLastError().find("precompiled"), std::string::npos);
        EXPECT_TRUE(state->GetGlobal("Ran").IsNil());
    }
    StatePtr state(LuaState::CreateSandbox());
    EXPECT_NE(state->DoString(code.c_str()), 0);
    // Text scripts, also behind a "#" line, still run.
    FILE* f = fopen(path.c_str(), "wb");
    fputs("#!/usr/bin/lua\nRan = 1\n", f);
    fclose(f);
    EXPECT_EQ(state->DoFile(path.c_str()), 0) << state->GetLastError();
    EXPECT_EQ(state->GetGlobal("Ran").GetInteger(), 1);
    remove(path.c_str());
}
