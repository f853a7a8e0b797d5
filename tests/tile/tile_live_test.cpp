// One tile of the wall playing the sample camera, driven through the window system's test
// input: live view start and stop, the toolbar buttons, PTZ on the video, keys, the drag
// boxes and the right-click menu.
#include <algorithm>
#include <fstream>

#include "protocol/CommunicationProto.pb.h"
#include "tile_fixture.h"
#include "tilewall/TileWallCommon.h"
#include "win32/messages.h"
#include "win32/sysinfo.h"

namespace tiletest {
namespace {

std::vector<int> Only(const std::vector<int>& codes, std::initializer_list<int> keep) {
    std::vector<int> out;
    for (int c : codes)
        if (std::find(keep.begin(), keep.end(), c) != keep.end()) out.push_back(c);
    return out;
}

TEST_F(TileTest, StartShowsTheWaitingTextAndReportsInOrderThenCloseStops) {
    ASSERT_EQ(tile_->StartRealPlay(Block(), false), 1);
    // At once, before any stream activity: the request and the waiting text.
    EXPECT_EQ(tile_->IsIdle(), 0);
    ASSERT_FALSE(owner_.Codes().empty());
    EXPECT_EQ(owner_.Codes().front(), BUSINES_MSG_START_REQ);
    EXPECT_EQ(owner_.BusinessMsgs().front().p1, 11);
    EXPECT_EQ(owner_.BusinessMsgs().front().code2, "cam1");
    EXPECT_EQ(tile_->Unit().PlayWnd()->GetText(), "Connecting to Lobby...");

    // The tile plays once the owner has heard so (the tile's own flag comes first).
    ASSERT_TRUE(
        PumpUntil([&] { return tile_->IsPlaying() == 1 && owner_.HasCode(BUSINES_MSG_START_PREVIEW); }));
    wt::PumpUntilIdle();
    EXPECT_EQ(tile_->Unit().PlayWnd()->GetText(), "");
    EXPECT_EQ(
        Only(owner_.Codes(), {BUSINES_MSG_START_REQ, BUSINES_MSG_STREAM_ACCEPTED, BUSINES_MSG_START_PREVIEW}),
        (std::vector<int>{BUSINES_MSG_START_REQ, BUSINES_MSG_STREAM_ACCEPTED, BUSINES_MSG_START_PREVIEW}));
    EXPECT_TRUE(tile_->Unit().IsToolBarVisible());

    // The same block again (no force), once its picture shows, leaves the tile and its stream
    // as they are.
    ASSERT_TRUE(PumpUntil([&] { return tile_->GetPlayPort() >= 0 && tile_->HasStream(); }));
    auto restarts = [&] {
        return Only(owner_.Codes(), {BUSINES_MSG_START_REQ, BUSINES_MSG_PLAY_END}).size();
    };
    size_t before = restarts();
    int port = tile_->GetPlayPort();
    tile_->StartRealPlay(Block(), false);
    auto until = std::chrono::steady_clock::now() + 500ms;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 1s);
    EXPECT_EQ(restarts(), before) << "no START_REQ, no restart of the stream";
    EXPECT_EQ(tile_->GetPlayPort(), port);

    // The close item of the menu stops the tile and empties the text; the owner was asked.
    tile_->ConfigMenu({{TBTN_CLOSE, "Close", "Close"}});
    vt::ChooseNextMenuItem(TBTN_CLOSE + 1);
    wt::RightClick(Video(), VideoSize().cx / 2, VideoSize().cy / 2);
    ASSERT_TRUE(PumpUntil([&] { return owner_.HasCode(BUSINES_MSG_PLAY_END); }));
    EXPECT_EQ(tile_->IsIdle(), 1);
    ASSERT_TRUE(PumpUntil([&] { return tile_->GetPlayPort() < 0; }));
    EXPECT_EQ(tile_->Unit().PlayWnd()->GetText(), "");
    auto asks = owner_.Asks();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks.back().id, TBTN_CLOSE);
}

// A start that cannot even log in to its gateway says so, and the waiting text of the start
// does not come back over it.
TEST_F(TileTest, StartThatCannotLogInShowsTheFailureForGood) {
    _tagRealPlayParam block = Block();
    block.gatewayPort = 0;
    ASSERT_EQ(tile_->StartRealPlay(block, false), 1);
    EXPECT_EQ(tile_->Unit().PlayWnd()->GetText(), "Connecting to Lobby...");
    ASSERT_TRUE(PumpUntil([&] { return owner_.HasCode(BUSINES_MSG_PLAY_END); }));
    const auto settled = std::chrono::steady_clock::now() + 500ms;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= settled; }, 1s);
    const std::string text = tile_->Unit().PlayWnd()->GetText();
    EXPECT_NE(text.find("LobbyPlay failed: network error"), std::string::npos) << text;
    EXPECT_EQ(Only(owner_.Codes(), {BUSINES_MSG_START_REQ, BUSINES_MSG_PLAY_FAILED, BUSINES_MSG_PLAY_END}),
              (std::vector<int>{BUSINES_MSG_START_REQ, BUSINES_MSG_PLAY_FAILED, BUSINES_MSG_PLAY_END}));
}

// Starts that follow each other before the earlier ones have their result: each earlier play
// is stopped while its thread still starts, the tile ends on the last start, and every report
// carries the camera, window group and values of the one start it belongs to.
TEST_F(TileTest, StartsBeforeTheEarlierResultEndOnTheLastStart) {
    struct Start {
        const char* code;
        const char* name;
        int group;
        int value1, value2;
    };
    // Each start has values of its own, so each report shows which start it is about.
    const Start starts[] = {{"cam1", "Lobby", 2, 1001, 1002},
                            {"cam2", "Hall", 5, 2001, 2002},
                            {"cam1", "Lobby", 2, 3001, 3002},
                            {"cam2", "Hall", 5, 4001, 4002}};
    for (const Start& start : starts) {
        _tagRealPlayParam block = Block(start.code, start.name);
        block.windowGroup = start.group;
        block.reportValue1 = start.value1;
        block.reportValue2 = start.value2;
        ASSERT_EQ(tile_->StartRealPlay(block, false), 1);
        // The start's task is under way on the tile's task thread when the next start comes.
        wt::PumpUntilIdle();
    }
    const Start& last = starts[std::size(starts) - 1];
    auto lastPlays = [&] {
        for (const Business& b : owner_.BusinessMsgs())
            if (b.code == BUSINES_MSG_START_PREVIEW && b.p1 == last.value1) return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] { return tile_->IsPlaying() == 1 && lastPlays(); }));
    wt::PumpUntilIdle();

    _tagRealPlayParam now{};
    tile_->GetRealPlayParam(&now);
    EXPECT_STREQ(now.cameraIndexCode, last.code);
    EXPECT_STREQ(now.cameraName, last.name);
    EXPECT_EQ(now.windowGroup, last.group);
    EXPECT_EQ(now.reportValue1, last.value1);
    EXPECT_EQ(tile_->Unit().PlayWnd()->GetText(), "");

    const std::vector<Business> msgs = owner_.BusinessMsgs();
    EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(),
                            [](const Business& b) { return b.code == BUSINES_MSG_START_REQ; }),
              static_cast<long>(std::size(starts)));
    for (const Business& b : msgs) {
        const bool ofHall = b.code2 == "cam2";
        EXPECT_TRUE(ofHall || b.code2 == "cam1") << "message " << b.code << " names " << b.code2;
        EXPECT_EQ(b.windowGroup, ofHall ? 5 : 2) << "message " << b.code << " of " << b.code2;
        if (b.code != BUSINES_MSG_START_REQ && b.code != BUSINES_MSG_STREAM_ACCEPTED &&
            b.code != BUSINES_MSG_START_PREVIEW)
            continue;
        auto start = std::find_if(std::begin(starts), std::end(starts),
                                  [&](const Start& s) { return s.value1 == b.p1; });
        ASSERT_NE(start, std::end(starts)) << "message " << b.code << " with " << b.p1;
        EXPECT_EQ(b.code2, start->code) << "message " << b.code << " with " << b.p1;
        EXPECT_EQ(b.p2, start->value2) << "message " << b.code << " with " << b.p1;
    }
    // Nothing of the earlier starts comes after the last start's picture.
    auto lastPreview = std::find_if(msgs.rbegin(), msgs.rend(),
                                    [](const Business& b) { return b.code == BUSINES_MSG_START_PREVIEW; });
    ASSERT_NE(lastPreview, msgs.rend());
    EXPECT_EQ(lastPreview->p1, last.value1);
}

// PTZ requests still queued when the tile goes get their moment to go out inside Destroy;
// once it has returned, none goes out any more.
TEST_F(TileTest, NoPtzRequestGoesOutAfterDestroy) {
    platform_server::Rule slow;
    slow.delay_ms = 100;
    server_.SetRule(sendImgInfo::PTZCTRL_REQ, slow);
    auto sent = [&] {
        size_t n = 0;
        for (const auto& received : server_.Requests()) n += received.message.has_ptzctrlparammsg();
        return n;
    };
    _tagPtzReq request{};
    request.command = 21;
    request.gatewayPort = server_.port();
    std::strcpy(request.cameraIndexCode, "cam1");
    std::strcpy(request.gatewayIp, "127.0.0.1");
    constexpr size_t kRequests = 40;
    for (size_t i = 0; i < kRequests; ++i) ASSERT_TRUE(tile_->StartPtz(&request));
    ASSERT_TRUE(PumpUntil([&] { return sent() >= 1; }));

    tile_->Destroy();
    const size_t atDestroy = sent();
    EXPECT_LT(atDestroy, kRequests) << "the requests waiting were not dropped";
    tile_.reset();  // the tile's members go
    EXPECT_EQ(sent(), atDestroy) << "requests went out after Destroy";
}

TEST_F(TileTest, ToolbarButtonsReachTheirActionsAfterAskingTheOwner) {
    StartAndPlay();
    owner_.Clear();

    // Digital zoom: the thumbnail appears, button on; 3D positioning then ends the zoom.
    ASSERT_TRUE(ClickButton(TBTN_DIGITAL_ZOOM));
    EXPECT_EQ(tile_->IsDigitalZoom(), 1);
    ASSERT_NE(tile_->Unit().DigiWnd(), nullptr);
    EXPECT_TRUE(tile_->Unit().DigiWnd()->IsWindowVisible());
    ASSERT_TRUE(ClickButton(TBTN_3D_ZOOM));
    EXPECT_EQ(tile_->Get3DMode(), 1);
    EXPECT_EQ(tile_->IsDigitalZoom(), 0);
    ASSERT_TRUE(ClickButton(TBTN_3D_ZOOM));
    EXPECT_EQ(tile_->Get3DMode(), 0);

    // PTZ on the video, camera information.
    ASSERT_TRUE(ClickButton(TBTN_PTZ));
    EXPECT_EQ(tile_->IsPtzMode(), 1);
    ASSERT_TRUE(ClickButton(TBTN_CAMERA_INFO));
    EXPECT_TRUE(tile_->IsCameraInfoShown());

    // Recording: asked with the window group; the stop is told afterwards.
    ASSERT_TRUE(ClickButton(TBTN_URGENT_RECORD));
    // Sound.
    ASSERT_TRUE(ClickButton(TBTN_SOUND));
    EXPECT_EQ(tile_->IsSoundOpen(), 1);
    ASSERT_TRUE(ClickButton(TBTN_SOUND));
    EXPECT_EQ(tile_->IsSoundOpen(), 0);

    // A refused snapshot does nothing; an allowed one is written and reported.
    owner_.Refuse({TBTN_SNAPSHOT});
    ASSERT_TRUE(ClickButton(TBTN_SNAPSHOT));
    owner_.Refuse({});

    std::vector<std::pair<int, bool>> expected = {
        {TBTN_DIGITAL_ZOOM, true}, {TBTN_3D_ZOOM, true},     {TBTN_3D_ZOOM, false},
        {TBTN_PTZ, true},          {TBTN_CAMERA_INFO, true}, {TBTN_URGENT_RECORD, true},
        {TBTN_SOUND, true},        {TBTN_SOUND, false},      {TBTN_SNAPSHOT, true},
    };
    auto asks = owner_.Asks();
    ASSERT_EQ(asks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(asks[i].id, expected[i].first) << i;
        EXPECT_EQ(asks[i].state, expected[i].second) << i;
    }
    EXPECT_EQ(asks[5].value, 2);  // the window group
    EXPECT_FALSE(owner_.HasCode(BUSINES_MSG_SNAP_DONE));
}

TEST_F(TileTest, DirectionZonesKeysAndWheelGiveThePtzCodes) {
    StartAndPlay();
    tile_->SetPtzMode(1);
    wt::PumpUntilIdle();
    const int w = VideoSize().cx, h = VideoSize().cy;
    ASSERT_GE(w, 250);
    ASSERT_GE(h, 250);
    const int s = 48;  // the large images
    const int m = 26 + s / 2;
    struct Case {
        const char* zone;
        int x, y;
        int press, release;
    } cases[] = {
        {"up-left", m, m, 0x2100001, 0x2100002},
        {"up", w / 2, m, 0x2100003, 0x2100004},
        {"up-right", w - m, m, 0x2100005, 0x2100006},
        {"right", w - m, h / 2, 0x2100007, 0x2100008},
        {"down-right", w - m, h - m, 0x2100009, 0x210000A},
        {"down", w / 2, h - m, 0x210000B, 0x210000C},
        {"down-left", m, h - m, 0x210000D, 0x210000E},
        {"left", m, h / 2, 0x210000F, 0x2100010},
    };
    for (const Case& c : cases) {
        size_t from = owner_.WndMsgCount();
        wt::ButtonDown(Video(), c.x, c.y);
        wt::PumpUntilIdle();
        EXPECT_EQ(tile_->IsMouseBusy(), 1) << c.zone;
        wt::ButtonUp(Video(), c.x, c.y);
        wt::PumpUntilIdle();
        EXPECT_EQ(owner_.MessagesFrom(from),
                  (std::vector<int>{WM_LBUTTONDOWN, c.press, WM_LBUTTONUP, c.release}))
            << c.zone;
    }
    // Outside the zones only the mouse messages go out.
    size_t from = owner_.WndMsgCount();
    wt::Click(Video(), w / 2, h / 2);
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.MessagesFrom(from), (std::vector<int>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

    // Keys: arrows and the numeric-pad plus and minus, down and up; other keys give 0.
    struct Key {
        UINT vk;
        int down, up;
    } keys[] = {{VK_UP, 0x2100003, 0x2100004},
                {VK_RIGHT, 0x2100007, 0x2100008},
                {VK_DOWN, 0x210000B, 0x210000C},
                {VK_LEFT, 0x210000F, 0x2100010},
                {VK_ADD, 0x2100011, 0x2100014},
                {VK_SUBTRACT, 0x2100012, 0x2100015},
                {'Q', 0, 0}};
    SetFocus(Video());
    for (const Key& k : keys) {
        from = owner_.WndMsgCount();
        wt::KeyDown(k.vk, Video());
        wt::KeyUp(k.vk, Video());
        wt::PumpUntilIdle();
        EXPECT_EQ(owner_.MessagesFrom(from), (std::vector<int>{WM_KEYDOWN, k.down, WM_KEYUP, k.up})) << k.vk;
    }
    // The wheel: a start and a stop code back to back.
    from = owner_.WndMsgCount();
    wt::Wheel(Video(), w / 2, h / 2, 120);
    wt::Wheel(Video(), w / 2, h / 2, -120);
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.MessagesFrom(from),
              (std::vector<int>{WM_MOUSEWHEEL, 0x2100011, 0x2100014, WM_MOUSEWHEEL, 0x2100012, 0x2100015}));
    // A double click in a zone reaches nobody.
    from = owner_.WndMsgCount();
    wt::DoubleClick(Video(), m, m);
    wt::PumpUntilIdle();
    for (int message : owner_.MessagesFrom(from)) EXPECT_NE(message, WM_LBUTTONDBLCLK);
}

TEST_F(TileTest, ThreeDBoxIsScaledToTheVideoAndItsReleaseIsHeldInside) {
    StartAndPlay();
    tile_->Set3DMode(1);
    wt::PumpUntilIdle();
    const int w = VideoSize().cx, h = VideoSize().cy;

    // Drawn from the centre toward the lower right: direction 3, in drawing order.
    Drag(POINT{w / 2, h / 2}, POINT{w * 3 / 4, h * 3 / 4});
    // Released far outside the window to the upper left (the mouse is captured): the end is
    // taken at the window's edge. A new drag: its press comes after the double-click time, else
    // it would be the second press of a double click at the same place.
    Sleep(GetDoubleClickTime() + 50);
    wt::ButtonDown(Video(), w / 2, h / 2);
    wt::ButtonUp(Video(), -300, -200);
    // A drag shorter than 2 pixels gives no box.
    wt::ButtonDown(Video(), 100, 100);
    wt::ButtonUp(Video(), 101, 140);
    wt::PumpUntilIdle();

    std::vector<std::vector<int>> boxes;
    for (const WndMsg& m : owner_.WndMsgs())
        if (m.message == PTZ_WND_3D_POSITION) boxes.push_back(m.box);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (std::vector<int>{(w / 2) * 255 / w, (h / 2) * 255 / h, (w * 3 / 4) * 255 / w,
                                          (h * 3 / 4) * 255 / h, 3}));
    EXPECT_EQ(boxes[1], (std::vector<int>{(w / 2) * 255 / w, (h / 2) * 255 / h, 0, 0, 2}));
}

TEST_F(TileTest, RightClickMenuFollowsTheTileState) {
    const std::vector<_tagMenuItemInfo> items = {
        {TBTN_SOUND, "Open sound", "Close sound"},
        {-1, "", ""},
        {TBTN_DIGITAL_ZOOM, "Digital zoom", "Leave digital zoom"},
        {TBTN_INSTANT_PLAYBACK, "", ""},
        {TBTN_CLOSE, "Close", "Close"},
        {1200, "Own item", "Own item"},
        {TBTN_PTZ_WINDOW, "PTZ window", "PTZ window"},
    };
    tile_->ConfigMenu(items);
    auto shownTexts = [] {
        std::vector<std::string> texts;
        for (const auto& item : vt::LastMenu().items)
            texts.push_back(item.style == DUI_MIS_SEPARATOR ? "-" : item.text);
        return texts;
    };
    // Idle: no menu.
    int shown = vt::MenusShown();
    tile_->ShowContextMenu();
    EXPECT_EQ(vt::MenusShown(), shown);

    // Starting, not yet playing: only the close item and ids above 999.
    ASSERT_EQ(tile_->StartRealPlay(Block(), false), 1);
    vt::CloseNextMenu();
    tile_->ShowContextMenu();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Close", "Own item"}));

    // Playing shows every item; zoom needs the play port, which opens with the stream's first
    // data, so the menu is used once pictures are drawn.
    ASSERT_TRUE(PumpUntil([&] { return tile_->IsPlaying() == 1 && owner_.draws_ > 0; }));
    // Every item, a separator after sound; choosing zoom enters it.
    vt::ChooseNextMenuItem(TBTN_DIGITAL_ZOOM + 1);
    wt::RightClick(Video(), 50, 50);
    wt::PumpUntilIdle();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Open sound", "-", "Digital zoom", "Instant playback",
                                                      "Close", "Own item"}));
    EXPECT_EQ(tile_->IsDigitalZoom(), 1);
    // The alternate text while zoom is on; the owner's own item goes to the owner.
    vt::ChooseNextMenuItem(1200 + 1);
    wt::RightClick(Video(), 50, 50);
    wt::PumpUntilIdle();
    EXPECT_EQ(shownTexts()[2], "Leave digital zoom");
    auto asks = owner_.Asks();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks.back().id, 1200);
    EXPECT_FALSE(asks.back().state);
    // A disabled menu shows nothing.
    tile_->SetMenuEnable(false);
    shown = vt::MenusShown();
    tile_->ShowContextMenu();
    EXPECT_EQ(vt::MenusShown(), shown);
}

}  // namespace
}  // namespace tiletest

namespace tiletest {
namespace {

TEST_F(TileTest, ScriptMenuItemsReachTheOwnerWithThePictureTime) {
    // The site's script adds menu entries; the wall hands them to the tile as menu items.
    std::string script =
        std::string(::testing::TempDir()) + "tile-menus-" + std::to_string(getpid()) + ".lua";
    std::ofstream(script) << "ToolBarMenus = {}\n"
                             "Menus = { { MENU_ID = 5001, MENU_TEXT = \"Open door\" },\n"
                             "          { MENU_ID = 60, MENU_TEXT = \"Clip from here\" } }\n";
    ASSERT_TRUE(LoadToolBarScriptFile(script.c_str()));
    std::vector<ScriptMenuItem> entries;
    ASSERT_TRUE(ReadScriptMenus(entries));
    std::remove(script.c_str());
    std::vector<_tagMenuItemInfo> items;
    for (const ScriptMenuItem& e : entries) items.push_back({e.id, e.text, e.text});
    tile_->ConfigMenu(items);

    StartAndPlay();
    struct Case {
        long choice;
        int id;
        bool pictureTime;
    } cases[] = {{5001 + 1, 5001, false}, {60 + 1, 60, true}};
    for (const Case& c : cases) {
        vt::ChooseNextMenuItem(c.choice);
        wt::RightClick(Video(), 40, 40);
        wt::PumpUntilIdle();
        auto asks = owner_.Asks();
        ASSERT_FALSE(asks.empty());
        EXPECT_EQ(asks.back().id, c.id);
        EXPECT_FALSE(asks.back().state);
        if (c.pictureTime) {
            // The low 32 bits of the shown picture's time: within a minute of now.
            EXPECT_LE(std::llabs(static_cast<int64_t>(static_cast<uint32_t>(asks.back().value)) -
                                 static_cast<int64_t>(static_cast<uint32_t>(time(nullptr)))),
                      60);
        } else {
            EXPECT_EQ(asks.back().value, 0);
        }
    }
    std::vector<std::string> texts;
    for (const auto& item : vt::LastMenu().items) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Open door", "Clip from here"}));
}

TEST_F(TileTest, StreamSwitchFollowsTheButtonUnlessLocked) {
    _tagRealPlayParam locked = Block();
    locked.streamSwitchLock = 1;
    struct Case {
        const char* what;
        bool lock;
        bool subAfter;
    } cases[] = {{"locked", true, false}, {"free", false, true}};
    for (const Case& c : cases) {
        _tagRealPlayParam block = c.lock ? locked : Block();
        ASSERT_EQ(tile_->StartRealPlay(block, true), 1);
        ASSERT_TRUE(PumpUntil([&] { return tile_->IsPlaying() == 1; })) << c.what;
        ASSERT_TRUE(ClickButton(TBTN_SUBSTREAM)) << c.what;
        EXPECT_EQ(tile_->IsSubStream(), c.subAfter) << c.what;
        EXPECT_EQ(std::string(tile_->Logic().GetRealPlayParam().streamType), c.subAfter ? "SUB" : "")
            << c.what;
        tile_->StopRealPlay(true, false);
        tile_->SetSubStreamFlag(false);
    }
}

}  // namespace
}  // namespace tiletest
