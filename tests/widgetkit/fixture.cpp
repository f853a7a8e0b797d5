#include "fixture.h"

#include "polyglot/polyglot.h"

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
    win32::testing::DestroyThreadWindows();
    Polyglot_ClearTexts();
    EXPECT_EQ(vt::OpenSkinCount(), 0) << "a skin was left open";
    EXPECT_EQ(vt::SelectionFaults(), 0) << "an engine call without its selection";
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

}  // namespace wkt
