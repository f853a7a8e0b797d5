// The toolbar and menu script: loaded into the process's Lua state, its menus and a toolbar's
// buttons read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PlayWindowUnit/ToolBtnMgr.h"
#include "fuzz_support.h"
#include "tilewall/TileWallCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path =
        fuzz::WriteScratch("ToolBarMenus.lua", std::string_view(reinterpret_cast<const char*>(data), size));
    ResetLuaStateForTest();
    if (LoadToolBarScriptFile(path.c_str())) {
        std::vector<ScriptMenuItem> menus;
        ReadScriptMenus(menus);
        CToolBtnMgr toolbar;
        std::vector<int> ids = {5};
        toolbar.SetToolBarBtns(ids);
        for (int id : ids) toolbar.GetBtnInfo(id, nullptr);
    }
    return 0;
}
