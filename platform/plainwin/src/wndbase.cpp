// CWndBase: window-class registration, the window procedure that routes messages to the
// object, and the modal, close and destroy rules.
#include "plainwin/wndbase.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "qlog/qlog.h"
#include "win32/window.h"

namespace {

// Posted by Close from another thread: hides the window on its own thread and wakes the
// modal loop there.
const UINT kCloseWake = WM_APP + 0x3F31;

}  // namespace

CWndBase::CWndBase() = default;

CWndBase::~CWndBase() {
    if (m_alive) *m_alive = false;
    HWND hwnd = m_hWnd.exchange(nullptr);
    if (hwnd && ::IsWindow(hwnd)) {
        // The window outlives nobody: detach the object first so that no message reaches a
        // half-destroyed object, then destroy the window.
        win32::SetWindowObject(hwnd, nullptr);
        ::DestroyWindow(hwnd);
    }
}

LPCSTR CWndBase::GetSuperClassName() const {
    return nullptr;
}

LPCSTR CWndBase::GetWindowClassName() const {
    return "CWndBase";
}

UINT CWndBase::GetClassStyle() const {
    return CS_DBLCLKS;
}

CWndBase* CWndBase::FromHandle(HWND hWnd) {
    // Only windows of our own classes carry a CWndBase (other libraries keep other objects
    // there); the class procedure tells, even when the window itself is subclassed.
    char cls[256];
    WNDCLASSEXA wc{};
    if (!::GetClassNameA(hWnd, cls, sizeof cls) || !::GetClassInfoExA(nullptr, cls, &wc) ||
        wc.lpfnWndProc != &CWndBase::WindowProc)
        return nullptr;
    return static_cast<CWndBase*>(win32::GetWindowObject(hWnd));
}

bool CWndBase::RegisterWindowClass() {
    LPCSTR name = GetWindowClassName();
    if (!name || !*name) return false;
    WNDCLASSEXA existing{};
    m_superProc = nullptr;
    if (LPCSTR super = GetSuperClassName()) {
        WNDCLASSEXA base{};
        if (!::GetClassInfoExA(nullptr, super, &base)) {
            qlog::log(4, "plainwin", "super class \"%s\" of \"%s\" is not registered", super, name);
            return false;
        }
        m_superProc = base.lpfnWndProc;
    }
    if (::GetClassInfoExA(nullptr, name, &existing)) return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = GetClassStyle();
    wc.lpfnWndProc = &CWndBase::WindowProc;
    wc.lpszClassName = name;
    // A name registered by another thread at the same moment is fine too.
    return ::RegisterClassExA(&wc) != 0 || ::GetClassInfoExA(nullptr, name, &existing);
}

HWND CWndBase::Create(HWND hwndParent, LPCSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                      HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top, hMenu);
}

HWND CWndBase::Create(HWND hwndParent, LPCSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                      int cy, HMENU hMenu) {
    if (m_hWnd.load()) return nullptr;
    if (!RegisterWindowClass()) return nullptr;
    // WM_NCCREATE attaches the object (the window procedure reads it from the create record).
    HWND hwnd = ::CreateWindowExA(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                                  hwndParent, hMenu, nullptr, this);
    return hwnd;
}

LRESULT CALLBACK CWndBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWndBase* self;
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        self = static_cast<CWndBase*>(cs->lpCreateParams);
        if (self) {
            self->m_hWnd = hWnd;
            win32::SetWindowObject(hWnd, self);
        }
    } else {
        self = static_cast<CWndBase*>(win32::GetWindowObject(hWnd));
    }
    if (!self) return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);

    if (uMsg == WM_NCDESTROY) {
        LRESULT r = self->HandleMessage(uMsg, wParam, lParam);
        win32::SetWindowObject(hWnd, nullptr);
        self->m_hWnd = nullptr;
        self->m_closed = false;
        // From here on the object may be gone.
        self->OnFinalMessage(hWnd);
        return r;
    }
    // A destructor that runs inside a message (delete this outside OnFinalMessage) clears
    // this flag, so the procedure does not touch the object afterwards.
    std::atomic<bool> alive{true};
    std::atomic<bool>* outer = self->m_alive;
    self->m_alive = &alive;
    LRESULT r = self->HandleMessage(uMsg, wParam, lParam);
    if (alive.load())
        self->m_alive = outer;
    else if (outer)
        *outer = false;
    return r;
}

LRESULT CWndBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = m_hWnd.load();
    if (!hwnd) return 0;
    if (uMsg == kCloseWake) {
        if (m_closed.load()) ::ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    if (uMsg == WM_CLOSE) {
        Close(IDCANCEL);
        return 0;
    }
    if (uMsg >= WM_USER && uMsg < 0xC000 && (::GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD)) {
        if (CWndBase* parent = FromHandle(::GetParent(hwnd)))
            return parent->HandleChildMessage(uMsg, wParam, lParam);
    }
    return ::CallWindowProcA(m_superProc, hwnd, uMsg, wParam, lParam);
}

LRESULT CWndBase::HandleChildMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

void CWndBase::OnFinalMessage(HWND) {}

HWND CWndBase::GetParent() const {
    return ::GetParent(GetHWND());
}

BOOL CWndBase::ShowWindow(int nCmdShow) {
    return ::ShowWindow(GetHWND(), nCmdShow);
}

void CWndBase::ShowWindow(bool bShow, bool bTakeFocus) {
    ::ShowWindow(GetHWND(), bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

BOOL CWndBase::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    return ::MoveWindow(GetHWND(), x, y, nWidth, nHeight, bRepaint);
}

BOOL CWndBase::GetClientRect(LPRECT lpRect) const {
    return ::GetClientRect(GetHWND(), lpRect);
}

BOOL CWndBase::GetWindowRect(LPRECT lpRect) const {
    return ::GetWindowRect(GetHWND(), lpRect);
}

BOOL CWndBase::ClientToScreen(LPPOINT lpPoint) const {
    return ::ClientToScreen(GetHWND(), lpPoint);
}

BOOL CWndBase::ClientToScreen(LPRECT lpRect) const {
    if (!lpRect) return FALSE;
    return ::MapWindowPoints(GetHWND(), nullptr, reinterpret_cast<LPPOINT>(lpRect), 2) != 0 ||
           IsWindow(GetHWND());
}

BOOL CWndBase::ScreenToClient(LPPOINT lpPoint) const {
    return ::ScreenToClient(GetHWND(), lpPoint);
}

BOOL CWndBase::ScreenToClient(LPRECT lpRect) const {
    if (!lpRect) return FALSE;
    return ::MapWindowPoints(nullptr, GetHWND(), reinterpret_cast<LPPOINT>(lpRect), 2) != 0 ||
           IsWindow(GetHWND());
}

BOOL CWndBase::ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    return ::ScreenToClient(hWnd, lpPoint);
}

BOOL CWndBase::IsWindowVisible() const {
    return ::IsWindowVisible(GetHWND());
}

BOOL CWndBase::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(GetHWND(), bEnable);
}

void CWndBase::CenterWindow() {
    HWND hwnd = GetHWND();
    RECT rc;
    if (!::GetWindowRect(hwnd, &rc)) return;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    bool child = (::GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    HWND center = child ? ::GetParent(hwnd) : ::GetWindow(hwnd, GW_OWNER);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoA(
        ::MonitorFromWindow(center && ::IsWindowVisible(center) ? center : hwnd, MONITOR_DEFAULTTONEAREST),
        &mi);
    RECT area = mi.rcWork;
    RECT over = area;
    if (center && ::IsWindow(center) && (child || ::IsWindowVisible(center))) ::GetWindowRect(center, &over);
    int x = over.left + (over.right - over.left - w) / 2;
    int y = over.top + (over.bottom - over.top - h) / 2;
    if (!child) {
        // Keep a top-level window on its work area.
        if (x + w > area.right) x = area.right - w;
        if (y + h > area.bottom) y = area.bottom - h;
        if (x < area.left) x = area.left;
        if (y < area.top) y = area.top;
    }
    POINT p{x, y};
    if (child) ::ScreenToClient(::GetParent(hwnd), &p);
    ::SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWndBase::Invalidate(BOOL bErase) {
    ::InvalidateRect(GetHWND(), nullptr, bErase);
}

BOOL CWndBase::PostMessageA(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(GetHWND(), uMsg, wParam, lParam);
}

LRESULT CWndBase::SendMessageA(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(GetHWND(), uMsg, wParam, lParam);
}

UINT_PTR CWndBase::SetTimer(UINT_PTR nIDEvent, UINT uElapse) {
    return ::SetTimer(GetHWND(), nIDEvent, uElapse, nullptr);
}

BOOL CWndBase::KillTimer(UINT_PTR nIDEvent) {
    return ::KillTimer(GetHWND(), nIDEvent);
}

void CWndBase::SetWindowTextA(LPCSTR text) {
    ::SetWindowTextA(GetHWND(), text);
}

UINT CWndBase::ShowModal() {
    HWND hwnd = GetHWND();
    if (!hwnd) return 0;
    HWND owner = ::GetWindow(hwnd, GW_OWNER);
    if (!owner && (::GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(hwnd);
    // The owner's top-level window takes no input until the loop ends, however it ends.
    win32::ModalOwner modalTo(owner);
    if (!m_closed.load()) ::ShowWindow(hwnd, SW_SHOWNORMAL);
    // The object may be deleted while the loop runs (a window that destroys itself); the
    // loop then ends at once and the code it had is returned.
    std::atomic<bool> alive{true};
    std::atomic<bool>* outer = m_alive;
    m_alive = &alive;
    bool inModal = m_inModal;
    m_inModal = true;
    int rc = win32::RunModalLoop(hwnd, [&] { return !alive.load() || m_closed.load() || !::IsWindow(hwnd); });
    UINT code = 0;
    if (alive.load()) {
        m_alive = outer;
        m_inModal = inModal;
        if (m_closed.load()) {
            code = m_closeCode.load();
            ::ShowWindow(hwnd, SW_HIDE);  // a Close from another thread may not have hidden it yet
        } else {
            code = rc == -2 ? static_cast<UINT>(-1) : IDCANCEL;
        }
        m_closed = false;
    } else if (outer) {
        *outer = false;
    }
    modalTo.Restore();
    return code;
}

void CWndBase::Close(UINT nRet) {
    HWND hwnd = GetHWND();
    if (!hwnd) return;
    m_closeCode = nRet;
    m_closed = true;
    if (::GetWindowThreadProcessId(hwnd, nullptr) == win32::CurrentThreadId())
        ::ShowWindow(hwnd, SW_HIDE);
    else
        ::PostMessageA(hwnd, kCloseWake, 0, 0);  // wakes the modal loop and hides there
}

void CWndBase::DestroyWindow() {
    HWND hwnd = GetHWND();
    if (hwnd) ::DestroyWindow(hwnd);
}
