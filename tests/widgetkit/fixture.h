// Shared pieces of the widgetkit tests: an owner window, a fixture that tears every window
// and skin down, and short helpers over the skin stimulus API.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plainwin/wndbase.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace wkt {

// A plain visible top-level window to own boxes and menus.
class OwnerWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "WidgetkitTestOwner"; }
};

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    HWND Owner() const { return owner_.GetHWND(); }

  private:
    OwnerWnd owner_;
};

// The skin surface of a window and one of its controls by caption.
IDirectUI* Surface(HWND hwnd);
IDUIControlBase* Ctrl(HWND hwnd, const char* caption);
velum::test::ControlView View(HWND hwnd, const char* caption);
bool ClickCtrl(HWND hwnd, const char* caption);
std::string ClassOf(HWND hwnd);

}  // namespace wkt
