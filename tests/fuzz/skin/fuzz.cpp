// Skin files: the input is a layout (".dui") and a resource file (".skn") cut by the
// separator of fuzz_support.h. A skin that opens gets its first surface drawn into a host
// window, so the text styles and pictures it names are used too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "velum/Velum.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace {

// The first surface's name, read loosely from the layout text.
std::string FirstSurface(std::string_view layout) {
    size_t at = layout.find("<surface name=\"");
    if (at == std::string_view::npos) return {};
    at += 15;
    size_t end = layout.find('"', at);
    if (end == std::string_view::npos || end - at > 64) return {};
    return std::string(layout.substr(at, end - at));
}

HWND MakeHost() {
    static bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcA;
        wc.lpszClassName = "FuzzSkinHost";
        return RegisterClassExA(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExA(0, "FuzzSkinHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::SplitInput(data, size, 2);
    std::string layout = fuzz::WriteScratch("fuzz.dui", parts[0]);
    std::string resources = fuzz::WriteScratch("fuzz.skn", parts[1]);
    IDUIRes* skin = OpenSkinA(layout.c_str(), resources.c_str(), nullptr, 0, 0);
    if (!skin) return 0;
    std::string surface = FirstSurface(parts[0]);
    if (!surface.empty()) {
        std::u16string wide(surface.begin(), surface.end());
        HWND host = MakeHost();
        IDirectUI* ui = nullptr;
        BSTR name = SysAllocString(wide.c_str());
        if (host && skin->CreateDirectUI(name, host, &ui) == S_OK) (void)win32::testing::RenderWindow(host);
        SysFreeString(name);
        win32::testing::DestroyThreadWindows();
    }
    skin->CloseSkin();
    return 0;
}
