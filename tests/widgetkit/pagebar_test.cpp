// The page bar's arithmetic at 0, 1 and many pages: page text, buttons and callbacks after
// each action.
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "widgetkit/PageBarCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

// Feeds totals, clicks and combo picks from a table to a page bar and checks the page text, the
// four buttons and the callbacks after each step. The callbacks write into a Calls record that
// reaches them through their user pointer. The other tests cover a bar without a window, a copied
// bar, and a skin that fills the page size combo itself.
class PageBar : public wkt::KitTest {};

// pages is cleared before each step, while sizes collects over a whole case and is read after its
// last step.
struct Calls {
    std::vector<std::pair<unsigned, long>> pages;
    std::vector<std::pair<unsigned, long>> sizes;
};
// user is the address given to SetFun, so the cast holds only while a Calls is registered there.
// end is one past the last index of a full page: page 2 at 10 per page gives 10 and 20.
void OnPage(unsigned first, long end, void* user) {
    static_cast<Calls*>(user)->pages.push_back({first, end});
}
void OnSize(unsigned perPage, long zero, void* user) {
    static_cast<Calls*>(user)->sizes.push_back({perPage, zero});
}

struct Step {
    // "count N", "dynamic N", "home", "prev", "next", "end" (clicks), "notify B" (the
    // button's notification without the click's checks), "size I" (a combo pick)
    std::string action;
    std::string page;                                  // the page field afterwards
    std::string enabled;                               // home, previous, next, end: "1" on, "0" off
    std::vector<std::pair<unsigned, long>> pageCalls;  // made by this step
};

// Page p at 10 per page is reported as (p - 1) * 10 and p * 10. Page 0 of an empty list thus gives
// -10, which wraps around in the unsigned first argument, and an end of 0.
const unsigned kMinus10 = static_cast<unsigned>(-10);

}  // namespace

TEST_F(PageBar, PagesButtonsAndCallbacksFollowEachAction) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Totals round up to whole pages: 25 items at 10 make 3, and 7 make 1. The pick at index 2
    // sets 50 per page, so 20 items shrink from 2 pages to 1. SetDynamicCount makes no callback;
    // when 15 items leave 2 pages, the current page 3 no longer exists and the bar returns to 1.
    const Case cases[] = {
        {"many pages",
         {{"count 25", "1 / 3", "0011", {{0, 10}}},
          {"next", "2 / 3", "1111", {{10, 20}}},
          {"next", "3 / 3", "1100", {{20, 30}}},         // end not limited to the total
          {"next", "3 / 3", "1100", {}},                 // switched off: the user cannot click it
          {"notify next", "3 / 3", "1100", {{20, 30}}},  // the notification all the same: called again
          {"home", "1 / 3", "0011", {{0, 10}}},
          {"notify prev", "1 / 3", "0011", {{0, 10}}},
          {"end", "3 / 3", "1100", {{20, 30}}}}},
        {"no page", {{"count 0", "0 / 0", "0000", {{kMinus10, 0}}}}},
        {"one page", {{"count 7", "1 / 1", "0000", {{0, 10}}}, {"notify next", "1 / 1", "0000", {{0, 10}}}}},
        {"page size", {{"count 20", "1 / 2", "0011", {{0, 10}}}, {"size 2", "1 / 1", "0000", {{0, 50}}}}},
        {"growing list",
         {{"count 30", "1 / 3", "0011", {{0, 10}}},
          {"end", "3 / 3", "1100", {{20, 30}}},
          {"dynamic 25", "3 / 3", "1100", {}},
          {"dynamic 15", "1 / 2", "1100", {}},  // buttons wait for the next action
          {"dynamic 0", "0 / 0", "1100", {}}}},
        {"negative totals are ignored",
         {{"count 12", "1 / 2", "0011", {{0, 10}}}, {"count -1", "1 / 2", "0011", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPageBarCtrl bar;
        HWND hwnd = bar.Create(Owner());
        ASSERT_NE(hwnd, nullptr);
        // The expected pages in the table are worked out with this starting size.
        EXPECT_EQ(bar.GetPageEachCount(), 10);
        Calls calls;
        // Both callbacks are registered before the first step, so that the call made by its
        // SetCount is recorded.
        bar.SetFun(OnPage, &calls);
        bar.SetPageShowFun(OnSize, &calls);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            calls.pages.clear();
            std::string verb = s.action.substr(0, s.action.find(' '));
            std::string rest =
                s.action.find(' ') == std::string::npos ? "" : s.action.substr(s.action.find(' ') + 1);
            // Only a rest ending in a digit is converted, because std::stol throws on a word such
            // as the "next" of "notify next". "count -1" still passes and gives -1.
            long arg =
                !rest.empty() && std::isdigit(static_cast<unsigned char>(rest.back())) ? std::stol(rest) : 0;
            if (verb == "count") bar.SetCount(arg);
            if (verb == "dynamic") bar.SetDynamicCount(arg);
            if (verb == "home") wkt::ClickCtrl(hwnd, "btnHomePage");
            if (verb == "prev") wkt::ClickCtrl(hwnd, "btnPreviousPage");
            if (verb == "next") wkt::ClickCtrl(hwnd, "btnNextPage");
            if (verb == "end") wkt::ClickCtrl(hwnd, "btnEndPage");
            if (verb == "size") vt::PickComboItem(wkt::Ctrl(hwnd, "cboPage"), arg);
            if (verb == "notify") {
                // Skips the seven characters of "notify ". A name other than "next" selects the
                // previous button.
                std::string b = s.action.substr(7);
                const char* caption = b == "next" ? "btnNextPage" : "btnPreviousPage";
                // The control's address travels in WPARAM. The message is only queued here and is
                // handled by PumpUntilIdle below.
                PostMessageA(hwnd, WM_DUI_LBUTTONUP, reinterpret_cast<WPARAM>(wkt::Ctrl(hwnd, caption)), 0);
            }
            wt::PumpUntilIdle();
            EXPECT_EQ(wkt::View(hwnd, "editPageShow").text, s.page);
            std::string enabled;
            // The order must match the digits of Step::enabled: home, previous, next, end.
            for (const char* b : {"btnHomePage", "btnPreviousPage", "btnNextPage", "btnEndPage"})
                enabled += vt::Inspect(wkt::Ctrl(hwnd, b)).enabled ? "1" : "0";
            EXPECT_EQ(enabled, s.enabled);
            EXPECT_EQ(calls.pages, s.pageCalls);
        }
        if (std::string(c.what) == "page size") {
            EXPECT_EQ(calls.sizes, (std::vector<std::pair<unsigned, long>>{{50, 0}}));
            EXPECT_EQ(bar.GetPageEachCount(), 50);
        }
        bar.DestroyWindow();
    }
}

TEST_F(PageBar, TotalTextAndTheHandleWithoutWindow) {
    CPageBarCtrl bar;
    EXPECT_EQ(bar.GetPageEachCount(), 0);
    bar.SetCount(5);                          // nothing to do
    EXPECT_EQ(bar.Create(nullptr), nullptr);  // the bar exists, its window not yet
    EXPECT_EQ(bar.GetPageEachCount(), 0);
    HWND hwnd = bar.Create(Owner());  // a later call with a parent makes the window
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(bar.Create(Owner()), hwnd);
    bar.SetCount(123);
    EXPECT_EQ(wkt::View(hwnd, "txtTotal").text, "123");
    CPageBarCtrl copy;
    copy = bar;  // shares the window
    // A bar without a window reports 0, as checked above, so 10 can only come from the shared one.
    EXPECT_EQ(copy.GetPageEachCount(), 10);
    bar.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(PageBar, ASkinComboWithItemsLeavesThePageSizeUnset) {
    // The changed skin has to be in place before Create loads it.
    wkt::TempModuleDir module;
    ASSERT_TRUE(
        module.Edit("skin/public/PageBar/PageBar.dui",
                    "<combo caption=\"cboPage\" x=\"70\" y=\"4\" w=\"56\" h=\"22\" background=\"#FFFFFF\"/>",
                    "<combo caption=\"cboPage\" x=\"70\" y=\"4\" w=\"56\" h=\"22\"><item>25</item></combo>"));
    CPageBarCtrl bar;
    HWND hwnd = bar.Create(Owner());
    ASSERT_NE(hwnd, nullptr);
    // The skin's own item is not selected automatically, so no page size is known. SetCount then
    // cannot work out the number of pages, and the text shows 0 for it.
    EXPECT_EQ(bar.GetPageEachCount(), 0);
    bar.SetCount(40);
    EXPECT_EQ(wkt::View(hwnd, "editPageShow").text, "1 / 0");  // the page count stays
    // Picking 25 supplies the missing size: the 40 items already counted now make 2 pages, without
    // another SetCount.
    vt::PickComboItem(wkt::Ctrl(hwnd, "cboPage"), 0);
    wt::PumpUntilIdle();
    EXPECT_EQ(bar.GetPageEachCount(), 25);
    EXPECT_EQ(wkt::View(hwnd, "editPageShow").text, "1 / 2");
    bar.DestroyWindow();
}
