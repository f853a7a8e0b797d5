#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <type_traits>

#include "wall_fixture.h"

namespace {

std::string Code(CTilewallImpl& wall, int index, unsigned size = 64) {
    char buffer[64] = {};
    return wall.GetWndCameraIndexCodeByIndex(index, buffer, size) ? buffer : "";
}

TEST(TileWallObject, CannotBeCopied) {
    static_assert(!std::is_copy_constructible_v<CTilewallImpl>);
    static_assert(!std::is_copy_assignable_v<CTilewallImpl>);
}

// Every operation without a wall window gives its "none" value, before InitPreview and
// after FiniPreview alike.
TEST_F(WallTest, OperationsWithoutAWallGiveTheirNoneValues) {
    _tagRealPlayParam param{};
    _tagRealPlayUrl url{};
    _tagPtzReq ptz{};
    POINT point{10, 10};
    char buffer[8] = "x";
    long value = 5;
    const std::pair<const char*, std::function<long long()>> cases[] = {
        {"SetLayoutType", [&] { return wall_.SetLayoutType(2); }},
        {"GetLayoutType", [&] { return wall_.GetLayoutType(); }},
        {"GetWindowCount", [&] { return wall_.GetWindowCount(); }},
        {"HasSelWnd", [&] { return wall_.HasSelWnd(); }},
        {"SetSelWnd", [&] { return wall_.SetSelWnd(0); }},
        {"GetSelWndIndex", [&] { return wall_.GetSelWndIndex(); }},
        {"GetIdlePreviewWndIndex", [&] { return wall_.GetIdlePreviewWndIndex(); }},
        {"GetWndIndexByPt", [&] { return wall_.GetWndIndexByPt(point); }},
        {"IsWndIdle", [&] { return wall_.IsWndIdle(0); }},
        {"IsAllIdle", [&] { return wall_.IsAllIdle(); }},
        {"IsSelWndPlay", [&] { return wall_.IsSelWndPlay(); }},
        {"IsSelWndInstPlay", [&] { return wall_.IsSelWndInstPlay(); }},
        {"GetSelWndCameraIndexCode", [&] { return wall_.GetSelWndCameraIndexCode(buffer, 8); }},
        {"GetWndCameraIndexCodeByIndex", [&] { return wall_.GetWndCameraIndexCodeByIndex(0, buffer, 8); }},
        {"GetPlayTimeByWndIndex", [&] { return wall_.GetPlayTimeByWndIndex(0); }},
        {"StartPreviewByIndex", [&] { return wall_.StartPreviewByIndex(param, 0, nullptr, nullptr); }},
        {"StartPreviewInIdle", [&] { return wall_.StartPreviewInIdle(param, nullptr, nullptr, nullptr); }},
        {"StartPreviewByPt", [&] { return wall_.StartPreviewByPt(param, point, nullptr, nullptr, nullptr); }},
        {"StartPreviewByIndexEx", [&] { return wall_.StartPreviewByIndexEx(url, 0, "a", "b"); }},
        {"StartRecord", [&] { return wall_.StartRecord(); }},
        {"IsRecording", [&] { return wall_.IsRecording(); }},
        {"SnapShot", [&] { return wall_.SnapShot(false); }},
        {"SnapShotByWndIdx", [&] { return wall_.SnapShotByWndIdx(0, "/tmp/x.jpg"); }},
        {"StartPtz", [&] { return wall_.StartPtz(0, &ptz); }},
        {"Get3DMode", [&] { return wall_.Get3DMode(); }},
        {"GetEagleMode", [&] { return wall_.GetEagleMode(); }},
        {"IsAutoSize", [&] { return wall_.IsAutoSize(); }},
        {"InsertNewToolBtn", [&] { return wall_.InsertNewToolBtn({}, -1); }},
        {"SetBtnStateImg", [&] { return wall_.SetBtnStateImg(1, 0, 0, buffer, false); }},
        {"SetBtnStateImgEx", [&] { return wall_.SetBtnStateImgEx(1, 0, 0, "a.png", false); }},
        {"SetFishEyeParam", [&] { return wall_.SetFishEyeParam("<fisheye/>"); }},
        {"GetFishEyeParam",
         [&] {
             std::string out;
             return wall_.GetFishEyeParam(out);
         }},
        {"GetMultiHWND", [&] { return wall_.GetMultiHWND() == nullptr ? 0 : 1; }},
        {"GetVideoParam",
         [&] {
             wall_.GetVideoParam(&value, &value, &value, &value);
             return value;
         }},
    };
    const long long none[] = {0, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0,  0, 0, 0, -1, 0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 5};
    static_assert(std::size(none) == std::size(cases));
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(cases[i].second(), none[i]) << cases[i].first << (round ? " after FiniPreview" : "");
        }
        EXPECT_STREQ(buffer, "x");
        if (round == 0) {
            ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 4), 1);
            wall_.FiniPreview();
        }
    }
    // The script operations work without a wall.
    std::vector<_tagMenuItemInfo> items;
    wall_.HideluaMenus(true);
    wall_.AddLuaBtnInfo(items);
}

TEST_F(WallTest, InitPreviewMakesOneWallAndIgnoresALaterCount) {
    ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 4), 1);
    HWND first = wall_.GetMultiHWND();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(wall_.InitPreview(host_.GetHWND(), 9), 1);
    EXPECT_EQ(wall_.GetMultiHWND(), first);
    EXPECT_EQ(FakeTile::Count(), 4u);
    // Fisheye mode asked for after the wall exists changes nothing: a start does not move
    // the selection.
    wall_.SetFishEyeMode();
    ASSERT_EQ(wall_.SetLayoutType(2), 1);
    _tagRealPlayParam param{};
    ASSERT_EQ(wall_.StartPreviewByIndex(param, 2, nullptr, nullptr), 1);
    EXPECT_EQ(wall_.GetSelWndIndex(), 0);
}

// A wall window that cannot be made (no parent for a child window) gives 0 and leaves no
// tile, layout or window behind.
TEST_F(WallTest, InitPreviewWithoutAWindowGivesZeroAndLeavesNothing) {
    EXPECT_EQ(wall_.InitPreview(nullptr, 4), 0);
    EXPECT_EQ(wall_.GetMultiHWND(), nullptr);
    EXPECT_EQ(FakeTile::Count(), 0u);
    EXPECT_EQ(wall_.GetWindowCount(), 0u);
    // A later call with a parent makes the wall.
    EXPECT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);
    EXPECT_EQ(FakeTile::Count(), 1u);
}

TEST_F(WallTest, LayoutSwitchGrowsUnitsAndMovesTheSelectionIntoTheLayout) {
    MakeWall(1, 1);
    ASSERT_EQ(wall_.SetLayoutType(2), 1);
    EXPECT_EQ(wall_.GetWindowCount(), 4u);
    EXPECT_EQ(FakeTile::Count(), 4u);
    Play(3, "cam3");
    ASSERT_EQ(wall_.SetSelWnd(3), 1);
    rec_.Take();
    ASSERT_EQ(wall_.SetLayoutType(1), 1);
    EXPECT_EQ(FakeTile::Count(), 4u);  // units only grow
    EXPECT_EQ(wall_.GetSelWndIndex(), 0);
    EXPECT_EQ(rec_.Take(), std::vector<std::string>{"win 0x3100001 3 0 cam3"});
    // Tiles outside the layout keep playing but stop decoding.
    EXPECT_FALSE(FakeTile::At(3)->decode);
    EXPECT_EQ(FakeTile::At(3)->idle, 0);
    EXPECT_TRUE(FakeTile::At(0)->decode);
    // A type the layout does not know is refused and the layout stays.
    EXPECT_EQ(wall_.SetLayoutType(17), 0);
    EXPECT_EQ(wall_.GetLayoutType(), 1);
    EXPECT_EQ(wall_.GetWindowCount(), 1u);
}

// Tiles made by a layout change carry what the wall gave all its tiles before, in the order
// the tiles made with the wall got it (buttons before the toolbar that names them); what one
// tile was given alone stays with that tile.
TEST_F(WallTest, TilesMadeByALayoutChangeCarryTheWallsSettings) {
    MakeWall(1, 1);
    _tagSnapParam snap{};
    std::strcpy(snap.SaveFolder, "/data/SnapShot/tmp");
    _tagRecordCfgParam record{};
    std::strcpy(record.SaveFolder, "/data/Record");
    wall_.SetSnapParam(snap);
    wall_.SetRecordParam(record);
    wall_.SetInstancePbCfgParam(_tagInstancePbCfgParam{120});
    ASSERT_TRUE(wall_.InsertNewToolBtn({}, -1));
    wall_.SetToolBar({12, 9}, -1);
    wall_.SetToolBar({7}, 0);  // the first tile's own
    wall_.ConfigMenu({{13, "Close", "Close"}}, -1);
    wall_.SetStatusBarVisible(1);
    wall_.SetAutoSize(1);
    wall_.SetPlayBuff(3, 200000, -1);
    wall_.ThrowBFrameNum(1, 0);  // the first tile's own

    ASSERT_EQ(wall_.SetLayoutType(2), 1);
    ASSERT_EQ(FakeTile::Count(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        FakeTile* tile = FakeTile::At(i);
        EXPECT_EQ(tile->toolbar(), (std::vector<int>{12, 9}));
        ASSERT_EQ(tile->menu().size(), 1u);
        EXPECT_EQ(tile->menu()[0].id, 13);
        const std::vector<std::string> calls = tile->Calls();
        auto at = [&](const std::string& what) {
            return std::find(calls.begin(), calls.end(), what) - calls.begin();
        };
        for (const char* call :
             {"SetSnapParam /data/SnapShot/tmp", "SetRecordParam /data/Record", "SetInstancePbCfgParam",
              "InsertToolBtns", "SetStatusBarVisible 1", "SetAutoSize 1", "SetPlayBuff"})
            EXPECT_TRUE(tile->Called(call)) << call;
        EXPECT_LT(at("InsertToolBtns"), at("SetToolBar"));
        EXPECT_FALSE(tile->Called("ThrowBFrameNum"));
    }
    // A later setting for all tiles reaches the old and the new alike, and a wall made again
    // starts without the settings of the one before.
    wall_.SetToolBar({12}, -1);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(FakeTile::At(i)->toolbar(), std::vector<int>{12}) << i;
    wall_.FiniPreview();
    ASSERT_EQ(wall_.InitPreview(host_.GetHWND(), 1), 1);
    ASSERT_EQ(wall_.SetLayoutType(2), 1);
    for (size_t i = 0; i < FakeTile::Count(); ++i) EXPECT_TRUE(FakeTile::At(i)->toolbar().empty()) << i;
}

// The search for an idle tile starts at the selected tile and wraps round.
TEST_F(WallTest, IdleSearchStartsAtTheSelectionAndWraps) {
    struct Case {
        int selected;  // -1: no selection
        std::vector<int> playing;
        int expected;
    };
    const Case cases[] = {
        {1, {1}, 2}, {1, {1, 2, 3}, 0}, {1, {0, 1, 2, 3}, 1}, {-1, {0}, 1}, {2, {}, 2}, {0, {0, 1}, 2},
    };
    MakeWall(4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selected " << c.selected << ", expected " << c.expected);
        for (int i = 0; i < 4; ++i) Tile(i)->idle = 1;
        for (int i : c.playing) Tile(i)->idle = 0;
        if (c.selected < 0) {
            wall_.UnSelWnd();
        } else {
            ASSERT_EQ(wall_.SetSelWnd(c.selected), 1);
        }
        EXPECT_EQ(wall_.GetIdlePreviewWndIndex(), c.expected);
    }
    // A tile-less unit counts as busy.
    EXPECT_EQ(wall_.IsAllIdle(), 0);
}

TEST_F(WallTest, StartInIdleMovesTheSelectionToTheNextIdleTile) {
    MakeWall(4, 2);
    _tagRealPlayParam param{};
    int index = -1;
    ASSERT_EQ(wall_.StartPreviewInIdle(param, &index, nullptr, nullptr), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(wall_.GetSelWndIndex(), 1);
    for (int i = 0; i < 4; ++i) Tile(i)->idle = 0;
    ASSERT_EQ(wall_.StartPreviewInIdle(param, &index, nullptr, nullptr), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(wall_.GetSelWndIndex(), 1);
    // Re-selecting the tile selected before an unselect; an unknown index changes nothing.
    wall_.UnSelWnd();
    EXPECT_EQ(wall_.SetSelWnd(-1), 1);
    EXPECT_EQ(wall_.GetSelWndIndex(), 1);
    EXPECT_EQ(wall_.SetSelWnd(9), 0);
    EXPECT_EQ(wall_.GetSelWndIndex(), 1);
}

// A click reports its own tile twice; a drag exchanges two tiles and is reported by the
// exchange and by the release; a busy tile or a wall that forbids dragging is not exchanged.
TEST_F(WallTest, DraggingExchangesTilesUnlessTheMouseIsBusy) {
    MakeWall(4, 2);
    Play(0, "cam0");
    Play(2, "cam2");
    FakeTile* first = Tile(0);
    FakeTile* third = Tile(2);
    auto release = [](FakeTile* from, FakeTile* over) {
        POINT at = over->Centre();
        from->RaiseWindowMsg(0x0202, 0,
                             static_cast<long>(static_cast<unsigned>(at.y) << 16 | (at.x & 0xFFFF)));
    };

    rec_.Take();
    release(Tile(1), Tile(1));
    EXPECT_EQ(rec_.Take(), (std::vector<std::string>{"win 0x3100001 1 1 ", "win 0x202"}));

    release(first, third);
    EXPECT_EQ(IndexOf(first), 2);
    EXPECT_EQ(IndexOf(third), 0);
    EXPECT_EQ(Code(wall_, 0), "cam2");
    EXPECT_EQ(wall_.GetSelWndIndex(), 2);
    // The exchange reports the new places; the release then names the tile and the one now
    // under the point, which is the dragged tile itself.
    EXPECT_EQ(rec_.Take(),
              (std::vector<std::string>{"win 0x3100001 2 0 cam0", "win 0x3100001 2 2 cam0", "win 0x202"}));

    first->mouseBusy = 1;
    release(first, third);
    EXPECT_EQ(IndexOf(first), 2);
    first->mouseBusy = 0;
    wall_.SetAllowSwitchWnd(0);
    release(first, third);
    EXPECT_EQ(IndexOf(first), 2);
    // The busy release still names the tile under the point; the forbidden one only passes
    // the message on.
    EXPECT_EQ(rec_.Take(), (std::vector<std::string>{"win 0x3100001 2 0 cam0", "win 0x202", "win 0x202"}));
}

TEST_F(WallTest, DoubleClickEnlargesAndRestoresWithTheStreamToMatch) {
    MakeWall(4, 2);
    Play(1, "cam1");
    FakeTile* tile = Tile(1);
    tile->subStream = true;
    ASSERT_EQ(wall_.SetSelWnd(1), 1);
    tile->RaiseWindowMsg(0x0203, 0, 0);
    RECT rect;
    tile->GetWindowRect(&rect);
    EXPECT_EQ(rect.right - rect.left, 798);  // the whole wall less the intervals
    EXPECT_FALSE(Tile(0) && Tile(0)->visible);
    EXPECT_FALSE(tile->subStream);  // main stream while enlarged
    tile->RaiseWindowMsg(0x0203, 0, 0);
    tile->GetWindowRect(&rect);
    EXPECT_EQ(rect.right - rect.left, 398);
    EXPECT_TRUE(tile->subStream);  // four windows: sub stream again
    wall_.EnableSingleMode(0);
    tile->RaiseWindowMsg(0x0203, 0, 0);
    tile->GetWindowRect(&rect);
    EXPECT_EQ(rect.right - rect.left, 398);
}

TEST_F(WallTest, ByCodeOperationsReachTheTilesShowingTheCamera) {
    MakeWall(4, 2);
    Play(0, "A");
    Play(1, "B");
    Play(2, "A");
    Tile(2)->idle = 1;  // stopping, still holding the camera's code
    struct Case {
        const char* name;
        std::function<void()> call;
        std::function<bool(FakeTile*)> reached;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"toolbar",
         [&] {
             wall_.SetToolBarByIndexCode({7, 8}, "A");
         },
         [](FakeTile* t) {
             return t->toolbar() == std::vector<int>{7, 8};
         },
         {0, 2}},
        {"menu",
         [&] {
             wall_.ConfigMenuByInexCode({{900, "x", "x"}}, "A");
         },
         [](FakeTile* t) { return t->menu().size() == 1; },
         {0, 2}},
        {"text",
         [&] { wall_.SetWindowTextA("A", "door open"); },
         [](FakeTile* t) { return t->text() == "door open"; },
         {0}},
        {"alarm",
         [&] { wall_.SetWindowAlrFlag("A", 1); },
         [](FakeTile* t) { return t->Called("Alarm on"); },
         {0}},
        {"null code",
         [&] { wall_.SetWindowAlrFlag(nullptr, 1); },
         [](FakeTile* t) { return t->Called("Alarm on"); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) Tile(i)->ClearCalls();
        c.call();
        std::vector<int> reached;
        for (int i = 0; i < 4; ++i) {
            if (c.reached(Tile(i))) reached.push_back(i);
        }
        EXPECT_EQ(reached, c.expected);
    }
}

TEST_F(WallTest, BusinessMessagesGoToTheExtendedCallbackFirstAndRepeatForTheSelectedTile) {
    MakeWall(4, 2);
    Play(3, "cam3", 2);
    Play(1, "cam1", 0);
    rec_.Take();
    ASSERT_EQ(wall_.SetSelWnd(1), 1);
    Tile(3)->RaiseBusiness(BUSINES_MSG_PLAY_END, 11);
    EXPECT_EQ(rec_.Take(), (std::vector<std::string>{"ex 2003 0x2000006", "plain 0x2000006 11 cam3"}));
    Tile(1)->RaiseBusiness(BUSINES_MSG_PLAY_END, 12);
    EXPECT_EQ(rec_.Take(), (std::vector<std::string>{"ex 1 0x2000006", "plain 0x2000006 12 cam1",
                                                     "ex 1 0x200000f", "plain 0x200000f 12 cam1"}));
    Tile(1)->RaiseBusiness(BUSINES_MSG_NO_DATA);
    EXPECT_EQ(rec_.Take().size(), 2u);
    // A null function turns a callback off.
    wall_.RegisterBusinessMsgCbfEx(nullptr, 0);
    Tile(1)->RaiseBusiness(BUSINES_MSG_NO_DATA);
    EXPECT_EQ(rec_.Take(), (std::vector<std::string>{"plain 0x2000003 0 cam1"}));
}

// The plain toolbar callback decides when registered; the extended one (with the window
// index) only without it; with neither the action goes ahead. The clicked tile is
// selected before the host is asked.
TEST_F(WallTest, ToolbarCallbackPrecedence) {
    struct Case {
        bool plain, extended, plainResult, extendedResult;
        bool expected;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {true, true, false, true, false, {"toolbar 8"}},
        {true, false, true, false, true, {"toolbar 8"}},
        {false, true, true, false, false, {"toolbarEx 8 2"}},
        {false, false, false, false, true, {}},
    };
    MakeWall(4, 2);
    int selectedWhenAsked = -1;
    rec_.onToolBar = [&] { selectedWhenAsked = wall_.GetSelWndIndex(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.plain << c.extended);
        wall_.RegisterToolBarMsg(c.plain ? &Recorder::ToolBar : nullptr, &rec_);
        wall_.RegisterToolBarMsgEx(c.extended ? &Recorder::ToolBarEx : nullptr, &rec_);
        rec_.toolBarResult = c.plainResult;
        rec_.toolBarExResult = c.extendedResult;
        ASSERT_EQ(wall_.SetSelWnd(0), 1);
        EXPECT_EQ(Tile(2)->RaiseToolBar(8, true), c.expected);
        EXPECT_EQ(rec_.Take(), c.asked);
        EXPECT_EQ(wall_.GetSelWndIndex(), 2);
        if (!c.asked.empty()) {
            EXPECT_EQ(selectedWhenAsked, 2);
        }
    }
}

// With shared sound off, switching sound on in one tile closes it in another, never in the
// clicked tile itself (a volume change reports "on" for the tile whose sound is open).
TEST_F(WallTest, SoundSwitchClosesAnotherTilesSoundOnlyWhenSharingIsOff) {
    struct Case {
        int shareSound;
        int button;
        std::vector<int> open;  // tiles with sound before the click on tile 1
        std::vector<int> closed;
    };
    const Case cases[] = {
        {1, 5, {0}, {}}, {0, 5, {0}, {0}}, {0, 109, {1}, {}}, {0, 109, {1, 2}, {2}}, {0, 8, {0}, {}},
    };
    MakeWall(4, 2);
    for (int i = 0; i < 4; ++i) Play(i, "cam");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "share " << c.shareSound << " button " << c.button);
        WriteTestFile("DefCfg.ini", "[SF]\nShareSound=" + std::to_string(c.shareSound) + "\n");
        for (int i = 0; i < 4; ++i) {
            Tile(i)->soundOpen = 0;
            Tile(i)->soundClosed = 0;
        }
        for (int i : c.open) Tile(i)->soundOpen = 1;
        Tile(1)->RaiseToolBar(c.button, true);
        std::vector<int> closed;
        for (int i = 0; i < 4; ++i) {
            if (Tile(i)->soundClosed) closed.push_back(i);
        }
        EXPECT_EQ(closed, c.closed);
    }
}

TEST_F(WallTest, FanOutsReachTheirScope) {
    MakeWall(4, 1);  // four units, one in the layout
    for (int i = 0; i < 4; ++i) FakeTile::At(i)->idle = 0, FakeTile::At(i)->stream = 1;
    FakeTile::At(2)->startRecordResult = 0;
    EXPECT_EQ(wall_.StartRecord(), 0);
    EXPECT_EQ(FakeTile::At(1)->recording, 1);  // earlier tiles keep recording
    EXPECT_EQ(FakeTile::At(3)->recording, 0);
    EXPECT_EQ(wall_.IsRecording(), 1);
    EXPECT_EQ(wall_.SnapShot(false), 1);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(FakeTile::At(i)->lastSnapTick, FakeTile::At(0)->lastSnapTick);
    wall_.SetSmartOn(true);
    EXPECT_TRUE(FakeTile::At(0)->Called("SetSmartOn"));
    EXPECT_FALSE(FakeTile::At(1)->Called("SetSmartOn"));
    wall_.SetPlayBuff(3, 200000, -1);
    wall_.ThrowBFrameNum(1, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(FakeTile::At(i)->Called("SetPlayBuff")) << i;
        EXPECT_EQ(FakeTile::At(i)->Called("ThrowBFrameNum"), i == 2) << i;
    }
    _tagPtzReq ptz{};
    EXPECT_FALSE(wall_.StartPtz(-1, &ptz));
    EXPECT_TRUE(wall_.StartPtz(3, &ptz));
    EXPECT_EQ(wall_.SnapShotByWndIdx(-1, "/tmp/a.jpg"), -1);
    EXPECT_EQ(wall_.SnapShotByWndIdx(0, nullptr), -1);
    EXPECT_EQ(wall_.SnapShotByWndIdx(0, "/tmp/a.jpg"), 0);
    EXPECT_FALSE(wall_.InsertNewToolBtn({}, 7));
    EXPECT_TRUE(wall_.InsertNewToolBtn({}, -1));
    EXPECT_FALSE(wall_.SetBtnStateImg(1, 0, -1, "png", false));
    EXPECT_FALSE(wall_.SetBtnStateImg(1, 0, 0, nullptr, false));
    EXPECT_TRUE(wall_.SetBtnStateImgEx(1, 0, 0, "a.png", false));
    FakeTile::At(1)->soundOpen = 1;
    FakeTile::At(2)->soundOpen = 1;
    wall_.CloseSound();
    EXPECT_EQ(FakeTile::At(1)->soundClosed, 1);
    EXPECT_EQ(FakeTile::At(2)->soundClosed, 0);
}

// At most size - 2 characters and a zero are copied, and nothing beyond `size` is written.
TEST_F(WallTest, CameraCodeCopiesStayInsideTheBuffer) {
    MakeWall(4, 2);
    Play(0, "ABCDEFGH");
    struct Case {
        unsigned size;
        const char* selected;
        int selectedResult;
        int byIndexResult;
    };
    const Case cases[] = {
        {0, "", 0, 0}, {1, "", 1, 0}, {2, "", 1, 0}, {3, "A", 1, 1}, {64, "ABCDEFGH", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(wall_.GetSelWndCameraIndexCode(buffer, c.size), c.selectedResult);
        if (c.size > 0) {
            EXPECT_STREQ(buffer, c.selected);
        }
        EXPECT_EQ(buffer[c.size], '#');
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(wall_.GetWndCameraIndexCodeByIndex(0, buffer, c.size), c.byIndexResult);
        EXPECT_EQ(buffer[c.size], '#');
    }
}

}  // namespace

namespace {

// The frames of the wall: the selected tile's in the selected colour; a marked, playing
// tile's flashes between the alarm colour and its normal colour every 1200 ms, and the
// flashing stops at the first tick after the last mark is cleared.
TEST_F(WallTest, MarkedPlayingTileFlashesUntilItsMarkIsCleared) {
    wt::VirtualClock clock;
    WriteTestFile("DefCfg.ini", "[Preview]\nWndSelCol=65280\nWndUnSelCol=8421504\nWndAlrCol=255\n");
    MakeWall(4, 2);
    Play(1, "door");
    Play(2, "gate");
    Tile(2)->stream = 0;  // set up, but no stream yet
    ASSERT_EQ(wall_.SetSelWnd(0), 1);
    auto frameAt = [&](int index) {
        RECT rect;
        Tile(index)->GetWindowRect(&rect);
        POINT left{rect.left - 1, (rect.top + rect.bottom) / 2};
        ScreenToClient(wall_.GetMultiHWND(), &left);
        return wt::RenderWindow(wall_.GetMultiHWND()).At(left.x, left.y);
    };
    const COLORREF selected = 65280, background = 8421504, alarm = 255;
    EXPECT_EQ(frameAt(0), selected);
    EXPECT_EQ(frameAt(1), background);

    wall_.SetWindowFlick("gate", 1);  // not playing: no flashing
    clock.Advance(1200);
    EXPECT_EQ(frameAt(2), background);
    wall_.SetWindowFlick("door", 1);
    wall_.SetWindowFlick("door", 1);  // one timer, not two
    clock.Advance(1200);
    EXPECT_EQ(frameAt(1), alarm);
    clock.Advance(1200);
    EXPECT_EQ(frameAt(1), background);
    clock.Advance(1200);
    EXPECT_EQ(frameAt(1), alarm);

    wall_.SetWindowFlick("door", 0);
    wall_.SetWindowFlick("gate", 0);
    clock.Advance(1200);
    EXPECT_EQ(frameAt(1), background);
    clock.Advance(2400);  // the timer is gone: no more flashing
    EXPECT_EQ(frameAt(1), background);
    EXPECT_EQ(frameAt(0), selected);
}

}  // namespace

namespace {

TEST_F(WallTest, StartsWhereNoTileIsGiveZeroAndRaiseNothing) {
    MakeWall(4, 2);
    _tagRealPlayParam param{};
    _tagRealPlayUrl url{};
    int index = 7;
    EXPECT_EQ(wall_.StartPreviewByIndex(param, 4, nullptr, nullptr), 0);
    EXPECT_EQ(wall_.StartPreviewByIndex(param, 0x80000000u, nullptr, nullptr), 0);
    EXPECT_EQ(wall_.StartPreviewByIndexEx(url, 9, "a", "b"), 0);
    EXPECT_EQ(wall_.StartPreviewByPt(param, POINT{5000, 5000}, &index, nullptr, nullptr), 0);
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(rec_.Take().empty());
    EXPECT_EQ(wall_.IsAllIdle(), 1);
    // A start by point reaches the tile under it and gives its index.
    EXPECT_EQ(wall_.StartPreviewByPt(param, Tile(3)->Centre(), &index, nullptr, nullptr), 1);
    EXPECT_EQ(index, 3);
}

// Outside fisheye mode, switching to a one-window layout while a tile is enlarged brings
// that tile to the one window.
TEST_F(WallTest, EnlargedTileBecomesTheSingleWindow) {
    MakeWall(4, 2);
    Play(2, "cam2");
    FakeTile* enlarged = Tile(2);
    enlarged->RaiseWindowMsg(0x0203, 0, 0);
    rec_.Take();
    ASSERT_EQ(wall_.SetLayoutType(1), 1);
    EXPECT_EQ(IndexOf(enlarged), 0);
    EXPECT_EQ(Code(wall_, 0), "cam2");
}

}  // namespace

namespace {

class ChildWindow : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "TileWallTestChild"; }
};

// Message 1897 of a child of the wall (the cursor left a tile) reaches the host with a null
// text.
TEST_F(WallTest, CursorLeavingAChildReachesTheHostWithoutText) {
    MakeWall(1, 1);
    ChildWindow child;
    ASSERT_NE(child.Create(wall_.GetMultiHWND(), "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10), nullptr);
    child.SendMessageA(1897, 5, 6);
    EXPECT_EQ(rec_.Take(), std::vector<std::string>{"win 0x769"});
    child.DestroyWindow();
}

}  // namespace
