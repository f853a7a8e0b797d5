// The skinned dialog base, seen through a small camera settings dialog built on it: the skin's
// notifications reach their hooks with the engine's arguments, the life-cycle hooks run in
// their order, a modal run is modal to its parent window, the accessors find and set what the
// skin holds, and the dialog looks right.
#include "skindialog/Skindialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screenshot_support.h"
#include "velum/velum_test.h"
#include "win32/codepage.h"
#include "win32/gdi.h"
#include "win32/testing.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

// One hook call: the hook's name and its two arguments as numbers (pointers by address; 0
// for a hook with one argument).
struct Call {
    // The hook's name without its leading underscores, as the overrides below pass it to Record.
    std::string hook;
    // A hook that got a null pointer also leaves 0 here, so it looks the same in the log as a hook
    // without arguments.
    uintptr_t first = 0;
    // Signed, so that a negative argument stays readable: a tab double click with -1 is recorded
    // as -1.
    long long second = 0;
    // Compares the name and both numbers, which lets the tests compare whole call lists with
    // EXPECT_EQ.
    bool operator==(const Call&) const = default;
};

// googletest uses this to print calls in a failure. The first number is in hexadecimal and
// std::dec switches back for the second, so {"OnTimerEvent", 42} prints as OnTimerEvent(0x2a, 0).
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << c.hook << "(0x" << std::hex << c.first << std::dec << ", " << c.second << ")";
}

// The address is taken as it stands, without adjustment between base classes. A recorded and an
// expected pointer therefore match only when both views of the control start at the same address.
template <typename P>
uintptr_t Addr(P* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// A camera settings dialog as a client module would write it: it builds its surface and its
// texts when the window is made, and records every hook call.
class CameraDialog : public Skindialog {
  public:
    using Skindialog::__CreateDirectUI;
    using Skindialog::__GetControlObject;
    using Skindialog::__GetCursorObject;
    using Skindialog::__GetImageHBitmap;
    using Skindialog::__GetImageObject;
    using Skindialog::__GetPopupMenuObject;
    using Skindialog::__GetTextStyleObject;
    using Skindialog::__SetButtonText;
    using Skindialog::__SetCheckBoxText;
    using Skindialog::__SetEditDefaultText;
    using Skindialog::__SetRadioBoxText;
    using Skindialog::__SetStaticText;
    using Skindialog::__SetTabCtrlItemText;

    // Takes the skin first, while the base takes the parent first. No window exists yet;
    // buildSurface_ is read later, when __InitWnd runs.
    explicit CameraDialog(IDUIRes* skin, bool buildSurface = true, HWND parent = nullptr)
        : Skindialog(parent, skin), buildSurface_(buildSurface) {}

    // The test helpers that raise notifications and find controls work on the surface, not on the
    // window.
    IDirectUI* surface() const { return m_pDirectUI; }
    // Grows until a test clears it. Open() clears it once the window stands, so its tests do not
    // see the calls made during creation.
    std::vector<Call> calls;
    // Messages that reached default processing, in their order.
    std::vector<UINT> defaults;
    // While false, Enter is only recorded and the dialog stays open. The modal tests set it before
    // DoModal, because only __OnOK ends the run here.
    bool endOnOK = false;
    // What the list notification's record held while it was handled.
    long lvCode = -1, lvIndex = -1;

    // Recorded before the early return, so that a dialog without a surface logs its start as well.
    void __InitWnd() override {
        Record("InitWnd");
        if (!buildSurface_) return;
        // Must come before the texts: the setters look their controls up on the surface and change
        // nothing without one.
        __CreateDirectUI("CameraSettings");
        __SetStaticText("txtTitle", "Camera settings", 0);
        __SetTabCtrlItemText("tabPages", "General", 0, 1);
        __SetTabCtrlItemText("tabPages", "Image", 1, 1);
        __SetStaticText("txtName", "Name", 0);
        // This sets the cue, not the content: the edit's own text stays empty.
        __SetEditDefaultText("editName", "Front door camera", 1);
        __SetStaticText("txtStream", "Stream", 0);
        __SetCheckBoxText("ckRecord", "Record when motion is detected", 0);
        __SetStaticText("txtVolume", "Volume", 0);
        __SetStaticText("txtHint", "Changes apply at once.", 0);
        __SetButtonText("btnOK", "OK", 1);
        __SetButtonText("btnCancel", "Cancel", 1);
    }
    // Stores the address the lookup gives at this moment. Had the surface gone already, the lookup
    // would find nothing and the call would hold 0 instead of the button's address.
    void __UnInitWnd() override {
        // The surface is still there for the last look at its controls.
        Record("UnInitWnd", Addr(__GetControlObject("btnOK", nullptr)));
    }
    void __OnSizeChanged() override { Record("OnSizeChanged"); }
    void __OnTimerEvent(UINT id) override { Record("OnTimerEvent", id); }
    // The base version is not called, so without endOnOK nothing closes the dialog.
    void __OnOK() override {
        Record("OnOK");
        if (endOnOK) EndDialog(IDOK);
    }
    // Never ends the dialog. Escape and WM_CLOSE both arrive here, so neither closes the window in
    // these tests.
    void __OnCancel() override { Record("OnCancel"); }
    // The return value is a marker: the life-cycle test expects SendMessage to hand back exactly
    // 1234, which shows that the hook's result reaches the sender.
    int __OnCustomMessage(UINT wParam, unsigned long lParam) override {
        Record("OnCustomMessage", wParam, static_cast<long long>(lParam));
        return 1234;
    }
    // Keeps only the message number and does not pass the message on to the base version.
    void __DefWindowProc(UINT message, WPARAM, LPARAM) override { defaults.push_back(message); }

    void __OnLButtonDown(ISkinObjResBase* o) override { Record("OnLButtonDown", Addr(o)); }
    void __OnLButtonUp(ISkinObjResBase* o) override { Record("OnLButtonUp", Addr(o)); }
    void __OnLButtonDblClick(ISkinObjResBase* o) override { Record("OnLButtonDblClick", Addr(o)); }
    void __OnMouseEnter(ISkinObjResBase* o) override { Record("OnMouseEnter", Addr(o)); }
    void __OnMouseLeave(ISkinObjResBase* o) override { Record("OnMouseLeave", Addr(o)); }
    void __OnCmdMouseLeave(ICmdButton* b) override { Record("OnCmdMouseLeave", Addr(b)); }
    // The message carries the value first and the object second; the hook receives them the other
    // way round, and the log follows the hook's order.
    void __OnRadioChange(IRadioBox* r, int v) override { Record("OnRadioChange", Addr(r), v); }
    void __OnCheckChange(IDUICheckBox* c, DUICHECKBOX_VALUE v) override {
        Record("OnCheckChange", Addr(c), v);
    }
    // Both arguments are numbers: going from the first page to the second is recorded as 1, 0.
    void __OnTabSelChanged(unsigned n, int o) override { Record("OnTabSelChanged", n, o); }
    void __OnTabItemClosed(unsigned long i, int v) override { Record("OnTabItemClosed", i, v); }
    void __OnTabItemDblClick(unsigned long i, int v) override { Record("OnTabItemDblClick", i, v); }
    // Copies the code and index while the record is at hand, and logs the address of the list
    // inside it rather than that of the record. A null record gives -1, -1 and a first argument of
    // 0.
    void __OnLVNotify(DUILVNotifyInfo* info) override {
        lvCode = info ? info->code : -1;
        lvIndex = info ? info->itemIndex : -1;
        Record("OnLVNotify", Addr(info ? info->list : nullptr));
    }
    void __OnLVHeaderItemMove(IDUIHeaderCtrl* h) override { Record("OnLVHeaderItemMove", Addr(h)); }
    void __OnCBSelChange(IDUIComboBox* c) override { Record("OnCBSelChange", Addr(c)); }
    void __OnCBButtonClick(IDUIComboBox* c) override { Record("OnCBButtonClick", Addr(c)); }
    void __OnEditChange(IDUIEditCtrl* e) override { Record("OnEditChange", Addr(e)); }
    void __OnEditSetFocus(IDUIEditCtrl* e) override { Record("OnEditSetFocus", Addr(e)); }
    void __OnEditKillFocus(IDUIEditCtrl* e) override { Record("OnEditKillFocus", Addr(e)); }
    void __OnEditPreReturn(IDUIEditCtrl* e) override { Record("OnEditPreReturn", Addr(e)); }
    // As for the other tree hooks with an item number, the message has the item in wParam and the
    // tree in lParam. WM_DUI_TREELBUTTONUP with 11 and the tree is thus recorded as (tree, 11).
    void __OnTreeLButtonUp(IDUISimpleTree* t, unsigned i) override { Record("OnTreeLButtonUp", Addr(t), i); }
    void __OnTreeRButtonUp(IDUISimpleTree* t, unsigned i) override { Record("OnTreeRButtonUp", Addr(t), i); }
    void __OnTreeItemCheck(IDUISimpleTree* t, unsigned i) override { Record("OnTreeItemCheck", Addr(t), i); }
    void __OnTreeItemChange(IDUISimpleTree* t, unsigned i) override {
        Record("OnTreeItemChange", Addr(t), i);
    }
    void __OnTreeRButtonDown(IDUISimpleTree* t, unsigned i) override {
        Record("OnTreeRButtonDown", Addr(t), i);
    }
    void __OnTreeLButtonDBClick(IDUISimpleTree* t, unsigned i) override {
        Record("OnTreeLButtonDBClick", Addr(t), i);
    }
    void __OnTreeMouseMove(IDUISimpleTree* t, unsigned i) override { Record("OnTreeMouseMove", Addr(t), i); }
    // Logged by address without being read, so the test may pass any storage in place of a real
    // record.
    void __OnTreeCustomClick(DUITreeTool_MsgInfo* m) override { Record("OnTreeCustomClick", Addr(m)); }
    // Logs the address of the caller's slot, not of the item in it. The slot may hold null and the
    // first argument is still not 0.
    void __OnTreeUpdateItem(IDUITreeItem** i, int v) override { Record("OnTreeUpdateItem", Addr(i), v); }
    void __OnSliderThumbTrack(IDUISliderbar* s, int p) override { Record("OnSliderThumbTrack", Addr(s), p); }
    void __OnSliderLButtonDown(IDUISliderbar* s, int p) override {
        Record("OnSliderLButtonDown", Addr(s), p);
    }
    void __OnSliderLButtonUp(IDUISliderbar* s, int p) override { Record("OnSliderLButtonUp", Addr(s), p); }
    void __OnSplitterMouseDown(IDUISplitter* s) override { Record("OnSplitterMouseDown", Addr(s)); }
    void __OnSplitterMouseMove(IDUISplitter* s) override { Record("OnSplitterMouseMove", Addr(s)); }
    void __OnSplitterMouseUp(IDUISplitter* s) override { Record("OnSplitterMouseUp", Addr(s)); }

  private:
    // Appends, so the list keeps the order in which the hooks ran.
    void Record(const char* hook, uintptr_t first = 0, long long second = 0) {
        calls.push_back({hook, first, second});
    }
    bool buildSurface_;
};

// Opens the skin for each test and owns the dialog made by Open(). Tests that need a different
// creation, a modal run or a second window make their own CameraDialog and destroy its window
// themselves.
class SkinDialogTest : public ::testing::Test {
  protected:
    // The skin's paths are relative, so the working directory has to be the data folder before
    // OpenSkinA runs. The old folder is saved first for TearDown. A failed assertion here skips
    // the test body, but TearDown still runs.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir_ = cwd;
        ASSERT_EQ(chdir(SKINDIALOG_TEST_DATA), 0);
        skin_ = OpenSkinA("skin\\camera\\Camera.dui", "skin\\camera\\Camera.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr);
    }
    // The order matters: the window goes while the CameraDialog still exists, so the closing hook
    // reaches its override; then the object is freed, waiting messages are handled, and the skin
    // they may need is closed last.
    void TearDown() override {
        // The handle is null when a test has already destroyed the window, and dialog_ is null
        // when the test never called Open().
        if (dialog_ && dialog_->GetSafeHwnd()) dialog_->DestroyWindow();
        dialog_.reset();
        wt::PumpUntilIdle();
        if (skin_) skin_->CloseSkin();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }

    // Popup 1 makes a WS_POPUP window and 0 a WS_CHILD one. The reference is valid until the next
    // Open() or TearDown, since both replace or free the dialog.
    CameraDialog& Open(int popup = 1, bool buildSurface = true) {
        dialog_ = std::make_unique<CameraDialog>(skin_, buildSurface);
        // A non-fatal check, because googletest's ASSERT macros need a function that returns void.
        EXPECT_NE(dialog_->CreateWnd(nullptr, skin_, popup), 0);
        wt::PumpUntilIdle();
        // Comes after the pump, so that neither InitWnd nor anything queued by the creation shows
        // up in a test's expected calls. The defaults list is not cleared.
        dialog_->calls.clear();
        return *dialog_;
    }
    // Looks only in the dialog made by Open(), which must have been called. The caption is the
    // control's name in the skin, not the text it shows. A missing control fails the test but
    // still returns null.
    IDUIControlBase* Control(const char* caption) {
        IDUIControlBase* c = vt::FindControl(dialog_->surface(), caption);
        EXPECT_NE(c, nullptr) << caption;
        return c;
    }

    // Opened in SetUp and released through CloseSkin, not by delete. The dialogs get the bare
    // pointer, so they must be gone before that.
    IDUIRes* skin_ = nullptr;
    std::unique_ptr<CameraDialog> dialog_;
    std::string oldDir_;
};

TEST_F(SkinDialogTest, EveryNotificationReachesItsOwnHookWithTheEnginesArguments) {
    CameraDialog& dlg = Open();
    // Objects of the kinds the notifications carry: real controls where the engine has the
    // kind, otherwise any control pointer, since the hook only passes it on.
    const uintptr_t ok = Addr(Control("btnOK"));
    const uintptr_t check = Addr(Control("ckRecord"));
    const uintptr_t combo = Addr(Control("cboStream"));
    const uintptr_t edit = Addr(Control("editName"));
    const uintptr_t tree = Addr(Control("treeCams"));
    const uintptr_t slider = Addr(Control("sldVolume"));
    const uintptr_t list = Addr(Control("lstPresets"));
    // Lives on the stack until the loop ends, since the message carries only its address. The
    // index 2 is read back through lvIndex afterwards.
    DUILVNotifyInfo lvInfo{DUI_LVN_CHILDCLICK, 2, reinterpret_cast<IDUIControlBase*>(list), "btnPreset"};
    long treeTool[4] = {};
    IDUITreeItem* updated = nullptr;
    const uintptr_t lv = Addr(&lvInfo), tool = Addr(treeTool), item = Addr(&updated);

    // One message with its two parameters, and the single call it must cause.
    struct Row {
        UINT message;
        uintptr_t wParam;
        intptr_t lParam;
        Call expected;
    };
    // The numbers differ between related rows, for example 55, 60 and 65 for the slider, so a
    // message wired to a neighbour's hook or a mixed-up argument shows. The -1 checks that the
    // sign survives the trip through lParam.
    const Row rows[] = {
        {WM_DUI_LBUTTONDOWN, ok, 0, {"OnLButtonDown", ok, 0}},
        {WM_DUI_LBUTTONUP, ok, 0, {"OnLButtonUp", ok, 0}},
        {WM_DUI_LBUTTONDBLCLK, ok, 0, {"OnLButtonDblClick", ok, 0}},
        {WM_DUI_MOUSEENTER, ok, 0, {"OnMouseEnter", ok, 0}},
        {WM_DUI_MOUSELEAVE, ok, 0, {"OnMouseLeave", ok, 0}},
        {WM_DUI_CMDMOUSELEAVE, ok, 0, {"OnCmdMouseLeave", ok, 0}},
        // The radio change owns 0x0BD1; the splitter's mouse-up has its own id (last row).
        {0x0BD1, 1, static_cast<intptr_t>(check), {"OnRadioChange", check, 1}},
        {WM_DUI_CHECKCHANGE, 2, static_cast<intptr_t>(check), {"OnCheckChange", check, 2}},
        {WM_DUI_TABSELCHANGED, 1, 0, {"OnTabSelChanged", 1, 0}},
        {WM_DUI_TABITEMCLOSED, 3, 7, {"OnTabItemClosed", 3, 7}},
        {WM_DUI_TABITEMDBLCLK, 4, -1, {"OnTabItemDblClick", 4, -1}},
        {WM_DUI_LVNOTIFY, lv, 0, {"OnLVNotify", list, 0}},
        {WM_DUI_LVHEADERITEMMOVE, list, 0, {"OnLVHeaderItemMove", list, 0}},
        {WM_DUI_CBNSELCHANGE, combo, 0, {"OnCBSelChange", combo, 0}},
        {WM_DUI_CBNCLICKBUTTON, combo, 0, {"OnCBButtonClick", combo, 0}},
        {WM_DUI_EDITCHANGE, edit, 0, {"OnEditChange", edit, 0}},
        {WM_DUI_EDITSETFOCUS, edit, 0, {"OnEditSetFocus", edit, 0}},
        {WM_DUI_EDITKILLFOCUS, edit, 0, {"OnEditKillFocus", edit, 0}},
        {WM_DUI_EDITPRERETURN, edit, 0, {"OnEditPreReturn", edit, 0}},
        {WM_DUI_TREELBUTTONUP, 11, static_cast<intptr_t>(tree), {"OnTreeLButtonUp", tree, 11}},
        {WM_DUI_TREERBUTTONUP, 12, static_cast<intptr_t>(tree), {"OnTreeRButtonUp", tree, 12}},
        {WM_DUI_TREEITEMCHECK, 5, static_cast<intptr_t>(tree), {"OnTreeItemCheck", tree, 5}},
        {WM_DUI_TREEITEMCHANGE, 14, static_cast<intptr_t>(tree), {"OnTreeItemChange", tree, 14}},
        {WM_DUI_TREERBUTTONDOWN, 15, static_cast<intptr_t>(tree), {"OnTreeRButtonDown", tree, 15}},
        {WM_DUI_TREELBUTTONDBLCLK, 16, static_cast<intptr_t>(tree), {"OnTreeLButtonDBClick", tree, 16}},
        {WM_DUI_TREEMOUSEMOVE, 17, static_cast<intptr_t>(tree), {"OnTreeMouseMove", tree, 17}},
        {WM_DUI_TREECUSTOMCLICK, tool, 0, {"OnTreeCustomClick", tool, 0}},
        {WM_DUI_TREEUPDATEITEM, item, 9, {"OnTreeUpdateItem", item, 9}},
        {WM_DUI_SLIDERTHUMBTRACK, slider, 55, {"OnSliderThumbTrack", slider, 55}},
        {WM_DUI_SLIDERLBUTTONDOWN, slider, 60, {"OnSliderLButtonDown", slider, 60}},
        {WM_DUI_SLIDERLBUTTONUP, slider, 65, {"OnSliderLButtonUp", slider, 65}},
        {WM_DUI_SPLITTERMOUSEDOWN, ok, 0, {"OnSplitterMouseDown", ok, 0}},
        {WM_DUI_SPLITTERMOUSEMOVE, ok, 0, {"OnSplitterMouseMove", ok, 0}},
        {WM_DUI_SPLITTERMOUSEUP, ok, 0, {"OnSplitterMouseUp", ok, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.hook);
        // Both lists start empty, so whatever they hold after the pump came from this row alone.
        dlg.calls.clear();
        dlg.defaults.clear();
        ASSERT_TRUE(vt::Notify(dlg.surface(), row.message, row.wParam, row.lParam));
        wt::PumpUntilIdle();
        // Compares the whole list: a second call fails just as a missing one does.
        EXPECT_EQ(dlg.calls, std::vector<Call>{row.expected});
        EXPECT_TRUE(dlg.defaults.empty()) << "a notification reached default processing";
    }
    // Only the WM_DUI_LVNOTIFY row writes these two fields, so they still hold its values after
    // the later rows.
    EXPECT_EQ(dlg.lvCode, DUI_LVN_CHILDCLICK);
    EXPECT_EQ(dlg.lvIndex, 2);
    // The stimulus raises only the engine's own notifications.
    EXPECT_FALSE(vt::Notify(dlg.surface(), WM_USER + 1, 0, 0));
}

// Here the helpers imitate gestures instead of raising a notification directly, so the expected
// lists also show which notifications one gesture causes and in what order.
TEST_F(SkinDialogTest, WhatTheUserDoesOnTheSkinReachesTheHooks) {
    CameraDialog& dlg = Open();
    IDUIControlBase* ok = Control("btnOK");
    IDUIControlBase* check = Control("ckRecord");
    IDUIControlBase* edit = Control("editName");
    IDUIControlBase* combo = Control("cboStream");
    IDUIControlBase* slider = Control("sldVolume");
    IDUIControlBase* tab = Control("tabPages");
    IDUIControlBase* list = Control("lstPresets");
    // Filled by InsertItem below. The rows copy its value when the array is built, so the
    // insertion has to come before them.
    long treeItem = 0;
    {
        auto* tree = DUICast<IDUISimpleTree>(Control("treeCams"));
        BSTR text = SysAllocString(u"Front door");
        // The tree is made the current object before its item calls, as the tests here do before
        // working on a control's interface.
        tree->SetCurObject(tree->GetObjectID());
        ASSERT_EQ(tree->InsertItem(0, text, VARIANT_TRUE, &treeItem), S_OK);
        SysFreeString(text);
        auto* presets = DUICast<IDUIListCtrl>(list);
        presets->SetCurObject(presets->GetObjectID());
        // The click below goes to index 1, so the list needs at least two entries.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(presets->InsertItem(i, nullptr, i, VARIANT_TRUE), S_OK);
    }
    IDUIControlBase* tree = Control("treeCams");

    // The actions capture the locals by reference and run only in the loop, inside the same test
    // body.
    struct Row {
        const char* what;
        std::function<bool()> act;
        std::vector<Call> expected;
    };
    // One gesture can raise several calls: ticking the box gives button down, button up, then the
    // change with value 1. Typing four letters is expected to give one focus call and one change,
    // not four. The drag reports position 70 on tracking and again on release.
    const Row rows[] = {
        {"click a button",
         [&] { return vt::Click(ok); },
         {{"OnLButtonDown", Addr(ok)}, {"OnLButtonUp", Addr(ok)}}},
        {"tick the check box",
         [&] { return vt::Click(check); },
         {{"OnLButtonDown", Addr(check)}, {"OnLButtonUp", Addr(check)}, {"OnCheckChange", Addr(check), 1}}},
        {"type into the edit",
         [&] { return vt::Type(edit, "Gate"); },
         {{"OnEditSetFocus", Addr(edit)}, {"OnEditChange", Addr(edit)}}},
        {"pick a stream", [&] { return vt::PickComboItem(combo, 1); }, {{"OnCBSelChange", Addr(combo)}}},
        {"drag the volume",
         [&] { return vt::SlideTo(slider, 70); },
         {{"OnSliderThumbTrack", Addr(slider), 70}, {"OnSliderLButtonUp", Addr(slider), 70}}},
        {"pick the second page", [&] { return vt::PickTab(tab, 1); }, {{"OnTabSelChanged", 1, 0}}},
        {"click a camera",
         [&] { return vt::ClickTreeItem(tree, treeItem); },
         {{"OnTreeLButtonUp", Addr(tree), treeItem}}},
        {"click a preset", [&] { return vt::ClickListItem(list, 1, nullptr); }, {{"OnLVNotify", Addr(list)}}},
    };
    // The gestures run on one dialog without a reset in between, so a row starts from what the
    // earlier ones left. The tab row expects 1, 0 because the first page is still selected.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dlg.calls.clear();
        ASSERT_TRUE(row.act());
        wt::PumpUntilIdle();
        EXPECT_EQ(dlg.calls, row.expected);
    }
    // The list click is the last row and the only one that raises a list notification, hence index
    // 1.
    EXPECT_EQ(dlg.lvCode, DUI_LVN_ITEMCLICK);
    EXPECT_EQ(dlg.lvIndex, 1);
}

TEST_F(SkinDialogTest, CreatesHiddenPopupOrChildWindowsOfTheTemplateSize) {
    // A local dialog, not the fixture's, so Control() cannot be used with it and its window is
    // destroyed at the end of the test.
    CameraDialog owner(skin_, false);
    ASSERT_NE(owner.CreateWnd(nullptr, skin_, 1), 0);
    struct Row {
        int popup;
        DWORD style;
    };
    for (const Row& row : {Row{1, WS_POPUP}, Row{0, WS_CHILD}}) {
        SCOPED_TRACE(row.popup);
        // Without a surface the window keeps the template's 316 x 182 dialog units.
        CameraDialog dlg(skin_, false);
        ASSERT_NE(dlg.CreateWnd(owner.GetSafeHwnd(), skin_, row.popup), 0);
        auto style = static_cast<DWORD>(GetWindowLongA(dlg.GetSafeHwnd(), GWL_STYLE));
        // Masks both bits, so a popup that also carries the child style fails, and the reverse
        // too.
        EXPECT_EQ(style & (WS_POPUP | WS_CHILD), row.style);
        EXPECT_FALSE(dlg.IsWindowVisible());
        RECT rect{};
        dlg.GetClientRect(&rect);
        // Dialog units turn into pixels by the font's base units, here 6 by 13: 316 * 6 / 4 = 474
        // wide and 182 * 13 / 8 = 295 high, with 295.75 cut down. Dividing first would give 286
        // for the height.
        EXPECT_EQ(rect.right - rect.left, 316 * 6 / 4);
        EXPECT_EQ(rect.bottom - rect.top, 182 * 13 / 8);
        // Only the first call is fixed; creation may record others after it.
        EXPECT_EQ(dlg.calls.front(), Call{"InitWnd"});
        // The derived test class declares no runtime class of its own, so the base's name comes
        // back. The std::string makes this a comparison of characters, not of pointers.
        EXPECT_EQ(dlg.GetRuntimeClass()->m_lpszClassName, std::string("Skindialog"));
        EXPECT_TRUE(dlg.GetRuntimeClass()->IsDerivedFrom(RUNTIME_CLASS(CDialog)));
        // Done before dlg leaves its scope, while its overrides can still be called.
        dlg.DestroyWindow();
    }
    owner.DestroyWindow();
}

TEST_F(SkinDialogTest, LifeCycleMessagesReachTheirHooksAndTheDialogStaysOpen) {
    CameraDialog& dlg = Open();
    HWND hwnd = dlg.GetSafeHwnd();
    // Fetched now, because the expected UnInitWnd call needs the address after the window is gone.
    // It is only compared then, not used.
    IDUIControlBase* ok = Control("btnOK");

    EXPECT_EQ(dlg.SendMessage(WM_SKINDIALOG_CUSTOM, 7, 99), 1234);
    // SendMessage returns after the handler has run, so the calls are recorded in the order of
    // these lines. Escape and WM_CLOSE account for the two OnCancel entries.
    dlg.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    dlg.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    dlg.SendMessage(WM_CLOSE, 0, 0);
    dlg.MoveWindow(0, 0, 500, 320);
    // No timer is started; the message alone carries the id 42.
    dlg.SendMessage(WM_TIMER, 42, 0);
    dlg.SendMessage(WM_USER + 5, 1, 2);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(dlg.calls, (std::vector<Call>{{"OnCustomMessage", 7, 99},
                                            {"OnOK"},
                                            {"OnCancel"},
                                            {"OnCancel"},
                                            {"OnSizeChanged"},
                                            {"OnTimerEvent", 42}}));
    // A message no handler takes reaches default processing through the hook.
    ASSERT_FALSE(dlg.defaults.empty());
    // Checks only the last entry, as earlier messages may have reached default processing too. For
    // that reason WM_USER + 5 is the last message sent.
    EXPECT_EQ(dlg.defaults.back(), static_cast<UINT>(WM_USER + 5));
    // The second entry of the default procedure behaves as the first.
    dlg.defaults.clear();
    dlg.DefWindowProcA(WM_USER + 6, 0, 0);
    EXPECT_EQ(dlg.defaults, std::vector<UINT>{WM_USER + 6});

    // Leaves UnInitWnd as the only call expected from the destruction.
    dlg.calls.clear();
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.calls, (std::vector<Call>{{"UnInitWnd", Addr(ok)}}));
}

// DoModal makes the window itself, so the dialog is built here and not through Open().
TEST_F(SkinDialogTest, ModalRunShowsThePopupAndEndsOnlyWhenTheHookEndsIt) {
    CameraDialog dlg(skin_);
    int presses = 0;
    DWORD style = 0;
    // Escape first: the dialog stays; then Enter, whose hook ends the run.
    wt::SetModalStartHook([&](HWND modal) {
        // Read inside the hook, because the window no longer exists once DoModal has returned.
        style = static_cast<DWORD>(GetWindowLongA(modal, GWL_STYLE));
        // Posted, not sent: the keys wait in the queue and are handled by the modal loop, in this
        // order. Sent keys would run their handlers before the hook returned.
        PostMessageA(modal, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(modal, WM_KEYDOWN, VK_RETURN, 0);
        // Counts runs of this start hook, not keys; the test expects exactly one.
        ++presses;
    });
    dlg.endOnOK = true;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The hook refers to this test's locals, so it is removed before they go out of scope.
    wt::SetModalStartHook(nullptr);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(style & (WS_POPUP | WS_CHILD), static_cast<DWORD>(WS_POPUP));
    // Guards the indexes below: size() is unsigned, and size() - 3 on a shorter list would wrap to
    // a huge number.
    ASSERT_GE(dlg.calls.size(), 3u);
    EXPECT_EQ(dlg.calls.front(), Call{"InitWnd"});
    EXPECT_EQ(dlg.calls[dlg.calls.size() - 3], Call{"OnCancel"});
    EXPECT_EQ(dlg.calls[dlg.calls.size() - 2], Call{"OnOK"});
    // Only the name is compared, since the first argument holds the address of a button.
    EXPECT_EQ(dlg.calls.back().hook, "UnInitWnd");
    EXPECT_NE(dlg.surface(), nullptr);
}

TEST_F(SkinDialogTest, ModalRunIsOwnedByItsParentWindowAndDisablesItUntilItEnds) {
    // The client module's window is a plain one, without an object of the MFC layer.
    WNDCLASSEXA wc{};
    // RegisterClassExA refuses a structure whose size field is not set.
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "SkinDialogTestParent";
    RegisterClassExA(&wc);
    HWND parent = CreateWindowExA(0, "SkinDialogTestParent", "client", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    // Establishes the case under test: the parent is known only by its handle, so the dialog has
    // to work from the HWND.
    ASSERT_EQ(CWnd::FromHandle(parent), nullptr);
    CameraDialog dlg(skin_, true, parent);
    // The starting values, a null owner and an enabled parent, are the opposite of what is
    // expected, so the test fails if the hook never runs.
    HWND owner = nullptr;
    bool parentEnabled = true;
    wt::SetModalStartHook([&](HWND modal) {
        owner = GetWindow(modal, GW_OWNER);
        // The disabled state lasts only for the run, so it has to be read here and kept for the
        // checks after DoModal.
        parentEnabled = IsWindowEnabled(parent);
        PostMessageA(modal, WM_KEYDOWN, VK_RETURN, 0);
    });
    dlg.endOnOK = true;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    wt::SetModalStartHook(nullptr);
    EXPECT_EQ(owner, parent);
    EXPECT_FALSE(parentEnabled);
    // The end of the run undoes the disabling and gives activation back to the parent.
    EXPECT_TRUE(IsWindowEnabled(parent));
    EXPECT_EQ(GetActiveWindow(), parent);
    DestroyWindow(parent);
}

TEST_F(SkinDialogTest, AccessorsFindAndSetWhatTheSkinHolds) {
    // Opened without a surface, which also means that __InitWnd set no texts: the controls built
    // further down start without the ones it would have given them.
    CameraDialog& bare = Open(1, false);
    // Nothing is found on a dialog without a surface, and nothing is set.
    EXPECT_EQ(bare.__GetControlObject("btnOK", nullptr), nullptr);
    bare.__SetStaticText("txtTitle", "Unused", 1);
    EXPECT_EQ(bare.__CreateDirectUI(nullptr), nullptr);
    EXPECT_EQ(bare.__CreateDirectUI("NoSuchSurface"), nullptr);
    // From here on the same dialog has a surface, and the fixture's Control() works on it.
    ASSERT_NE(bare.__CreateDirectUI("CameraSettings"), nullptr);
    CameraDialog& dlg = bare;

    // Lookups inside a form select it first and stay inside it.
    IDUIControlBase* footer = dlg.__GetControlObject("uifFooter", nullptr);
    IDUIControlBase* header = dlg.__GetControlObject("uifHeader", nullptr);
    ASSERT_NE(footer, nullptr);
    // The hint lies in the footer: the search there finds it, while the same name searched in the
    // header gives null although the control exists on the surface.
    EXPECT_EQ(dlg.__GetControlObject("txtHint", footer), Control("txtHint"));
    EXPECT_EQ(dlg.__GetControlObject("txtHint", header), nullptr);
    EXPECT_EQ(dlg.__GetControlObject(nullptr, nullptr), nullptr);
    EXPECT_EQ(dlg.__GetControlObject("noSuchControl", nullptr), nullptr);

    // A setter call, the control to look at, and the text, tip and cue it must then have.
    struct TextRow {
        const char* what;
        std::function<void()> set;
        const char* caption;
        std::string text, tip, cue;
    };
    // The order of the rows matters, because they share controls. The null row expects "Camera" as
    // text and tip because the second row left them there, and the last row then empties both.
    // With a last argument of 0 the tip stays empty; with 1 it repeats the text.
    const TextRow rows[] = {
        {"static, no tip", [&] { dlg.__SetStaticText("txtName", "Name", 0); }, "txtName", "Name", "", ""},
        {"static with tip", [&] { dlg.__SetStaticText("txtName", "Camera", 1); }, "txtName", "Camera",
         "Camera", ""},
        {"button", [&] { dlg.__SetButtonText("btnOK", "Apply", 1); }, "btnOK", "Apply", "Apply", ""},
        {"check box", [&] { dlg.__SetCheckBoxText("ckRecord", "Record", 0); }, "ckRecord", "Record", "", ""},
        {"radio box", [&] { dlg.__SetRadioBoxText("btnCancel", "Close", 1); }, "btnCancel", "Close", "Close",
         ""},
        {"edit cue", [&] { dlg.__SetEditDefaultText("editName", "Camera name", 1); }, "editName", "",
         "Camera name", "Camera name"},
        {"null text changes nothing", [&] { dlg.__SetStaticText("txtName", nullptr, 1); }, "txtName",
         "Camera", "Camera", ""},
        {"an empty text clears", [&] { dlg.__SetStaticText("txtName", "", 1); }, "txtName", "", "", ""},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.what);
        row.set();
        vt::ControlView view = vt::Inspect(Control(row.caption));
        EXPECT_EQ(view.text, row.text);
        EXPECT_EQ(view.tip, row.tip);
        EXPECT_EQ(view.defaultText, row.cue);
    }

    // Tab items: the named one changes; one beyond the last changes nothing.
    dlg.__SetTabCtrlItemText("tabPages", "Image", 1, 1);
    // The tab has two items, so index 2 is the first one past the end; the count below must still
    // be 2.
    dlg.__SetTabCtrlItemText("tabPages", "Beyond", 2, 1);
    auto* tab = DUICast<IDUITabCtrl>(Control("tabPages"));
    tab->SetCurObject(tab->GetObjectID());
    long count = 0;
    tab->GetItemCount(&count);
    EXPECT_EQ(count, 2);
    IDUITabItem* item = nullptr;
    ASSERT_EQ(tab->GetItem(1, &item), S_OK);
    // GetText and GetToolTip hand out strings that are freed here after the comparison.
    BSTR text = nullptr, tip = nullptr;
    item->GetText(&text);
    item->GetToolTip(&tip);
    EXPECT_EQ(std::u16string(text), u"Image");
    EXPECT_EQ(std::u16string(tip), u"Image");
    SysFreeString(text);
    SysFreeString(tip);

    // Narrow texts are in the ANSI code page.
    const UINT acp = GetACP();
    ASSERT_TRUE(win32::SetAnsiCodePage(CP_GBK));
    // Utf8ToAnsi is called while GBK is active, so the bytes passed are GBK and the setter has to
    // read them by the same code page.
    dlg.__SetStaticText("txtHint", win32::Utf8ToAnsi("镜头设置").c_str(), 0);
    // Restored before the text is read back, so the check shows that it was converted when it was
    // set, not when it is inspected.
    ASSERT_TRUE(win32::SetAnsiCodePage(acp));
    EXPECT_EQ(vt::Inspect(Control("txtHint")).text, "镜头设置");

    // Resources by name.
    EXPECT_NE(dlg.__GetCursorObject("hand"), nullptr);
    EXPECT_NE(dlg.__GetTextStyleObject("label"), nullptr);
    EXPECT_NE(dlg.__GetImageObject("img_camera"), nullptr);
    EXPECT_NE(dlg.__GetPopupMenuObject("MENUCamera"), nullptr);
    EXPECT_EQ(dlg.__GetImageObject("no_such_image"), nullptr);
    EXPECT_EQ(dlg.__GetCursorObject(nullptr), nullptr);
    EXPECT_EQ(dlg.__GetImageHBitmap("no_such_image"), nullptr);
    // The bitmap belongs to the caller, which is why the test deletes it after reading its size.
    HBITMAP bitmap = dlg.__GetImageHBitmap("img_camera");
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 24);
    EXPECT_EQ(info.bmHeight, 16);
    DeleteObject(bitmap);

    // Without a skin every resource is null.
    CameraDialog skinless(nullptr, false);
    // The name exists in the skin, so the null result comes from the missing skin and not from a
    // wrong name.
    EXPECT_EQ(skinless.__GetImageObject("img_camera"), nullptr);
    EXPECT_EQ(skinless.__CreateDirectUI("CameraSettings"), nullptr);
}

// ---- Picture ----

TEST_F(SkinDialogTest, DialogLooksAsReviewed) {
    CameraDialog& dlg = Open();
    {
        auto* tree = DUICast<IDUISimpleTree>(Control("treeCams"));
        tree->SetCurObject(tree->GetObjectID());
        // The id of the first item becomes the parent of the two cameras. The ids in child are not
        // used afterwards.
        long top = 0, child = 0;
        BSTR site = SysAllocString(u"Main site"), cam1 = SysAllocString(u"Front door"),
             cam2 = SysAllocString(u"Car park");
        tree->InsertItem(0, site, VARIANT_TRUE, &top);
        tree->InsertItem(top, cam1, VARIANT_TRUE, &child);
        tree->InsertItem(top, cam2, VARIANT_TRUE, &child);
        // Opens the site, so that the two cameras under it can appear in the picture.
        tree->Expand(top, VARIANT_TRUE);
        SysFreeString(site);
        SysFreeString(cam1);
        SysFreeString(cam2);
        auto* presets = DUICast<IDUIListCtrl>(Control("lstPresets"));
        presets->SetCurObject(presets->GetObjectID());
        for (int i = 0; i < 4; ++i) {
            // Repeated in the loop because the pass before made the button inside its list item
            // the current object.
            presets->SetCurObject(presets->GetObjectID());
            presets->InsertItem(i, nullptr, i, VARIANT_TRUE);
            IDUIControlBase* button = vt::FindItemControl(presets, i, "btnPreset");
            ASSERT_NE(button, nullptr);
            // Builds the number as one character: i = 0 gives "Preset 1" and i = 3 gives "Preset
            // 4". This works for up to nine entries.
            std::u16string name = u"Preset " + std::u16string(1, static_cast<char16_t>(u'1' + i));
            BSTR b = SysAllocString(name.c_str());
            button->SetCurObject(button->GetObjectID());
            button->SetText(b);
            SysFreeString(b);
        }
    }
    // CreateWnd leaves the window hidden. The pump after it lets the waiting messages be handled
    // before the picture is taken.
    dlg.ShowWindow(SW_SHOW);
    wt::PumpUntilIdle();
    // Uses the default tolerance: a pixel counts as different when a channel is off by more than
    // 40, and a share of 0.004 may differ, so 400 pixels in a picture of 100,000.
    EXPECT_TRUE(screenshot::MatchesReference(wt::RenderWindow(dlg.GetSafeHwnd()),
                                             std::string(SKINDIALOG_REFERENCES) + "/camera_settings.png"));
}

}  // namespace
