// The toolbar button manager: catalogue, toolbar order, script buttons, pictures and clicks.
#include <gtest/gtest.h>

#include <thread>

#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"

namespace {

// Checks that the button manager keeps records found by id apart from the toolbar order, a list
// that may repeat ids or hold unknown ones. Most tests make a fresh manager and call
// SetToolBarBtns first, because that stores the records that lookups, clicks and state changes
// work on. Clicks then travel from the manager to callbacks registered per owner, and their return
// value comes back to the caller. The shared skin and the loaded script belong to the whole
// process, so the fixtures that use them take them in SetUp and give them back in TearDown.
std::vector<int> OrderOf(CToolBtnMgr& mgr) {
    std::vector<BTN_ITEM> items;
    mgr.GetToolBarBtns(items);
    std::vector<int> ids;
    for (const BTN_ITEM& item : items) ids.push_back(item.id);
    return ids;
}

struct Calls {
    std::vector<std::tuple<void*, int, int>> seen;
    // Returning id + value lets a test tell from the click's result which call came last: id 12
    // with value 3 gives 15.
    static int Record(void* owner, int id, int value) {
        static_cast<Calls*>(owner)->seen.emplace_back(owner, id, value);
        return id + value;
    }
    // Logs a null owner and returns -1, so its calls can be told from those of Record in the same
    // list.
    static int Other(void* owner, int id, int value) {
        static_cast<Calls*>(owner)->seen.emplace_back(nullptr, id, value);
        return -1;
    }
};

// Button 13 is appended when the list lacks it and stays in place when the list has it, so {5, 5}
// reads back as {5, 5, 13} while {12, 13, 7} is unchanged.
TEST(ToolBtnMgr, ToolbarOrderKeepsDuplicatesAndTheCloseButton) {
    struct Case {
        std::vector<int> ids;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{}, {13}},
        {{5, 5}, {5, 5, 13}},
        {{999}, {13}},  // unknown: kept in the order, skipped when read
        {{12, 13, 7}, {12, 13, 7}},
    };
    for (const Case& c : cases) {
        CToolBtnMgr mgr;
        // A copy, because SetToolBarBtns takes a list it can change and the case table is const.
        std::vector<int> ids = c.ids;
        mgr.SetToolBarBtns(ids);
        EXPECT_EQ(OrderOf(mgr), c.order);
        EXPECT_FALSE(mgr.GetBtnInfo(999, nullptr));
    }
    // The close button is added once; a later list without it leaves it out of the order.
    CToolBtnMgr mgr;
    std::vector<int> first = {5};
    mgr.SetToolBarBtns(first);
    std::vector<int> second = {12};
    mgr.SetToolBarBtns(second);
    EXPECT_EQ(OrderOf(mgr), (std::vector<int>{12}));
    // The record of 13 from the first list outlives the order, so lookups still find it.
    EXPECT_TRUE(mgr.GetBtnInfo(13, nullptr));
}

TEST(ToolBtnMgr, CatalogueRecordsCarryTheirFields) {
    CToolBtnMgr mgr;
    mgr.SetDefaultBtns();
    // The extra entry is the close button, which the default order does not contain.
    EXPECT_EQ(OrderOf(mgr).size(), CToolBtnMgr::DefaultOrder().size() + 1);
    BTN_ITEM sound;
    ASSERT_TRUE(mgr.GetBtnInfo(5, &sound));
    EXPECT_EQ(sound.type, 1);
    EXPECT_TRUE(sound.hasValue);
    // The id under which a change of this button's value is reported, in place of 5.
    EXPECT_EQ(sound.linkId, 109);
    EXPECT_EQ(sound.tip, "Turn sound on");
    EXPECT_EQ(sound.tipChecked, "Turn sound off");
    EXPECT_EQ(sound.png, "soundoff");
    EXPECT_EQ(sound.pngChecked, "sound");
    BTN_ITEM close;
    ASSERT_TRUE(mgr.GetBtnInfo(13, &close));
    EXPECT_EQ(close.name, "");
    BTN_ITEM fisheye;
    ASSERT_TRUE(mgr.GetBtnInfo(21, &fisheye));
    EXPECT_EQ(fisheye.tip, "Fisheye correction") << "in the user's language, as every other tip";
}

TEST(ToolBtnMgr, InsertReplacesTheRecordAndAppendsTheId) {
    CToolBtnMgr mgr;
    std::vector<int> ids = {5};
    mgr.SetToolBarBtns(ids);
    BTN_ITEM mine;
    mine.id = 5;
    mine.tip = "mine";
    mgr.InsertToolBtns({mine});
    // The list call left {5, 13}. Inserting 5 again adds it to the end and does not move the entry
    // already there.
    EXPECT_EQ(OrderOf(mgr), (std::vector<int>{5, 13, 5}));
    BTN_ITEM got;
    ASSERT_TRUE(mgr.GetBtnInfo(5, &got));
    EXPECT_EQ(got.tip, "mine");
    // The catalogue's sound button carries a value, so false shows that the whole record was
    // replaced and not merged field by field.
    EXPECT_FALSE(got.hasValue);
}

TEST(ToolBtnMgr, MenuLookupStoresMenuCapableButtonsHidden) {
    CToolBtnMgr mgr;
    BTN_ITEM item;
    // 1009 is refused while the manager has no record of it, and is accepted at the end of the
    // test once a toolbar list has stored one. 999 has nothing to find.
    EXPECT_FALSE(mgr.GetMenuBtnInfo(1009, &item));
    EXPECT_FALSE(mgr.GetMenuBtnInfo(999, &item));
    ASSERT_TRUE(mgr.GetMenuBtnInfo(7, &item));
    EXPECT_FALSE(item.show);
    EXPECT_TRUE(mgr.GetBtnInfo(7, nullptr));
    // The lookup stored a record for 7 but did not put it on the toolbar.
    EXPECT_TRUE(OrderOf(mgr).empty());
    std::vector<int> ids = {1009};
    mgr.SetToolBarBtns(ids);
    EXPECT_TRUE(mgr.GetMenuBtnInfo(1009, &item));
}

TEST(ToolBtnMgr, ClicksReachTheMergedCallbacksInOwnerOrder) {
    CToolBtnMgr mgr;
    std::vector<int> ids = {5, 10, 12};
    mgr.SetToolBarBtns(ids);
    Calls a, b;
    // Callbacks run in the order of their owners' addresses, and the order of two locals in memory
    // is not fixed, so the test sorts them before it expects a sequence.
    Calls* first = &a < &b ? &a : &b;
    Calls* second = &a < &b ? &b : &a;
    ASSERT_TRUE(mgr.SetBtnCallBack(first, &Calls::Record));
    ASSERT_TRUE(mgr.SetBtnCallBack(second, &Calls::Record));
    ASSERT_TRUE(mgr.SetBtnIdCallBack(12, first, &Calls::Other));  // wins over its -1 one
    EXPECT_FALSE(mgr.SetBtnCallBack(first, nullptr));

    EXPECT_EQ(mgr.OnBtnClick(12, 3), 15);  // the last call's result: `second`'s Record
    // The callback for id 12 replaces the owner's general one for that id; it does not run in
    // addition to it.
    ASSERT_EQ(first->seen.size(), 1u);
    EXPECT_EQ(std::get<0>(first->seen[0]), nullptr);  // Other, called once
    ASSERT_EQ(second->seen.size(), 1u);

    // A disabled button: 0 and no call.
    mgr.SetBtnEnable(10, false);
    EXPECT_EQ(mgr.OnBtnClick(10, 0), 0);
    EXPECT_EQ(second->seen.size(), 1u);

    // Ids outside the catalogue (playback controls) go straight to the callbacks.
    EXPECT_EQ(mgr.OnBtnClick(203, 0), 203);

    // A value change stores the value and reports the linked id.
    EXPECT_EQ(mgr.OnBtnValueChanged(5, 109, 40), 149);
    BTN_ITEM sound;
    mgr.GetBtnInfo(5, &sound);
    EXPECT_EQ(sound.value, 40);
    EXPECT_EQ(std::get<1>(second->seen.back()), 109);

    mgr.RemoveBtnCallBack(first);
    mgr.RemoveBtnCallBack(second);
    // Removing an owner also drops its callback for a single id. With nobody left to call, the
    // click gives 0.
    EXPECT_EQ(mgr.OnBtnClick(12, 0), 0);
}

TEST(ToolBtnMgr, OnlyAutoCheckButtonsFlipOnClick) {
    CToolBtnMgr mgr;
    std::vector<int> ids = {10};
    mgr.SetToolBarBtns(ids);
    BTN_ITEM item;
    mgr.OnBtnClick(10, 0);
    mgr.GetBtnInfo(10, &item);
    EXPECT_FALSE(item.check);  // built-in: follows SetBtnState
    BTN_ITEM mine;
    mine.id = 70;
    mine.type = 1;
    mine.autoCheck = true;
    mgr.InsertToolBtns({mine});
    mgr.OnBtnClick(70, 0);
    mgr.GetBtnInfo(70, &item);
    EXPECT_TRUE(item.check);

    mgr.SetBtnState(10, true);
    // Id -1 stands for every button, so the check set on 10 and the one 70 gained by its click
    // both go.
    EXPECT_TRUE(mgr.SetBtnState(-1, false));
    for (int id : {10, 13, 70}) {
        mgr.GetBtnInfo(id, &item);
        EXPECT_FALSE(item.check) << id;
    }
    EXPECT_FALSE(mgr.SetBtnState(999, true));
    EXPECT_TRUE(mgr.SetBtnValue(10, 9));  // found, but carries no value
    mgr.GetBtnInfo(10, &item);
    EXPECT_EQ(item.value, 0);
}

// Gives the callback a way to the manager, since Reenter ignores its owner argument. It has to be
// set before the click.
CToolBtnMgr* g_reentrant = nullptr;
int Reenter(void*, int id, int) {
    g_reentrant->SetBtnState(id, true);
    BTN_ITEM item;
    // Gives 1 when the state set a moment ago is already visible from inside the callback. A
    // manager that held a plain mutex across the call would hang here.
    return g_reentrant->GetBtnInfo(id, &item) && item.check ? 1 : 0;
}

TEST(ToolBtnMgr, CallbackMayCallBackIntoTheManager) {
    CToolBtnMgr mgr;
    g_reentrant = &mgr;
    std::vector<int> ids = {7};
    mgr.SetToolBarBtns(ids);
    mgr.SetBtnCallBack(&mgr, &Reenter);
    EXPECT_EQ(mgr.OnBtnClick(7, 0), 1);
}

class SkinnedMgrTest : public ::testing::Test {
  protected:
    void SetUp() override { SharedCellSkin::Instance().AddRef(); }
    void TearDown() override { SharedCellSkin::Instance().Release(); }
};

TEST_F(SkinnedMgrTest, PicturesComeFromTheSharedSkin) {
    ASSERT_NE(SharedCellSkin::Instance().GetSkin(), nullptr);
    CToolBtnMgr mgr;
    std::vector<int> ids = CToolBtnMgr::DefaultOrder();
    // True means that a picture was found for each button in the list.
    EXPECT_TRUE(mgr.SetToolBarBtns(ids));  // every catalogue picture is in the skin
    for (int state = 0; state < 4; ++state) EXPECT_NE(mgr.GetBtnStatePng(5, state, false), nullptr);
    EXPECT_NE(mgr.GetBtnStatePng(5, 0, true), nullptr);
    // States run from 0 to 3, so 4 is refused.
    EXPECT_EQ(mgr.GetBtnStatePng(5, 4, false), nullptr);
    EXPECT_EQ(mgr.GetBtnStatePng(12, 0, true), nullptr);  // no checked set
    EXPECT_EQ(mgr.GetBtnStatePng(999, 0, false), nullptr);

    IDUIImageBase* hot = mgr.GetBtnStatePng(12, 1, false);
    EXPECT_FALSE(mgr.SetBtnStateImg(5, 2, nullptr, false));
    EXPECT_TRUE(mgr.SetBtnStateImg(5, 2, hot, false));
    // The button now holds the very image object that button 12 uses, not a copy.
    EXPECT_EQ(mgr.GetBtnStatePng(5, 2, false), hot);
    EXPECT_FALSE(mgr.SetBtnStateImg(999, 2, hot, false));  // nothing to set
    EXPECT_TRUE(mgr.SetBtnStateImgEx(5, 0, "label", false));
    // Button 3 draws its picture from "label", and both buttons get the same image object out of
    // the skin.
    EXPECT_EQ(mgr.GetBtnStatePng(5, 0, false), mgr.GetBtnStatePng(3, 0, false));
    EXPECT_FALSE(mgr.SetBtnStateImgEx(999, 0, "label", false));
}

TEST_F(SkinnedMgrTest, OneButtonWithoutPicturesDoesNotFailLaterSetUps) {
    CToolBtnMgr mgr;
    BTN_ITEM bad;
    bad.id = 77;
    bad.png = "nopicture";
    EXPECT_FALSE(mgr.InsertToolBtns({bad}));
    EXPECT_EQ(mgr.GetBtnStatePng(77, 0, false), nullptr);
    std::vector<int> ids = {5, 12, 3, 32};
    // The picture that failed for 77 must not count against a later list that does not name it.
    EXPECT_TRUE(mgr.SetToolBarBtns(ids));
    // A new picture name for the id is loaded, not kept from before.
    bad.png = "label";
    EXPECT_TRUE(mgr.InsertToolBtns({bad}));
    EXPECT_EQ(mgr.GetBtnStatePng(77, 0, false), mgr.GetBtnStatePng(3, 0, false));
    bad.png = "clip";
    EXPECT_TRUE(mgr.InsertToolBtns({bad}));
    EXPECT_EQ(mgr.GetBtnStatePng(77, 0, false), mgr.GetBtnStatePng(32, 0, false));
}

TEST(ToolBtnMgr, PicturesFailWithoutTheSharedSkin) {
    // The result depends on no earlier test having left a reference on the skin, so this is
    // asserted first.
    ASSERT_EQ(SharedCellSkin::Instance().GetSkin(), nullptr);
    CToolBtnMgr mgr;
    std::vector<int> ids = {5};
    EXPECT_FALSE(mgr.SetToolBarBtns(ids));
    EXPECT_EQ(OrderOf(mgr), (std::vector<int>{5, 13}));  // the records are stored all the same
}

class ScriptMgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears whatever an earlier test loaded, since the script state outlives a single
        // manager.
        ResetLuaStateForTest();
        ASSERT_TRUE(LoadToolBarScriptFile(PLAYWINDOW_TEST_DATA "/ToolBarMenus.lua"));
    }
    void TearDown() override { ResetLuaStateForTest(); }
};

TEST_F(ScriptMgrTest, ScriptButtonsJoinEveryToolbarAndMalformedEntriesAreSkipped) {
    // Has to exist before SetToolBarBtns, because the messages about malformed entries are logged
    // while that call reads the script.
    qlog::Capture capture;
    CToolBtnMgr mgr;
    std::vector<int> ids = {5};
    mgr.SetToolBarBtns(ids);
    EXPECT_EQ(ids, (std::vector<int>{5, 40, 41}));  // the caller's list grows
    EXPECT_EQ(OrderOf(mgr), (std::vector<int>{5, 40, 41, 13}));

    BTN_ITEM item;
    ASSERT_TRUE(mgr.GetBtnInfo(40, &item));
    EXPECT_EQ(item.tip, "x");
    EXPECT_EQ(item.png, std::string(GetModulePath()) + "res\\a");
    EXPECT_EQ(item.type, 0);
    EXPECT_TRUE(item.show);
    EXPECT_EQ(item.pngChecked, "");
    ASSERT_TRUE(mgr.GetBtnInfo(41, &item));
    EXPECT_EQ(item.tip, "second");  // the later entry wins
    EXPECT_EQ(item.type, 1);
    ASSERT_TRUE(mgr.GetBtnInfo(5, &item));
    EXPECT_EQ(item.tip, "Turn sound on");  // a catalogue id keeps its own record

    for (int id : {0, 42, 43, 44, 45, 46}) EXPECT_FALSE(mgr.GetBtnInfo(id, nullptr)) << id;
    EXPECT_TRUE(capture.contains("BTN_ID is not a number"));
    EXPECT_TRUE(capture.contains("BTN_TIP is not a text"));
    EXPECT_TRUE(capture.contains("BTN_PNGFILE leaves the module folder"));
    EXPECT_TRUE(capture.contains("BTN_TYPE is not 0 or 1"));
}

TEST_F(ScriptMgrTest, ManagersOnSeveralThreadsShareTheScriptSafely) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&good] {
            for (int i = 0; i < 20; ++i) {
                CToolBtnMgr mgr;
                // The ids run from 42 to 61 and leave out 40 and 41, so those two can be found
                // only if the script added them.
                std::vector<int> ids = {12, 42 + i};
                mgr.SetToolBarBtns(ids);
                if (mgr.GetBtnInfo(40, nullptr) && mgr.GetBtnInfo(41, nullptr)) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads with 20 managers each make 80, so a single failed read shows.
    EXPECT_EQ(good.load(), 80);
}

TEST(ToolBtnMgr, ScriptIsNotReadUntilLoaded) {
    ResetLuaStateForTest();
    CToolBtnMgr mgr;
    std::vector<int> ids = {40};
    mgr.SetToolBarBtns(ids);
    EXPECT_EQ(ids, (std::vector<int>{40}));
    // 40 is a script button and not a catalogue one, so without the script the id stays in the
    // list but has no record.
    EXPECT_FALSE(mgr.GetBtnInfo(40, nullptr));
}

}  // namespace
