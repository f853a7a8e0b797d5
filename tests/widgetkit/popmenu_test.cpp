// The skinned context menu: filling, choosing, closing without a choice, inert states.
#include <vector>

#include "fixture.h"
#include "widgetkit/CustomPopMenu.h"
#include "win32/paths.h"

namespace vt = velum::test;

namespace {

// Fills a menu, sets the user's choice in advance and checks what ShowPopupMenu returns and which
// items were shown. The choice has to be set first because ShowPopupMenu returns only when the
// menu is closed; LastMenu is read afterwards. Each test calls InitSkin itself, so that the state
// before it can be tested too.
class PopMenu : public wkt::KitTest {
  protected:
    void TearDown() override {
        // The skin is closed before the base fixture is torn down. One test has already closed it
        // by then, so UnInitSkin must bear a second call.
        menu_.UnInitSkin();
        wkt::KitTest::TearDown();
    }
    CCustomPopMenu menu_;
};

std::vector<long> Ids(const vt::MenuView& view) {
    std::vector<long> ids;
    for (const auto& item : view.items) ids.push_back(item.id);
    return ids;
}

}  // namespace

TEST_F(PopMenu, ItemsAppearInInsertionOrderWithTheirStyles) {
    menu_.InitSkin();
    ASSERT_NE(menu_.GetDefaultItemIcon(), nullptr);
    EXPECT_TRUE(menu_.InsertMenu_C(5, "Sound", DUI_MIS_NORMAL, nullptr, 1));
    EXPECT_TRUE(menu_.InsertMenuA(7, "Zoom", DUI_MIS_CHECKED, menu_.GetDefaultItemIcon(), 1));
    EXPECT_TRUE(menu_.InsertMenuA(9, "Off", DUI_MIS_NORMAL, menu_.GetDefaultItemIcon(), 0));
    menu_.InsertSeparatorLine();
    EXPECT_FALSE(menu_.InsertMenu_C(11, nullptr, DUI_MIS_NORMAL, nullptr, 1));

    vt::ChooseNextMenuItem(5);
    EXPECT_EQ(menu_.ShowPopupMenu(Owner(), POINT{300, 200}), 5);
    vt::MenuView shown = vt::LastMenu();
    // 11 is absent because its insertion without a text was refused. The separator takes a place
    // in the list with the id -1.
    EXPECT_EQ(Ids(shown), (std::vector<long>{5, 7, 9, -1}));
    EXPECT_EQ(shown.owner, Owner());
    EXPECT_EQ(shown.x, 300);
    EXPECT_EQ(shown.items[0].text, "Sound");
    // DUI_MIS_CHECKED from the insertion shows up as two things: a check state of 1 and the style
    // DUI_MIS_CHECK.
    EXPECT_EQ(shown.items[1].check, 1);
    EXPECT_EQ(shown.items[1].style, DUI_MIS_CHECK);
    EXPECT_TRUE(shown.items[1].enabled);
    EXPECT_FALSE(shown.items[2].enabled);
    EXPECT_EQ(shown.items[3].style, DUI_MIS_SEPARATOR);
}

TEST_F(PopMenu, ShowReturnsTheChosenIdOrMinusOneForNoChoice) {
    menu_.InitSkin();
    menu_.InsertMenu_C(0, "Camera information", DUI_MIS_NORMAL, nullptr, 1);  // a real item with id 0
    menu_.InsertMenu_C(13, "Close", DUI_MIS_NORMAL, nullptr, 1);
    menu_.InsertMenu_C(9, "Disabled", DUI_MIS_NORMAL, nullptr, 0);
    menu_.InsertSeparatorLine();

    struct Case {
        const char* what;
        bool scripted;
        long choice;
        long expected;
    };
    // No choice is -1 and never 0, since 0 can be the id of a real item. Choosing a disabled item
    // or the separator counts as no choice.
    const Case cases[] = {
        {"an item", true, 13, 13},
        {"the item whose id is 0", true, 0, 0},
        {"closed without a choice", true, vt::kMenuNoChoice, -1},
        {"a disabled item", true, 9, -1},
        {"the separator", true, -1, -1},
        {"no script: the user clicked away", false, 0, -1},
    };
    for (const Case& c : cases) {
        // A script serves one show only, so the last row, which sets none, is not affected by the
        // row before it.
        if (c.scripted) vt::ChooseNextMenuItem(c.choice);
        EXPECT_EQ(menu_.ShowPopupMenu(Owner(), POINT{10, 10}), c.expected) << c.what;
    }
}

TEST_F(PopMenu, DeleteAllItemsLeavesOnlyTheNextFilling) {
    menu_.InitSkin();
    menu_.DeleteAllItems();  // empty: nothing to do
    for (long id : {1, 2, 3}) menu_.InsertMenu_C(id, "first", DUI_MIS_NORMAL, nullptr, 1);
    menu_.DeleteAllItems();
    // The new ids differ from the deleted ones, so an item left over from the first filling would
    // show in the list below.
    for (long id : {21, 22}) menu_.InsertMenu_C(id, "second", DUI_MIS_NORMAL, nullptr, 1);
    vt::CloseNextMenu();
    EXPECT_EQ(menu_.ShowPopupMenu(Owner(), POINT{0, 0}), -1);
    EXPECT_EQ(Ids(vt::LastMenu()), (std::vector<long>{21, 22}));
}

TEST_F(PopMenu, WithoutSkinMenuOrOwnerTheMenuIsInert) {
    // Before InitSkin.
    EXPECT_EQ(menu_.ShowPopupMenu(Owner(), POINT{0, 0}), -1);
    EXPECT_FALSE(menu_.InsertMenu_C(1, "x", DUI_MIS_NORMAL, nullptr, 1));
    EXPECT_EQ(menu_.GetDefaultItemIcon(), nullptr);

    // Null owner: nothing shown.
    menu_.InitSkin();
    menu_.InsertMenu_C(1, "x", DUI_MIS_NORMAL, nullptr, 1);
    // A menu closed without a choice returns -1 as well, so only the number of menus shown proves
    // that none was opened.
    int shownBefore = vt::MenusShown();
    EXPECT_EQ(menu_.ShowPopupMenu(nullptr, POINT{0, 0}), -1);
    EXPECT_EQ(vt::MenusShown(), shownBefore);

    // After UnInitSkin the closed skin's objects are not touched again.
    menu_.UnInitSkin();
    EXPECT_FALSE(menu_.InsertMenu_C(2, "y", DUI_MIS_NORMAL, nullptr, 1));
    EXPECT_EQ(menu_.ShowPopupMenu(Owner(), POINT{0, 0}), -1);
    EXPECT_EQ(menu_.GetDefaultItemIcon(), nullptr);
    // Deleting must also be harmless once the skin is closed.
    menu_.DeleteAllItems();

    // A skin that does not open.
    vt::FailNextOpenSkin();
    // A new object, so that nothing from the skin opened earlier can play a part. Its inserts and
    // shows must fail just as they do before InitSkin, and UnInitSkin must cope with a skin that
    // never opened.
    CCustomPopMenu failed;
    failed.InitSkin();
    EXPECT_FALSE(failed.InsertMenu_C(1, "x", DUI_MIS_NORMAL, nullptr, 1));
    EXPECT_EQ(failed.ShowPopupMenu(Owner(), POINT{0, 0}), -1);
    failed.UnInitSkin();
}

TEST_F(PopMenu, TheSkinIsFoundFromAnyCurrentFolderWhichIsRestored) {
    char before[260] = {0};
    GetCurrentDirectoryA(sizeof before, before);
    // From the root folder, a skin path relative to the current folder would not lead to the skin.
    ASSERT_TRUE(SetCurrentDirectoryA("/"));
    menu_.InitSkin();
    char after[260] = {0};
    GetCurrentDirectoryA(sizeof after, after);
    // Put back before the checks, since the current folder belongs to the whole process and later
    // tests would inherit it.
    SetCurrentDirectoryA(before);
    // The root set as "/" is reported with a backslash.
    EXPECT_STREQ(after, "\\");
    EXPECT_TRUE(menu_.InsertMenu_C(1, "x", DUI_MIS_NORMAL, nullptr, 1));
}
