// What the tests of the host's skinned windows share: the shipped host skin opened from the
// program folder (where the build copies the resources and the tests run), the language
// texts, and owner windows that stand in for the live-view dialog and the main dialog and
// record the messages the windows post to them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MultiLanHelper.h"
#include "mfc/afxwin.h"
#include "velum/Velum.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace hostwin_test {

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Posted& p) {
    return os << "{" << p.message << ", " << p.wParam << ", " << p.lParam << "}";
}

// A plain window that records every message of the application range (WM_USER and up).
class RecordingWnd : public CWnd {
  public:
    std::vector<Posted> received;

    BOOL Make(const char* name, DWORD style, RECT rect, HWND parent) {
        return CreateEx(0, nullptr, name, style, rect, parent, 0);
    }
    std::vector<Posted> Take(UINT message) {
        std::vector<Posted> taken;
        for (const Posted& p : received)
            if (p.message == message) taken.push_back(p);
        return taken;
    }

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message >= WM_USER && message < 0xC000) {
            received.push_back({message, wParam, lParam});
            *result = 0;
            return TRUE;
        }
        return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
};

// The host skin as the live-view dialog opens it, and the language texts.
class HostSkinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CMultiLanHelper::GetInstance()->InitLanguage());
        skin_ = OpenSkinW(L".\\skin\\Preview\\SkinPreview.dui", L".\\skin\\Preview\\PreviewRed.skn", nullptr,
                          1, 0);
        ASSERT_NE(skin_, nullptr);
    }
    void TearDown() override {
        win32::testing::DestroyThreadWindows();
        win32::testing::PumpUntilIdle();
        win32::testing::ResetMonitors();
        win32::testing::ResetScripts();
        if (skin_) skin_->CloseSkin();
    }

    IDUIRes* skin_ = nullptr;
};

}  // namespace hostwin_test
