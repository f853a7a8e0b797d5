// The MFC layer: dialogs from module templates, modal runs, their ending and the window they are
// modal to, message maps as virtual dispatch, and module states choosing between templates of
// the same id.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mfc/afxwin.h"
#include "win32/testing.h"

namespace {

constexpr UINT kPopup = 501, kChild = 502, kVisible = 503;
constexpr UINT WM_TEST_MESSAGE = WM_USER + 77;

// Fills the program's own module state. The two variants start as copies of the popup, so all
// three templates share one size and differ in style: the child replaces the style bits, while the
// visible one adds to them.
void RegisterTemplates() {
    DialogTemplate popup;
    popup.style = WS_POPUP | WS_SYSMENU;
    popup.cx = 316;
    popup.cy = 182;
    AfxGetAppModuleState()->AddDialog(kPopup, popup);
    DialogTemplate child = popup;
    child.style = WS_CHILD;
    AfxGetAppModuleState()->AddDialog(kChild, child);
    DialogTemplate visible = popup;
    visible.style |= WS_VISIBLE;
    AfxGetAppModuleState()->AddDialog(kVisible, visible);
}

// Records the order of its life-cycle calls and the messages its map did not take.
class TracingDialog : public CDialog {
  public:
    // The default id lets a modal test build a dialog with no arguments and go straight to
    // DoModal.
    explicit TracingDialog(UINT id = kPopup, CWnd* parent = nullptr) : CDialog(id, parent) {}
    std::vector<std::string> calls;
    // Filled by DefWindowProc, so a message OnWndMsg has taken does not show up here.
    std::vector<UINT> defaulted;
    // Runs inside OnInitDialog, when the window exists but the modal loop has yet to dispatch
    // anything. Messages posted from here are therefore handled by the running loop.
    std::function<void(TracingDialog*)> on_init;
    bool stay_open = false;
    // Sampled while the test message is handled, because after DoModal returns there is no window
    // left to ask.
    bool visible_at_test_message = false;

  protected:
    int OnCreate(LPCREATESTRUCT create) override {
        calls.push_back("create");
        return CDialog::OnCreate(create);
    }
    BOOL OnInitDialog() override {
        calls.push_back("init");
        if (on_init) on_init(this);
        return TRUE;
    }
    void OnSize(UINT type, int cx, int cy) override {
        calls.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
        CDialog::OnSize(type, cx, cy);
    }
    // The call is recorded before stay_open is looked at, so the trace shows that the key or
    // command arrived even when the dialog refuses to end.
    void OnOK() override {
        calls.push_back("ok");
        if (!stay_open) CDialog::OnOK();
    }
    void OnCancel() override {
        calls.push_back("cancel");
        if (!stay_open) CDialog::OnCancel();
    }
    // Stands in for a message map entry. Returning TRUE marks the message as taken, which keeps it
    // from DefWindowProc, and *result becomes the return value of SendMessage. A wParam of 99 also
    // ends a modal run with 42; other values just leave a trace.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_TEST_MESSAGE) {
            calls.push_back("test " + std::to_string(wParam));
            visible_at_test_message = IsWindowVisible();
            if (wParam == 99) EndDialog(42);
            *result = 7;
            return TRUE;
        }
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    // The WM_USER bound keeps the system's own messages out of the record, so a test can compare
    // the whole list exactly.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_USER) defaulted.push_back(message);
        return CDialog::DefWindowProc(message, wParam, lParam);
    }
    void OnDestroy() override {
        calls.push_back("destroy");
        CDialog::OnDestroy();
    }
    // The dialogs in these tests live on the stack, so this last call must not delete the object;
    // it only leaves its mark.
    void PostNcDestroy() override { calls.push_back("final"); }
};

class MfcTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterTemplates(); }
};

TEST_F(MfcTest, ModelessDialogsComeFromTheModulesTemplates) {
    TracingDialog parent(kPopup);
    ASSERT_TRUE(parent.Create(kPopup));
    RECT rect;
    parent.GetWindowRect(&rect);
    // A template is measured in dialog units: a quarter of the base unit across, an eighth down.
    // The width is 316 / 4 = 79 base units, but 182 / 8 is 22.75, so the multiplication has to
    // come before the integer division.
    EXPECT_EQ(rect.right - rect.left, 316 * kDialogBaseUnitX / 4);
    EXPECT_EQ(rect.bottom - rect.top, 182 * kDialogBaseUnitY / 8);
    EXPECT_FALSE(parent.IsWindowVisible()) << "a template without WS_VISIBLE starts hidden";
    EXPECT_EQ(parent.calls[0], "create");
    EXPECT_EQ(parent.calls.back(), "init") << "initialised after WM_CREATE";
    EXPECT_EQ(CWnd::FromHandle(parent.GetSafeHwnd()), &parent);

    TracingDialog child(kChild);
    ASSERT_TRUE(child.Create(kChild, &parent));
    EXPECT_EQ(::GetParent(child.GetSafeHwnd()), parent.GetSafeHwnd());
    EXPECT_TRUE(GetWindowLongA(child.GetSafeHwnd(), GWL_STYLE) & WS_CHILD);

    TracingDialog shown(kVisible);
    ASSERT_TRUE(shown.Create(kVisible));
    EXPECT_TRUE(shown.IsWindowVisible());

    // No template is registered under 999, so creation must fail without leaving a handle behind.
    TracingDialog unknown;
    EXPECT_FALSE(unknown.Create(999));
    EXPECT_EQ(unknown.GetSafeHwnd(), nullptr);

    // The size message arrives before MoveWindow returns, so the trace can be read at once without
    // pumping messages.
    parent.MoveWindow(0, 0, 200, 100);
    EXPECT_EQ(parent.calls.back(), "size 200x100");
    // The handle is copied first, since the child's object cannot be relied on to still hold it
    // once the parent has gone.
    HWND child_hwnd = child.GetSafeHwnd();
    ASSERT_TRUE(parent.DestroyWindow());
    EXPECT_FALSE(::IsWindow(child_hwnd)) << "children go with their parent";
    EXPECT_EQ(parent.calls.back(), "final");
    EXPECT_EQ(parent.GetSafeHwnd(), nullptr);
}

TEST_F(MfcTest, ModalRunEndsThroughOkCancelAndEndDialog) {
    // Each row posts one message and names the value DoModal must return and the trace entry that
    // shows which handler the message went through. WM_CLOSE has to take the same road as Cancel.
    struct Case {
        UINT message;
        WPARAM wParam;
        INT_PTR result;
        const char* call;
    } cases[] = {
        {WM_KEYDOWN, VK_RETURN, IDOK, "ok"}, {WM_KEYDOWN, VK_ESCAPE, IDCANCEL, "cancel"},
        {WM_COMMAND, IDOK, IDOK, "ok"},      {WM_COMMAND, IDCANCEL, IDCANCEL, "cancel"},
        {WM_CLOSE, 0, IDCANCEL, "cancel"},   {WM_TEST_MESSAGE, 99, 42, "test 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TracingDialog dialog;
        // Posted rather than sent, so that it is handled by the modal loop and not in the middle
        // of initialisation. Capturing c by reference is fine because DoModal returns within the
        // same pass.
        dialog.on_init = [&](TracingDialog* d) { d->PostMessage(c.message, c.wParam, 0); };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_NE(std::find(dialog.calls.begin(), dialog.calls.end(), c.call), dialog.calls.end());
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr) << "the window is gone when DoModal returns";
    }
}

TEST_F(MfcTest, AModalDialogShowsItselfWhileItRuns) {
    TracingDialog shown;  // its template is not WS_VISIBLE
    shown.on_init = [](TracingDialog* d) { d->PostMessage(WM_TEST_MESSAGE, 99, 0); };
    EXPECT_EQ(shown.DoModal(), 42);
    EXPECT_TRUE(shown.visible_at_test_message);
}

TEST_F(MfcTest, AModalRunDisablesItsParentsTopLevelWindowAndGivesItBackHoweverItEnds) {
    // kGivenUp stands for a run that nobody ends: the hook does nothing for it, and the idle limit
    // set below makes the loop stop.
    enum class End { kEndDialog, kGivenUp, kParentGone };
    const struct {
        const char* what;
        bool byHandle;  // the parent named by handle (InitModalIndirect), not by object
        End end;
    } cases[] = {
        {"ended, parent object", false, End::kEndDialog},
        {"ended, parent by handle", true, End::kEndDialog},
        {"loop given up", false, End::kGivenUp},
        {"parent's window destroyed", true, End::kParentGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The parent is a child window (the live view inside the main window); its top-level
        // window is the one the run is modal to.
        TracingDialog top(kVisible), panel(kChild), other(kVisible);
        ASSERT_TRUE(top.Create(kVisible));
        ASSERT_TRUE(panel.Create(kChild, &top));
        ASSERT_TRUE(other.Create(kVisible));
        ::SetActiveWindow(top.GetSafeHwnd());
        // With byHandle the constructor gets no parent at all, so the handle passed to
        // InitModalIndirect is the one source the run has for finding the window to disable.
        TracingDialog dialog(kPopup, c.byHandle ? nullptr : &panel);
        if (c.byHandle) {
            DialogTemplate popup;
            ASSERT_TRUE(AfxGetModuleState()->FindDialog(kPopup, &popup));
            dialog.InitModalIndirect(popup, panel.GetSafeHwnd());
        }
        // Both values are taken inside the hook, while the run is on; afterwards the top-level
        // window is enabled again and the dialog's window is gone.
        bool disabled = false;
        HWND owner = nullptr;
        win32::testing::SetModalStartHook([&](HWND modal) {
            disabled = !::IsWindowEnabled(top.GetSafeHwnd());
            owner = ::GetWindow(modal, GW_OWNER);
            ::SetActiveWindow(other.GetSafeHwnd());  // the person went elsewhere meanwhile
            if (c.end == End::kEndDialog) dialog.EndDialog(5);
            // Destroying the top-level window takes panel with it, so the run loses its parent
            // while it is still going.
            if (c.end == End::kParentGone) top.DestroyWindow();
        });
        // An optional lets the clock exist for the one case that needs it and still last until the
        // end of the pass.
        std::optional<win32::testing::VirtualClock> clock;
        if (c.end == End::kGivenUp) {
            clock.emplace();
            win32::testing::SetModalIdleLimit(30);
        }
        const INT_PTR result = dialog.DoModal();
        // The hook refers to locals of this pass, so it is removed before they go out of scope.
        win32::testing::SetModalStartHook(nullptr);
        EXPECT_TRUE(disabled) << "the top-level window takes input while the dialog runs";
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
        // With the parent's window destroyed there is nothing left to enable or activate, so the
        // remaining checks do not apply.
        if (c.end == End::kParentGone) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(top.GetSafeHwnd(), nullptr);
            continue;
        }
        // The dialog was given panel, a child window, yet its owner must be the top-level window
        // above it.
        EXPECT_EQ(owner, top.GetSafeHwnd());
        EXPECT_EQ(result, c.end == End::kEndDialog ? 5 : -1);
        EXPECT_TRUE(::IsWindowEnabled(top.GetSafeHwnd()));
        // The hook had made the other window active, so this holds only if the end of the run
        // moves activation back.
        EXPECT_EQ(::GetActiveWindow(), top.GetSafeHwnd()) << "given back active";
    }
}

TEST_F(MfcTest, DialogThatOverridesOkAndCancelStaysOpen) {
    TracingDialog dialog;
    dialog.stay_open = true;
    dialog.on_init = [](TracingDialog* d) {
        d->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
        d->PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
        d->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        d->PostMessage(WM_TEST_MESSAGE, 99, 0);
    };
    EXPECT_EQ(dialog.DoModal(), 42);
    // The last six entries are the four posted messages followed by the two steps of teardown;
    // creation and sizing come earlier and are left out. Closing from the system menu also arrives
    // as a cancel, hence the second one.
    std::vector<std::string> tail(dialog.calls.end() - 6, dialog.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"ok", "cancel", "cancel", "test 99", "destroy", "final"}));
}

TEST_F(MfcTest, MessagesTheMapDoesNotTakeReachTheDefaultProcedure) {
    TracingDialog dialog;
    ASSERT_TRUE(dialog.Create(kPopup));
    EXPECT_EQ(dialog.SendMessage(WM_TEST_MESSAGE, 1, 0), 7);
    dialog.SendMessage(WM_USER + 5, 0, 0);
    // Comparing the whole list also proves that WM_TEST_MESSAGE, itself above WM_USER, stopped at
    // the map.
    EXPECT_EQ(dialog.defaulted, std::vector<UINT>{WM_USER + 5});
    dialog.DestroyWindow();
}

TEST_F(MfcTest, ModuleStateChoosesAmongTemplatesOfTheSameId) {
    static AFX_MODULE_STATE library("dialog library");
    DialogTemplate child;
    child.style = WS_CHILD;
    child.cx = 100;
    child.cy = 80;
    // The same id as the program's popup, but with WS_CHILD, so the style of a created window
    // tells which module its template came from.
    library.AddDialog(kPopup, child);
    library.AddString(1, "library text");
    TracingDialog parent;
    ASSERT_TRUE(parent.Create(kPopup));
    EXPECT_FALSE(GetWindowLongA(parent.GetSafeHwnd(), GWL_STYLE) & WS_CHILD);
    std::string text;
    {
        // The switch lasts until the end of this block, which is why the string is loaded once
        // inside it and once after it.
        AFX_MANAGE_STATE(&library);
        TracingDialog from_library;
        ASSERT_TRUE(from_library.Create(kPopup, parent.GetSafeHwnd()));  // a parent known by handle only
        EXPECT_TRUE(GetWindowLongA(from_library.GetSafeHwnd(), GWL_STYLE) & WS_CHILD);
        EXPECT_EQ(::GetParent(from_library.GetSafeHwnd()), parent.GetSafeHwnd());
        EXPECT_TRUE(AfxLoadString(1, &text));
        from_library.DestroyWindow();
    }
    EXPECT_EQ(text, "library text");
    EXPECT_FALSE(AfxLoadString(1, &text)) << "back in the program's module";
    parent.DestroyWindow();
}

}  // namespace
