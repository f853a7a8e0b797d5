// The label editor: the checks at OK, the time picks, the lock, the asynchronous operation
// with its completion from another thread, and the record's copies.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "widgetkit/LabelEditCtrl.h"
#include "widgetkit/WidgetKit.h"
#include "widgetkit/testing.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

// Runs the label editor against a hook that fills in its fields and presses OK, then compares
// ShowModal's result, the information boxes raised on the way and the record read back. An editor
// goes through CreateWnd, its settings, ShowModal, GetLabelInfo and DestroyWnd in that order. With
// the last CreateWnd flag set, OK hands the label to a start callback and the dialog ends on
// NoticeOperateLabelDone or on a timeout. The fixture sets the time zone and that timeout for the
// whole process.
const __int64 k10h = 1456826400;  // 2016-03-01 10:00:00 UTC
const __int64 k11h = k10h + 3600;

class LabelEdit : public wkt::KitTest {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ before a test converts or formats a time.
        tzset();
        // The silent case has to wait this timeout out, so it is far below the 30000 that TearDown
        // sets. It must still outlast the worker thread's 20 ms sleep, or the success case would
        // end as a timeout.
        widgetkit::testing::SetLabelOperationTimeout(300);
        wkt::KitTest::SetUp();
    }
    void TearDown() override {
        widgetkit::testing::SetLabelOperationTimeout(30000);
        wkt::KitTest::TearDown();
    }
};

// Appends to what the edit already holds, because the caret goes behind the last character. A
// leading backspace therefore removes the old end: "7" with "\b999" typed becomes "999".
void TypeInto(HWND dialog, const char* caption, const std::string& text) {
    IDUIControlBase* e = wkt::Ctrl(dialog, caption);
    // A fatal assertion leaves only this function; the calling script goes on and still presses
    // OK.
    ASSERT_NE(e, nullptr) << caption;
    vt::Focus(wkt::Surface(dialog), e);
    vt::PlaceCaret(e, static_cast<long>(vt::Inspect(e).text.size()));
    vt::Type(e, text);
    wt::PumpUntilIdle();
}

// What a run of the dialog showed: the information boxes' texts, in order.
struct Boxes {
    std::vector<std::string> boxes;
};

// Scripts the modal loops: the dialog gets `fill`, then OK; every information box is recorded
// and confirmed; a dialog still open after OK is cancelled.
void Script(Boxes* run, std::function<void(HWND)> fill) {
    // The hook stays installed, because an information box starts a second modal loop while the
    // dialog's own is still running. The window class tells the two apart. The Boxes object is
    // held by pointer and must live until ShowModal returns.
    wt::SetModalStartHook([run, fill](HWND modal) {
        if (wkt::ClassOf(modal) == "CLabelEditWnd") {
            fill(modal);
            wkt::ClickCtrl(modal, "btnOK");
            wt::PumpUntilIdle();
            // A refused OK leaves the dialog visible, and this Cancel is what ends it. That is why
            // the refused rows expect 2 as well as a message.
            if (IsWindowVisible(modal)) wkt::ClickCtrl(modal, "btnCancel");
        } else {
            run->boxes.push_back(wkt::View(modal, "STADescription").text);
            wkt::ClickCtrl(modal, "BTNConfirmClose");
        }
    });
}

LabelWndParamInfo Label(__int64 start, __int64 end) {
    LabelWndParamInfo info;
    info.startTime = start;
    info.endTime = end;
    return info;
}

}  // namespace

TEST_F(LabelEdit, ChecksAtOkRefuseWithTheirMessages) {
    const std::string chars = kInvalidNameChars;
    struct Case {
        const char* what;
        std::string name, description;
        // Both ends of the searched span belong to it: k10h to k11h passes, while a start one
        // second earlier or an end one second later is refused.
        __int64 start, end;
        unsigned result;
        std::string box;  // "" when it passes
    };
    const Case cases[] = {
        {"a name of spaces", "   ", "", k10h, k11h, 2, "请输入标签名称。"},
        {"a percent sign in the name", "50%", "", k10h, k11h, 2, "标签名称不能包含以下字符：" + chars},
        {"a colon in the description", "gate", "a:b", k10h, k11h, 2, "备注不能包含以下字符：" + chars},
        {"the searched span itself", "gate", "", k10h, k11h, 1, ""},
        {"a start before the searched span", "gate", "", k10h - 1, k10h + 1800, 2,
         "标签选择的时间段不在当前搜索录像的时间范围内，请重新选择。"},
        {"an end after the searched span", "gate", "", k10h, k11h + 1, 2,
         "标签选择的时间段不在当前搜索录像的时间范围内，请重新选择。"},
        {"start equal to end", "gate", "", k10h + 60, k10h + 60, 2, "结束时间必须晚于开始时间。"},
        {"trimmed name and description", "  gate 1  ", " note ", k10h, k11h, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLabelEditCtrl editor;
        ASSERT_TRUE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, true, true, false, false));
        // A second CreateWnd fails while the window exists, and the first window must stay usable
        // for the rest of the row.
        EXPECT_FALSE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, true, true, false, false));
        editor.SetSearchTimeSpan(k10h, k11h);
        editor.SetLabelInfo(Label(c.start, c.end));
        Boxes run;
        Script(&run, [&](HWND dialog) {
            EXPECT_EQ(wkt::View(dialog, "edStartTime").text, FormatTime(c.start));
            TypeInto(dialog, "edLabelName", c.name);
            TypeInto(dialog, "edLabelDesc", c.description);
        });
        EXPECT_EQ(editor.ShowModal(), c.result);
        EXPECT_EQ(run.boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        if (c.result == 1) {
            LabelWndParamInfo out;
            editor.GetLabelInfo(out);
            std::string name = c.name, description = c.description;
            // Compared with the trimmed text, so the row with spaces around its name and note
            // passes only if the editor trims before storing.
            EXPECT_EQ(out.name, TrimSpaces(name));
            EXPECT_EQ(out.description, TrimSpaces(description));
        }
        editor.DestroyWnd();
    }
}

TEST_F(LabelEdit, LockDaysMustLieBetween1And999) {
    struct Case {
        std::string typed;  // replaces the "7" the edit starts with; null: keep it
        bool tick;
        unsigned result;
        std::string box;
        // Days expected in the expiry time. They are looked at only in rows that end with 1 and
        // tick the lock.
        __int64 days;
    };
    const Case cases[] = {
        {"\b0", true, 2, "有效时间范围必须在1-999天范围内。", 0},
        {"\b1000", true, 2, "有效时间范围必须在1-999天范围内。", 0},
        {"\b", true, 2, "请输入锁定时间。", 0},
        {"\b1", true, 1, "", 1},
        {"\b999", true, 1, "", 999},
        {"", true, 1, "", 7},
        {"", false, 1, "", 0},  // not locked: the days are not looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + (c.tick ? " ticked" : " unticked"));
        CLabelEditCtrl editor;
        // Add mode: only there may the user change the lock.
        ASSERT_TRUE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, true, true, true, false));
        editor.SetSearchTimeSpan(k10h, k11h);
        LabelWndParamInfo info = Label(k10h, k11h);
        info.callerText1 = "camera 7";
        info.callerId = 42;
        editor.SetLabelInfo(info);
        Boxes run;
        Script(&run, [&](HWND dialog) {
            TypeInto(dialog, "edLabelName", "door");
            EXPECT_EQ(wkt::View(dialog, "edValidTime").text, "7");
            EXPECT_FALSE(wkt::View(dialog, "edValidTime").enabled);
            if (c.tick) {
                // The tick has to come before the typing, since the days edit is disabled until
                // the lock is chosen.
                wkt::ClickCtrl(dialog, "ckLock");
                wt::PumpUntilIdle();
                EXPECT_TRUE(wkt::View(dialog, "edValidTime").enabled);
            }
            // An empty string types nothing, so the edit keeps its 7 and the ticked row expects an
            // expiry seven days ahead.
            if (!c.typed.empty()) TypeInto(dialog, "edValidTime", c.typed);
        });
        // The expiry is counted from some moment inside ShowModal, so the clock is read on both
        // sides. For 7 days it must lie between before + 604800 and after + 604800.
        __int64 before = std::time(nullptr);
        EXPECT_EQ(editor.ShowModal(), c.result);
        __int64 after = std::time(nullptr);
        EXPECT_EQ(run.boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        LabelWndParamInfo out;
        editor.GetLabelInfo(out);
        // The record keeps every field: the lock choice reaches the caller, and so does its
        // own data.
        EXPECT_EQ(out.callerText1, "camera 7");
        EXPECT_EQ(out.callerId, 42);
        if (c.result == 1 && c.tick) {
            EXPECT_TRUE(out.locked);
            EXPECT_GE(out.lockExpireTime, before + c.days * 86400);
            EXPECT_LE(out.lockExpireTime, after + c.days * 86400);
        } else if (c.result == 1) {
            EXPECT_FALSE(out.locked);
            EXPECT_EQ(out.lockExpireTime, 0);
        }
        editor.DestroyWnd();
    }
}

TEST_F(LabelEdit, NotAdjustableHidesTheLockAndTheTimePicks) {
    CLabelEditCtrl editor;
    // The third flag is what lets the lock be changed in the test above. Here it is set too, but
    // the first two are false and the lock stays hidden.
    ASSERT_TRUE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, false, false, true, false));
    wt::SetModalStartHook([](HWND dialog) {
        EXPECT_FALSE(wkt::View(dialog, "ckLock").visible);
        EXPECT_FALSE(wkt::View(dialog, "Static97").visible);
        EXPECT_FALSE(wkt::View(dialog, "stStartCalendar").enabled);
        EXPECT_FALSE(wkt::View(dialog, "edStartTime").enabled);
        EXPECT_TRUE(wkt::View(dialog, "edStartTime").readOnly);
        EXPECT_EQ(wkt::View(dialog, "edLabelName").limit, 32);
        EXPECT_EQ(wkt::View(dialog, "edLabelDesc").limit, 512);
        wkt::ClickCtrl(dialog, "btnClose");
    });
    EXPECT_EQ(editor.ShowModal(), 2u);
    editor.DestroyWnd();
    EXPECT_EQ(editor.ShowModal(), 2u);  // without window
}

TEST_F(LabelEdit, PickedTimesLieInThePastAndSpanAtMostThreeDays) {
    __int64 now = std::time(nullptr);
    // Ten days back, so that the correction for future times can't touch the first pick.
    __int64 end = now - 86400 * 10;
    CLabelEditCtrl editor;
    ASSERT_TRUE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, false, true, false, false));
    editor.SetLabelInfo(Label(end - 3600, end));

    // Picks a date in the popup that a calendar button opens.
    auto pick = [](const char* button, int y, int m, int d) {
        // One hook serves both loops: in the editor it presses the calendar button and later
        // Cancel, in the popup it picks the day and confirms. The date is captured by value
        // because the hook outlives the call to pick.
        return [=](HWND modal) {
            if (wkt::ClassOf(modal) == "CLabelEditWnd") {
                wkt::ClickCtrl(modal, button);
                wt::PumpUntilIdle();
                wkt::ClickCtrl(modal, "btnCancel");
            } else {
                vt::PickDate(wkt::Ctrl(wkt::FindChild(modal, "CDateTimeWnd"), "Calendar"), y, m, d);
                wkt::ClickCtrl(modal, "BTNConfirm");
            }
        };
    };
    tm endDay{};
    __time64_t e = end;
    _localtime64_s(&endDay, &e);

    // A start four days before the end moves to three days before it when a time is picked.
    LabelWndParamInfo out;
    editor.SetLabelInfo(Label(end - 4 * 86400, end));
    // Picks the day the end already has, so the end stays put and only the start is corrected.
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    wt::SetModalStartHook(pick("stEndCalendar", endDay.tm_year + 1900, endDay.tm_mon + 1, endDay.tm_mday));
    // The run is cancelled, yet the corrected times can be read afterwards: they are stored when a
    // date is picked, not at OK.
    EXPECT_EQ(editor.ShowModal(), 2u);
    editor.GetLabelInfo(out);
    EXPECT_EQ(out.endTime, end);
    // Four days are 345600 seconds and 259200 are allowed, so the start moves 86400 seconds later.
    EXPECT_EQ(out.startTime, end - 259200);

    // An end in the future becomes now.
    wt::SetModalStartHook(pick("stEndCalendar", 2099, 1, 1));
    __int64 before = std::time(nullptr);
    EXPECT_EQ(editor.ShowModal(), 2u);
    editor.GetLabelInfo(out);
    // The end is set to the current time during the run, so it must lie between the two clock
    // readings; the start again follows three days behind.
    EXPECT_GE(out.endTime, before);
    EXPECT_LE(out.endTime, std::time(nullptr));
    EXPECT_EQ(out.startTime, out.endTime - 259200);
    // Opens the dialog once more to see that its edit shows the corrected end, not the 2099 date
    // that was picked.
    wt::SetModalStartHook([&](HWND dialog) {
        EXPECT_EQ(wkt::View(dialog, "edEndTime").text, FormatTime(out.endTime));
        wkt::ClickCtrl(dialog, "btnCancel");
    });
    editor.ShowModal();
    editor.DestroyWnd();
}

namespace {
// Shared by the test, the start callback and the worker thread through the user pointer. It must
// stay alive until the worker has been joined, because the thread reaches the editor through it.
struct Async {
    CLabelEditCtrl* editor = nullptr;
    // How the completion arrives: from a worker thread with a good or a bad result, not at all, or
    // from inside the callback.
    enum Mode { WorkerSuccess, WorkerFailure, Silent, Inline } mode = Silent;
    std::thread worker;
    int calls = 0;
    int operation = 0;
    std::string name;
};
void StartOperation(const LabelWndParamInfo& label, int operation, void* user) {
    auto* a = static_cast<Async*>(user);
    ++a->calls;
    a->operation = operation;
    a->name = label.name;
    switch (a->mode) {
        case Async::WorkerSuccess:
        case Async::WorkerFailure: {
            // 0 reports success. The 5 stands for a failure and must bring up the message box.
            int result = a->mode == Async::WorkerSuccess ? 0 : 5;
            a->worker = std::thread([a, result] {
                // Gives the callback time to return, so that the notice normally reaches a dialog
                // that is already waiting.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                a->editor->NoticeOperateLabelDone(result);
            });
            break;
        }
        case Async::Inline:
            // The notice comes before the callback has returned. The dialog must not lose it, or
            // this case would end with the timeout message.
            a->editor->NoticeOperateLabelDone(0);
            break;
        case Async::Silent:
            break;
    }
}
}  // namespace

TEST_F(LabelEdit, AsynchronousOperationEndsByNoticeFailureOrTimeOut) {
    struct Case {
        Async::Mode mode;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {Async::WorkerSuccess, {}},
        {Async::WorkerFailure, {"添加标签失败！"}},
        {Async::Silent, {"添加标签超时！"}},
        {Async::Inline, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        CLabelEditCtrl editor;
        ASSERT_TRUE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, true, true, false, true));
        editor.SetSearchTimeSpan(k10h, k11h);
        editor.SetLabelInfo(Label(k10h, k11h));
        Async a;
        a.editor = &editor;
        a.mode = c.mode;
        editor.SetStartOperateLabelCBK(StartOperation, &a);
        editor.SetStartOperateLabelCBK(nullptr, nullptr);  // keeps the callback
        Boxes run;
        Script(&run, [](HWND dialog) { TypeInto(dialog, "edLabelName", "gate"); });
        // Failure and timeout end with 1 too; only the message box tells them from success.
        EXPECT_EQ(editor.ShowModal(), 1u);
        // Only two of the modes start a thread. It has to be joined before the Async object goes
        // away, since destroying a joinable std::thread terminates the process.
        if (a.worker.joinable()) a.worker.join();
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(a.operation, 1);
        EXPECT_EQ(a.name, "gate");
        EXPECT_EQ(run.boxes, c.boxes);
        editor.DestroyWnd();
        editor.NoticeOperateLabelDone(3);  // late: nothing to release, nothing breaks
    }
}

TEST_F(LabelEdit, ANoticeFromAnotherThreadDoesNotRaceTheDialogsEnd) {
    CLabelEditCtrl editor;
    std::atomic<bool> stop{false};
    // Sends notices without pause while the main thread creates and destroys the window 40 times.
    // No value is compared: the test passes if nothing crashes or hangs.
    std::thread worker([&] {
        while (!stop) editor.NoticeOperateLabelDone(1);
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(editor.CreateWnd(Owner(), RECT{0, 0, 0, 0}, true, true, false, true));
        wt::PumpUntilIdle();
        editor.DestroyWnd();
    }
    stop = true;
    worker.join();
}

TEST(LabelRecord, CopiesKeepEveryField) {
    LabelWndParamInfo a;
    a.startTime = 1, a.endTime = 2, a.name = "n", a.description = "d", a.lockExpireTime = 3, a.locked = true;
    a.callerId = 4, a.callerText1 = "t1", a.callerText2 = "t2", a.callerValue1 = 5, a.callerValue2 = 6;
    a.callerValue3 = 7;
    LabelWndParamInfo b;
    // Goes through the assignment operator, as b already exists; the next line goes through the
    // copy constructor. Both copies then face the same checks.
    b = a;
    LabelWndParamInfo c(a);
    for (const LabelWndParamInfo* x : {&b, &c}) {
        EXPECT_EQ(x->lockExpireTime, 3);
        EXPECT_TRUE(x->locked);
        EXPECT_EQ(x->callerText1, "t1");
        EXPECT_EQ(x->callerText2, "t2");
        EXPECT_EQ(x->callerValue3, 7);
        EXPECT_EQ(x->name, "n");
    }
    LabelWndParamInfo fresh;
    EXPECT_EQ(fresh.callerId, -1);
    EXPECT_FALSE(fresh.locked);
}
