/*
 * Loads the skin's bottom form into a child window, keeps a pointer to each control it finds, and
 * tells clicks apart by comparing the control in the message with those pointers. Record and full
 * screen are toggles: a click flips the stored state before posting it, and the owner's later
 * setter call overwrites that state with what really happened. Create has to run first, since it
 * fills the control pointers and the owner handle that clicks depend on. The snapshot mode chosen
 * in the menu is kept here and travels with the next snapshot click.
 */
#include "PreviewToolBar.h"

#include <string>

#include "SkinAccess.h"

namespace {

// Loaded index for index into m_pImages; UpdateSnapshotImages reaches the multi-shot set by adding
// 3, so the order of the two groups matters.
constexpr const char* kSnapshotImages[6] = {
    "img_bottom_snapshot",         "img_bottom_snapshot.hot",  "img_bottom_snapshot.dis",
    "img_bottom_multishot.normal", "img_bottom_multishot.hot", "img_bottom_multishot.dis",
};

}  // namespace

HWND CPreviewToolBar::Create(HWND owner, IDUIRes* skin) {
    if (!owner || !skin) return nullptr;
    CWnd* ownerWnd = CWnd::FromHandle(owner);
    if (!ownerWnd) return nullptr;
    // The window starts with an empty rectangle and gets its place and size from the dialog later.
    if (!CreateEx(0, nullptr, "ToolBar", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, ownerWnd, 1))
        return nullptr;
    InitControls(skin);
    m_layoutPanel.Create(m_hWnd, skin);
    m_hOwner = owner;
    return m_hWnd;
}

// Each early return leaves the controls looked up further down null. The window still exists then,
// and Create still returns its handle.
void CPreviewToolBar::InitControls(IDUIRes* skin) {
    using namespace skinaccess;
    m_pDirectUI = BuildSurface(skin, "DUIBottom", m_hWnd);
    if (!m_pDirectUI) return;
    SetVisible(FindControl(m_pDirectUI, "BTNBottomRoundTour"), false, true, false);
    m_pCloseAll = FindControl(m_pDirectUI, "BTNCloseAll");
    SetKeyToolTip(m_pCloseAll, "LAN_ZEB_ALL_TXT_CLOSE");
    m_pRecord = FindControl(m_pDirectUI, "BTNBottomRecord");
    SetEnable(m_pRecord, false);
    SetKeyToolTip(m_pRecord, "LAN_ZEB_PREVIEW_TOOLBARTIP_VIEWALL");
    if (!(m_pSnapshotCheck = FindControl(m_pDirectUI, "BTNSnapshotCheck"))) return;
    auto* menu = static_cast<IDUIControlBase*>(
        GetResObject(skin, DUI_RESTYPE_OBJECT, LanText("LAN_ZEB_POP_MENU_SNAP")));
    if (!menu) return;
    m_pSnapMenu = DUICast<IDUIPopupMenu>(menu);
    if (!m_pSnapMenu) return;
    m_pSnapMenu->SetCurObject(m_pSnapMenu->GetObjectID());
    m_pSnapMenu->SetKeepSelection(VARIANT_TRUE);
    m_pSnapMenu->SetCurObject(m_pSnapMenu->GetObjectID());
    m_pSnapMenu->SetAutoDismiss(VARIANT_TRUE);
    // The snapshot button is looked up only after all six images have loaded, so a non-null
    // m_pSnapshot guarantees that UpdateSnapshotImages has every image it needs.
    for (int i = 0; i < 6; ++i)
        if (!(m_pImages[i] =
                  static_cast<IDUIImageBase*>(GetResObject(skin, DUI_RESTYPE_IMAGE, kSnapshotImages[i]))))
            return;
    m_pLabel = FindControl(m_pDirectUI, "ButtonLable");
    SetKeyToolTip(m_pLabel, "LAN_ZEB_ALL_TIP_ADDLABEL");
    SetEnable(m_pLabel, false);
    m_pSnapshot = FindControl(m_pDirectUI, "BTNBottomSnapshot");
    SetKeyToolTip(m_pSnapshot, "LAN_ZEB_PREVIEW_ALL_CAPPHOTO");
    m_pAdaptive = FindControl(m_pDirectUI, "CHKAdaptive");
    SetKeyToolTip(m_pAdaptive, "LAN_ZEB_PREVIEW_TOOLBARBTN_SUITWND");
    SetCheck(m_pAdaptive, true);
    m_pSeparate = FindControl(m_pDirectUI, "BTNSeparate");
    SetKeyToolTip(m_pSeparate, "LAN_ZEB_ZEBPREVIEW_TIP_WINLAYOUT");
    m_pFullScreen = FindControl(m_pDirectUI, "CHKFullScreen");
    SetKeyToolTip(m_pFullScreen, "LAN_ZEB_PREVIEW_TOOLBARTIP_SHIFTALL");
    EnableSnapshot(0);
    SetRecordState(0);
    EnableCloseAll(0);
}

void CPreviewToolBar::EnableCloseAll(int enable) {
    m_bCloseAll = enable != 0;
    skinaccess::SetEnable(m_pCloseAll, enable != 0);
}
void CPreviewToolBar::EnableRecord(int enable) {
    m_bRecord = enable != 0;
    skinaccess::SetEnable(m_pRecord, enable != 0);
}
void CPreviewToolBar::EnableSnapshot(int enable) {
    m_bSnapshot = enable != 0;
    skinaccess::SetEnable(m_pSnapshot, enable != 0);
}
void CPreviewToolBar::EnableLabel(int enable) {
    m_bLabel = enable != 0;
    skinaccess::SetEnable(m_pLabel, enable != 0);
}

// Without the button the stored state stays unchanged too, so recordState() keeps its last value.
void CPreviewToolBar::SetRecordState(int recording) {
    if (!m_pRecord) return;
    m_nRecord = recording != 0;
    skinaccess::SetPressed(m_pRecord, recording != 0);
}

// Also called when full screen ends by keyboard. Without it m_nFullScreen would stay 1, and the
// next click would post 0 (leave) instead of 1 (enter).
void CPreviewToolBar::SetFullScreenState(int on) {
    if (!m_pFullScreen) return;
    m_nFullScreen = on;
    skinaccess::SetCheck(m_pFullScreen, on != 0);
}

// The check mark is the inverse of the argument: 0 gives a checked box with the SUITWND tip, as
// InitControls sets it up, and any other value an unchecked box with the FULLWND tip.
void CPreviewToolBar::SetAdaptiveState(int autoSize) {
    if (!m_pAdaptive) return;
    skinaccess::SetCheck(m_pAdaptive, !autoSize);
    skinaccess::SetKeyToolTip(
        m_pAdaptive, autoSize ? "LAN_ZEB_PREVIEW_TOOLBARBTN_FULLWND" : "LAN_ZEB_PREVIEW_TOOLBARBTN_SUITWND");
}

BOOL CPreviewToolBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_DUI_LBUTTONUP:
            *result = OnDUILButtonUp(wParam, lParam);
            return TRUE;
        case WM_LAYOUTPANEL_CLOSED:
            *result = OnLayoutPanelClosed(wParam, lParam);
            return TRUE;
        default:
            return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

// Posting lets the click handler return before the dialog acts on the message.
void CPreviewToolBar::PostToOwner(UINT message, WPARAM wParam) {
    if (m_hOwner) ::PostMessage(m_hOwner, message, wParam, 0);
}

LRESULT CPreviewToolBar::OnDUILButtonUp(WPARAM wParam, LPARAM) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    // This test also keeps a null control from matching a member whose lookup failed.
    if (!control) return 0;
    if (control == m_pCloseAll) {
        PostToOwner(WM_TOOLBAR_CLOSEALL, 0);
    } else if (control == m_pRecord) {
        // The wParam is the state asked for, not the current one: from 0, a click stores 1 and
        // posts 1 to start.
        m_nRecord = !m_nRecord;
        PostToOwner(WM_TOOLBAR_RECORD, static_cast<WPARAM>(m_nRecord));
    } else if (control == m_pSnapshot) {
        PostToOwner(WM_TOOLBAR_SNAPSHOT, static_cast<WPARAM>(m_nSnapshotMode));
    } else if (control == m_pAdaptive) {
        PostToOwner(WM_TOOLBAR_ADAPTIVE, 0);
    } else if (control == m_pSeparate) {
        ShowLayoutPanel();
    } else if (control == m_pFullScreen) {
        m_nFullScreen = !m_nFullScreen;
        PostToOwner(WM_TOOLBAR_FULLSCREEN, static_cast<WPARAM>(m_nFullScreen));
    } else if (control == m_pSnapshotCheck) {
        TrackSnapshotMenu();
    } else if (control == m_pLabel) {
        PostToOwner(WM_TOOLBAR_LABEL, 0);
    }
    return 0;
}

void CPreviewToolBar::TrackSnapshotMenu() {
    if (!m_pSnapMenu) return;
    // The menu opens where the cursor was at the last message retrieved; the position packs x in
    // the low word and y in the high word.
    DWORD position = ::GetMessagePos();
    auto x = static_cast<unsigned short>(position & 0xFFFF);
    auto y = static_cast<unsigned short>((position >> 16) & 0xFFFF);
    long chosen = 0;
    m_pSnapMenu->SetCurObject(m_pSnapMenu->GetObjectID());
    m_pSnapMenu->Track(2, x, y, m_hWnd, &chosen);
    skinaccess::SetPressed(m_pSnapshotCheck, false);
    m_pSnapMenu->SetCurObject(m_pSnapMenu->GetObjectID());
    m_pSnapMenu->EnableItem(static_cast<short>(chosen), VARIANT_TRUE, VARIANT_TRUE);
    UpdateSnapshotImages(chosen);
    // Item 2 is multi-shot and is posted as 1 with the next snapshot click; item 1 is single shot
    // and is posted as 0.
    m_nSnapshotMode = chosen == 2 ? 1 : 0;
}

// Modes other than 1 and 2 leave the current images in place. Each pair in the table joins a
// button state to an offset within the chosen group: in mode 2, state 3 gets m_pImages[4], the hot
// multi-shot image, while states 0, 1 and 4 share the normal one.
void CPreviewToolBar::UpdateSnapshotImages(long mode) {
    if (!m_pSnapshot || (mode != 1 && mode != 2)) return;
    IDUIImageBase* const* images = mode == 1 ? m_pImages : m_pImages + 3;
    const struct {
        long state;
        int image;
    } order[] = {{0, 0}, {3, 1}, {2, 2}, {1, 0}, {4, 0}};
    for (const auto& o : order) {
        m_pSnapshot->SetCurObject(m_pSnapshot->GetObjectID());
        m_pSnapshot->SetStateImage(o.state, images[o.image], VARIANT_TRUE);
    }
}

void CPreviewToolBar::ShowLayoutPanel() {
    if (!::IsWindow(m_layoutPanel.m_hWnd)) return;
    RECT toolbar{}, panel{};
    GetWindowRect(&toolbar);
    m_layoutPanel.GetWindowRect(&panel);
    int width = panel.right - panel.left, height = panel.bottom - panel.top;
    // Right edges line up and the panel stands on the toolbar's top edge. With the toolbar's right
    // at 1000 and top at 700, a 300 by 200 panel goes to 700, 500.
    m_layoutPanel.MoveWindow(toolbar.right - width, toolbar.top - height, width, height, TRUE);
    m_layoutPanel.ShowWindow(SW_SHOW);
}

LRESULT CPreviewToolBar::OnLayoutPanelClosed(WPARAM, LPARAM) {
    skinaccess::SetPressed(m_pSeparate, false);
    // The panel is hidden, not destroyed, so ShowLayoutPanel can show it again.
    if (::IsWindow(m_layoutPanel.m_hWnd)) m_layoutPanel.ShowWindow(SW_HIDE);
    // The parents are looked up at each close instead of being stored, because entering and
    // leaving full screen gives the dialog another parent.
    HWND dialog = ::GetParent(m_hWnd);
    HWND mainDialog = dialog ? ::GetParent(dialog) : nullptr;
    if (mainDialog)
        ::SetWindowPos(mainDialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    return 0;
}
