// The fisheye layout chooser: codes per button, mounting types, placement, focus loss and
// the log lines of a skin that lacks a control.
#include <vector>

#include "fixture.h"
#include "qlog/qlog.h"
#include "widgetkit/FishEyeLayoutCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {
class FishEye : public wkt::KitTest {};

// Also serves as the user pointer of the callback, so a stored pointer can be compared with the
// address of the object itself.
struct Reported {
    std::vector<int> codes;
    std::vector<void*> users;
};
void Record(int layout, void* user) {
    static_cast<Reported*>(user)->codes.push_back(layout);
    static_cast<Reported*>(user)->users.push_back(user);
}
// A valid callback for a chooser without a window, to show that the refusal is not due to a null
// function.
void Other(int, void*) {}
}  // namespace

TEST_F(FishEye, ButtonsReportTheirLayoutCodes) {
    CFishEyeLayoutCtrl chooser;
    HWND hwnd = chooser.Create(Owner());
    ASSERT_NE(hwnd, nullptr);
    chooser.ShowWindow(SW_SHOW);
    // If this early click were reported later, the code list below would start with two 1s.
    wkt::ClickCtrl(hwnd, "btn_1_1");  // no callback yet: nothing happens
    wt::PumpUntilIdle();

    Reported reported;
    EXPECT_TRUE(chooser.SetCallback(Record, &reported));
    // A null callback is refused and changes nothing, so the clicks that follow still reach
    // Record.
    EXPECT_FALSE(chooser.SetCallback(nullptr, nullptr));  // keeps Record
    const char* order[] = {"btn_1_1", "btn_2_2", "btn_3_3", "btn_1_2"};
    for (const char* caption : order) EXPECT_TRUE(wkt::ClickCtrl(hwnd, caption)) << caption;
    // btn_2_1 belongs to the group shown for ceiling mounting, so the type is switched before it
    // is clicked. The buttons before it are clicked under the starting type.
    chooser.SetIntallType(VPLAY_FEC_PLACE_CEILING);
    EXPECT_TRUE(wkt::ClickCtrl(hwnd, "btn_2_1"));
    EXPECT_TRUE(wkt::ClickCtrl(hwnd, "fm_2_1"));  // the group, not a button
    wt::PumpUntilIdle();
    // btn_1_2 gives 52 and btn_2_1 gives 51. The click on the group fm_2_1 is accepted by the
    // control but adds no code.
    EXPECT_EQ(reported.codes, (std::vector<int>{1, 2, 3, 52, 51}));
    EXPECT_EQ(reported.users.front(), &reported);
    EXPECT_TRUE(chooser.IsVisible());  // clicks keep it open

    // Before Create there is no window to act on, and every call answers false.
    CFishEyeLayoutCtrl none;
    EXPECT_FALSE(none.SetCallback(Other, nullptr));
    EXPECT_FALSE(none.ShowWindow(SW_SHOW));
    EXPECT_FALSE(none.IsVisible());
    EXPECT_FALSE(none.ResetPos(1, 1));
    EXPECT_FALSE(none.SetIntallType(VPLAY_FEC_PLACE_WALL));
}

TEST_F(FishEye, MountingTypesChooseTheButtonGroup) {
    CFishEyeLayoutCtrl chooser;
    HWND hwnd = chooser.Create(Owner());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(wkt::View(hwnd, "fm_2_1").visible);  // as for type 1 after loading
    EXPECT_TRUE(wkt::View(hwnd, "fm_1_2").visible);
    struct Case {
        int type;
        bool accepted;
        bool frame21, frame12;  // afterwards, starting from type 3
    };
    // Type 1 shows fm_1_2, while 2 and 3 show fm_2_1. The values 0 and 4 on either side are
    // refused and leave the groups as type 3 set them.
    const Case cases[] = {{1, true, false, true},
                          {2, true, true, false},
                          {3, true, true, false},
                          {0, false, true, false},
                          {4, false, true, false}};
    for (const Case& c : cases) {
        chooser.SetIntallType(VPLAY_FEC_PLACE_CEILING);
        // Opened after the switch to ceiling, so it captures only the call under test.
        qlog::Capture log;
        EXPECT_EQ(chooser.SetIntallType(static_cast<VPLAY_FEC_PLACETYPE>(c.type)), c.accepted) << c.type;
        EXPECT_EQ(wkt::View(hwnd, "fm_2_1").visible, c.frame21) << c.type;
        EXPECT_EQ(wkt::View(hwnd, "fm_1_2").visible, c.frame12) << c.type;
        // The log line must appear exactly when the type is refused, so an accepted type that logs
        // it fails too.
        EXPECT_EQ(log.contains("<CFishEyeLayoutWnd::SetIntallType>,undefined installtype <" +
                                   std::to_string(c.type) + ">",
                               4),
                  !c.accepted);
    }
}

TEST_F(FishEye, PlacementAndFocusLoss) {
    CFishEyeLayoutCtrl chooser;
    HWND hwnd = chooser.Create(Owner());
    // The point given is the bottom right corner of the chooser: 1000 - 200 = 800 and 800 - 150 =
    // 650.
    ASSERT_TRUE(chooser.ResetPos(1000, 800));
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, 800);  // the surface is 200 x 150
    EXPECT_EQ(rc.top, 650);
    EXPECT_EQ(rc.right, 1000);
    EXPECT_EQ(rc.bottom, 800);

    chooser.ShowWindow(SW_SHOW);
    EXPECT_TRUE(chooser.IsVisible());
    // Losing the focus hides the window without destroying it, so it can be shown again below.
    SendMessageA(hwnd, WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(chooser.IsVisible());
    chooser.ShowWindow(SW_SHOW);
    EXPECT_TRUE(chooser.IsVisible());
    chooser.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(FishEye, AMissingFrameIsLoggedAndSkipped) {
    // The caption has to be changed before Create, which loads the skin and looks the groups up.
    wkt::TempModuleDir module;
    ASSERT_TRUE(
        module.Edit("skin/public/FishEyeSplit/FishEyeSplit.dui", "caption=\"fm_1_2\"", "caption=\"fm_x\""));
    qlog::Capture log;
    CFishEyeLayoutCtrl chooser;
    HWND hwnd = chooser.Create(Owner());
    ASSERT_NE(hwnd, nullptr);
    // Exactly one lookup fails, so the other controls were still found.
    EXPECT_EQ(log.count("GetObjectByCaption"), 1u);
    EXPECT_TRUE(log.contains("<CFishEyeLayoutWnd::LoadSkin>,GetObjectByCaption fm_1_2 failed", 4));
    EXPECT_TRUE(chooser.SetIntallType(VPLAY_FEC_PLACE_WALL));
    EXPECT_FALSE(wkt::View(hwnd, "fm_2_1").visible);
}

TEST_F(FishEye, AMissingSkinIsLogged) {
    qlog::Capture log;
    // The window is created even though its skin fails to open. ResetPos then has no surface to
    // measure and returns false.
    vt::FailNextOpenSkin();
    CFishEyeLayoutCtrl chooser;
    ASSERT_NE(chooser.Create(Owner()), nullptr);
    EXPECT_TRUE(log.contains("<CFishEyeLayoutWnd::LoadSkin>,OpenSkin failed", 4));
    EXPECT_FALSE(chooser.ResetPos(10, 10));
    EXPECT_TRUE(log.contains("<CFishEyeLayoutWnd::ResetPos>,m_pDirectUI is NULL", 4));

    // Affects the next window created, so it stands directly before the second chooser.
    wt::FailNextCreateWindow();
    CFishEyeLayoutCtrl failed;
    EXPECT_EQ(failed.Create(Owner()), nullptr);
    EXPECT_TRUE(log.contains("<CFishEyeLayoutWnd::CreateWnd>,create window failed", 5));
}
