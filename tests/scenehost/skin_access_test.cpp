// The common way the host's windows use the skin engine: text conversion, language texts on
// controls (an unknown key still operates the control, with an empty text), and lookups.
#include <gtest/gtest.h>

#include "SkinAccess.h"
#include "host_windows_fixture.h"
#include "win32/codepage.h"

namespace vt = velum::test;
using hostwin_test::RecordingWnd;

namespace {

TEST(AnsiToWideTest, NullAndEmptyGiveEmptyAndLocalCharactersTheirWideForms) {
    std::wstring out = L"left over";
    AnsiToWide(out, nullptr);
    EXPECT_EQ(out, L"");
    out = L"left over";
    AnsiToWide(out, "");
    EXPECT_EQ(out, L"");
    AnsiToWide(out, "Front door");
    EXPECT_EQ(out, L"Front door");
    // The ANSI code page of the port is UTF-8 unless GBK was chosen.
    AnsiToWide(out, win32::WideToAnsi(L"\u524d\u95e8 camera").c_str());
    EXPECT_EQ(out, L"\u524d\u95e8 camera");
}

class SkinAccessTest : public hostwin_test::HostSkinTest {};

TEST_F(SkinAccessTest, KeyTextsReachTheControlAndAnUnknownKeyStillOperatesTheControl) {
    RecordingWnd host;
    ASSERT_TRUE(host.Make("Panel", WS_POPUP, {0, 0, 246, 240}, nullptr));
    IDirectUI* surface = skinaccess::BuildSurface(skin_, "DUISplit", host.m_hWnd);
    IDUIControlBase* button = skinaccess::FindControl(surface, "BTNSplit4");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(skinaccess::FindControl(surface, "NoSuchCaption"), nullptr);
    EXPECT_EQ(skinaccess::FindControl(nullptr, "BTNSplit4"), nullptr);
    EXPECT_EQ(skinaccess::BuildSurface(skin_, "NoSuchForm", host.m_hWnd), nullptr);

    skinaccess::SetKeyText(button, "LAN_ZEB_ALL_TXT_CANCEL");
    skinaccess::SetKeyToolTip(button, "LAN_ZEB_ALL_TIP_SURE");
    vt::ControlView view = vt::Inspect(button);
    EXPECT_EQ(view.text, win32::AnsiToUtf8(skinaccess::LanText("LAN_ZEB_ALL_TXT_CANCEL")));
    EXPECT_FALSE(view.text.empty());
    EXPECT_FALSE(view.tip.empty());

    // An unknown key still operates the control: its caption and tooltip become empty.
    skinaccess::SetKeyText(button, "LAN_NO_SUCH_KEY_ANYWHERE");
    skinaccess::SetKeyToolTip(button, "LAN_NO_SUCH_KEY_ANYWHERE");
    view = vt::Inspect(button);
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(view.tip, "");
    EXPECT_EQ(vt::SelectionFaults(), 0);

    skinaccess::SetNumber(button, 42);
    EXPECT_EQ(vt::Inspect(button).text, "42");
    skinaccess::SetVisible(button, false, false, false);
    EXPECT_FALSE(vt::Inspect(button).visible);
    // Operations on a missing control are skipped.
    skinaccess::SetKeyText(nullptr, "LAN_ZEB_ALL_TXT_CANCEL");
    skinaccess::SetVisible(nullptr, true, true, false);
    EXPECT_EQ(skinaccess::GetTextLength(nullptr), 0);
    // A click message without a control does nothing (and a window without a surface is fine).
    EXPECT_EQ(host.SendMessage(WM_DUI_LBUTTONUP, 0, 0), 0);
}

}  // namespace
