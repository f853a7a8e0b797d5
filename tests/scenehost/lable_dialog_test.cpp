// The label dialog run modally over a stand-in live-view dialog inside a stand-in main dialog:
// confirming sends the label record to the main dialog, an empty description asks the
// live-view dialog for a message tip and keeps the dialog open, cancel, close and Escape end
// it without a message, the main dialog takes no input while it runs, typing goes to the
// description at once, and the dialog looks right.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "LableDlg.h"
#include "SkinAccess.h"
#include "host_windows_fixture.h"
#include "screenshot_support.h"
#include "win32/codepage.h"

namespace vt = velum::test;
namespace wt = win32::testing;
using hostwin_test::Posted;
using hostwin_test::RecordingWnd;

namespace {

class LableDlgTest : public hostwin_test::HostSkinTest {
  protected:
    void SetUp() override {
        HostSkinTest::SetUp();
        ASSERT_TRUE(main_.Make("Main", WS_POPUP | WS_VISIBLE, {0, 0, 1000, 700}, nullptr));
        ASSERT_TRUE(liveView_.Make("Live view", WS_CHILD | WS_VISIBLE, {0, 0, 1000, 700}, main_.m_hWnd));
    }
    void TearDown() override {
        wt::SetModalStartHook(nullptr);
        for (const Posted& p : main_.Take(WM_INSERT_LABEL))
            delete reinterpret_cast<VideoTagRecord*>(p.wParam);
        for (const Posted& p : liveView_.Take(WM_SHOW_TIP_TEXT))
            delete reinterpret_cast<std::string*>(p.lParam);
        HostSkinTest::TearDown();
    }
    // Runs the dialog; `user` acts on its surface when the modal loop starts.
    INT_PTR Run(CLableDlg& dialog, const std::function<void(IDirectUI*, HWND)>& user) {
        wt::SetModalStartHook([&](HWND modal) { user(vt::FindSurface(modal), modal); });
        INT_PTR result = dialog.DoModal();
        wt::PumpUntilIdle();
        return result;
    }
    static IDUIControlBase* Control(IDirectUI* surface, const char* caption) {
        IDUIControlBase* c = vt::FindControl(surface, caption);
        EXPECT_NE(c, nullptr) << caption;
        return c;
    }

    RecordingWnd main_, liveView_;
};

TEST_F(LableDlgTest, ConfirmingSendsTheLabelWithLevelTimeAndCutDescriptionToTheMainDialog) {
    CLableDlg dialog(&liveView_, skin_, "camera-0042", 12);
    bool greenAtStart = false, othersCleared = false;
    INT_PTR result = Run(dialog, [&](IDirectUI* surface, HWND) {
        greenAtStart = vt::Inspect(Control(surface, "CheckBoxGreen")).check == 1;
        vt::Click(Control(surface, "CheckBoxYellow"));
        wt::PumpUntilIdle();
        vt::Click(Control(surface, "CheckBoxRed"));
        wt::PumpUntilIdle();
        othersCleared = vt::Inspect(Control(surface, "CheckBoxGreen")).check == 0 &&
                        vt::Inspect(Control(surface, "CheckBoxYellow")).check == 0 &&
                        vt::Inspect(Control(surface, "CheckBoxRed")).check == 1;
        vt::Type(Control(surface, "EditDescription"), std::string(200, 'd'));
        vt::Click(Control(surface, "ButtonSure"));
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(greenAtStart);
    EXPECT_TRUE(othersCleared);
    EXPECT_EQ(dialog.Level(), 3);
    std::vector<Posted> labels = main_.Take(WM_INSERT_LABEL);
    ASSERT_EQ(labels.size(), 1u);
    main_.received.clear();
    std::unique_ptr<VideoTagRecord> record(reinterpret_cast<VideoTagRecord*>(labels[0].wParam));
    EXPECT_EQ(record->tagId, 0);
    EXPECT_EQ(record->tagTime, 12000);
    EXPECT_EQ(record->tagLevel, 3);
    EXPECT_EQ(std::string(record->remarks), std::string(127, 'd'));
    EXPECT_EQ(std::string(record->cameraCode), "camera-0042");
    EXPECT_TRUE(liveView_.Take(WM_SHOW_TIP_TEXT).empty());
}

TEST_F(LableDlgTest, AnEmptyDescriptionAsksForAMessageTipAndKeepsTheDialogOpen) {
    CLableDlg dialog(&liveView_, skin_, "camera-0042", 12);
    std::string cue;
    INT_PTR result = Run(dialog, [&](IDirectUI* surface, HWND modal) {
        cue = vt::Inspect(Control(surface, "EditDescription")).defaultText;
        vt::Click(Control(surface, "ButtonSure"));
        wt::KeyPress(VK_RETURN, modal);
        vt::Click(Control(surface, "ButtonCancel"));
    });
    // Only the cancel ended it.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(main_.Take(WM_INSERT_LABEL).empty());
    std::vector<Posted> tips = liveView_.Take(WM_SHOW_TIP_TEXT);
    ASSERT_EQ(tips.size(), 2u);
    liveView_.received.clear();
    for (const Posted& p : tips) {
        std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(p.lParam));
        EXPECT_EQ(p.wParam, static_cast<WPARAM>(TIP_TEXT_LABEL_DESCRIPTION));
        EXPECT_EQ(*text, skinaccess::LanText("LAN_ZEB_INPUT_LABLE_DESCRIPTION"));
        EXPECT_FALSE(text->empty());
    }
    // The empty edit's cue asks for the description the dialog requires.
    EXPECT_EQ(cue, "Describe the label");
}

TEST_F(LableDlgTest, CancelCloseAndEscapeEndTheDialogWithoutAnyMessage) {
    const char* ways[] = {"ButtonCancel", "ButtonClose", "Escape"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        CLableDlg dialog(&liveView_, skin_, "camera-0042", 12);
        INT_PTR result = Run(dialog, [&](IDirectUI* surface, HWND modal) {
            vt::Type(Control(surface, "EditDescription"), "not sent");
            if (std::string(way) == "Escape")
                wt::KeyPress(VK_ESCAPE, modal);
            else
                vt::Click(Control(surface, way));
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(main_.received.empty());
        EXPECT_TRUE(liveView_.received.empty());
    }
}

TEST_F(LableDlgTest, TheEnterKeyConfirmsLikeTheOkButton) {
    CLableDlg dialog(&liveView_, skin_, "camera-0042", 7);
    INT_PTR result = Run(dialog, [&](IDirectUI* surface, HWND modal) {
        vt::Type(Control(surface, "EditDescription"), "Door opened");
        wt::KeyPress(VK_RETURN, modal);
    });
    EXPECT_EQ(result, 1);
    std::vector<Posted> labels = main_.Take(WM_INSERT_LABEL);
    ASSERT_EQ(labels.size(), 1u);
    main_.received.clear();
    std::unique_ptr<VideoTagRecord> record(reinterpret_cast<VideoTagRecord*>(labels[0].wParam));
    EXPECT_EQ(std::string(record->remarks), "Door opened");
    EXPECT_EQ(record->tagLevel, 1);
    EXPECT_EQ(record->tagTime, 7000);
}

TEST_F(LableDlgTest, RunsModallyOverTheMainDialogAndTakesTypingAtOnce) {
    wt::VirtualClock clock;  // a dialog left open is given up instead of waited for
    CLableDlg dialog(&liveView_, skin_, "camera-0042", 9);
    bool mainDisabled = false;
    HWND clicked = main_.m_hWnd;
    std::string name;
    INT_PTR result = Run(dialog, [&](IDirectUI*, HWND modal) {
        mainDisabled = !IsWindowEnabled(main_.m_hWnd);
        // Clicks on the live view (its toolbar, its tiles) go nowhere.
        clicked = wt::Click(main_.m_hWnd, 500, 300);
        char text[64] = {};
        GetWindowTextA(modal, text, sizeof text);
        name = text;
        // Typed at once, without a click into the description first; Enter confirms.
        wt::TypeText("Door 7");
        wt::KeyPress(VK_RETURN);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(mainDisabled);
    EXPECT_EQ(clicked, nullptr);
    EXPECT_TRUE(liveView_.received.empty());
    EXPECT_EQ(name, skinaccess::LanText("LAN_ZEB_ALL_TIP_ADDLABEL")) << "named as it is titled";
    std::vector<Posted> labels = main_.Take(WM_INSERT_LABEL);
    ASSERT_EQ(labels.size(), 1u);
    main_.received.clear();
    std::unique_ptr<VideoTagRecord> record(reinterpret_cast<VideoTagRecord*>(labels[0].wParam));
    EXPECT_EQ(std::string(record->remarks), "Door 7");
    // The main dialog is back, enabled and active.
    EXPECT_TRUE(IsWindowEnabled(main_.m_hWnd));
    EXPECT_EQ(GetActiveWindow(), main_.m_hWnd);
}

TEST(CutAnsiTextTest, CutsAtCharacterBoundariesWithinTheLimit) {
    std::string wide3 = win32::WideToAnsi(L"\u95e8");  // one character, several bytes
    const struct {
        std::string text;
        size_t limit;
        std::string cut;
    } cases[] = {
        {"short", 127, "short"},
        {std::string(200, 'x'), 127, std::string(127, 'x')},
        {"ab" + wide3, 2 + wide3.size() - 1, "ab"},
        {"ab" + wide3, 2 + wide3.size(), "ab" + wide3},
    };
    for (const auto& c : cases) EXPECT_EQ(CutAnsiText(c.text, c.limit), c.cut);
}

TEST_F(LableDlgTest, LooksLikeTheReviewedDialogInEachLanguage) {
    // Each level box says its level, the close button shows the close picture, and a
    // description longer than its box scrolls so that its end and the caret stay in view.
    struct Case {
        const char* languageFile;  // null: the language as shipped (English)
        const char* description;
        const char* reference;
    };
    const Case cases[] = {
        {nullptr, "Parcel left at the door by the courier, signed for by the neighbour at number 12",
         "lable_dialog.png"},
        {"MultiLanDefine_Zh.xml", "快递员把包裹放在门口，由十二号的邻居代为签收", "lable_dialog_zh.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::optional<screenshot::ShippedLanguage> language;
        if (c.languageFile) language.emplace(c.languageFile);
        CLableDlg dialog(&liveView_, skin_, "camera-0042", 12);
        wt::Picture picture;
        Run(dialog, [&](IDirectUI* surface, HWND modal) {
            vt::Type(Control(surface, "EditDescription"), c.description);
            ::ShowWindow(modal, SW_SHOW);
            wt::PumpUntilIdle();
            picture = wt::RenderWindow(modal);
            vt::Click(Control(surface, "ButtonCancel"));
        });
        EXPECT_TRUE(
            screenshot::MatchesReference(picture, std::string(SCENEHOST_REFERENCES "/") + c.reference));
    }
}

}  // namespace
