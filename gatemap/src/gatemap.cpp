#include "gatemap/gatemap.h"

#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "win32/sysinfo.h"
#include "zul_client/zul_client.h"

namespace {

// Created by the first init, deleted by the last fini.
struct Registry {
    bool inited = false;         // ZUL_Init returned 0
    std::map<int, int> handles;  // gateway id -> login handle (> 0)
};

std::mutex g_mutex;
Registry* g_registry = nullptr;  // under g_mutex
int g_init_count = 0;            // under g_mutex

void TraceCount(int count) {
    wchar_t text[64];
    swprintf(text, sizeof(text) / sizeof(text[0]), L"m_siInitCount is %d \n", count);
    OutputDebugStringW(text);
}

}  // namespace

extern "C" {

int ZULOPerInit() {
    std::lock_guard lock(g_mutex);
    if (!g_registry) {
        g_registry = new (std::nothrow) Registry;
        if (!g_registry) return -1;
    }
    TraceCount(++g_init_count);
    // Retried by every init while it has not succeeded, so one failure at start-up does not
    // leave the client uninitialised for the life of the process.
    if (!g_registry->inited && ZUL_Init() == 0) g_registry->inited = true;
    return g_registry->inited ? 0 : -1;
}

int ZULOPerFini() {
    std::lock_guard lock(g_mutex);
    if (g_init_count == 0) return 0;
    TraceCount(--g_init_count);
    if (g_init_count == 0 && g_registry) {
        for (const auto& [id, handle] : g_registry->handles) ZUL_Logout(handle);
        if (g_registry->inited) ZUL_Fini();
        delete g_registry;
        g_registry = nullptr;
    }
    return 0;
}

int AddZulInfo(int zul_id, void* login_info) {
    std::lock_guard lock(g_mutex);
    if (!g_registry || !login_info || zul_id < 0 || !g_registry->inited) return -1;
    auto found = g_registry->handles.find(zul_id);
    if (found != g_registry->handles.end()) return found->second;
    int handle = ZUL_Login(login_info, 0);
    if (handle > 0) g_registry->handles.emplace(zul_id, handle);
    return handle;
}

int GetZulClientHandleByZulId(int zul_id) {
    std::lock_guard lock(g_mutex);
    if (!g_registry) return -1;
    auto found = g_registry->handles.find(zul_id);
    return found == g_registry->handles.end() ? -1 : found->second;
}

void ClearZULClientHandleMap() {
    std::lock_guard lock(g_mutex);
    if (g_registry) g_registry->handles.clear();
}

}  // extern "C"
