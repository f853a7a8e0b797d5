// The toolbar and menu script: loaded into the process's Lua state and its menus read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "tilewall/TileWallCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path =
        fuzz::WriteScratch("ToolBarMenus.lua", std::string_view(reinterpret_cast<const char*>(data), size));
    ResetLuaStateForTest();
    if (LoadToolBarScriptFile(path.c_str())) {
        std::vector<ScriptMenuItem> menus;
        ReadScriptMenus(menus);
    }
    return 0;
}
