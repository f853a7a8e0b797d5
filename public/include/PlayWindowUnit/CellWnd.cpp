// Window chores shared by the child windows of a play cell.
#include "PlayWindowUnit/CellWnd.h"

#include "PlayWindowUnit/RealPlayWnd.h"

bool CreateTopChild(CWndBase& wnd, HWND parent, DWORD style) {
    if (!wnd.Create(parent, "", style, 0, 0, 0, 0, 0)) return false;
    SetWindowPos(wnd.GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return true;
}

bool DockAtParentBottom(CWndBase& wnd, int height) {
    HWND parent = wnd.GetParent();
    if (!parent) return false;
    RECT client{};
    ::GetClientRect(parent, &client);
    wnd.MoveWindow(client.left, client.bottom - height, client.right - client.left, height, TRUE);
    return true;
}

void ArmHoverLeave(HWND wnd, bool& armed) {
    if (!armed) return;
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, wnd, 10};
    TrackMouseEvent(&tme);
    armed = false;
}

bool ForwardButtonToParent(HWND wnd, UINT msg) {
    UINT forward = 0;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            SetCapture(wnd);
            forward = msg == WM_LBUTTONDOWN ? PWM_LBUTTONDOWN : PWM_RBUTTONDOWN;
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            ReleaseCapture();
            forward = msg == WM_LBUTTONUP ? PWM_LBUTTONUP : PWM_RBUTTONUP;
            break;
        case WM_LBUTTONDBLCLK:
            forward = PWM_LBUTTONDBLCLK;
            break;
        default:
            return false;
    }
    HWND parent = ::GetParent(wnd);
    if (parent) ::SendMessageA(parent, forward, 0, 0);
    if (msg == WM_LBUTTONUP) SetFocus(wnd);
    return true;
}
