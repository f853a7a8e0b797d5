// The spin box: buttons, the typing rules, SetValue and the range.
#include <string>
#include <vector>

#include "fixture.h"
#include "widgetkit/NumbericCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

// Runs a spin box through its window: each table row creates a box, replays its actions on the
// buttons and the edit field, then compares the text shown and the value from GetValue. The two
// are compared separately because they can differ, for instance after SetValue. The second test
// uses a box whose window was never created.
class NumericBox : public wkt::KitTest {};

struct Action {
    enum Kind { Up, Down, Type, Set } kind;
    std::string text;  // typed (at the end of the text; "\b" erases)
    int value;         // for Set
};

// text and value must hold after the last action; nothing is compared between actions. A rule
// about an intermediate state therefore needs a row that ends there.
struct Case {
    const char* what;
    long min, max, initial;
    std::vector<Action> actions;
    std::string text;
    int value;
};

}  // namespace

TEST_F(NumericBox, ButtonsTypingAndSetValueKeepTheirRules) {
    // Steps start from the text, not from the stored value: after SetValue(30) the text is still
    // "05", so up gives 6 and not 31. In the last row "7" is stored, "00" makes it "700", which is
    // too long to store, and up then brings that number back to 59.
    const Case cases[] = {
        {"initial text has two digits", 0, 59, 5, {}, "05", 5},
        {"up steps and drops the leading zero", 0, 59, 5, {{Action::Up, "", 0}}, "6", 6},
        {"up stops at the maximum", 0, 59, 59, {{Action::Up, "", 0}}, "59", 59},
        {"down stops at the minimum", 0, 59, 0, {{Action::Down, "", 0}}, "0", 0},
        {"one typed digit is stored as typed", 0, 59, 5, {{Action::Type, "\b\b7", 0}}, "7", 7},
        {"two digits are clamped to the maximum", 0, 59, 5, {{Action::Type, "\b\b75", 0}}, "59", 59},
        {"two digits are clamped to the minimum", 10, 59, 15, {{Action::Type, "\b\b03", 0}}, "10", 10},
        {"a third character stores nothing", 0, 59, 5, {{Action::Type, "1", 0}}, "051", 5},
        {"SetValue outside the range is ignored", 0, 59, 5, {{Action::Set, "", 100}}, "05", 5},
        {"SetValue keeps the text", 0, 59, 5, {{Action::Set, "", 30}}, "05", 30},
        {"the next step starts from the text",
         0,
         59,
         5,
         {{Action::Set, "", 30}, {Action::Up, "", 0}},
         "6",
         6},
        {"a step from a number below the range stays in it",
         10,
         59,
         15,
         {{Action::Type, "\b\b3", 0}, {Action::Up, "", 0}},
         "11",
         11},
        {"a step from a number above the range stays in it",
         0,
         59,
         5,
         {{Action::Type, "\b\b7", 0}, {Action::Type, "00", 0}, {Action::Up, "", 0}},
         "59",
         59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNumbericCtrl box(c.min, c.max, c.initial);
        HWND hwnd = box.Create(Owner());
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(box.Create(Owner()), hwnd);  // once
        IDUIControlBase* edit = wkt::Ctrl(hwnd, "editNum");
        ASSERT_NE(edit, nullptr);
        for (const Action& a : c.actions) {
            switch (a.kind) {
                case Action::Up:
                    wkt::ClickCtrl(hwnd, "btnUp");
                    break;
                case Action::Down:
                    wkt::ClickCtrl(hwnd, "btnDown");
                    break;
                case Action::Type:
                    // The length is read again for each action because an earlier one may have
                    // changed the text. With the caret at the end, each "\b" erases the last
                    // character.
                    vt::PlaceCaret(edit, static_cast<long>(vt::Inspect(edit).text.size()));
                    vt::Type(edit, a.text);
                    break;
                case Action::Set:
                    box.SetValue(a.value);
                    break;
            }
            // Queued messages are handled before the next action or the final comparison reads the
            // text.
            wt::PumpUntilIdle();
        }
        EXPECT_EQ(vt::Inspect(edit).text, c.text);
        EXPECT_EQ(box.GetValue(), c.value);
        box.DestroyWindow();
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

// The initial 5 is not reported while there is no window, and neither SetValue nor DestroyWindow
// changes that.
TEST_F(NumericBox, WithoutWindowTheValueIsZero) {
    CNumbericCtrl box(0, 59, 5);
    EXPECT_EQ(box.GetValue(), 0);
    box.SetValue(3);
    box.DestroyWindow();
    EXPECT_EQ(box.GetValue(), 0);
}
