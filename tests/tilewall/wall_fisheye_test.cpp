/*
 * Tests three layers of the tile wall against fake tiles: the facade around one tile, the fisheye
 * arrangement of a main tile with its views, and the menu entries that a Lua script adds. A test
 * drives the facade or the wall and then reads back what the fakes recorded. The facade tests
 * install the tile factory themselves, while the wall tests get it from the fixture. The script
 * tests share one Lua state and one script file within the program, so they reset the state at
 * both ends. Fisheye tests need the main tile playing with a port before views are laid out.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "PreviewImpl.h"
#include "bounded_run.h"
#include "qlog/qlog.h"
#include "wall_fixture.h"

namespace {

// Adds a fisheye setup to the common wall fixture. Tests that change the port, the boxes or the
// parameters do so on the fakes after this setup and then ask the wall to adjust.
class FishEyeWallTest : public WallTest {
  protected:
    // A fisheye wall in `layout` whose main tile (layout index 0) plays on port 5.
    FakeTile* MakeFishEyeWall(int layout, unsigned count = 9) {
        // The third argument turns fisheye mode on before the wall is made; asked for later, it
        // would have no effect.
        MakeWall(count, layout, true);
        Play(0, "fish");
        FakeTile* main = Tile(0);
        // The fake's port is set by hand after the start. Calls that open a view log this number,
        // which is why later tests look for "Open 5".
        main->port = 5;
        return main;
    }
};

// Covers a facade on which Create was never called, so each answer has to come from the facade
// itself.
TEST(PreviewFacade, WithoutATileEveryQueryAnswersHarmlessly) {
    CPreviewImpl facade;
    EXPECT_EQ(facade.GetPlayPort(), -1);  // not 0: that may be another tile's port
    EXPECT_EQ(facade.IsIdle(), 0);        // a unit without a tile counts as busy
    EXPECT_EQ(facade.GetFishEyeViewId(), -1);
    EXPECT_EQ(facade.SnapShotEx("/tmp/a.jpg"), -1);
    EXPECT_FALSE(facade.GetCameraIndexCode().has_value());
    EXPECT_EQ(facade.HasStream(), 0);
    EXPECT_FALSE(facade.OpenFishEyeView(0, false, 256));
    // The value 7 is a marker: the query must return 0 and also leave the caller's structure as it
    // was.
    _tagRealPlayParam param{};
    param.windowGroup = 7;
    EXPECT_EQ(facade.GetRealPlayParam(&param), 0);
    EXPECT_EQ(param.windowGroup, 7);
    // Destroy must cope with having no tile, and with being called again.
    facade.Destroy();
    facade.Destroy();
}

// Create may be repeated: the second call succeeds but neither replaces the tile nor initialises
// it again.
TEST(PreviewFacade, CreateKeepsAnExistingTile) {
    SetPreviewTileFactory(&FakeTile::Make);
    {
        // The inner scope ends the facade's life before the factory is taken away.
        CPreviewImpl facade;
        ASSERT_TRUE(facade.Create(nullptr, false, true));
        // The last entry in the fakes' list is the one the facade has just made. If the second
        // Create made another, the same lookup would give a different pointer.
        FakeTile* tile = FakeTile::At(FakeTile::Count() - 1);
        EXPECT_TRUE(facade.Create(nullptr, false, true));
        EXPECT_EQ(FakeTile::At(FakeTile::Count() - 1), tile);
        // Compares the whole call log, so a second "Init" on the same tile would fail here too.
        EXPECT_EQ(tile->Calls(), std::vector<std::string>{"Init"});
        facade.Destroy();
        EXPECT_FALSE(facade.HasTile());
    }
    SetPreviewTileFactory(nullptr);
}

// The operations the facade offers beyond what the wall uses: without a tile each answers
// with its "none" value and reaches nothing; with a tile each passes its arguments on and
// gives the tile's answer.
TEST(PreviewFacade, OfferedOperationsAnswerNoneWithoutATileAndForwardWithOne) {
    auto text = [](int value) { return std::to_string(value); };
    // One row per operation. The result is turned into text so that operations with different
    // return types fit one table.
    struct Case {
        const char* name;
        std::function<std::string(CPreviewImpl&)> call;
        std::string none, forwarded, logged;  // logged: what the tile records ("" = nothing)
    };
    // Operations that return nothing yield an empty text both times, so for them only the logged
    // call proves the forwarding. Rows with an empty log text require the opposite: the answer
    // arrives and the tile records no call.
    const std::vector<Case> cases = {
        {"GetPlayHWND",
         [](CPreviewImpl& f) {
             // Three outcomes are kept apart, so a window that is neither null nor the tile's play
             // window shows up as "other".
             HWND h = f.GetPlayHWND();
             return std::string(!h ? "null" : h == FakeTile::PlayWindow() ? "play window" : "other");
         },
         "null", "play window", "GetPlayHWND"},
        {"SetMenuEnable", [](CPreviewImpl& f) { return f.SetMenuEnable(false), std::string(); }, "", "",
         "SetMenuEnable off"},
        {"IsPtzMode", [&](CPreviewImpl& f) { return text(f.IsPtzMode()); }, "0", "1", ""},
        {"EnterDigitalZoom", [&](CPreviewImpl& f) { return text(f.EnterDigitalZoom()); }, "0", "1",
         "EnterDigitalZoom"},
        {"LeaveDigitalZoom", [](CPreviewImpl& f) { return f.LeaveDigitalZoom(), std::string(); }, "", "",
         "LeaveDigitalZoom"},
        {"IsDigitalZoom", [&](CPreviewImpl& f) { return text(f.IsDigitalZoom()); }, "0", "1", ""},
        {"StopSnapShot", [](CPreviewImpl& f) { return f.StopSnapShot(), std::string(); }, "", "",
         "StopSnapShot"},
        {"OpenSound", [&](CPreviewImpl& f) { return text(f.OpenSound()); }, "0", "1", "OpenSound"},
        {"AddTextOverlay",
         [&](CPreviewImpl& f) {
             // The arguments all differ, so two that were swapped on the way would change the
             // logged text. The answer 7 equals the last argument.
             return text(f.AddTextOverlay("gate", 255, 12, RECT{1, 2, 3, 4}, 7));
         },
         "-1", "7", "AddTextOverlay gate 255 12 1,2,3,4 7"},
        {"AddRectOverlay",
         [&](CPreviewImpl& f) {
             return text(f.AddRectOverlay(65280, RECT{5, 6, 7, 8}, 3));
         },
         "-1", "3", "AddRectOverlay 65280 5,6,7,8 3"},
        {"SetGridOverlay", [&](CPreviewImpl& f) { return text(f.SetGridOverlay("\1\0", 18, 9, 0)); }, "-1",
         "0", "SetGridOverlay 10 18 9 0"},
        {"AddFracRectOverlay",
         [&](CPreviewImpl& f) { return text(f.AddFracRectOverlay(0.25, 0.5, 0.75, 1, 16, 2)); }, "-1", "2",
         "AddFracRectOverlay 0.25 0.5 0.75 1 16 2"},
        {"GetDragBoxRegion",
         [](CPreviewImpl& f) {
             // Filled with -1 to show whether the call wrote anything: without a tile the text
             // stays "-1 -1 -1 -1 ", with one it becomes "1 2 3 4 ". The loop adds a space after
             // each number, hence the trailing space in both expected texts.
             int region[4] = {-1, -1, -1, -1};
             f.GetDragBoxRegion(region);
             std::string out;
             for (int v : region) out += std::to_string(v) + " ";
             return out;
         },
         "-1 -1 -1 -1 ", "1 2 3 4 ", ""},
        {"GetGrid",
         [&](CPreviewImpl& f) {
             // The buffer holds 18 * 22 = 396 cells, all zero at first. Counting the ones gives 0
             // if nothing was written and 396 only if every cell was set.
             std::vector<char> grid(18 * 22, 0);
             f.GetGrid(grid.data());
             return text(static_cast<int>(std::count(grid.begin(), grid.end(), 1)));
         },
         "0", "396", ""},
        {"RemoveOverlay", [](CPreviewImpl& f) { return f.RemoveOverlay(4), std::string(); }, "", "",
         "RemoveOverlay 4"},
        {"EnterInstantPlayback", [&](CPreviewImpl& f) { return text(f.EnterInstantPlayback()); }, "0", "1",
         "EnterInstantPlayback"},
        {"LeaveInstantPlayback", [](CPreviewImpl& f) { return f.LeaveInstantPlayback(), std::string(); }, "",
         "", "LeaveInstantPlayback"},
        {"SetDragBoxMode", [](CPreviewImpl& f) { return f.SetDragBoxMode(2, 1, 0, 1), std::string(); }, "",
         "", "SetDragBoxMode 2 1 0 1"},
        {"ClearDragBox", [](CPreviewImpl& f) { return f.ClearDragBox(), std::string(); }, "", "",
         "ClearDragBox"},
        {"GetFishEyeSelBox", [&](CPreviewImpl& f) { return text(f.GetFishEyeSelBox()); }, "-1", "6", ""},
        {"SetBtnState", [](CPreviewImpl& f) { return f.SetBtnState(11, true), std::string(); }, "", "",
         "SetBtnState 11 on"},
    };

    // The same table runs twice, first on a facade without a tile and then on one with a tile, so
    // a new row is checked both ways.
    CPreviewImpl bare;
    for (const Case& c : cases) EXPECT_EQ(c.call(bare), c.none) << c.name;

    SetPreviewTileFactory(&FakeTile::Make);
    CPreviewImpl facade;
    ASSERT_TRUE(facade.Create(nullptr, false, true));
    FakeTile* tile = FakeTile::At(FakeTile::Count() - 1);
    // Gives the GetFishEyeSelBox row its answer of 6, distinct from the -1 expected without a
    // tile.
    tile->selBox = 6;
    for (const Case& c : cases) {
        // Drops the "Init" from Create and the calls of earlier rows, so that each comparison sees
        // one operation alone.
        tile->ClearCalls();
        EXPECT_EQ(c.call(facade), c.forwarded) << c.name;
        // Exact equality means that a forwarded operation reaches the tile once, with no further
        // calls beside it.
        std::vector<std::string> expected;
        if (!c.logged.empty()) expected.push_back(c.logged);
        EXPECT_EQ(tile->Calls(), expected) << c.name;
    }
    facade.Destroy();
    SetPreviewTileFactory(nullptr);
}

TEST_F(FishEyeWallTest, NineWindowLayoutMovesTheMainTileToTheCentreAndOpensEightViews) {
    FakeTile* main = MakeFishEyeWall(3);
    // Fetched before the adjustment and used after it: the pointer follows the fake itself,
    // whatever index it then has.
    FakeTile* corner = Tile(8);
    VPLAY_FEC_PARAM param{};
    param.zoom = 1;
    corner->SetFishEyeParam(param);
    wall_.AdjustFishEyeView(false);
    EXPECT_EQ(IndexOf(main), 4);
    for (int i = 0; i < 9; ++i) {
        // Index 4 now holds the main tile, which is not one of the eight views.
        if (i == 4) continue;
        EXPECT_EQ(Tile(i)->openedViews(), std::vector<int>{VPLAY_FEC_CORRECT_PTZ}) << i;
        // View numbers are one more than layout indexes: index 0 shows view 1 and index 8 shows
        // view 9. The centre, index 4, leaves number 5 without a view.
        EXPECT_EQ(Tile(i)->viewId, i + 1) << i;
    }
    std::map<int, FishEyeBox> boxes = main->boxes();
    // Must hold before the lookups below, because indexing a map with a missing key would insert
    // an empty box.
    ASSERT_EQ(boxes.size(), 8u);
    EXPECT_FLOAT_EQ(boxes[9].left, 0.65f);
    EXPECT_FLOAT_EQ(boxes[9].right, 0.85f);
    EXPECT_FLOAT_EQ(boxes[9].top, 0.65f);
    EXPECT_FLOAT_EQ(boxes[9].bottom, 0.85f);
    // The view points at the middle of its box: box 9 runs from 0.65 to 0.85, and (0.65 + 0.85) /
    // 2 = 0.75. The zoom of 1 set beforehand is still there.
    EXPECT_FLOAT_EQ(corner->fec().ptzX, 0.75f);
    EXPECT_FLOAT_EQ(corner->fec().zoom, 1.0f);
    // A view whose parameters cannot be read keeps them.
    Tile(0)->fisheyeReadOk = false;
    // Clearing the main tile's boxes must not depend on every view's parameters being readable.
    wall_.StopAllFishEyeView(true);
    EXPECT_TRUE(main->boxes().empty());
}

TEST_F(FishEyeWallTest, WithoutAPlayPortNothingIsLaidOut) {
    FakeTile* main = MakeFishEyeWall(2, 4);
    // Replaces port 5 with -1, the value the facade also gives for "no port". The adjustment must
    // then open no view and draw no box.
    main->port = -1;
    wall_.AdjustFishEyeView(false);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Tile(i)->openedViews().empty()) << i;
    EXPECT_TRUE(main->boxes().empty());
}

TEST_F(FishEyeWallTest, ReopenKeepsTheBoxesAndReopensTheCorner) {
    FakeTile* main = MakeFishEyeWall(2, 4);
    wall_.AdjustFishEyeView(false);
    // Kept from the first pass to compare with the second. Only the number of boxes is compared,
    // not their coordinates.
    auto boxes = main->boxes();
    wall_.AdjustFishEyeView(true);
    EXPECT_EQ(main->boxes().size(), boxes.size());
    // The log shows the port, the reopen flag passed to the adjustment, and a last number that
    // differs between the main tile (768) and a view (256).
    EXPECT_TRUE(main->Called("Open 5 reopen 768"));
    EXPECT_TRUE(Tile(1)->Called("Open 5 reopen 256"));
}

// A change on the main tile turns the view it names; a change on a view moves the main
// tile's box. A toolbar click on a view tile does not make it the main tile.
TEST_F(FishEyeWallTest, ViewChangesRouteBetweenTheMainTileAndItsViews) {
    FakeTile* main = MakeFishEyeWall(2, 4);
    wall_.AdjustFishEyeView(false);
    // The last argument of the raised change is the size of the data in bytes: 16 for these four
    // floats, 8 for the two floats of the point.
    const float box[4] = {0.1f, 0.3f, 0.1f, 0.3f};
    const float point[2] = {0.5f, 0.5f};
    // Names view 2, which is the tile at index 1, so that tile has to receive the move.
    main->RaiseViewChange(0, 2, box, 16);
    EXPECT_TRUE(Tile(1)->Called("MoveView 0 2"));
    // On an ordinary wall a toolbar click selects the clicked tile. Were it taken as the main tile
    // here, the next change would be sent to tile 1, which the last check of this group excludes.
    Tile(1)->RaiseToolBar(8, true);
    Tile(2)->RaiseViewChange(1, 3, point, 8);
    EXPECT_TRUE(main->Called("MoveView 1 3"));
    EXPECT_FALSE(Tile(1)->Called("MoveView 1 3"));
    // Selecting a view tile highlights its box on the main tile.
    ASSERT_EQ(wall_.SetSelWnd(3), 1);
    // Index 3 is selected, and its box carries number 3 + 1 = 4.
    EXPECT_EQ(main->selBox, 4);
}

TEST_F(FishEyeWallTest, DocumentRestoresBoxesAndViewParameters) {
    // Three tiles in this layout make one main tile and two views, hence the two boxes expected
    // after the restore.
    FakeTile* main = MakeFishEyeWall(52, 3);
    wall_.AdjustFishEyeView(false);
    VPLAY_FEC_PARAM param{};
    param.zoom = 2.5f;
    param.ptzX = 0.4f;
    Tile(2)->SetFishEyeParam(param);
    std::string document;
    ASSERT_EQ(wall_.GetFishEyeParam(document), 1);
    EXPECT_NE(document.find("<fisheye layout=\"52\">"), std::string::npos);

    // Boxes and parameters are both wiped first, so the values checked afterwards can only have
    // come from the document.
    main->ClearFishEyeBoxes();
    Tile(2)->SetFishEyeParam(VPLAY_FEC_PARAM{});
    ASSERT_EQ(wall_.SetFishEyeParam(document), 1);
    EXPECT_EQ(main->boxes().size(), 2u);
    EXPECT_FLOAT_EQ(Tile(2)->fec().zoom, 2.5f);
    EXPECT_FLOAT_EQ(Tile(2)->fec().ptzX, 0.4f);
}

TEST_F(FishEyeWallTest, DocumentOfAnotherLayoutSwitchesFirstAndAnUnknownLayoutIsRefused) {
    MakeFishEyeWall(2, 4);
    // Holds one box and an empty items element, yet has to be accepted; the last document of this
    // test lacks the items element and has to be refused.
    const std::string nine =
        "<fisheye layout=\"3\"><rects><item index=\"1\" left=\"0\" right=\"0.2\" top=\"0\" bottom=\"0.2\"/>"
        "</rects><items/></fisheye>";
    ASSERT_EQ(wall_.SetFishEyeParam(nine), 1);
    EXPECT_EQ(wall_.GetLayoutType(), 3);
    // The wall had four tiles, so taking the document also has to create the five that the
    // nine-window layout needs.
    EXPECT_EQ(FakeTile::Count(), 9u);
    EXPECT_FALSE(Tile(8)->openedViews().empty());

    // A layout the wall does not have: refused, and nothing is laid out again.
    for (int i = 0; i < 9; ++i) Tile(i)->ClearCalls();
    const std::string unknown = "<fisheye layout=\"17\"><rects/><items/></fisheye>";
    EXPECT_EQ(wall_.SetFishEyeParam(unknown), 0);
    EXPECT_EQ(wall_.GetLayoutType(), 3);
    // Empty call logs show that the refusal comes before any tile is touched, not merely that the
    // layout number is unchanged.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(Tile(i)->Calls().empty()) << i;
    EXPECT_EQ(wall_.SetFishEyeParam("<fisheye layout=\"3\"><rects/></fisheye>"), 0);
}

// A wall without boxes or views writes a document that it takes back.
TEST_F(FishEyeWallTest, DocumentOfAWallWithoutViewsIsAccepted) {
    // No adjustment has run yet, so the first document is written before any view was opened. The
    // second half covers the other way to have none: views opened and then stopped.
    MakeFishEyeWall(5, 16);
    std::string document;
    ASSERT_EQ(wall_.GetFishEyeParam(document), 1);
    EXPECT_EQ(wall_.SetFishEyeParam(document), 1);
    wall_.StopAllFishEyeView(true);
    ASSERT_EQ(wall_.SetLayoutType(2), 1);
    wall_.AdjustFishEyeView(false);
    wall_.StopAllFishEyeView(true);
    // Emptied so that the second round cannot pass on text left from the first.
    document.clear();
    ASSERT_EQ(wall_.GetFishEyeParam(document), 1);
    EXPECT_EQ(wall_.SetFishEyeParam(document), 1);
}

// The script's menu entries follow the host's items unless hidden; the entries by code
// never carry them.
TEST_F(WallTest, MenusCarryTheScriptsEntriesUnlessHidden) {
    ResetLuaStateForTest();
    WriteTestFile("scripts/ToolBarMenus.lua",
                  "Menus = { { MENU_ID = 500, MENU_TEXT = \"A\" }, { MENU_ID = 501, MENU_TEXT = \"B\" } }\n");
    MakeWall(4, 2);
    EXPECT_TRUE(wall_.Initlua());
    // The first item has a separate checked text, to show that the host's own pair of texts
    // survives the merge.
    const std::vector<_tagMenuItemInfo> host = {
        {1, "one", "one on"}, {2, "two", "two"}, {3, "three", "three"}};
    wall_.ConfigMenu(host, -1);
    for (int i = 0; i < 4; ++i) {
        std::vector<_tagMenuItemInfo> menu = Tile(i)->menu();
        // Three host items plus two script entries; the script's come last, at positions 3 and 4.
        ASSERT_EQ(menu.size(), 5u) << i;
        EXPECT_EQ(menu[3].id, 500);
        EXPECT_EQ(menu[4].text, "B");
        // The script gives only one text for an entry, and it serves for the checked state as
        // well.
        EXPECT_EQ(menu[4].checkedText, "B");
        EXPECT_EQ(menu[0].checkedText, "one on");
    }
    wall_.HideluaMenus(true);
    wall_.ConfigMenu(host, 1);
    EXPECT_EQ(Tile(1)->menu().size(), 3u);
    // Shown again before the by-code call, so its three items result from that call leaving the
    // entries out and not from the hiding.
    wall_.HideluaMenus(false);
    Play(2, "X");
    wall_.ConfigMenuByInexCode(host, "X");
    EXPECT_EQ(Tile(2)->menu().size(), 3u);
    ResetLuaStateForTest();
}

TEST_F(WallTest, ScriptLoadsOnceAndAFailedLoadIsRetried) {
    ResetLuaStateForTest();
    // The module folder lasts for the whole program, so a script written by another test could
    // still be there.
    std::remove((TestModuleFolder() + "/scripts/ToolBarMenus.lua").c_str());
    EXPECT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);  // the wall comes up without the script
    EXPECT_FALSE(wall_.Initlua());
    // The script counts its own runs in a global, which survives in the Lua state between loads.
    WriteTestFile("scripts/ToolBarMenus.lua",
                  "runs = (runs or 0) + 1\nMenus = { { MENU_ID = 7, MENU_TEXT = \"x\" } }\n");
    EXPECT_TRUE(wall_.Initlua());
    EXPECT_TRUE(wall_.Initlua());
    {
        // The state is read under its lock, and the block releases the lock before the wall is
        // called again. The count of 1 proves that the second successful call did not run the
        // script; a rerun would have made it 2.
        KRT_Guard guard(GetLuaLock());
        EXPECT_EQ(GetLuaState()->GetGlobal("runs").GetInteger(), 1);
    }
    std::vector<_tagMenuItemInfo> items;
    wall_.AddLuaBtnInfo(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 7);
    ResetLuaStateForTest();
}

// A script that would keep its load going for hours through library calls looping in C or
// through coroutines is stopped by its budget: the load fails with a log line, the tiles keep
// the host's menu items alone, and the next load (the same state, tried again) behaves alike.
TEST_F(WallTest, AScriptThatNeverEndsLeavesTheDefaultMenus) {
    // Most shapes put the work inside single library calls: an insert at position 1 moves some
    // 400000 elements, for example. The last spreads it over many short coroutines, 100 inner
    // loops of 400 steps for each outer one, so none of them runs long by itself.
    const char* shapes[] = {
        "while true do string.rep('', 2147483647) end",
        "local t = {} for i = 1, 400000 do t[i] = (i * 7919) % 400000 end while true do table.sort(t) end",
        "local t = {} for i = 1, 400000 do t[i] = i end while true do table.insert(t, 1, 0) end",
        "local t = {} for i = 1, 400000 do t[i] = i end while true do table.remove(t, 1) t[#t + 1] = 0 end",
        "local s = ('x'):rep(3000000) while true do local _ = s:upper() end",
        "while true do coroutine.wrap(function() for j = 1, 100 do "
        "coroutine.wrap(function() for i = 1, 400 do end end)() end end)() end",
    };
    ResetLuaStateForTest();
    std::remove((TestModuleFolder() + "/scripts/ToolBarMenus.lua").c_str());
    MakeWall(4, 2);  // without a script
    const std::vector<_tagMenuItemInfo> host = {{1, "one", "one"}, {2, "two", "two"}};
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        // The menu table is assigned before the endless part, so it already exists when the load
        // is stopped. Its entry must still not reach the tiles.
        WriteTestFile("scripts/ToolBarMenus.lua",
                      std::string("Menus = { { MENU_ID = 500, MENU_TEXT = 'A' } }\n") + shape + "\n");
        // A new capture for each shape, so a log line from the previous one cannot satisfy the
        // checks.
        qlog::Capture capture;
        // Starts as true so that the check below passes only if the load really ran and returned
        // false.
        bool loaded = true;
        testsupport::EndsWithinOrEndProgram(std::chrono::seconds(60), std::string("loading ") + shape,
                                            [this, &loaded] { loaded = wall_.Initlua(); });
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(capture.contains("load lua script")) << "no log line";
        EXPECT_TRUE(capture.contains("limit exceeded"));
        wall_.ConfigMenu(host, -1);
        // Two items are expected; three would mean that the entry of the stopped script had been
        // merged in.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Tile(i)->menu().size(), host.size()) << i;
    }
    ResetLuaStateForTest();
}

}  // namespace
