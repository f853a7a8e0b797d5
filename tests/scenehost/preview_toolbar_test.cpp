// The live-view dialog's bottom toolbar inside a stand-in live-view dialog (itself inside a
// stand-in main dialog): every button reaches its message, the snapshot mode comes from the
// drop-down menu, the setters change the look, the layout button opens the panel above the
// toolbar and its choice reaches the dialog, and the toolbar looks right.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PreviewToolBar.h"
#include "SkinAccess.h"
#include "host_windows_fixture.h"
#include "screenshot_support.h"
#include "win32/codepage.h"

namespace vt = velum::test;
namespace wt = win32::testing;
using hostwin_test::Posted;
using hostwin_test::RecordingWnd;

namespace {

// Drives the toolbar through clicks on its skin controls and through its setters, then checks the
// messages that reach its parent window and the look of the controls. The fixture puts a recording
// child window into a recording pop-up, creates the toolbar in the child and keeps the toolbar's
// surface for finding controls by caption. ClickOn empties the message queue after the click, so
// that Sent can hand over what arrived and clear the record for the next step. Tests that need
// another language or skin build a toolbar of their own in the same parent.
class PreviewToolBarTest : public hostwin_test::HostSkinTest {
  protected:
    void SetUp() override {
        HostSkinTest::SetUp();
        ASSERT_TRUE(main_.Make("Main", WS_POPUP | WS_VISIBLE, {100, 100, 1100, 800}, nullptr));
        ASSERT_TRUE(liveView_.Make("Live view", WS_CHILD | WS_VISIBLE, {0, 0, 1000, 700}, main_.m_hWnd));
        ASSERT_NE(toolbar_.Create(liveView_.m_hWnd, skin_), nullptr);
        // Flush with the parent's lower edge at 700 and as wide as the parent.
        toolbar_.MoveWindow(0, 700 - CPreviewToolBar::kHeight, 1000, CPreviewToolBar::kHeight);
        surface_ = vt::FindSurface(toolbar_.m_hWnd);
        ASSERT_NE(surface_, nullptr);
        wt::PumpUntilIdle();
    }
    // The menu script is cleared so that a choice left by one test cannot answer a menu in the
    // next. The base class goes last, as it destroys the windows and closes the skin.
    void TearDown() override {
        vt::SetMenuScript(nullptr);
        HostSkinTest::TearDown();
    }
    void EnableAll() {
        toolbar_.EnableCloseAll(1);
        toolbar_.EnableRecord(1);
        toolbar_.EnableSnapshot(1);
        toolbar_.EnableLabel(1);
    }
    // A missing control is recorded as a failure and gives an empty view, so the test goes on
    // without following a null pointer.
    vt::ControlView View(const char* caption) {
        IDUIControlBase* c = vt::FindControl(surface_, caption);
        EXPECT_NE(c, nullptr) << caption;
        return c ? vt::Inspect(c) : vt::ControlView{};
    }
    bool ClickOn(const char* caption) {
        bool clicked = vt::Click(surface_, caption);
        wt::PumpUntilIdle();
        return clicked;
    }
    // The toolbar's messages that reached the live-view dialog since the last call.
    std::vector<Posted> Sent() {
        // RecordingWnd keeps only messages from WM_USER up to, but not including, 0xC000. System
        // messages therefore never show up in the exact comparisons.
        std::vector<Posted> sent = liveView_.received;
        liveView_.received.clear();
        return sent;
    }

    RecordingWnd main_, liveView_;
    CPreviewToolBar toolbar_;
    IDirectUI* surface_ = nullptr;
};

TEST_F(PreviewToolBarTest, EveryButtonReachesItsActionInTheLiveViewDialog) {
    const struct {
        const char* caption;
        int clicks;
        // The full list in order, so an extra message fails the case too. The record and
        // full-screen buttons are clicked twice to see 1 and then 0; the adaptive box starts
        // checked, so its first click already sends 0.
        std::vector<Posted> posted;
    } cases[] = {
        {"BTNCloseAll", 1, {{WM_TOOLBAR_CLOSEALL, 0, 0}}},
        {"BTNBottomRecord", 2, {{WM_TOOLBAR_RECORD, 1, 0}, {WM_TOOLBAR_RECORD, 0, 0}}},
        {"BTNBottomSnapshot", 1, {{WM_TOOLBAR_SNAPSHOT, 0, 0}}},
        {"CHKAdaptive", 1, {{WM_TOOLBAR_ADAPTIVE, 0, 0}}},
        {"CHKFullScreen", 2, {{WM_TOOLBAR_FULLSCREEN, 1, 0}, {WM_TOOLBAR_FULLSCREEN, 0, 0}}},
        {"ButtonLable", 1, {{WM_TOOLBAR_LABEL, 0, 0}}},
        {"BTNBottomPrePage", 1, {}},
        {"BTNBottomNextPage", 1, {}},
        {"BTNBottomStopRoundTour", 1, {}},
    };
    EnableAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        for (int i = 0; i < c.clicks; ++i) ASSERT_TRUE(ClickOn(c.caption));
        EXPECT_EQ(Sent(), c.posted);
    }
    // The round-tour button is hidden, and an empty click does nothing.
    EXPECT_FALSE(View("BTNBottomRoundTour").visible);
    // The first parameter carries the clicked control; zero stands for a click that hit none.
    toolbar_.SendMessage(WM_DUI_LBUTTONUP, 0, 0);
    wt::PumpUntilIdle();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(vt::SelectionFaults(), 0);
}

TEST_F(PreviewToolBarTest, WallWideButtonsStartDisabledAndTheSettersSetTheLook) {
    EXPECT_FALSE(View("BTNCloseAll").enabled);
    EXPECT_FALSE(View("BTNBottomRecord").enabled);
    EXPECT_FALSE(View("BTNBottomSnapshot").enabled);
    EXPECT_FALSE(View("ButtonLable").enabled);
    EXPECT_EQ(View("CHKAdaptive").check, 1);
    // LanText returns text in the process's ANSI code page, while the control view holds UTF-8,
    // hence the conversion. The next check rules out that two empty strings were compared.
    EXPECT_EQ(View("BTNCloseAll").tip, win32::AnsiToUtf8(skinaccess::LanText("LAN_ZEB_ALL_TXT_CLOSE")));
    EXPECT_FALSE(View("BTNCloseAll").tip.empty());

    EnableAll();
    EXPECT_TRUE(View("BTNCloseAll").enabled);
    EXPECT_TRUE(View("ButtonLable").enabled);
    toolbar_.SetRecordState(1);
    EXPECT_TRUE(View("BTNBottomRecord").pressed);
    toolbar_.SetFullScreenState(1);
    EXPECT_EQ(View("CHKFullScreen").check, 1);
    toolbar_.SetAdaptiveState(1);
    // The adaptive setter runs opposite to the full-screen one: 1 clears the box and 0 checks it.
    // The tip changes along with it.
    EXPECT_EQ(View("CHKAdaptive").check, 0);
    EXPECT_EQ(View("CHKAdaptive").tip,
              win32::AnsiToUtf8(skinaccess::LanText("LAN_ZEB_PREVIEW_TOOLBARBTN_FULLWND")));
    toolbar_.SetAdaptiveState(0);
    EXPECT_EQ(View("CHKAdaptive").check, 1);
    EXPECT_EQ(View("CHKAdaptive").tip,
              win32::AnsiToUtf8(skinaccess::LanText("LAN_ZEB_PREVIEW_TOOLBARBTN_SUITWND")));

    // Recording could not start: the dialog sets the state back, the next click starts again.
    ASSERT_TRUE(ClickOn("BTNBottomRecord"));
    // The state was set to 1 above, so this click asks to stop and sends 0.
    EXPECT_EQ(Sent(), (std::vector<Posted>{{WM_TOOLBAR_RECORD, 0, 0}}));
    toolbar_.SetRecordState(0);
    EXPECT_FALSE(View("BTNBottomRecord").pressed);
    ASSERT_TRUE(ClickOn("BTNBottomRecord"));
    // Exactly one message: the setter itself sends nothing to the dialog, only the click does.
    EXPECT_EQ(Sent(), (std::vector<Posted>{{WM_TOOLBAR_RECORD, 1, 0}}));
}

// A toolbar built while Chinese is the language shows its tips as the language file has them,
// whether the process's code page is UTF-8 or GBK, and so do the tips its setters change.
TEST_F(PreviewToolBarTest, ChineseTipsShowAsTheLanguageFileHasThemUnderUtf8AndGbk) {
    // Has to be in place before the toolbars below are created, because they take their tips at
    // creation. The fixture's own toolbar was built earlier and is not looked at here.
    screenshot::ShippedLanguage chinese("MultiLanDefine_Zh.xml");
    const struct {
        const char* caption;
        const char* key;
    } tips[] = {
        {"BTNCloseAll", "LAN_ZEB_ALL_TXT_CLOSE"},
        {"CHKFullScreen", "LAN_ZEB_PREVIEW_TOOLBARTIP_SHIFTALL"},
        {"CHKAdaptive", "LAN_ZEB_PREVIEW_TOOLBARBTN_SUITWND"},
    };
    for (UINT codePage : {CP_UTF8, CP_GBK}) {
        SCOPED_TRACE(codePage);
        // Declared ahead of the toolbar, so the code page is in force while the toolbar is built
        // and until it is gone.
        screenshot::ScopedAnsiCodePage ansi(codePage);
        CPreviewToolBar toolbar;
        ASSERT_NE(toolbar.Create(liveView_.m_hWnd, skin_), nullptr);
        IDirectUI* surface = vt::FindSurface(toolbar.m_hWnd);
        auto tipOf = [&](const char* caption) { return vt::Inspect(vt::FindControl(surface, caption)).tip; };
        for (const auto& t : tips) {
            // Without this, a key missing from the language file could match an empty tip.
            ASSERT_FALSE(chinese.Text(t.key).empty()) << t.key;
            EXPECT_EQ(tipOf(t.caption), chinese.Text(t.key)) << t.caption;
        }
        toolbar.SetAdaptiveState(1);
        EXPECT_EQ(tipOf("CHKAdaptive"), chinese.Text("LAN_ZEB_PREVIEW_TOOLBARBTN_FULLWND"));
        toolbar.DestroyWindow();
    }
}

TEST_F(PreviewToolBarTest, TheSnapshotMenuChoosesSingleOrMultiShot) {
    // The rows run in order on one toolbar and build on each other. In the last one the menu
    // closes without a choice: the picture stays as the row before left it, and the mode sent is
    // 0.
    const struct {
        long choice;
        WPARAM mode;
        const char* image;
    } cases[] = {
        {2, 1, "img_bottom_multishot.normal"},
        {1, 0, "img_bottom_snapshot"},
        {2, 1, "img_bottom_multishot.normal"},
        {vt::kMenuNoChoice, 0, "img_bottom_multishot.normal"},
    };
    EnableAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // Set ahead of the click, since the menu opens and gets its answer while the click is
        // handled.
        vt::ChooseNextMenuItem(c.choice);
        ASSERT_TRUE(ClickOn("BTNSnapshotCheck"));
        EXPECT_EQ(vt::LastMenu().owner, toolbar_.m_hWnd);
        EXPECT_EQ(vt::LastMenu().items.size(), 2u);
        EXPECT_FALSE(View("BTNSnapshotCheck").pressed);
        // Choosing from the menu sends nothing; the mode travels with the next snapshot click.
        EXPECT_TRUE(Sent().empty());
        ASSERT_TRUE(ClickOn("BTNBottomSnapshot"));
        EXPECT_EQ(Sent(), (std::vector<Posted>{{WM_TOOLBAR_SNAPSHOT, c.mode, 0}}));
        EXPECT_EQ(View("BTNBottomSnapshot").image, c.image);
    }
}

TEST_F(PreviewToolBarTest, TheLayoutButtonOpensThePanelAboveItAndEachLayoutReachesTheDialog) {
    ASSERT_TRUE(ClickOn("BTNSeparate"));
    CLayOutPanel& panel = toolbar_.LayoutPanel();
    ASSERT_TRUE(panel.IsWindowVisible());
    RECT bar{}, open{};
    toolbar_.GetWindowRect(&bar);
    panel.GetWindowRect(&open);
    // The panel sits on the toolbar with their right edges in line. With the fixture's windows the
    // toolbar ends at 1100 on the screen, so the panel spans from 1100 - kWidth to 1100.
    EXPECT_EQ(open.right, bar.right);
    EXPECT_EQ(open.bottom, bar.top);
    EXPECT_EQ(open.right - open.left, CLayOutPanel::kWidth);
    EXPECT_EQ(open.bottom - open.top, CLayOutPanel::kHeight);

    // The panel has its own surface, so its buttons cannot be looked up through surface_.
    IDirectUI* panelSurface = vt::FindSurface(panel.m_hWnd);
    const struct {
        const char* caption;
        WPARAM code;
    } layouts[] = {{"BTNSplit9", 3}, {"BTNSplit1A1A12", 13}, {"BTNSplit24", 19}};
    for (const auto& l : layouts) {
        ASSERT_TRUE(vt::Click(panelSurface, l.caption));
        wt::PumpUntilIdle();
        EXPECT_EQ(Sent(), (std::vector<Posted>{{WM_LAYOUT_CHOSEN, l.code, 0}}));
    }

    // Another window taking the activation closes the panel and releases the layout button.
    ::SetActiveWindow(main_.m_hWnd);
    // The panel reports its closing to the toolbar by message, so the queue has to run before the
    // layout button is seen released.
    wt::PumpUntilIdle();
    EXPECT_FALSE(panel.IsWindowVisible());
    EXPECT_FALSE(View("BTNSeparate").pressed);
}

// Stricter than CLayOutPanel, which can be created without a skin and then stays inert.
TEST_F(PreviewToolBarTest, CreationNeedsAnOwnerWindowAndASkin) {
    CPreviewToolBar noOwner, noSkin;
    EXPECT_EQ(noOwner.Create(nullptr, skin_), nullptr);
    EXPECT_EQ(noSkin.Create(liveView_.m_hWnd, nullptr), nullptr);
}

TEST_F(PreviewToolBarTest, WithoutTheSnapshotDropDownTheLaterButtonsHaveNoFunction) {
    IDUIRes* partial = OpenSkinA(SCENEHOST_TEST_DATA "/NoSnapshotMenu.dui",
                                 SCENEHOST_TEST_DATA "/NoSnapshotMenu.skn", nullptr, 0, 0);
    ASSERT_NE(partial, nullptr);
    {
        // The inner block ends the toolbar's life before the skin it was built from is closed.
        CPreviewToolBar bar;
        ASSERT_NE(bar.Create(liveView_.m_hWnd, partial), nullptr);
        IDirectUI* surface = vt::FindSurface(bar.m_hWnd);
        // With the shipped skin this button starts disabled; with this one it is expected to be
        // enabled, while the record button is still disabled.
        EXPECT_TRUE(vt::Inspect(vt::FindControl(surface, "BTNCloseAll")).enabled);
        EXPECT_FALSE(vt::Inspect(vt::FindControl(surface, "BTNBottomRecord")).enabled);
        for (const char* caption :
             {"ButtonLable", "BTNBottomSnapshot", "CHKAdaptive", "BTNSeparate", "CHKFullScreen"}) {
            SCOPED_TRACE(caption);
            // The result is left unchecked on purpose: what counts is that nothing reaches the
            // dialog.
            vt::Click(surface, caption);
            wt::PumpUntilIdle();
            EXPECT_TRUE(Sent().empty());
        }
        EXPECT_FALSE(bar.LayoutPanel().IsWindowVisible());
        bar.DestroyWindow();
    }
    wt::PumpUntilIdle();
    partial->CloseSkin();
}

TEST_F(PreviewToolBarTest, AButtonsTipShowsInTheUsersLanguageAfterThePointerRests) {
    // The live view fills the screen, so the toolbar lies on the work area's bottom edge and
    // the tip opens above the button.
    main_.MoveWindow(100, 1040 - 700, 1000, 700);
    struct Case {
        const char* languageFile;  // null: the language as shipped (English)
        const char* tip;
        const char* reference;
    };
    const Case cases[] = {
        {nullptr, "Snapshot of all windows", "bottom_toolbar_tip.png"},
        {"MultiLanDefine_Zh.xml", "全部抓图", "bottom_toolbar_tip_zh.png"},
    };
    // Time moves only through Advance, so the tip's delay is tested exactly: nothing at 400 ms,
    // shown at 400 + 100 = 500 ms.
    wt::VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::optional<screenshot::ShippedLanguage> language;
        if (c.languageFile) language.emplace(c.languageFile);
        CPreviewToolBar bar;
        // A new toolbar for each language, created after the switch so that it picks up that
        // language's tips. It covers the same place as the fixture's toolbar.
        ASSERT_NE(bar.Create(liveView_.m_hWnd, skin_), nullptr);
        bar.MoveWindow(0, 700 - CPreviewToolBar::kHeight, 1000, CPreviewToolBar::kHeight);
        bar.EnableSnapshot(1);
        wt::PumpUntilIdle();
        RECT snapshot = vt::Inspect(vt::FindControl(vt::FindSurface(bar.m_hWnd), "BTNBottomSnapshot")).rect;
        int x = (snapshot.left + snapshot.right) / 2, y = (snapshot.top + snapshot.bottom) / 2;
        wt::MouseMove(bar.m_hWnd, x, y);
        wt::VirtualClock::Advance(400);
        EXPECT_EQ(vt::ShownTip(bar.m_hWnd).window, nullptr) << "not before the pointer rested";
        wt::VirtualClock::Advance(100);
        vt::TipView tip = vt::ShownTip(bar.m_hWnd);
        ASSERT_NE(tip.window, nullptr);
        EXPECT_EQ(tip.text, c.tip);
        POINT pointer{x, y};
        // Control rectangles are relative to the toolbar, the tip's rectangle to the screen, so
        // both points are converted before comparing.
        ClientToScreen(bar.m_hWnd, &pointer);
        POINT buttonTop{snapshot.left, snapshot.top};
        ClientToScreen(bar.m_hWnd, &buttonTop);
        EXPECT_LT(tip.rect.bottom, buttonTop.y) << "above the button at the screen's bottom edge";
        // The tip lines up with the pointer, not with the button's left edge.
        EXPECT_EQ(tip.rect.left, pointer.x);
        EXPECT_TRUE(screenshot::MatchesReference(screenshot::RenderScreenArea({bar.m_hWnd, tip.window}),
                                                 std::string(SCENEHOST_REFERENCES "/") + c.reference));
        // A click takes it away at once.
        wt::Click(bar.m_hWnd, x, y);
        EXPECT_EQ(vt::ShownTip(bar.m_hWnd).window, nullptr);
        bar.DestroyWindow();
    }
}

TEST_F(PreviewToolBarTest, TheButtonUnderThePointerLooksHotAndACheckedBoxKeepsItsCheckedPicture) {
    EnableAll();
    struct Case {
        const char* caption;
        const char* hovered;  // the picture shown under the pointer
    };
    const Case cases[] = {
        {"BTNBottomSnapshot", "bottom_snapshot_hot"},
        {"CHKAdaptive", "bottom_adaptive_on_normal"},  // checked at start; no hot checked picture
        {"CHKFullScreen", "bottom_fullscreen_hot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        RECT r = View(c.caption).rect;
        wt::MouseMove(toolbar_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_EQ(View(c.caption).image, c.hovered);
        // Leaving resets the hover, so the next row starts with no control under the pointer. The
        // state returns to normal for the checked box too, as being checked is kept apart from the
        // hover state.
        wt::MouseLeave(toolbar_.m_hWnd);
        EXPECT_EQ(View(c.caption).state, DUI_BTN_NORMAL);
    }
}

TEST_F(PreviewToolBarTest, LooksLikeTheReviewedToolbar) {
    EnableAll();
    // Puts the pressed record button into the picture beside the enabled ones.
    toolbar_.SetRecordState(1);
    EXPECT_TRUE(screenshot::MatchesReference(wt::RenderWindow(toolbar_.m_hWnd),
                                             SCENEHOST_REFERENCES "/bottom_toolbar.png"));
}

}  // namespace
