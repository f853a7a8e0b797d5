// The hour/minute/second control and the date popup: typing rules, steps, setters, the
// picked value, placement on the work area and the modal results.
#include <cstring>
#include <string>

#include "fixture.h"
#include "widgetkit/DateCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

class DateTime : public wkt::KitTest {
  protected:
    // An hour/minute/second control showing 10:20:30.
    HWND MakeHms(CHMSCtrl& hms) {
        // The window is created first, then the setters replace the time a fresh control shows, so
        // the expected strings do not depend on the clock.
        HWND hwnd = hms.Create(Owner());
        hms.SetHour(10);
        hms.SetMinute(20);
        hms.SetSecond(30);
        return hwnd;
    }
    // Types as a user would: focus, caret, keys. The final pump lets queued messages run before a
    // test reads the fields.
    void TypeInto(HWND hwnd, const char* edit, const std::string& text) {
        IDUIControlBase* e = wkt::Ctrl(hwnd, edit);
        vt::Focus(wkt::Surface(hwnd), e);
        // With the caret behind the last character, two backspaces empty a two-digit field, and a
        // plain "9" arrives as a third digit.
        vt::PlaceCaret(e, static_cast<long>(vt::Inspect(e).text.size()));
        vt::Type(e, text);
        wt::PumpUntilIdle();
    }
};

// Reads the texts of the edits, not the stored values, because the two can differ in form: "5" on
// screen is 5 in the getter.
std::string Shown(HWND hwnd) {
    return wkt::View(hwnd, "EDTHour").text + ":" + wkt::View(hwnd, "EDTMinute").text + ":" +
           wkt::View(hwnd, "EDTSecond").text;
}

}  // namespace

TEST_F(DateTime, FreshControlShowsTheTimeWithTwoDigits) {
    CHMSCtrl hms;
    HWND hwnd = hms.Create(Owner());
    ASSERT_NE(hwnd, nullptr);
    // A second Create makes no new window but returns the existing one.
    EXPECT_EQ(hms.Create(Owner()), hwnd);
    for (const char* edit : {"EDTHour", "EDTMinute", "EDTSecond"})
        EXPECT_EQ(wkt::View(hwnd, edit).text.size(), 2u);
    EXPECT_EQ(std::stoi(wkt::View(hwnd, "EDTHour").text), hms.GetHour());
    EXPECT_LE(hms.GetHour(), 23);
    EXPECT_LE(hms.GetSecond(), 59);
    hms.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
    // Without its window the control reports 0, not the last hour.
    EXPECT_EQ(hms.GetHour(), 0);
}

TEST_F(DateTime, TypingRulesStoreAndLimitTheFields) {
    struct Case {
        const char* edit;
        const char* typed;
        bool leave;  // move the focus away afterwards
        std::string shown;
        int h, m, s;
    };
    // Rows one and two differ only in leaving the field: the stored minute is 5 both times, but
    // the text goes from "5" to "05". For "99" in the hour, the second digit makes 99, which is
    // cut to 23 at once, without waiting for the focus to leave.
    const Case cases[] = {
        {"EDTMinute", "\b\b5", false, "10:5:30", 10, 5, 30},   // first digit: stored as typed
        {"EDTMinute", "\b\b5", true, "10:05:30", 10, 5, 30},   // leaving writes two digits
        {"EDTHour", "\b\b99", false, "23:20:30", 23, 20, 30},  // clamped at the second digit
        {"EDTSecond", "\b\b99", false, "10:20:59", 10, 20, 59},
        {"EDTHour", "\b\b07", false, "07:20:30", 7, 20, 30},
        {"EDTSecond", "9", false, "10:20:30", 10, 20, 30},  // the edits take two digits only
    };
    for (const Case& c : cases) {
        // Skips the two leading backspaces so that the trace stays readable, as in "EDTHour 99".
        SCOPED_TRACE(std::string(c.edit) + " " + (c.typed + (c.typed[0] == '\b' ? 2 : 0)));
        CHMSCtrl hms;
        HWND hwnd = MakeHms(hms);
        TypeInto(hwnd, c.edit, c.typed);
        if (c.leave) {
            // Focusing no control takes the focus off the edit, which triggers the two-digit
            // rewrite.
            vt::Focus(wkt::Surface(hwnd), nullptr);
            wt::PumpUntilIdle();
        }
        EXPECT_EQ(Shown(hwnd), c.shown);
        EXPECT_EQ(hms.GetHour(), c.h);
        EXPECT_EQ(hms.GetMinute(), c.m);
        EXPECT_EQ(hms.GetSecond(), c.s);
        hms.DestroyWindow();
    }
}

TEST_F(DateTime, StepsStopAtTheEndsAndTouchOneField) {
    struct Case {
        const char* edit;
        int hour, minute;
        const char* button;
        std::string shown;
    };
    // Each limit is tried from the limit itself and from one step before it: 23 stays 23 and 22
    // becomes 23, 0 stays 0 and 1 becomes 0. Nothing wraps or carries, so minute 0 stepped down
    // leaves the hour at 10.
    const Case cases[] = {
        {"EDTHour", 23, 20, "BTNUp", "23:20:30"},    {"EDTHour", 22, 20, "BTNUp", "23:20:30"},
        {"EDTMinute", 10, 0, "BTNDown", "10:00:30"}, {"EDTMinute", 10, 1, "BTNDown", "10:00:30"},
        {nullptr, 10, 20, "BTNUp", "10:20:30"},  // no edit remembered: no step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        CHMSCtrl hms;
        HWND hwnd = MakeHms(hms);
        hms.SetHour(c.hour);
        hms.SetMinute(c.minute);
        // The buttons act on the edit that had the focus, so it must be focused before the click.
        // The null row skips this and expects no change.
        if (c.edit) vt::Focus(wkt::Surface(hwnd), wkt::Ctrl(hwnd, c.edit));
        wt::PumpUntilIdle();
        wkt::ClickCtrl(hwnd, c.button);
        wt::PumpUntilIdle();
        EXPECT_EQ(Shown(hwnd), c.shown);
        EXPECT_EQ(hms.GetSecond(), 30);
        hms.DestroyWindow();
    }
}

TEST_F(DateTime, SettersIgnoreValuesOutsideTheirRange) {
    CHMSCtrl hms;
    HWND hwnd = MakeHms(hms);
    // Each value lies just outside its range, and the old one must survive. The later 0 and 59 are
    // the outermost values still accepted.
    hms.SetHour(24);
    hms.SetMinute(60);
    hms.SetSecond(-1);
    EXPECT_EQ(Shown(hwnd), "10:20:30");
    EXPECT_EQ(hms.GetHour(), 10);
    hms.SetHour(0);
    hms.SetSecond(59);
    EXPECT_EQ(Shown(hwnd), "00:20:59");
    // Disabling reaches both the controls on the skin and the window itself.
    hms.EnableWindow(0);
    EXPECT_FALSE(wkt::View(hwnd, "EDTHour").enabled);
    EXPECT_FALSE(wkt::View(hwnd, "BTNUp").enabled);
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    hms.EnableWindow(1);
    EXPECT_TRUE(wkt::View(hwnd, "BTNDown").enabled);
    hms.DestroyWindow();
}

TEST_F(DateTime, PopupGivesThePickedValueAtConfirmOnly) {
    CDateCtrl popup;
    // DoModal tells its outcomes apart by number: 0 without a window, 1 after confirm, 2 after the
    // close button.
    EXPECT_EQ(popup.DoModal(), 0);
    tm untouched{};
    popup.GetDateTime(untouched);  // nothing without window
    HWND hwnd = popup.Create(Owner(), WS_POPUP);
    ASSERT_NE(hwnd, nullptr);

    tm t{};
    // The popup uses plain calendar numbers in tm, not the C library's offsets: the year is 2016
    // rather than 116, and 3 is March.
    t.tm_year = 2016, t.tm_mon = 3, t.tm_mday = 1, t.tm_hour = 10, t.tm_min = 20, t.tm_sec = 30;
    EXPECT_TRUE(popup.SetDateTime(t));

    tm got;
    // Filled with 0x7F so that the zeros below prove GetDateTime wrote them. The value just set
    // does not show until a confirm.
    std::memset(&got, 0x7F, sizeof got);
    popup.GetDateTime(got);  // before any confirm: zeros
    EXPECT_EQ(got.tm_year, 0);
    EXPECT_EQ(got.tm_hour, 0);

    // DoModal returns only when the box ends, so the click has to be prepared beforehand. The hook
    // stays in place until it is replaced.
    wt::SetModalStartHook([](HWND box) { wkt::ClickCtrl(box, "BTNConfirm"); });
    EXPECT_EQ(popup.DoModal(), 1);
    std::memset(&got, 0x7F, sizeof got);
    // These three fields are not written by GetDateTime, so the filler saved here must still be
    // there afterwards.
    int wday = got.tm_wday, yday = got.tm_yday, isdst = got.tm_isdst;
    popup.GetDateTime(got);
    EXPECT_EQ(got.tm_year, 2016);
    EXPECT_EQ(got.tm_mon, 3);
    EXPECT_EQ(got.tm_mday, 1);
    EXPECT_EQ(got.tm_hour, 10);
    EXPECT_EQ(got.tm_min, 20);
    EXPECT_EQ(got.tm_sec, 30);
    EXPECT_EQ(got.tm_wday, wday);
    EXPECT_EQ(got.tm_yday, yday);
    EXPECT_EQ(got.tm_isdst, isdst);

    // A pick closed with the close button leaves the confirmed value.
    wt::SetModalStartHook([](HWND box) {
        // The calendar sits on a child window of the popup, which is found by its class.
        vt::PickDate(wkt::Ctrl(wkt::FindChild(box, "CDateTimeWnd"), "Calendar"), 2020, 12, 24);
        wkt::ClickCtrl(box, "BTNClose");
    });
    EXPECT_EQ(popup.DoModal(), 2);
    popup.GetDateTime(got);
    EXPECT_EQ(got.tm_year, 2016);

    // A user's pick reaches the value at the next confirm.
    wt::SetModalStartHook([](HWND box) {
        // The same pick as before, this time confirmed. It changes the date only, and the hour
        // stays 10.
        vt::PickDate(wkt::Ctrl(wkt::FindChild(box, "CDateTimeWnd"), "Calendar"), 2020, 12, 24);
        wkt::ClickCtrl(box, "BTNConfirm");
    });
    EXPECT_EQ(popup.DoModal(), 1);
    popup.GetDateTime(got);
    EXPECT_EQ(got.tm_year, 2020);
    EXPECT_EQ(got.tm_mon, 12);
    EXPECT_EQ(got.tm_mday, 24);
    EXPECT_EQ(got.tm_hour, 10);
    popup.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(DateTime, PopupIsKeptInsideTheWorkAreaOnTheRightAndBottom) {
    // The work area ends at 1040, above the screen's 1080, so a popup limited by the whole screen
    // would fail the bottom rows.
    wt::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    CDateCtrl popup;
    HWND hwnd = popup.Create(Owner(), WS_POPUP);
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    // The size is read from the window, which keeps the expected positions independent of the
    // skin's measurements.
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ASSERT_GT(w, 0);
    struct Case {
        POINT in;
        POINT out;
    };
    // A popup that would cross an edge is moved back until it touches it: from x = 1900 the left
    // side becomes 1920 - w. The two axes are corrected separately.
    const Case cases[] = {
        {{100, 100}, {100, 100}},
        {{1900, 100}, {1920 - w, 100}},
        {{100, 1030}, {100, 1040 - h}},
        {{-50, 1030}, {-50, 1040 - h}},  // the left edge plays no part
    };
    for (const Case& c : cases) {
        // Move2Pt writes the corrected position back into its argument, hence the copy. The point
        // and the real window must agree.
        POINT pt = c.in;
        popup.Move2Pt(pt);
        EXPECT_EQ(pt.x, c.out.x);
        EXPECT_EQ(pt.y, c.out.y);
        GetWindowRect(hwnd, &rc);
        EXPECT_EQ(rc.left, c.out.x);
        EXPECT_EQ(rc.top, c.out.y);
        EXPECT_EQ(rc.right - rc.left, w);
    }
    popup.DestroyWindow();
    wt::ResetMonitors();
}
