#include "luaplus/LuaPlus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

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
        {"memory", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 4096) .. i end",
         "not enough memory"},
        {"files", "io.open('/etc/passwd')", "script failed"},
        {"processes", "os.execute('true')", "script failed"},
        {"modules", "require('os')", "script failed"},
        {"debug library", "debug.sethook()", "script failed"},
        {"loading code", "loadstring('x = 1')()", "script failed"},
        {"reading files as code", "dofile('/etc/passwd')", "script failed"},
        {"finalisers", "getmetatable(newproxy(true)).__gc = error", "script failed"},
    };
    StatePtr state(LuaState::CreateSandbox());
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

TEST(LuaSandbox, FieldReadsThatRaiseOrLoopGiveNil) {
    StatePtr state(LuaState::CreateSandbox());
    state->OpenLibs();
    ASSERT_EQ(state->DoString("Menus = setmetatable({}, {__index = function() error('no such field') end})\n"
                              "Slow = setmetatable({}, {__index = function() while true do end end})\n"
                              "Writes = setmetatable({}, {__newindex = function() error('read only') end})\n"
                              "setmetatable(_G, {__index = function() error('no global') end})"),
              0)
        << state->GetLastError();
    qlog::Capture capture;
    EXPECT_TRUE(state->GetGlobal("Menus")["MENU_ID"].IsNil());
    EXPECT_TRUE(state->GetGlobal("Slow")["MENU_ID"].IsNil());
    EXPECT_TRUE(state->GetGlobal("Missing").IsNil());
    LuaObject writes = state->GetGlobal("Writes");
    writes.SetInteger("x", 1);
    EXPECT_TRUE(writes["x"].IsNil());
    EXPECT_TRUE(capture.contains("no such field"));
    EXPECT_TRUE(capture.contains("instruction limit"));
    EXPECT_TRUE(capture.contains("read only"));
    EXPECT_EQ(state->DoString("After = 1"), 0);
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
