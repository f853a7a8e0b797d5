// Shared pieces of the widgetkit tests: an owner window, a fixture that tears every window
// and skin down, and short helpers over the skin stimulus API.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plainwin/wndbase.h"
#include "velum/velum_test.h"
#include "win32/gdiplus.h"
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

// KitTest with GDI+ started, for controls that paint through it; a GDI recording a test left
// running is stopped at the end.
class GdiKitTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        win32::testing::StopGdiRecording();
        Gdiplus::GdiplusShutdown(token_);
        KitTest::TearDown();
    }

  private:
    ULONG_PTR token_ = 0;
};

// A module folder of the test's own: the kit's skins are copied there and may be edited;
// widgetkit looks its files up there while this lives.
class TempModuleDir {
  public:
    TempModuleDir();
    ~TempModuleDir();
    TempModuleDir(const TempModuleDir&) = delete;
    TempModuleDir& operator=(const TempModuleDir&) = delete;
    const std::string& path() const { return dir_; }
    // Replaces `from` by `to` in a file below the folder ("skin/public/..."); false when the
    // file or the text is missing.
    bool Edit(const std::string& file, const std::string& from, const std::string& to);

  private:
    std::string dir_;
};

// The skin surface of a window and one of its controls by caption.
IDirectUI* Surface(HWND hwnd);
IDUIControlBase* Ctrl(HWND hwnd, const char* caption);
velum::test::ControlView View(HWND hwnd, const char* caption);
bool ClickCtrl(HWND hwnd, const char* caption);
std::string ClassOf(HWND hwnd);
// The first descendant window of `parent` of a window class (depth first), or null.
HWND FindChild(HWND parent, const char* cls);

}  // namespace wkt
