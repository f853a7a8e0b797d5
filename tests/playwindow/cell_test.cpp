// A complete play cell on the headless window system: layout, toolbars, status bar, menus,
// replay, and the events its owner receives.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "PlayWindowUnit/ClingSlider.h"
#include "PlayWindowUnit/CloseButton.h"
#include "PlayWindowUnit/CommonToolbar.h"
#include "PlayWindowUnit/HiddenToolbar.h"
#include "PlayWindowUnit/PlayTipWnd.h"
#include "PlayWindowUnit/PlayWindowUnit.h"
#include "PlayWindowUnit/RealPlayWnd.h"
#include "PlayWindowUnit/ReplayToolbar.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "PlayWindowUnit/WindowStatusBar.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "cell_fixture.h"
#include "tilewall/TileWallCommon.h"
#include "velum/velum_test.h"
#include "win32/gdi.h"
#include "win32/testing.h"

namespace {

// Drives a whole cell through its public calls and through simulated mouse, key and timer input,
// then checks window positions, control states and the events its owner got. Many of the cell's
// calls post their work to the UI thread, so tests pump messages before they look at the result.
// Toolbar and status bar do not exist until the first play, which is why most tests begin with
// Play. Delays are stepped with a virtual clock, so a limit such as 200 ms can be tested from both
// sides. The last tests make cells by hand, to see what is left when creation fails.
TEST_F(CellTest, VideoWindowKeepsThePictureAspectRatio) {
    struct Case {
        bool keep;
        int w, h;
        RECT expected;  // x, y, width, height
    };
    // For 704x576 the height limits: 300 * 704 / 576 gives 366, and (400 - 366) / 2 leaves 17 at
    // the side. For 1920x1080 the width limits: 400 * 1080 / 1920 gives 225, with 37 above. A size
    // of 0x0 has no ratio, so the video fills the cell.
    const Case cases[] = {
        {true, 704, 576, {17, 0, 366, 300}},
        {true, 1920, 1080, {0, 37, 400, 225}},
        {false, 1920, 1080, {0, 0, 400, 300}},
        {true, 0, 0, {0, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        unit_->SetPictureSize(c.keep, c.w, c.h);
        wt::PumpUntilIdle();
        RECT window{}, cell{};
        GetWindowRect(Video(), &window);
        unit_->GetWindowRect(&cell);
        // Both rectangles are in screen coordinates, so the cell's corner is subtracted to get a
        // position inside the cell.
        EXPECT_EQ(window.left - cell.left, c.expected.left) << c.w;
        EXPECT_EQ(window.top - cell.top, c.expected.top) << c.w;
        EXPECT_EQ(window.right - window.left, c.expected.right) << c.w;
        EXPECT_EQ(window.bottom - window.top, c.expected.bottom) << c.w;
    }
    // The engine's picture-size message uses the stored keep-ratio flag.
    unit_->SetPictureSize(true, 0, 0);
    // The size was just reset to 0x0, so a height of 225 can only come from this message together
    // with the stored flag.
    PostMessageA(unit_->GetHWND(), 1025, 1920, 1080);
    wt::PumpUntilIdle();
    RECT client{};
    unit_->GetPlayWndClientRect(&client);
    EXPECT_EQ(client.bottom, 225);
}

TEST_F(CellTest, ZoomWindowSitsBottomRightAboveTheToolbar) {
    unit_->MoveWindow(0, 0, 100, 80, TRUE);
    HWND zoom = unit_->CreateDigiWnd();
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(unit_->CreateDigiWnd(), zoom);  // made once
    EXPECT_FALSE(IsWindowVisible(zoom));      // the owner shows it
    RECT r{}, cell{};
    GetWindowRect(zoom, &r);
    unit_->GetWindowRect(&cell);
    // 65 + 35 is 100 and 54 + 26 is 80, so the window ends exactly at the cell's bottom right
    // corner. There is no toolbar yet to make room for.
    EXPECT_EQ(r.left - cell.left, 65);
    EXPECT_EQ(r.top - cell.top, 54);
    EXPECT_EQ(r.right - r.left, 35);
    EXPECT_EQ(r.bottom - r.top, 26);

    unit_->MoveWindow(0, 0, 900, 600, TRUE);
    Play({5, 12});
    ASSERT_EQ(unit_->GetToolBarHeight(), 26);
    // Called again after the resize and the first play. The same window now has to end above the
    // 26 pixel toolbar: 424 + 150 + 26 is 600.
    unit_->CreateDigiWnd();
    GetWindowRect(zoom, &r);
    unit_->GetWindowRect(&cell);
    EXPECT_EQ(r.left - cell.left, 700);
    EXPECT_EQ(r.top - cell.top, 424);
    EXPECT_EQ(r.right - r.left, 200);

    // A destroy posted before a new CreateDigiWnd leaves the current window alone.
    unit_->DestroyDigiWnd();
    // The destroy is still in the queue at this point, so when it is handled it must see that the
    // window has been asked for again.
    unit_->CreateDigiWnd();
    wt::PumpUntilIdle();
    EXPECT_TRUE(IsWindow(zoom));
    unit_->DestroyDigiWnd();
    // A destroy takes effect when the queue is pumped, so the handle is checked after this call.
    wt::PumpUntilIdle();
    EXPECT_FALSE(IsWindow(zoom));
    EXPECT_EQ(unit_->DigiWnd(), nullptr);
}

TEST_F(CellTest, ZoomDragReportsCornerAndSignedOffset) {
    unit_->MoveWindow(0, 0, 900, 675, TRUE);
    HWND zoom = unit_->CreateDigiWnd();
    ShowWindow(zoom, SW_SHOW);
    RECT client{};
    unit_->GetDigiWndClientRect(&client);
    ASSERT_EQ(client.right, 200);
    ASSERT_EQ(client.bottom, 150);
    // In a 200x150 window the corner lies at 0.25 * 200 = 50 and 0.25 * 150 = 37.5, which is cut
    // to 37. Those are the two halves of wParam below.
    unit_->SetDigiZoomRect(0.25f, 0.25f, 0.5f, 0.5f);
    wt::ButtonDown(zoom, 10, 10);  // outside the rectangle: no drag
    wt::MouseMove(zoom, 20, 20);
    wt::ButtonUp(zoom, 20, 20);
    EXPECT_EQ(owner_.Count(1027), 0);
    wt::ButtonDown(zoom, 100, 75);
    wt::MouseMove(zoom, 110, 80);
    // Offsets count from where the button went down, not from the last move: 97 - 100 is -3, while
    // the step from 110 would be -13.
    wt::MouseMove(zoom, 97, 80);
    wt::ButtonUp(zoom, 97, 80);
    // One event for each move inside the drag; letting go adds none.
    ASSERT_EQ(owner_.Count(1027), 2);
    const Event& first = owner_.events[owner_.events.size() - 2];
    EXPECT_EQ(first.wParam & 0xFFFF, 50);
    EXPECT_EQ(first.wParam >> 16, 37);
    EXPECT_EQ(PackedX(first.lParam), 10);
    EXPECT_EQ(PackedY(first.lParam), 5);
    const Event* last = owner_.Last(1027);
    EXPECT_EQ(PackedX(last->lParam), -3);  // negative dx stays in its own 16 bits
    EXPECT_EQ(PackedY(last->lParam), 5);
}

TEST_F(CellTest, MouseKeyAndPaintEventsReachTheOwner) {
    wt::MouseMove(Video(), 30, 30);
    // The host is at (100, 100) and the video fills the cell, so (50, 60) in the video is (150,
    // 160) on the screen.
    wt::Click(Video(), 50, 60);
    ASSERT_EQ(owner_.Count(513), 1);
    ASSERT_EQ(owner_.Count(514), 1);
    const Event* down = owner_.Last(513);
    EXPECT_EQ(PackedX(down->lParam), 150);  // the cursor in screen coordinates
    EXPECT_EQ(PackedY(down->lParam), 160);
    EXPECT_GE(owner_.Count(512), 1);

    wt::Wheel(Video(), 50, 60, 1);
    ASSERT_EQ(owner_.Count(522), 1);
    // The delta is signed and sits in the upper half of wParam, hence the cast to short.
    EXPECT_NE(static_cast<short>(owner_.Last(522)->wParam >> 16), 0);  // the wheel's delta

    // A held key: one 256, one 257.
    wt::KeyDown('A', Video());
    // Neither the repeat of A nor the press of B while A is held reaches the owner, so the count
    // stays at one.
    wt::KeyDown('A', Video());
    wt::KeyDown('B', Video());
    wt::KeyUp('A', Video());
    EXPECT_EQ(owner_.Count(256), 1);
    EXPECT_EQ(owner_.Last(256)->wParam, 'A');
    EXPECT_EQ(owner_.Count(257), 1);

    wt::MouseLeave(Video());
    EXPECT_EQ(owner_.Count(1897), 1);

    // A message posted to the cell from outside comes through with its number and lParam
    // unchanged.
    PostMessageA(unit_->GetHWND(), 5152, 7, 8);
    wt::PumpUntilIdle();
    ASSERT_EQ(owner_.Count(5152), 1);
    EXPECT_EQ(owner_.Last(5152)->lParam, 8);

    // Clears earlier paint events, so the count below belongs to the new text.
    owner_.events.clear();
    unit_->SetPlayWndText("Connecting...");
    wt::PumpUntilIdle();
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "Connecting...");
    EXPECT_GE(owner_.Count(1028), 1);  // painted
}

// The pixel height the GDI recorder reports for CreateUIFont(height).
int RecordedHeight(int height) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 50, 50);
    // The old bitmap and font are kept because a GDI object must not be deleted while a device
    // context has it selected. Both are put back before the deletes below.
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateUIFont(height);
    HGDIOBJ oldFont = SelectObject(dc, font);
    wt::StartGdiRecording();
    RECT r{0, 0, 50, 50};
    DrawTextA(dc, "x", -1, &r, 0);
    auto records = wt::StopGdiRecording();
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // -1 matches no real font height, so a recorder that saw no drawing makes the comparison fail.
    return records.empty() ? -1 : records.back().fontHeight;
}

TEST_F(CellTest, VideoTextUsesTheFontForItsWidthAndKeeps1022Characters) {
    unit_->SetPlayWndText(std::string(2000, 'x').c_str());
    EXPECT_EQ(unit_->PlayWnd()->GetText().size(), 1022u);
    // 299 and 300 are the two sides of the width at which the text changes to the larger font. The
    // expected heights are measured with the same recorder, so they do not depend on how a font
    // size turns into pixels.
    for (auto [width, font] : {std::pair{299, RecordedHeight(16)}, std::pair{300, RecordedHeight(23)}}) {
        unit_->MoveWindow(0, 0, width, 200, TRUE);
        wt::PumpUntilIdle();
        wt::StartGdiRecording();
        InvalidateRect(Video(), nullptr, TRUE);
        wt::PumpUntilIdle();
        auto records = wt::StopGdiRecording();
        bool drew = false;
        for (const auto& r : records) {
            // Other windows may paint during the same pump, so the records are narrowed to text
            // drawn in the video window.
            if (r.call == "DrawTextA" && r.hwnd == Video()) {
                drew = true;
                EXPECT_EQ(r.fontHeight, font) << width;
                EXPECT_EQ(r.color, 0x0B0CA4u);
                // The text starts 20 pixels above the middle: 200 / 2 - 20 is 80.
                EXPECT_EQ(r.rect.top, 200 / 2 - 20);
            }
        }
        // Without this the test would pass when no text was drawn, because the checks in the loop
        // would never run.
        EXPECT_TRUE(drew) << width;
    }
}

TEST_F(CellTest, RightClickMenuClicksOnlyAChosenItem) {
    // An empty menu list: 517 and no menu.
    int menus = vt::MenusShown();
    // The owner hears of the right click even when there is no menu to show.
    wt::RightClick(Video(), 20, 20);
    EXPECT_EQ(owner_.Count(517), 1);
    EXPECT_EQ(vt::MenusShown(), menus);

    unit_->SetMenuBtns({0, 7, TBTN_SKIP});
    // The menu's answer is set before the click, because the menu opens and closes inside the call
    // that delivers it.
    vt::CloseNextMenu();
    wt::RightClick(Video(), 20, 20);
    EXPECT_EQ(vt::MenusShown(), menus + 1);
    EXPECT_TRUE(owner_.clicks.empty());  // dismissed: nothing clicked, not even button 0
    vt::MenuView view = vt::LastMenu();
    ASSERT_EQ(view.items.size(), 3u);
    EXPECT_EQ(view.items[0].text, "Camera information");
    EXPECT_EQ(view.items[1].text, "Start digital zoom");
    EXPECT_EQ(view.items[2].text, "Close");

    vt::ChooseNextMenuItem(0);  // the first entry: camera information, button 0
    wt::RightClick(Video(), 20, 20);
    ASSERT_EQ(owner_.clicks.size(), 1u);
    EXPECT_EQ(owner_.clicks[0], std::make_pair(0, 0));
    vt::ChooseNextMenuItem(13);  // the close entry
    // The choice is given by button id, so 13 picks the last entry although only three are shown.
    wt::RightClick(Video(), 20, 20);
    ASSERT_EQ(owner_.clicks.size(), 2u);
    EXPECT_EQ(owner_.clicks[1].first, 13);
}

TEST_F(CellTest, FirstPlayMakesToolbarAndStatusBarOnce) {
    EXPECT_EQ(unit_->ToolBar(), nullptr);
    unit_->SetPlayState(true, false);
    wt::PumpUntilIdle();
    CWindowToolBar* holder = unit_->ToolBar();
    CWindowStatusBar* bar = unit_->StatusBar();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(bar, nullptr);
    // A second play must find the bars already there. Comparing the pointers shows that they were
    // not rebuilt.
    unit_->SetPlayState(true, false);
    wt::PumpUntilIdle();
    EXPECT_EQ(unit_->ToolBar(), holder);
    EXPECT_EQ(unit_->StatusBar(), bar);
    EXPECT_FALSE(unit_->InsertToolBtns({}));
}

TEST_F(CellTest, PlayStateFromAWorkerThreadLandsOnTheUiThread) {
    std::thread worker([this] {
        unit_->SetPlayState(true, true);
        unit_->SetBtnState(TBTN_SOUND, true);
        unit_->SetPlayWndText("from a worker");
    });
    // The worker finishes although the UI thread is not handling messages, so none of the three
    // calls waits for it.
    worker.join();
    wt::PumpUntilIdle();
    ASSERT_NE(unit_->StatusBar(), nullptr);
    // The second argument of SetPlayState sets the important mark, so the bar has two reasons to
    // be visible.
    EXPECT_TRUE(unit_->StatusBar()->IsWindowVisible());  // important and sound marks
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "from a worker");
}

// Texts set on other threads wait for the UI thread and keep their order there: one set on
// the UI thread meanwhile comes after them and is the one that stays.
TEST_F(CellTest, VideoTextsFromAnyThreadLandOnTheUiThreadInTheOrderSet) {
    unit_->SetPlayWndText("idle");
    std::thread worker([this] {
        unit_->SetPlayWndText("Connecting");
        unit_->SetPlayWndText("Reconnecting");
    });
    worker.join();
    // Joined but not pumped yet: both texts are queued and the window still shows the old one.
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "idle") << "a worker thread touched the window";
    unit_->SetPlayWndText("Play failed");
    // Setting it at once would let the two older texts overwrite it when the queue is handled, so
    // it has to wait behind them.
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "idle");
    wt::PumpUntilIdle();
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "Play failed");
    // With nothing on its way, the UI thread's text is set at once.
    unit_->SetPlayWndText("");
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "");
}

TEST_F(CellTest, HoverModeShowsTheToolbarAndHidesItAfterLeaving) {
    // The host starts at (100, 100), so the pointer is outside the cell when play begins.
    SetCursorPos(0, 0);
    unit_->SetToolBarBtns({5, 12});
    unit_->SetPlayState(true, false);
    wt::PumpUntilIdle();
    EXPECT_FALSE(unit_->IsToolBarVisible());  // the pointer is elsewhere
    wt::MouseMove(unit_->GetHWND(), 200, 150);
    wt::MouseHover(unit_->GetHWND(), 200, 150);
    EXPECT_TRUE(unit_->IsToolBarVisible());
    // The cursor is moved away before the leave message, because the toolbar stays as long as the
    // pointer is really over the cell or its pop-up.
    SetCursorPos(10, 10);  // outside the cell
    wt::MouseLeave(unit_->GetHWND());
    // Leaving starts a delay and does not hide the toolbar at once.
    EXPECT_TRUE(unit_->IsToolBarVisible());
    wt::VirtualClock::Advance(700);
    EXPECT_FALSE(unit_->IsToolBarVisible());
    // Mode 0 keeps the toolbar away, so the same hover that showed it before has no effect now.
    unit_->SetToolBarShowMode(0);
    wt::MouseHover(unit_->GetHWND(), 200, 150);
    EXPECT_FALSE(unit_->IsToolBarVisible());
}

TEST_F(CellTest, HoverModeKeepsTheToolbarWhileThePointerIsInItsPopup) {
    SetCursorPos(0, 0);
    // At 27 pixels a button, 120 pixels have room for 4, while six ids and the close button make
    // 7. Some must overflow, so there is a pop-up to open.
    unit_->MoveWindow(0, 0, 120, 200, TRUE);
    unit_->SetToolBarBtns({5, 12, 17, 7, 22, 14});
    unit_->SetPlayState(true, false);
    wt::PumpUntilIdle();
    wt::MouseMove(unit_->GetHWND(), 60, 100);
    wt::MouseHover(unit_->GetHWND(), 60, 100);
    ASSERT_TRUE(unit_->IsToolBarVisible());
    CHiddenToolbar* hidden = Toolbar()->HiddenToolbar();
    ASSERT_NE(hidden, nullptr);
    ASSERT_TRUE(vt::Click(Toolbar()->MoreButton()));
    wt::PumpUntilIdle();
    ASSERT_TRUE(hidden->IsWindowVisible());
    RECT popup{};
    hidden->GetWindowRect(&popup);
    SetCursorPos(popup.left + 5, popup.top + 5);  // over the pop-up, outside the cell
    wt::MouseLeave(unit_->GetHWND());
    // Twice the time after which an unused toolbar goes, so a check that ran just once would be
    // caught.
    wt::VirtualClock::Advance(1400);
    EXPECT_TRUE(unit_->IsToolBarVisible());
    SetCursorPos(0, 0);
    wt::VirtualClock::Advance(700);
    EXPECT_FALSE(unit_->IsToolBarVisible());
    EXPECT_FALSE(hidden->IsWindowVisible());  // hidden with its toolbar
}

TEST_F(CellTest, ToolbarOverflowsIntoTheHiddenToolbar) {
    struct Case {
        int width;
        int ids;  // buttons from the default order; 13 joins them at the end
        int inserted;
        int overflow;  // ids in the hidden toolbar's list (13 included)
        bool more;
        long listWidth;
        long rightOffset;
    };
    // A slot is 27 pixels wide, so 280 has room for 10 buttons. When there are more, 48 pixels are
    // kept free on the right and the rest is shared out again. Under 48 pixels no button is left
    // in the bar.
    const Case cases[] = {
        {280, 9, 9, 0, false, 243, 0},    // 10 buttons, 10 slots: all fit (13 has its own window)
        {280, 10, 8, 3, true, 216, 48},   // 11 > 10: N = (280 - 48) / 27 = 8
        {400, 10, 10, 0, false, 270, 0},  // 14 slots
        {40, 3, 0, 4, true, 0, 48},       // narrower than the reserve: everything overflows
    };
    for (const Case& c : cases) {
        // Each case gets a new cell, since the toolbar keeps its lists from one setup to the next.
        // The owner is cleared between the two calls, while no cell points to it. The last cell is
        // left for the test's own TearDown.
        TearDown();
        owner_ = Owner();
        SetUp();
        unit_->MoveWindow(0, 0, c.width, 200, TRUE);
        // Both iterators must belong to one vector, so this relies on DefaultOrder returning the
        // same lasting list each time.
        std::vector<int> ids(CToolBtnMgr::DefaultOrder().begin(),
                             CToolBtnMgr::DefaultOrder().begin() + c.ids);
        Play(ids);
        CCommonToolbar* bar = Toolbar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->IsWindowVisible()) << c.width;
        auto* list = DUICast<IDUIListCtrl>(bar->List());
        // Starts at -1, so a call that writes nothing is not taken for an empty list.
        long count = -1;
        Select(list);
        list->GetItemCount(&count);
        EXPECT_EQ(count, c.inserted) << c.width << "/" << c.ids;
        DUIPlacement placement{};
        Select(list);
        list->GetPlacement(&placement);
        // The list is as wide as the buttons it holds: 8 * 27 is 216.
        EXPECT_EQ(placement.width, c.listWidth) << c.width;
        EXPECT_EQ(placement.right, c.rightOffset) << c.width;
        EXPECT_EQ(vt::Inspect(bar->MoreButton()).visible, c.more) << c.width;
        if (c.overflow) {
            ASSERT_NE(bar->HiddenToolbar(), nullptr);
            // With 10 ids and the close button there are 11 in all; 8 fit and 3 overflow.
            EXPECT_EQ(bar->HiddenToolbar()->Buttons().size(), static_cast<size_t>(c.overflow));
            // The pop-up shows the overflow without the close button: one row per button.
            vt::Click(bar->MoreButton());
            wt::PumpUntilIdle();
            EXPECT_TRUE(bar->HiddenToolbar()->IsWindowVisible());
            RECT r{};
            bar->HiddenToolbar()->GetWindowRect(&r);
            // The close button is counted in the overflow but gets no row, so 3 ids make 2 rows.
            EXPECT_EQ(r.bottom - r.top, (c.overflow - 1) * CHiddenToolbar::kRowHeight);
        }
    }
}

TEST_F(CellTest, ToolbarClicksReachTheButtonCallback) {
    Play({5, 12, 7});
    auto* list = Toolbar()->List();
    // Items follow the order of the ids, so item 1 is button 12.
    ASSERT_TRUE(vt::ClickListItem(list, 1, "btnItem"));
    wt::PumpUntilIdle();
    ASSERT_EQ(owner_.clicks.size(), 1u);
    EXPECT_EQ(owner_.clicks[0], std::make_pair(12, 0));
    // A disabled button reaches nobody.
    unit_->SetBtnEnable(12, false);
    wt::PumpUntilIdle();
    // The return value is not checked, since the point is that no click arrives. The count below
    // must still be one.
    vt::ClickListItem(list, 1, "btnItem");
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.clicks.size(), 1u);
    // The close button window clicks 13.
    CCloseButton* close = unit_->ToolBar()->CloseButton();
    ASSERT_NE(close, nullptr);
    RECT r{};
    close->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 20);
    // The close button is a window of its own placed on the cell, so its position is checked on
    // the screen: the host's 100 plus the cell's width of 400.
    EXPECT_EQ(r.right, 100 + 400);  // the cell's top-right corner
    vt::Click(close->Button());
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.clicks.back(), std::make_pair(13, 0));
    // The check of the sound button follows SetBtnState, and its tip with it.
    unit_->SetBtnState(TBTN_SOUND, true);
    wt::PumpUntilIdle();
    // Button 5 can be checked, so its item uses the "chkItem" control, where button 12 uses
    // "btnItem".
    auto view = vt::Inspect(vt::FindItemControl(list, 0, "chkItem"));
    EXPECT_EQ(view.check, 1);
    EXPECT_EQ(view.tip, "Turn sound off");
}

TEST_F(CellTest, SoundSliderReportsTheLinkedId) {
    Play({5, 12});
    auto* list = Toolbar()->List();
    // Takes no id: the value goes to the sound button, as the slider's starting position shows.
    unit_->SetBtnValue(30);
    // The hover brings up the slider and binds it to the button under the pointer.
    ASSERT_TRUE(vt::HoverListItem(list, 0, true));
    wt::PumpUntilIdle();
    CClingSlider* slider = Toolbar()->Slider();
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsWindowVisible());
    EXPECT_EQ(slider->BoundId(), 5);
    EXPECT_EQ(slider->BoundLinkId(), 109);
    EXPECT_EQ(vt::Inspect(slider->Slider()).pos, 30);
    ASSERT_TRUE(vt::SlideTo(slider->Slider(), 37));
    wt::PumpUntilIdle();
    // The owner gets the linked id 109, while the manager keeps the new value in the record of
    // button 5.
    EXPECT_EQ(owner_.clicks.back(), std::make_pair(109, 37));
    BTN_ITEM sound;
    unit_->BtnMgr()->GetBtnInfo(5, &sound);
    EXPECT_EQ(sound.value, 37);
    // Leaving the button hides the slider 200 ms later unless the pointer reaches it.
    vt::HoverListItem(list, 0, false);
    wt::PumpUntilIdle();
    // 199 ms and then one more test the limit from both sides.
    wt::VirtualClock::Advance(199);
    EXPECT_TRUE(slider->IsWindowVisible());
    wt::VirtualClock::Advance(1);
    EXPECT_FALSE(slider->IsWindowVisible());
}

TEST_F(CellTest, StatusBarMarksAndRecordingTime) {
    Play({5, 10});
    CWindowStatusBar* bar = unit_->StatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->IsWindowVisible());  // no mark yet

    unit_->SetBtnState(TBTN_URGENT_RECORD, true);
    wt::PumpUntilIdle();
    EXPECT_TRUE(bar->IsWindowVisible());
    IDirectUI* surface = vt::FindSurface(bar->GetHWND());
    auto* time = vt::FindControl(surface, "txtRecordTime");
    EXPECT_EQ(vt::Inspect(time).text, "REC:00:00:00");
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
    wt::VirtualClock::Advance(3725 * 1000);
    EXPECT_EQ(vt::Inspect(time).text, "REC:01:02:05");
    unit_->SetBtnState(TBTN_URGENT_RECORD, true);  // again: the time starts over
    wt::PumpUntilIdle();
    EXPECT_EQ(vt::Inspect(time).text, "REC:00:00:00");
    unit_->SetBtnState(TBTN_URGENT_RECORD, false);
    wt::PumpUntilIdle();
    EXPECT_FALSE(bar->IsWindowVisible());
    wt::VirtualClock::Advance(5000);
    // The time has passed with recording off, so a counter that was still running would show 5
    // here.
    EXPECT_EQ(bar->RecordSeconds(), 0);

    // Sound and alarm: laid out left to right from x = 2, two pixels apart.
    unit_->SetBtnState(TBTN_SOUND, true);
    unit_->SetAlarmMark(true);
    wt::PumpUntilIdle();
    RECT sound = vt::Inspect(vt::FindControl(surface, "btnSound")).rect;
    RECT alarm = vt::Inspect(vt::FindControl(surface, "btnAlarm")).rect;
    EXPECT_EQ(sound.left, 2);
    EXPECT_EQ(sound.right, 22);
    // The sound mark ends at 2 + 20 = 22, two pixels of space follow, and the alarm mark takes 24
    // to 44. The bar ends with the last mark, which makes it 44 wide.
    EXPECT_EQ(alarm.left, 24);
    EXPECT_EQ(alarm.right, 44);
    EXPECT_EQ(bar->BarWidth(), 44);
    EXPECT_EQ(unit_->GetStatusBarHeight(), 26);
    // Kind 3 changes no mark.
    PostMessageA(bar->GetHWND(), CWindowStatusBar::kMarkMessage, 3, 1);
    wt::PumpUntilIdle();
    EXPECT_EQ(bar->BarWidth(), 44);

    // Every button off: every mark off, the sound value 0.
    unit_->SetBtnValue(50);
    // Goes to every button at once. It also has to clear the marks and the sound value, which are
    // kept outside the checks themselves.
    unit_->SetBtnState(TBTN_ALL, false);
    wt::PumpUntilIdle();
    EXPECT_FALSE(vt::Inspect(vt::FindControl(surface, "btnSound")).visible);
    BTN_ITEM item;
    unit_->BtnMgr()->GetBtnInfo(5, &item);
    EXPECT_EQ(item.value, 0);
    EXPECT_FALSE(bar->IsWindowVisible());
}

TEST_F(CellTest, StatusBarModeZeroKeepsTheBarHidden) {
    unit_->SetStatusBarMode(0);
    Play({5, 10});
    unit_->SetBtnState(TBTN_SOUND, true);
    unit_->SetBtnState(TBTN_URGENT_RECORD, true);
    unit_->SetPlayState(true, true);
    wt::PumpUntilIdle();
    // The bar exists in mode 0 too; it is just not shown, and it reports no height to the layout.
    ASSERT_NE(unit_->StatusBar(), nullptr);
    EXPECT_FALSE(unit_->StatusBar()->IsWindowVisible());
    EXPECT_EQ(unit_->GetStatusBarHeight(), 0);
    // Mode 2 again: shown at the next play-state change.
    unit_->SetStatusBarMode(2);
    unit_->SetPlayState(true, false);
    wt::PumpUntilIdle();
    EXPECT_TRUE(unit_->StatusBar()->IsWindowVisible());
}

TEST_F(CellTest, ReplayToolbarTimesProgressAndClicks) {
    Play({3, 5, 12, 9});
    unit_->SetReplayMode(true);
    wt::PumpUntilIdle();
    CReplayToolbar* replay = unit_->ToolBar()->ReplayToolbar();
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(replay->IsWindowVisible());
    EXPECT_FALSE(Toolbar()->IsWindowVisible());
    // Replay mode starts in state 102 without a call to SetReplayPlayState.
    EXPECT_EQ(replay->PlayState(), 102);
    IDirectUI* surface = replay->Surface();
    auto text = [&](const char* caption) { return vt::Inspect(vt::FindControl(surface, caption)).text; };
    auto slider = [&] { return vt::Inspect(vt::FindControl(surface, "SLDPlayback")); };

    struct Case {
        int state;
        int current, total;
        const char* currentText;
        const char* totalText;
        long rangeMax, pos;
    };
    // The cases share one toolbar and run in order. In state 102 times read as minutes and
    // seconds, so 75 is 01:15. The hour in the second case leaves the slider as the first case set
    // it, at 75 of 600. States 107 and 108 show plain numbers and move the slider again.
    const Case cases[] = {
        {102, 75, 600, "01:15", "10:00", 600, 75},
        {102, 75, 3600, "01:15", "00:00", 600, 75},  // an hour or more reads 0: slider left alone
        {107, 4000, 5000, "4000", "5000", 5000, 4000},
        {108, 1, 2, "1", "2", 2, 1},
    };
    for (const Case& c : cases) {
        unit_->SetReplayPlayState(c.state);
        unit_->SetReplayTime(c.current, c.total);
        wt::PumpUntilIdle();
        EXPECT_EQ(text("STACurrent"), c.currentText) << c.current;
        EXPECT_EQ(text("STATotal"), c.totalText) << c.total;
        EXPECT_EQ(slider().rangeMax, c.rangeMax) << c.total;
        EXPECT_EQ(slider().pos, c.pos) << c.total;
    }

    // The replay tick: every 300 ms while replay mode is on.
    owner_.events.clear();
    wt::VirtualClock::Advance(900);
    // 900 ms hold three ticks of 300 ms.
    EXPECT_EQ(owner_.Count(1029), 3);

    // Play/pause turns over by the toolbar's hand, then clicks.
    unit_->SetReplayPlayState(102);
    wt::PumpUntilIdle();
    vt::Click(surface, "CHKPlayPause");
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.clicks.back(), std::make_pair(106, 0));
    // The button was showing play before the click. Now it is paused, so its tip offers "Play"
    // even before the owner answers.
    EXPECT_EQ(vt::Inspect(vt::FindControl(surface, "CHKPlayPause")).tip, "Play");
    const std::pair<const char*, int> buttons[] = {
        {"BTNRewind", 108}, {"BTNFarword", 107}, {"BTNlClose", 103}, {"BTNSave", 104}};
    for (const auto& [caption, id] : buttons) {
        vt::Click(surface, caption);
        wt::PumpUntilIdle();
        // The replay toolbar's close control reports 103, not the 13 of the live close button.
        EXPECT_EQ(owner_.clicks.back().first, id) << caption;
    }
    unit_->SetReplayTime(75, 600);
    wt::PumpUntilIdle();
    // The time was set to 75 of 600 just before, so 42 lies inside the slider's range and differs
    // from where it stood.
    vt::SlideTo(vt::FindControl(surface, "SLDPlayback"), 42);
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.clicks.back(), std::make_pair(105, 42));

    // "BTNMore" offers the live buttons that make sense in a replay: 3, 5 and 12 of these.
    vt::Click(surface, "BTNMore");
    wt::PumpUntilIdle();
    ASSERT_NE(replay->HiddenToolbar(), nullptr);
    // Button 9 is on the live toolbar too but is left out here.
    EXPECT_EQ(replay->HiddenToolbar()->Buttons(), (std::vector<int>{3, 5, 12}));

    // A narrow cell: the progress group goes, the play group is centred left of "BTNSave".
    unit_->MoveWindow(0, 0, 300, 300, TRUE);
    wt::PumpUntilIdle();
    EXPECT_FALSE(vt::Inspect(vt::FindControl(surface, "UIFProgress")).visible);
    auto play = vt::Inspect(vt::FindControl(surface, "UIFPlay"));
    EXPECT_TRUE(play.visible);
    long saveLeft = vt::Inspect(vt::FindControl(surface, "BTNSave")).rect.left;
    // The play group takes 74 + 15 = 89 pixels, and half of the space that remains left of the
    // save button goes before it.
    EXPECT_EQ(play.rect.left, (saveLeft - (74 + 15)) / 2);

    unit_->SetReplayMode(false);
    wt::PumpUntilIdle();
    EXPECT_FALSE(replay->IsWindowVisible());
    EXPECT_TRUE(Toolbar()->IsWindowVisible());
    owner_.events.clear();
    wt::VirtualClock::Advance(900);
    // Leaving replay mode has to stop the timer as well, or the owner would go on getting ticks
    // during live play.
    EXPECT_EQ(owner_.Count(1029), 0);
}

TEST_F(CellTest, TipWindowSwapsWithTheVideoAndReportsItsButtons) {
    unit_->ShowTipWithBtns("No signal", true, false);
    wt::PumpUntilIdle();
    CPlayTipWnd* tip = unit_->TipWnd();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->IsWindowVisible());
    // The tip takes the video's place, so exactly one of the two is visible at a time.
    EXPECT_FALSE(IsWindowVisible(Video()));
    IDirectUI* surface = vt::FindSurface(tip->GetHWND());
    EXPECT_EQ(vt::Inspect(vt::FindControl(surface, "staTipInfo")).text, "No signal");
    EXPECT_TRUE(vt::Inspect(vt::FindControl(surface, "btnClose")).visible);
    EXPECT_FALSE(vt::Inspect(vt::FindControl(surface, "btnReplay")).visible);
    vt::Click(surface, "btnClose");
    wt::PumpUntilIdle();
    // The tip's two buttons have their own messages, 11025 for close and 11024 for replay, and do
    // not go through the button callback.
    EXPECT_EQ(owner_.Count(11025), 1);
    unit_->ShowTipWithBtns("Replay?", true, true);
    wt::PumpUntilIdle();
    vt::Click(surface, "btnReplay");
    wt::PumpUntilIdle();
    EXPECT_EQ(owner_.Count(11024), 1);
    // A click elsewhere on the tip is a click on the cell.
    int before = owner_.Count(513);
    // (5, 5) lies away from both buttons. Tip and video share the cell, so a click here has to
    // reach the owner as one on the video would.
    wt::Click(tip->GetHWND(), 5, 5);
    EXPECT_EQ(owner_.Count(513), before + 1);

    unit_->ShowTip(false, nullptr);
    wt::PumpUntilIdle();
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_TRUE(IsWindowVisible(Video()));
}

TEST_F(CellTest, FisheyeWindowSwapsWithTheVideo) {
    // Text set before the fisheye window exists is shown by it too, and later texts reach both.
    unit_->SetPlayWndText("Connecting");
    HWND fisheye = unit_->GetFishEyePlayHWND();
    ASSERT_NE(fisheye, nullptr);
    // The window is made on the first request, and later calls return the same one.
    EXPECT_EQ(unit_->GetFishEyePlayHWND(), fisheye);
    EXPECT_EQ(unit_->FishEyeWnd()->GetText(), "Connecting");
    unit_->SetPlayWndText("Reconnecting");
    // No pump is needed: nothing is queued, so a text set on the UI thread lands at once in both
    // windows.
    EXPECT_EQ(unit_->FishEyeWnd()->GetText(), "Reconnecting");
    EXPECT_EQ(unit_->PlayWnd()->GetText(), "Reconnecting");
    unit_->ShowFishEyeWnd(true);
    wt::PumpUntilIdle();
    EXPECT_TRUE(IsWindowVisible(fisheye));
    EXPECT_FALSE(IsWindowVisible(Video()));
    unit_->ShowFishEyeWnd(false);
    wt::PumpUntilIdle();
    EXPECT_FALSE(IsWindowVisible(fisheye));
    EXPECT_TRUE(IsWindowVisible(Video()));
}

TEST_F(CellTest, ScreenshotOfACompleteTile) {
    unit_->MoveWindow(0, 0, 400, 300, TRUE);
    unit_->SetPictureSize(true, 1920, 1080);
    Play({5, 12, 17, 7, 22});
    unit_->SetBtnState(TBTN_URGENT_RECORD, true);
    unit_->SetBtnState(TBTN_SOUND, true);
    unit_->SetPlayWndText("Connecting");
    wt::PumpUntilIdle();
    std::string path = std::string(::testing::TempDir()) + "play_cell.png";
    ASSERT_TRUE(wt::RenderWindowToPng(unit_->GetHWND(), path));
    wt::Picture picture = wt::RenderWindow(unit_->GetHWND());
    // The sample points below hold for a 400x300 picture, so the size is asserted first.
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 300);
    EXPECT_EQ(picture.At(200, 30), 0x262626u);                 // cell background above the 16:9 video
    EXPECT_EQ(picture.At(380, 120), 0x262626u);                // video background
    // The toolbar covers the bottom 26 rows, and its buttons stand at the right end, so x = 1 is
    // bare background.
    EXPECT_EQ(picture.At(1, 290), 0x1E1E1Eu);                  // toolbar strip
    // Five buttons of 27 pixels start at 400 - 135 = 265, and 12 more lands in the middle of the
    // first one.
    EXPECT_NE(picture.At(400 - 5 * 27 + 12, 288), 0x1E1E1Eu);  // a button picture
    EXPECT_NE(picture.At(12, 12), 0x262626u);                  // the status bar's sound mark
}

// Makes the creation of the video window fail once. WM_CREATE reaches the cell when its own window
// already exists, so the next window to be made is the video.
class FailingVideoUnit : public CPlayWindowUnit {
  public:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE && failVideo) {
            wt::FailNextCreateWindow(1);  // the video window comes next
            // Cleared so that a second Create on the same object can succeed.
            failVideo = false;
        }
        return CPlayWindowUnit::HandleMessage(uMsg, wParam, lParam);
    }
    bool failVideo = true;
};

TEST(CellCreate, FailsWhenTheVideoWindowCannotBeMade) {
    HostWnd host;
    host.Create(nullptr, "wall", WS_POPUP | WS_VISIBLE, 0, 0, 0, 400, 300);
    // Taken after the host is made, so a window left over from the failed cell shows as a higher
    // count.
    int windows = wt::WindowCount();
    {
        // The block ends the cell's life before the skin is checked again; its destructor has to
        // give back the reference taken by the second Create.
        FailingVideoUnit unit;
        EXPECT_FALSE(unit.Create(host.GetHWND()));
        EXPECT_EQ(unit.GetPlayHWND(), nullptr);
        EXPECT_EQ(unit.GetHWND(), nullptr);
        EXPECT_EQ(wt::WindowCount(), windows);
        // The destroyed window gave the skin reference back; a second Create takes it again.
        EXPECT_EQ(SharedCellSkin::Instance().GetSkin(), nullptr);
        EXPECT_TRUE(unit.Create(host.GetHWND()));
        EXPECT_NE(SharedCellSkin::Instance().GetSkin(), nullptr);
    }
    EXPECT_EQ(SharedCellSkin::Instance().GetSkin(), nullptr);
    {
        CPlayWindowUnit unit;
        // A cell needs a parent window, and a null one is refused.
        EXPECT_FALSE(unit.Create(nullptr));
    }
    host.DestroyWindow();
}

TEST(CellCreate, HolderWithoutManagerMakesNoWindow) {
    HostWnd host;
    host.Create(nullptr, "wall", WS_POPUP | WS_VISIBLE, 0, 0, 0, 400, 300);
    int windows = wt::WindowCount();
    CWindowToolBar holder;
    // The missing manager is noticed before any window is made, so the count stays the same and
    // the height is 0.
    EXPECT_FALSE(holder.Create(host.GetHWND(), nullptr, true, false));
    EXPECT_EQ(wt::WindowCount(), windows);
    EXPECT_EQ(holder.GetHeight(), 0);
    // Without the shared skin the toolbars fail, and the cell keeps its close button.
    CToolBtnMgr mgr;
    EXPECT_FALSE(holder.Create(host.GetHWND(), &mgr, true, false));
    // The result is false, yet the holder is not empty: the close button does not depend on the
    // shared skin.
    EXPECT_NE(holder.CloseButton(), nullptr);
    // The close button's window belongs to the host, so it goes first.
    holder.DestroyToolbars();
    host.DestroyWindow();
}

}  // namespace
