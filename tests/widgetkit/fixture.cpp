/*
 * Prepares and clears the state that widget tests share, and turns a window handle and a caption
 * into actions on a skin control. The fixture resets scripts and creates the owner first, and at
 * the end destroys the windows before it counts open skins. The temporary folder redirects the
 * module path while it lives. The lookups build on each other, from surface to control to view or
 * click, and a missing link gives null, an empty view or false.
 */
#include "fixture.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "polyglot/polyglot.h"
#include "widgetkit/WidgetKit.h"
#include "widgetkit/testing.h"
#include "win32/paths.h"

namespace vt = velum::test;

namespace wkt {

void KitTest::SetUp() {
    win32::testing::ResetScripts();
    ASSERT_NE(owner_.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 100, 100, 640, 480), nullptr);
}

void KitTest::TearDown() {
    win32::testing::SetModalStartHook(nullptr);
    vt::SetMenuScript(nullptr);
    owner_.DestroyWindow();
    // Removes windows a test left behind, so that their skins are released before the count below.
    win32::testing::DestroyThreadWindows();
    Polyglot_ClearTexts();
    EXPECT_EQ(vt::OpenSkinCount(), 0) << "a skin was left open";
    EXPECT_EQ(vt::SelectionFaults(), 0) << "an engine call without its selection";
}

TempModuleDir::TempModuleDir() {
    // The real folder is read before the override, which would hide it.
    std::string real = win32::ToNativePath(GetModuleDir());
    char pattern[] = "/tmp/widgetkit_mod_XXXXXX";
    if (!mkdtemp(pattern)) {
        ADD_FAILURE() << "no temporary folder";
        // Leaves dir_ empty, which tells the destructor there is nothing to delete.
        return;
    }
    dir_ = pattern;
    std::string cmd = "cp -r '" + real + "/skin' '" + dir_ + "/'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    win32::SetModuleFolderOverride(dir_.c_str());
    // The module path is remembered by the kit, so it must be forgotten after each change of the
    // override.
    widgetkit::testing::ForgetModuleDir();
}

TempModuleDir::~TempModuleDir() {
    win32::SetModuleFolderOverride(nullptr);
    widgetkit::testing::ForgetModuleDir();
    if (!dir_.empty()) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

bool TempModuleDir::Edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string path = dir_ + "/" + file;
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    // Only the first occurrence is replaced.
    size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    std::ofstream(path) << text;
    return true;
}

IDirectUI* Surface(HWND hwnd) {
    return vt::FindSurface(hwnd);
}

IDUIControlBase* Ctrl(HWND hwnd, const char* caption) {
    IDirectUI* surface = Surface(hwnd);
    return surface ? vt::FindControl(surface, caption) : nullptr;
}

vt::ControlView View(HWND hwnd, const char* caption) {
    IDUIControlBase* c = Ctrl(hwnd, caption);
    return c ? vt::Inspect(c) : vt::ControlView{};
}

bool ClickCtrl(HWND hwnd, const char* caption) {
    IDUIControlBase* c = Ctrl(hwnd, caption);
    return c && vt::Click(c);
}

std::string ClassOf(HWND hwnd) {
    char name[128] = {0};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

HWND FindChild(HWND parent, const char* cls) {
    for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (ClassOf(w) == cls) return w;
        if (HWND inner = FindChild(w, cls)) return inner;
    }
    return nullptr;
}

}  // namespace wkt
