// The time-span dialog: the confirm checks, keeping start and end consistent, the record
// types and the tip line.
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "widgetkit/TimeSpanCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

class TimeSpan : public wkt::KitTest {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        wkt::KitTest::SetUp();
    }
};

tm Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    tm t{};
    t.tm_year = y, t.tm_mon = mo, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    return t;
}

std::string Text(const tm& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return buf;
}

// Confirms the span dialog; each information box it opens is recorded and closed, and the
// dialog is then closed with its close button when it stayed open.
struct ConfirmRun {
    std::vector<std::string> boxes;
};
void ScriptConfirm(ConfirmRun* run) {
    wt::SetModalStartHook([run](HWND modal) {
        if (wkt::ClassOf(modal) == "CTimeSpanWnd") {
            wkt::ClickCtrl(modal, "BTNConfirm");
            wt::PumpUntilIdle();
            if (IsWindowVisible(modal)) wkt::ClickCtrl(modal, "BTNClose");
        } else {
            run->boxes.push_back(wkt::View(modal, "STADescription").text);
            wkt::ClickCtrl(modal, "BTNConfirmClose");
        }
    });
}

const char kEndFirst[] = "搜索结束时间必须晚于开始时间。";
const char kTooLong[] = "搜索录像时间不能超过31天。";

}  // namespace

TEST_F(TimeSpan, ConfirmAcceptsUpTo31DaysEndingAfterTheStart) {
    struct Case {
        tm start, end;
        int result;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {Make(2016, 3, 1), Make(2016, 3, 1), 2, {kEndFirst}},
        {Make(2016, 3, 2), Make(2016, 3, 1), 2, {kEndFirst}},
        {Make(2016, 3, 1), Make(2016, 4, 1), 1, {}},  // exactly 31 days
        {Make(2016, 3, 1), Make(2016, 4, 1, 0, 0, 1), 2, {kTooLong}},
        {Make(2016, 3, 1, 10), Make(2016, 3, 1, 10, 0, 1), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.start) + " .. " + Text(c.end));
        CTimeSpanCtrl span;
        HWND hwnd = span.Create(Owner());
        ASSERT_NE(hwnd, nullptr);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        ASSERT_TRUE(span.SetStartDateTime(c.start));
        ASSERT_TRUE(span.SetEndDateTime(c.end));
        ConfirmRun run;
        ScriptConfirm(&run);
        EXPECT_EQ(span.ShowWindow(), c.result);
        EXPECT_EQ(run.boxes, c.boxes);
        tm got{};
        span.GetEndDateTime(got);  // taken at the confirm, accepted or not
        EXPECT_EQ(Text(got), Text(c.end));
        span.DestroyWindow();
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

TEST_F(TimeSpan, PickingADateKeepsStartBeforeEnd) {
    CTimeSpanCtrl span;
    HWND hwnd = span.Create(Owner());
    span.SetStartDateTime(Make(2016, 3, 1, 8, 30, 0));
    span.SetEndDateTime(Make(2016, 3, 5, 9, 0, 0));
    HWND startPart = wkt::FindChild(hwnd, "CDateTimeWnd");
    ASSERT_NE(startPart, nullptr);
    HWND endPart = GetWindow(startPart, GW_HWNDNEXT);
    ASSERT_NE(endPart, nullptr);
    RECT a{}, b{};
    GetWindowRect(startPart, &a);
    GetWindowRect(endPart, &b);
    if (a.left > b.left) std::swap(startPart, endPart);  // the start part sits on the left
    IDUIControlBase* startCal = wkt::Ctrl(startPart, "Calendar");
    IDUIControlBase* endCal = wkt::Ctrl(endPart, "Calendar");

    // A start after the end moves the end to one day after the start, same time of day.
    vt::PickDate(startCal, 2016, 3, 10);
    wt::PumpUntilIdle();
    tm start{}, end{};
    span.GetStartDateTime(start);
    span.GetEndDateTime(end);
    EXPECT_EQ(Text(start), "2016-03-10 08:30:00");
    EXPECT_EQ(vt::Inspect(endCal).day, 11);
    EXPECT_EQ(wkt::View(wkt::FindChild(endPart, "CHMSWnd"), "EDTHour").text, "08");

    // An end before the start moves the start to one day before the end.
    vt::PickDate(endCal, 2016, 3, 2);
    wt::PumpUntilIdle();
    EXPECT_EQ(vt::Inspect(startCal).day, 1);
    EXPECT_EQ(vt::Inspect(startCal).month, 3);

    // A consistent pick changes nothing; a notification without a control is dropped.
    vt::PickDate(endCal, 2016, 3, 20);
    SendMessageA(hwnd, WM_DUI_CALENDARCHANGE, 0, 0);
    wt::PumpUntilIdle();
    EXPECT_EQ(vt::Inspect(startCal).day, 1);
    span.DestroyWindow();
}

TEST_F(TimeSpan, RecordTypesAndTipLine) {
    CTimeSpanCtrl span;
    unsigned mask = 99;
    EXPECT_FALSE(span.GetVideoType(mask));
    EXPECT_EQ(span.ShowWindow(), 0);
    HWND hwnd = span.Create(Owner());
    EXPECT_EQ(span.Create(Owner()), hwnd);

    EXPECT_TRUE(span.SetVideoType(5));
    EXPECT_EQ(wkt::View(hwnd, "CKPlan").check, 1);
    EXPECT_EQ(wkt::View(hwnd, "CKAlarm").check, 1);
    wkt::ClickCtrl(hwnd, "CKPlan");
    wt::PumpUntilIdle();
    EXPECT_TRUE(span.GetVideoType(mask));
    EXPECT_EQ(mask, 4u);
    EXPECT_TRUE(span.SetVideoType(2));
    EXPECT_EQ(wkt::View(hwnd, "CKPlan").check, 0);
    EXPECT_EQ(wkt::View(hwnd, "CKAlarm").check, 0);
    span.GetVideoType(mask);
    EXPECT_EQ(mask, 2u);

    std::string skinText = wkt::View(hwnd, "STATipMsg").text;
    EXPECT_TRUE(span.SetTipMsg("a"));
    EXPECT_TRUE(span.SetTipMsg("b"));
    EXPECT_EQ(wkt::View(hwnd, "STATipMsg").text, skinText + "ab");
    span.DestroyWindow();
}
