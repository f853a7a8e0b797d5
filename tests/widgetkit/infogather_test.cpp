// The information gather dialog: results, the refusing callback, the sample tree, the data
// calls.
#include "widgetkit/InfoGather.h"

#include <vector>

#include "fixture.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {
// Creates one dialog and runs it modally several times on the same window, which stays hidden
// until DoModal. OK asks the callback, if there is one: an answer of true ends the run with 1,
// false leaves the dialog open. Cancel, Close and WM_CLOSE end it with 2. Create has to come
// first, as DoModal gives -1 without it.
class InfoGather : public wkt::KitTest {};

struct Calls {
    int count = 0;
    // Starts as neither null nor a length of 0, so that the null and 0 expected from the dialog
    // prove that the callback really wrote them.
    const void* data = reinterpret_cast<const void*>(1);
    int length = -1;
    void* user = nullptr;
    bool answer = false;
};
bool Record(const void* data, int length, void* user) {
    auto* calls = static_cast<Calls*>(user);
    ++calls->count;
    calls->data = data;
    calls->length = length;
    calls->user = user;
    // False unless a test changes it, so the callback refuses by default.
    return calls->answer;
}
}  // namespace

TEST_F(InfoGather, ResultsCallbackAndTree) {
    CInfoGather dialog;
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr), -1);  // before Create
    HWND hwnd = dialog.Create(Owner());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(dialog.Create(Owner()), nullptr);  // a second Create
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(vt::Inspect(wkt::Ctrl(hwnd, "TREETarget")).items,
              (std::vector<std::string>{"root", "child1", "child2"}));

    // Without callback OK ends with 1.
    wt::SetModalStartHook([](HWND box) { wkt::ClickCtrl(box, "BTNOK"); });
    EXPECT_EQ(dialog.DoModal(nullptr, nullptr), 1);

    // A refusing callback keeps the dialog open; Cancel then ends it.
    Calls calls;
    wt::SetModalStartHook([](HWND box) {
        wkt::ClickCtrl(box, "BTNOK");
        wt::PumpUntilIdle();
        EXPECT_TRUE(IsWindowVisible(box));
        wkt::ClickCtrl(box, "BTNCancel");
    });
    EXPECT_EQ(dialog.DoModal(Record, &calls), 2);
    // One call for two clicks: OK asked the callback, Cancel didn't.
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.data, nullptr);
    EXPECT_EQ(calls.length, 0);
    EXPECT_EQ(calls.user, &calls);

    // Close, and a close by the window system.
    wt::SetModalStartHook([](HWND box) { wkt::ClickCtrl(box, "BTNClose"); });
    EXPECT_EQ(dialog.DoModal(Record, &calls), 2);
    // Posted rather than sent, so the message waits in the queue until the modal loop fetches it.
    wt::SetModalStartHook([](HWND box) { PostMessageA(box, WM_CLOSE, 0, 0); });
    EXPECT_EQ(dialog.DoModal(Record, &calls), 2);

    calls.answer = true;
    wt::SetModalStartHook([](HWND box) { wkt::ClickCtrl(box, "BTNOK"); });
    EXPECT_EQ(dialog.DoModal(Record, &calls), 1);
    dialog.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(InfoGather, DataCallsOnlyReportTheWindow) {
    CInfoGather dialog;
    char buffer[4] = {'a', 'b', 'c', 'd'};
    // An arbitrary start value: GetData succeeds but must leave both the length and the four bytes
    // as they were.
    int length = 7;
    EXPECT_FALSE(dialog.SetData(buffer, 4));
    EXPECT_FALSE(dialog.GetData(buffer, length));
    ASSERT_NE(dialog.Create(Owner()), nullptr);
    EXPECT_TRUE(dialog.SetData(buffer, 4));
    EXPECT_TRUE(dialog.GetData(buffer, length));
    EXPECT_EQ(length, 7);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    dialog.DestroyWindow();
}
