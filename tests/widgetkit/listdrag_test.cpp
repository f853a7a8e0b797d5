// The toolbar-button drag lists: inserting by id, reading the chosen list back, dragging
// between the lists and the look a dropped item takes.
#include <vector>

#include "fixture.h"
#include "widgetkit/ListDragCtrl.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {
// Works on the two lists of one child window, ListCtrlUp and ListCtrlDown. Buttons go in by id,
// and GetSelectedList reads back the ids of the lower list alone. A drop moves an item between the
// lists, and the window's drop handler then gives the new item the picture and tip of the dragged
// one. Create has to come first: without a window the other calls change nothing.
class ListDrag : public wkt::KitTest {
  protected:
    HWND Make(CListDragCtrl& lists) {
        HWND hwnd = lists.Create(Owner());
        EXPECT_NE(hwnd, nullptr);
        return hwnd;
    }
    static std::vector<std::string> Texts(HWND hwnd, const char* list) {
        return vt::Inspect(wkt::Ctrl(hwnd, list)).items;
    }
};
}  // namespace

TEST_F(ListDrag, InsertsOnlyKnownButtonsWithTheirPictures) {
    CListDragCtrl lists;
    HWND hwnd = Make(lists);
    EXPECT_EQ(lists.Create(Owner()), hwnd);
    struct Case {
        int id;
        size_t upper;  // items in the upper list afterwards
    };
    // The counts add up from row to row. The two unknown ids leave the list empty, and the second
    // 12 goes in again because duplicates are allowed.
    const Case cases[] = {{1009, 0}, {999, 0}, {13, 1}, {12, 2}, {12, 3}};
    for (const Case& c : cases) {
        lists.InsertToListUp(c.id);
        EXPECT_EQ(Texts(hwnd, "ListCtrlUp").size(), c.upper) << c.id;
    }
    IDUIControlBase* up = wkt::Ctrl(hwnd, "ListCtrlUp");
    // Item 1 is the first 12, inserted after 13, so new items go to the end of the list.
    IDUIControlBase* icon = vt::FindItemControl(up, 1, "BTNIcon");
    EXPECT_EQ(vt::Inspect(icon).image, "snapshot_normal");
    EXPECT_EQ(vt::Inspect(icon).tip, "Snapshot");
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(up, 1, "STAName")).text, "Snapshot");

    // Filled beforehand to show that GetSelectedList empties the vector even when the lower list
    // has nothing to add.
    std::vector<int> chosen{7};
    lists.GetSelectedList(chosen);
    EXPECT_TRUE(chosen.empty());  // the upper list does not count
    for (int id : {5, 21, 5}) lists.InsertToListDown(id);
    lists.GetSelectedList(chosen);
    // Order and duplicates both survive.
    EXPECT_EQ(chosen, (std::vector<int>{5, 21, 5}));
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(wkt::Ctrl(hwnd, "ListCtrlDown"), 1, "BTNIcon")).tip,
              "Fisheye correction");

    lists.ClearAllList();
    lists.GetSelectedList(chosen);
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(Texts(hwnd, "ListCtrlUp").empty());
    lists.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(ListDrag, ADroppedButtonTakesTheLookOfTheDraggedOne) {
    CListDragCtrl lists;
    HWND hwnd = Make(lists);
    lists.InsertToListUp(7);
    lists.InsertToListUp(13);
    IDUIControlBase* up = wkt::Ctrl(hwnd, "ListCtrlUp");
    IDUIControlBase* down = wkt::Ctrl(hwnd, "ListCtrlDown");
    ASSERT_TRUE(vt::DragDrop(up, 0, down, -1));  // digital zoom (7)
    // The new item gets its look while the drop's messages are handled, so the queue has to run
    // dry before anything is read.
    wt::PumpUntilIdle();
    std::vector<int> chosen;
    lists.GetSelectedList(chosen);
    EXPECT_EQ(chosen, (std::vector<int>{7}));
    EXPECT_EQ(Texts(hwnd, "ListCtrlUp").size(), 1u);
    IDUIControlBase* icon = vt::FindItemControl(down, 0, "BTNIcon");
    EXPECT_EQ(vt::Inspect(icon).image, "zoom-in_normal");
    EXPECT_EQ(vt::Inspect(icon).tip, "Digital zoom");

    // Back up again: the produced item in the upper list gets its name label from the tip.
    ASSERT_TRUE(vt::DragDrop(down, 0, up, 0));
    wt::PumpUntilIdle();
    lists.GetSelectedList(chosen);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(up, 0, "STAName")).text, "Digital zoom");
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(up, 0, "BTNIcon")).image, "zoom-in_normal");
    // Button 13 was alone in the upper list and has moved to index 1, since the other one was
    // dropped at index 0.
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(up, 1, "BTNIcon")).image, "close_normal");
    lists.DestroyWindow();
}

TEST_F(ListDrag, OnlyAProducedListItemDropChangesTheLook) {
    CListDragCtrl lists;
    HWND hwnd = Make(lists);
    lists.InsertToListDown(12);
    lists.InsertToListDown(5);
    IDUIControlBase* down = wkt::Ctrl(hwnd, "ListCtrlDown");
    IDUIListItem* produced = nullptr;
    // The list has to be made the current object before GetItem is asked for one of its items.
    DUICast<IDUIListCtrl>(down)->SetCurObject(down->GetObjectID());
    DUICast<IDUIListCtrl>(down)->GetItem(0, &produced);
    ASSERT_NE(produced, nullptr);
    IDUIControlBase* dragged = vt::FindItemControl(down, 1, "BTNIcon");
    long formHandle = 0;
    IDUIListItem* second = nullptr;
    down->SetCurObject(down->GetObjectID());
    DUICast<IDUIListCtrl>(down)->GetItem(1, &second);
    second->GetHandle(&formHandle);
    struct Case {
        long code;
        long state;
        const char* image;
    };
    // The rows act on the same item one after another, so the one that changes it comes last. A
    // wrong code or a state of 0 must leave the picture of button 12; the right code with state 1
    // brings that of button 5.
    const Case cases[] = {{0x0BDE, 1, "snapshot_normal"},
                          {DUI_DROP_LISTITEM, 0, "snapshot_normal"},
                          {DUI_DROP_LISTITEM, 1, "soundoff_normal"}};
    for (const Case& c : cases) {
        DUIDropInfo drop{c.code, c.state, produced, GetCtrlBase(formHandle)};
        // Sent, not posted: the handler is done when the call returns, so the record may live on
        // the stack and the picture can be checked at once.
        SendMessageA(hwnd, WM_DUI_DROP, reinterpret_cast<WPARAM>(&drop), 0);
        EXPECT_EQ(vt::Inspect(vt::FindItemControl(down, 0, "BTNIcon")).image, c.image) << c.code << c.state;
    }
    EXPECT_EQ(vt::Inspect(dragged).image, "soundoff_normal");

    // The drag information record gets mode 2 and one picture surface.
    DUIDragInfo info{nullptr, nullptr, Owner(), 0};
    SendMessageA(hwnd, WM_DUI_DRAGINFO, reinterpret_cast<WPARAM>(&info), 0);
    EXPECT_EQ(info.mode, 2);
    ASSERT_NE(info.dragSurface, nullptr);
    IDirectUI* first = info.dragSurface;
    SendMessageA(hwnd, WM_DUI_DRAGINFO, reinterpret_cast<WPARAM>(&info), 0);
    // A second request must leave the same surface in the record instead of a new one.
    EXPECT_EQ(info.dragSurface, first);
    lists.DestroyWindow();
}

TEST_F(ListDrag, AButtonWithoutItsHotPictureIsNotInserted) {
    wkt::TempModuleDir module;
    // Renames the hot picture of button 12 before the window is created. The button is then left
    // out although its id is known, while 13 still goes in, which makes one item.
    ASSERT_TRUE(
        module.Edit("skin/public/ListDrag/ToolBtnPng.skn", "name=\"snapshot_hot\"", "name=\"snapshot_x\""));
    CListDragCtrl lists;
    HWND hwnd = Make(lists);
    lists.InsertToListUp(12);
    lists.InsertToListUp(13);
    EXPECT_EQ(Texts(hwnd, "ListCtrlUp").size(), 1u);
    lists.DestroyWindow();
}

TEST_F(ListDrag, WithoutWindowNothingHappens) {
    CListDragCtrl lists;
    lists.InsertToListUp(13);
    std::vector<int> chosen{1};
    lists.GetSelectedList(chosen);
    // The 1 survives: without a window the vector isn't even emptied, unlike with an empty lower
    // list.
    EXPECT_EQ(chosen, (std::vector<int>{1}));
    lists.ClearAllList();
    lists.DestroyWindow();
    CListDragCtrl copy(lists);
    EXPECT_EQ(copy.Create(nullptr), nullptr);  // a child needs a parent
    copy.DestroyWindow();
}
