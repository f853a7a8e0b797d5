// Information boxes: layout per type, results per button, the countdown on the virtual
// clock, the check boxes, the detail fold, a missing skin and a picture of a box.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "screenshot_support.h"
#include "widgetkit/InfoCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;
using wkt::ClickCtrl;
using wkt::View;

namespace {

// Scripts each information box through the modal start hook, because a show call returns only
// after its box has ended. A test installs the hook first, then calls InfoCtrlShow,
// InfoCtrlShow_C, InfoCtrlShowDetail or CInfoCtrl::Show, and compares the returned number: 1 for
// confirming, 2 for cancelling, 8 for BTNClose. What the script finds in the box is checked on the
// spot or copied into locals captured by reference, since the controls can't be read once the call
// is over. The hook is shared state and serves one box, so a test that shows several installs it
// again before each.
class InfoBox : public wkt::KitTest {};

// Runs `inside` on the box once its modal loop starts.
void OnBox(std::function<void(HWND)> inside) {
    // The script is captured by value: OnBox returns long before the box's loop starts, so a
    // reference to the parameter would dangle by then.
    wt::SetModalStartHook([inside](HWND box) {
        wt::SetModalStartHook(nullptr);
        inside(box);
    });
}

void ClickWhenShown(const char* caption) {
    // An owned copy, so that the hook doesn't depend on the caller's pointer when it runs later.
    std::string c = caption;
    OnBox([c](HWND box) { EXPECT_TRUE(ClickCtrl(box, c.c_str())) << c; });
}

}  // namespace

TEST_F(InfoBox, EachTypeHasItsClassTitleImageAndButtons) {
    struct Case {
        // A plain number, cast at the call, so that the table can also hold 0 and 9. Both expect
        // the error picture, an empty title and the confirm and cancel pair.
        int type;
        const char* cls;
        const char* title;
        const char* image;
        // Expected visibility of BTNConfirmClose, BTNConfirm and BTNCancel. A row has either the
        // first one or the other two, never a mix. BTNClose has no flag because each row expects
        // it.
        bool confirmClose, confirm, cancel;
    };
    const Case cases[] = {
        {0, "CInfoWnd", "", "img_info_error", false, true, true},
        {1, "CInfoWnd", "Error", "img_info_error", true, false, false},
        {2, "CInfoWnd", "Confirm", "img_info_confirm", false, true, true},
        {3, "CInfoWnd", "Alarm", "img_info_alarm", true, false, false},
        {4, "CInfoWndWithShowCheck", "Confirm", "img_info_confirm", false, true, true},
        {5, "CInfoWnd", "Information", "img_info_confirm", true, false, false},
        {6, "CInfoWndWithCheck", "Confirm", "img_info_confirm", false, true, true},
        {7, "CInfoWndWithDetail", "Error", "img_info_error", true, false, false},
        {9, "CInfoWnd", "", "img_info_error", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OnBox([&](HWND box) {
            EXPECT_EQ(wkt::ClassOf(box), c.cls);
            EXPECT_EQ(View(box, "STATitle").text, c.title);
            EXPECT_EQ(View(box, "STAIcon").image, c.image);
            EXPECT_EQ(View(box, "STADescription").text, "Disk full");
            EXPECT_TRUE(View(box, "BTNClose").shown);
            EXPECT_EQ(View(box, "BTNConfirmClose").shown, c.confirmClose);
            EXPECT_EQ(View(box, "BTNConfirm").shown, c.confirm);
            EXPECT_EQ(View(box, "BTNCancel").shown, c.cancel);
            // Checked for hidden buttons too: type 2 doesn't show BTNConfirmClose, yet its caption
            // must be set.
            EXPECT_EQ(View(box, "BTNConfirmClose").text, "Close");
            EXPECT_TRUE(ClickCtrl(box, "BTNClose"));
        });
        // BTNClose gives 8 whatever the type, so the result doesn't depend on which other buttons
        // the box has.
        EXPECT_EQ(InfoCtrlShow(Owner(), static_cast<INFO_DIALOG_TYPE>(c.type), "Disk full"), 8);
    }
}

TEST_F(InfoBox, TheButtonPressedIsTheResult) {
    struct Case {
        INFO_DIALOG_TYPE type;
        const char* button;
        // BTNConfirmClose returns 1 just as BTNConfirm does, so a caller can't tell the one-button
        // error box from a confirmed question by the number.
        int result;
    };
    const Case cases[] = {{INFO_DLG_CONFIRM, "BTNConfirm", 1},
                          {INFO_DLG_CONFIRM, "BTNCancel", 2},
                          {INFO_DLG_CONFIRM, "BTNClose", 8},
                          {INFO_DLG_ERROR, "BTNConfirmClose", 1},
                          {INFO_DLG_TIP, "BTNClose", 8}};
    for (const Case& c : cases) {
        ClickWhenShown(c.button);
        EXPECT_EQ(InfoCtrlShow_C(Owner(), c.type, "text"), c.result) << c.button;
    }
    // The box is gone once the call returns.
    EXPECT_EQ(wt::WindowCount(), 1);  // the owner
}

TEST_F(InfoBox, CountdownShowsTheSecondsLeftAndCancelsAtZero) {
    wt::VirtualClock clock;
    struct Case {
        INFO_DIALOG_TYPE type;
        int seconds;
        std::string afterOneTick;
    };
    const Case cases[] = {{INFO_DLG_CONFIRM, 5, "Cancel(4)"},
                          {INFO_DLG_ERROR, 3, "Cancel(2)"}};  // Cancel hidden: counts down all the same
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::string caption;
        OnBox([&](HWND box) {
            // The caption carries no number until the first second has passed. With 5 seconds set,
            // advancing by 1000 ms then gives "Cancel(4)".
            EXPECT_EQ(View(box, "BTNCancel").text, "Cancel");
            wt::VirtualClock::Advance(1000);
            caption = View(box, "BTNCancel").text;
        });
        CInfoCtrl box;
        box.SetExitTimer(c.seconds);
        DWORD start = wt::VirtualClock::Now();
        // Nobody presses a button here. The 2 comes from the countdown running out, which reports
        // the same as a press on Cancel.
        EXPECT_EQ(box.Show(Owner(), c.type, "Counting", "", ""), 2);
        EXPECT_EQ(caption, c.afterOneTick);
        // In the first row the script advances 1000 of the 5000 ms and the remaining 4000 pass
        // while the box runs. The exact comparison works only because the time is virtual; a real
        // clock would add some milliseconds.
        EXPECT_EQ(wt::VirtualClock::Now() - start, static_cast<DWORD>(c.seconds) * 1000);
    }
}

TEST_F(InfoBox, TheCheckBoxStateIsReadAfterTheBox) {
    struct Case {
        bool initial;
        bool clickCheck;
        bool expected;
    };
    const Case cases[] = {
        {true, false, true}, {true, true, false}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        OnBox([&](HWND box) {
            EXPECT_EQ(View(box, "CKInfo").check, c.initial ? 1 : 0);
            EXPECT_EQ(View(box, "STAInfo").text, "Apply to all");
            if (c.clickCheck) ClickCtrl(box, "CKInfo");
            // Lets the check box's click take effect before the confirming click ends the box, so
            // that the state read afterwards includes it.
            wt::PumpUntilIdle();
            ClickCtrl(box, "BTNConfirm");
        });
        CInfoCtrl box;
        box.SetChecked(c.initial);
        EXPECT_EQ(box.Show(Owner(), INFO_DLG_CHECK, "Apply?", "Apply to all", ""), 1);
        EXPECT_EQ(box.IsChecked(), c.expected);
        // The two answers are kept apart: CKInfo feeds IsChecked and must leave IsNoShowAgain
        // alone, even when ticked.
        EXPECT_FALSE(box.IsNoShowAgain());
    }
}

TEST_F(InfoBox, DoNotShowAgainIsKeptAfterCancel) {
    OnBox([](HWND box) {
        ClickCtrl(box, "CKShow");
        wt::PumpUntilIdle();
        ClickCtrl(box, "BTNCancel");
    });
    CInfoCtrl box;
    EXPECT_EQ(box.Show(Owner(), INFO_DLG_NOSHOWAGAIN, "Delete?", "", ""), 2);
    EXPECT_TRUE(box.IsNoShowAgain());
    EXPECT_FALSE(box.IsChecked());

    // A box without a check box must not hand back the value set beforehand: SetChecked(true) goes
    // in and IsChecked gives false after the box was confirmed.
    CInfoCtrl plain;
    plain.SetChecked(true);
    ClickWhenShown("BTNConfirm");
    EXPECT_EQ(plain.Show(Owner(), INFO_DLG_CONFIRM, "Sure?", "", ""), 1);
    EXPECT_FALSE(plain.IsChecked());
    EXPECT_FALSE(plain.IsNoShowAgain());
}

TEST_F(InfoBox, TheDetailFoldsOpenAndShutBy250Pixels) {
    std::vector<int> heights;
    std::vector<bool> detailShown;
    OnBox([&](HWND box) {
        // Takes one sample of the outer window height and the detail's visibility. It runs three
        // times: at the start, after the first fold click and after the second, so a box of height
        // h must give h, h + 250, h.
        auto record = [&] {
            RECT rc{};
            GetWindowRect(box, &rc);
            heights.push_back(rc.bottom - rc.top);
            detailShown.push_back(View(box, "editDetail").shown);
        };
        record();
        // The edit's content may be reported in either of two fields, so text2 is used when it
        // isn't empty and text otherwise.
        EXPECT_EQ(View(box, "editDetail").text2.empty() ? View(box, "editDetail").text
                                                        : View(box, "editDetail").text2,
                  "trace line");
        for (int i = 0; i < 2; ++i) {
            ClickCtrl(box, "chkFold");
            wt::PumpUntilIdle();
            record();
        }
        ClickCtrl(box, "BTNConfirmClose");
    });
    EXPECT_EQ(InfoCtrlShowDetail(Owner(), "Failed", "trace line"), 1);
    // Stops the test if a sample is absent, because the next lines index the vector.
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_EQ(heights[1], heights[0] + 250);
    EXPECT_EQ(heights[2], heights[0]);
    EXPECT_EQ(detailShown, (std::vector<bool>{false, true, false}));
}

TEST_F(InfoBox, WithoutItsSkinTheBoxEndsAtOnceWithCancel) {
    qlog::Capture log;
    vt::FailNextCreateDirectUI();
    // No hook is installed, so no button can be pressed: the 2 can only come from the box giving
    // up by itself when its surface can't be created.
    EXPECT_EQ(InfoCtrlShow(Owner(), INFO_DLG_CONFIRM, "no skin"), 2);
    EXPECT_TRUE(log.contains("<CInfoWnd::Initialize>,Skin Open Error , Close Wnd", 4));
    EXPECT_EQ(wt::StuckModalLoops(), 0);
}

TEST_F(InfoBox, ANullMessageShowsNothing) {
    int windows = wt::WindowCount();
    // Turns a modal loop that starts by mistake into a failure. The returned 2 alone wouldn't show
    // it, as a cancelled box gives the same number.
    wt::SetModalStartHook([](HWND) { ADD_FAILURE() << "no box should run"; });
    EXPECT_EQ(InfoCtrlShow_C(Owner(), INFO_DLG_ERROR, nullptr), 2);
    EXPECT_EQ(wt::WindowCount(), windows);
}

TEST_F(InfoBox, ASecondShowOnOneHandleRunsAFreshBox) {
    CInfoCtrl box;
    ClickWhenShown("BTNConfirm");
    EXPECT_EQ(box.Show(Owner(), INFO_DLG_CONFIRM, "first", "", ""), 1);
    OnBox([](HWND b) {
        EXPECT_EQ(View(b, "STADescription").text, "second");
        ClickCtrl(b, "BTNClose");
    });
    // The first run ended with 1, so an 8 here shows that neither the result nor the text of the
    // earlier box is carried over.
    EXPECT_EQ(box.Show(Owner(), INFO_DLG_CONFIRM, "second", "", ""), 8);
}

TEST_F(InfoBox, PicturesMatchTheReviewedReferences) {
    // What a person sees of a box, in English as shipped and with Chinese texts.
    struct Case {
        INFO_DIALOG_TYPE type;
        const char* message;
        bool chinese;
        const char* reference;
    };
    const Case cases[] = {
        {INFO_DLG_ERROR, "The disk is full.", false, "info_box_error.png"},
        {INFO_DLG_CONFIRM, "删除这个布局吗？", true, "info_box_confirm_zh.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // Every text of the Chinese box, its buttons' included, comes from the Chinese file.
        std::optional<screenshot::ShippedLanguage> language;
        // The language has to be in place before the box is built. It is dropped right after the
        // call, and a row without Chinese never loads it.
        if (c.chinese) language.emplace("MultiLanDefine_Zh.xml");
        wt::Picture picture;
        OnBox([&](HWND box) {
            // The picture must be taken while the box still exists, so before the click that ends
            // it.
            picture = wt::RenderWindow(box);
            ClickCtrl(box, "BTNClose");
        });
        InfoCtrlShow(Owner(), c.type, c.message);
        language.reset();
        EXPECT_TRUE(
            screenshot::MatchesReference(picture, std::string(WIDGETKIT_REFERENCES) + "/" + c.reference));
    }
}
