// CPreviewDlg: full screen with the sliding toolbar and the hiding cursor.
#include "HostLog.h"
#include "PreviewDlg.h"
#include "win32/sysinfo.h"

#ifndef AW_SLIDE
#define AW_SLIDE 0x00040000
#define AW_VER_POSITIVE 0x00000004
#define AW_VER_NEGATIVE 0x00000008
#endif

namespace {

const UINT_PTR kToolbarTimer = 1;  // every 500 ms: slide the toolbar in or out
const UINT_PTR kCursorTimer = 2;   // every 50 ms: hide a resting cursor
const int kToolbarHideMs = 2000;
const int kCursorIdleTicks = 100;  // 5 seconds

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

LRESULT CPreviewDlg::OnFullScreen(WPARAM enter) {
    if (enter)
        EnterFullScreen();
    else
        LeaveFullScreen();
    m_toolBar.SetFullScreenState(static_cast<int>(enter));
    return 0;
}

void CPreviewDlg::EnterFullScreen() {
    if (m_fullScreen) return;
    HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONULL);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfo(monitor, &info) || !m_fullScreenWnd.GetSafeHwnd()) return;
    SetTimer(kToolbarTimer, 500);
    SetTimer(kCursorTimer, 50);
    GetWindowRect(&m_normalRect);
    // The parent stays the one kept at creation: the upload worker posts its events to it.
    if (m_pParent) {
        POINT corners[2] = {{m_normalRect.left, m_normalRect.top}, {m_normalRect.right, m_normalRect.bottom}};
        ::ScreenToClient(m_pParent->GetSafeHwnd(), &corners[0]);
        ::ScreenToClient(m_pParent->GetSafeHwnd(), &corners[1]);
        m_normalRect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    const RECT& screen = info.rcMonitor;
    m_toolbarArea = screen;
    m_toolbarArea.top = screen.bottom - CPreviewToolBar::kHeight;
    m_toolbarHideMs = 0;
    m_fullScreen = 1;
    // The main window shows first, so that leaving full screen finds it where it was.
    if (CWnd* mainWnd = AfxGetMainWnd(); mainWnd && mainWnd->GetSafeHwnd()) mainWnd->ShowWindow(SW_SHOW);
    ::SetWindowPos(m_fullScreenWnd.GetSafeHwnd(), HWND_BOTTOM, screen.left, screen.top,
                   screen.right - screen.left, screen.bottom - screen.top, SWP_SHOWWINDOW);
    SetParent(m_fullScreenWnd.GetSafeHwnd());
    const int width = screen.right - screen.left, height = screen.bottom - screen.top;
    MoveWindow(0, 0, width, height);
    m_wall.MoveWindow(0, 0, width, height);
    // The toolbar lies over the wall's lower edge until the cursor has been away from it.
    ::SetWindowPos(m_toolBar.GetSafeHwnd(), HWND_TOP, 0, height - CPreviewToolBar::kHeight, width,
                   CPreviewToolBar::kHeight, SWP_SHOWWINDOW);
    m_fullScreenWnd.ShowWindow(SW_SHOW);
    if (!m_keyboardHook)
        m_keyboardHook =
            SetWindowsHookEx(WH_KEYBOARD, &CPreviewDlg::KeyboardHookProc, nullptr, GetCurrentThreadId());
    HOST_LOG(3, "CPreviewDlg::EnterFullScreen", "full screen %dx%d", width, height);
}

void CPreviewDlg::LeaveFullScreen() {
    // The hook goes on every way out, so that no key reaches a dialog that left full screen.
    if (m_keyboardHook) {
        UnhookWindowsHookEx(m_keyboardHook);
        m_keyboardHook = nullptr;
    }
    KillTimer(kToolbarTimer);
    KillTimer(kCursorTimer);
    while (ShowCursor(TRUE) < 0) {
    }
    if (!m_fullScreen) return;
    ::SetWindowPos(m_fullScreenWnd.GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
    // The main window comes back; maximised, it is put over the other windows again, where
    // the full-screen window had been.
    if (CWnd* mainWnd = AfxGetMainWnd(); mainWnd && mainWnd->GetSafeHwnd()) {
        mainWnd->ShowWindow(SW_SHOW);
        if (::IsZoomed(mainWnd->GetSafeHwnd()))
            ::SetWindowPos(mainWnd->GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    m_fullScreen = 0;
    if (m_pParent) {
        SetParent(m_pParent->GetSafeHwnd());
        MoveWindow(&m_normalRect);
    }
    // The size handler lays the wall and the toolbar out again for the old size.
    RECT client;
    GetClientRect(&client);
    OnSize(SIZE_RESTORED, client.right, client.bottom);
    ShowWindow(SW_SHOW);
    m_toolBar.ShowWindow(SW_SHOW);
    HOST_LOG(3, "CPreviewDlg::LeaveFullScreen", "full screen left");
}

LRESULT CALLBACK CPreviewDlg::KeyboardHookProc(int code, WPARAM key, LPARAM flags) {
    CPreviewDlg* dlg = s_dialog;
    if (dlg && code == HC_ACTION && dlg->m_fullScreen) {
        const bool released = (static_cast<unsigned long>(flags) & 0x80000000UL) != 0;
        const bool alt = (static_cast<unsigned long>(flags) & 0x20000000UL) != 0;
        if ((key == VK_ESCAPE && released) || (key == VK_F4 && alt)) {
            // The older hooks see the key while this hook is still in the chain; leaving full
            // screen removes it.
            const LRESULT result = CallNextHookEx(dlg->m_keyboardHook, code, key, flags);
            dlg->OnFullScreen(0);
            return result;
        }
    }
    return CallNextHookEx(dlg ? dlg->m_keyboardHook : nullptr, code, key, flags);
}

void CPreviewDlg::OnTimer(UINT_PTR id) {
    if (id == kToolbarTimer && m_fullScreen) {
        m_toolbarHideMs += 500;
        POINT cursor{};
        GetCursorPos(&cursor);
        RECT bottomRows = m_toolbarArea;
        bottomRows.top = bottomRows.bottom - 2;
        if (Inside(bottomRows, cursor)) {
            m_toolbarHideMs = 0;
            if (!m_toolBar.IsWindowVisible())
                AnimateWindow(m_toolBar.GetSafeHwnd(), 900, AW_SLIDE | AW_ACTIVATE | AW_VER_NEGATIVE);
        } else if (Inside(m_toolbarArea, cursor)) {
            m_toolbarHideMs = 0;
        } else if (m_toolbarHideMs >= kToolbarHideMs && m_toolBar.IsWindowVisible()) {
            AnimateWindow(m_toolBar.GetSafeHwnd(), 900, AW_SLIDE | AW_HIDE | AW_VER_POSITIVE);
        }
    } else if (id == kCursorTimer && m_fullScreen) {
        POINT cursor{};
        GetCursorPos(&cursor);
        if (cursor.x == m_lastCursor.x && cursor.y == m_lastCursor.y) {
            if (++m_cursorIdleTicks == kCursorIdleTicks)
                while (ShowCursor(FALSE) >= 0) {
                }
        } else {
            while (ShowCursor(TRUE) < 0) {
            }
            m_cursorIdleTicks = 0;
            m_lastCursor = cursor;
        }
    }
    CDialog::OnTimer(id);
}
