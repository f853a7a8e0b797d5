/*
 * Turns mouse releases on skin controls into layout codes and hides the popup again when the
 * cursor stays away. InitControls stores the control pointers in the order of kLayoutButtons, and
 * LayoutCodeOf looks a clicked control up by that same index. OnShowWindow starts the timer on
 * show and stops it on hide, and OnTimer adds the ticks up in m_nElapsed.
 */
#include "LayOutPanel.h"

#include "SkinAccess.h"

namespace {

struct LayoutButton {
    const char* caption;
    int code;
};

// The panel's buttons and the tile-wall layout each one chooses.
constexpr LayoutButton kLayoutButtons[CLayOutPanel::kButtonCount] = {
    {"BTNSplit1", 1},       {"BTNSplit4", 2},      {"BTNSplit9", 3},      {"BTNSplit1Add5", 4},
    {"BTNSplit16", 5},      {"BTNSplit1Add12", 6}, {"BTNSplit2Add8", 7},  {"BTNSplit3Add4", 8},
    {"BTNSplit1Add7", 9},   {"BTNSplit25", 10},    {"BTNSplit4Add9", 11}, {"BTNSplit1Add16", 12},
    {"BTNSplit1A1A12", 13}, {"BTNSplit1Add9", 14}, {"BTNSplit24", 19},
};

constexpr unsigned int kTickMs = 1000;
constexpr unsigned int kHideAfterMs = 4000;

}  // namespace

HWND CLayOutPanel::Create(HWND owner, IDUIRes* skin) {
    if (!owner) return nullptr;
    CWnd* ownerWnd = CWnd::FromHandle(owner);
    if (!ownerWnd) return nullptr;
    RECT rect{0, 0, kWidth, kHeight};
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, "Layout", WS_POPUP | WS_BORDER, rect, ownerWnd,
                  0))
        return nullptr;
    InitControls(skin);
    m_hOwner = owner;
    return m_hWnd;
}

void CLayOutPanel::InitControls(IDUIRes* skin) {
    m_pDirectUI = skinaccess::BuildSurface(skin, "DUISplit", m_hWnd);
    if (!m_pDirectUI) return;
    for (int i = 0; i < kButtonCount; ++i)
        m_pButtons[i] = skinaccess::FindControl(m_pDirectUI, kLayoutButtons[i].caption);
}

// The null test comes first because a button the skin lacks may leave a null slot; a null control
// would match it and be given that button's code.
int CLayOutPanel::LayoutCodeOf(IDUIControlBase* control) const {
    if (!control) return 0;
    for (int i = 0; i < kButtonCount; ++i)
        if (m_pButtons[i] == control) return kLayoutButtons[i].code;
    return 0;
}

BOOL CLayOutPanel::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_DUI_LBUTTONUP:
            *result = OnDUILButtonUp(wParam, lParam);
            return TRUE;
        case WM_SHOWWINDOW:
            OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
            *result = 0;
            return TRUE;
        default:
            return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

LRESULT CLayOutPanel::OnDUILButtonUp(WPARAM wParam, LPARAM) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (!control) return 0;
    int code = LayoutCodeOf(control);
    HWND dialog = m_hOwner ? ::GetParent(m_hOwner) : nullptr;
    if (dialog && ::IsWindow(dialog)) ::PostMessage(dialog, WM_LAYOUT_CHOSEN, static_cast<WPARAM>(code), 0);
    return 0;
}

void CLayOutPanel::OnShowWindow(BOOL show, UINT) {
    Default();
    if (!show) {
        StopHideTimer();
        return;
    }
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ::SetFocus(m_hWnd);
    StartHideTimer();
}

void CLayOutPanel::StartHideTimer() {
    // A second show without a hide in between restarts the count from zero. m_nHideTimer doubles
    // as the running flag and stays 0 when SetTimer fails.
    if (m_nHideTimer) StopHideTimer();
    m_nElapsed = 0;
    m_nHideTimer = SetTimer(kHideTimer, kTickMs);
}

void CLayOutPanel::StopHideTimer() {
    if (m_nHideTimer) {
        KillTimer(kHideTimer);
        m_nHideTimer = 0;
    }
    m_nElapsed = 0;
}

void CLayOutPanel::OnTimer(UINT_PTR id) {
    if (id == kHideTimer) {
        m_nElapsed += kTickMs;
        if (m_nElapsed >= kHideAfterMs) {
            POINT cursor{};
            RECT rect{};
            ::GetCursorPos(&cursor);
            GetWindowRect(&rect);
            // The ticks add up to 1000, 2000, 3000, 4000, so the fourth is the first to look at
            // the cursor. A cursor inside sets the count back to 0, and the next look comes four
            // ticks later. Hiding sends WM_SHOWWINDOW, which stops the timer.
            if (::PtInRect(&rect, cursor))
                m_nElapsed = 0;
            else
                ShowWindow(SW_HIDE);
        }
    }
    CWnd::OnTimer(id);
}

LRESULT CLayOutPanel::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The whole wParam is compared, so a deactivation while minimized, which sets the high word,
    // posts nothing.
    if (message == WM_ACTIVATE && wParam == 0 && m_hOwner && CWnd::FromHandle(m_hOwner))
        ::PostMessage(m_hOwner, WM_LAYOUTPANEL_CLOSED, 0, 0);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CLayOutPanel::OnDestroy() {
    CWnd::OnDestroy();
    StopHideTimer();
}
