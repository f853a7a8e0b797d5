// The process-wide Lua state, its lock and the toolbar script's load state.
#include <atomic>

#include "krt/krt.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "win32/paths.h"

namespace {

// Made when the library loads and destroyed when it unloads. The script comes from the
// module folder, so it runs sandboxed (no files, processes or loading of code; bounded).
struct LuaStateHolder {
    LuaStateHolder() : state(LuaPlus::LuaState::CreateSandbox()) {}
    ~LuaStateHolder() {
        LuaPlus::LuaState::Destroy(state);
        state = nullptr;
    }
    LuaPlus::LuaState* state;
};

KRT_Mutex g_luaLock;
LuaStateHolder g_holder;
std::atomic<int> g_loadState{LUA_LOAD_NOT_TRIED};

}  // namespace

LuaPlus::LuaState* GetLuaState() {
    return g_holder.state;
}

KRT_Mutex& GetLuaLock() {
    return g_luaLock;
}

LuaLoadState GetLuaLoadState() {
    return static_cast<LuaLoadState>(g_loadState.load());
}

bool LoadToolBarScript() {
    std::string path = std::string(GetModulePath()) + TILEWALL_TOOLBAR_SCRIPT;
    return LoadToolBarScriptFile(path.c_str());
}

bool LoadToolBarScriptFile(const char* file) {
    KRT_Guard guard(g_luaLock);
    if (g_loadState == LUA_LOAD_LOADED) return true;
    LuaPlus::LuaState* state = GetLuaState();
    if (!state) {
        g_loadState = LUA_LOAD_FAILED;
        return false;
    }
    state->OpenLibs();
    std::string path = file ? file : "";
    if (state->DoFile(path.c_str()) != 0) {
        qlog::log(5, "", "<%d>\t<%s>,load lua script %s failed: %s", __LINE__, "LoadToolBarScript",
                  win32::ToNativePath(path).c_str(), state->GetLastError().c_str());
        g_loadState = LUA_LOAD_FAILED;
        return false;
    }
    g_loadState = LUA_LOAD_LOADED;
    return true;
}

void ResetLuaStateForTest() {
    KRT_Guard guard(g_luaLock);
    LuaPlus::LuaState::Destroy(g_holder.state);
    g_holder.state = LuaPlus::LuaState::CreateSandbox();
    g_loadState = LUA_LOAD_NOT_TRIED;
}

bool ReadScriptMenus(std::vector<ScriptMenuItem>& out) {
    KRT_Guard guard(g_luaLock);
    if (g_loadState != LUA_LOAD_LOADED || !GetLuaState()) return false;
    LuaPlus::LuaObject menus = GetLuaState()->GetGlobal("Menus");
    if (!menus.IsTable()) return false;
    const size_t before = out.size();
    LuaPlus::LuaTableIterator it(menus);
    for (; it.IsValid(); it.Next()) {
        const LuaPlus::LuaObject& entry = it.GetValue();
        if (!entry.IsTable()) continue;
        LuaPlus::LuaObject id = entry["MENU_ID"];
        LuaPlus::LuaObject text = entry["MENU_TEXT"];
        if (!id.IsNumber() || !text.IsString()) {
            qlog::log(4, "", "<%d>\t<%s>,Menus entry skipped: MENU_ID %s, MENU_TEXT %s", __LINE__,
                      "ReadScriptMenus", id.TypeName(), text.TypeName());
            continue;
        }
        out.push_back({id.GetInteger(), text.GetString()});
    }
    if (it.Failed()) {
        // The script changed its own table while it was read, or spent the instruction budget
        // the load and the reads share: none of it is trusted.
        out.resize(before);
        qlog::log(4, "", "<%d>\t<%s>,Menus skipped: the table could not be read to its end", __LINE__,
                  "ReadScriptMenus");
        return false;
    }
    return true;
}
