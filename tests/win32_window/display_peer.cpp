// Test peer of the display tests: a second process whose window sits inside a window of the
// test. Its argument is the test's window handle. It shows a red 50x40 window at (10, 20)
// inside that window (blue once clicked, yellow once "y" is typed; it has the focus), a
// magenta 10x10 pop-up owned by it at (20, 30) of that window (raised below its owner, so only
// the owner rule keeps it in front) and a green 30x30 pop-up at (150, 60) of it, both placed
// from its red window's place on the screen and following it, as a program places its pop-ups
// (on an X server that place is known once the server shows the window), and a cyan 40x20
// pop-up at the bottom-right corner of the work area of the monitor it is on, as tips stand.
// It prints "READY" and pumps messages until its standard input closes (at most 30 s).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN || (msg == WM_CHAR && wp == 'y')) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, msg == WM_CHAR ? RGB(255, 255, 0) : RGB(0, 0, 255));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rect;
        GetClientRect(hwnd, &rect);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND Make(DWORD style, COLORREF colour, int x, int y, int width, int height, HWND owner = nullptr) {
    HWND hwnd =
        CreateWindowExA(0, "DisplayPeer", "", style, x, y, width, height, owner, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, colour);
    return hwnd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "DisplayPeer";
    RegisterClassExA(&wc);
    HWND embedded = Make(WS_POPUP, RGB(255, 0, 0), 0, 0, 50, 40);
    SetParent(embedded, IntToHandle<HWND>(atoi(argv[1])));
    MoveWindow(embedded, 10, 20, 50, 40, TRUE);
    ShowWindow(embedded, SW_SHOW);
    RECT at{};
    GetWindowRect(embedded, &at);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, RGB(255, 0, 255), at.left + 10, at.top + 10, 10, 10, embedded);
    SetWindowPos(embedded, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND apart = Make(WS_POPUP | WS_VISIBLE, RGB(0, 255, 0), at.left + 140, at.top + 40, 30, 30);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(embedded, MONITOR_DEFAULTTONEAREST), &monitor);
    Make(WS_POPUP | WS_VISIBLE, RGB(0, 255, 255), monitor.rcWork.right - 40, monitor.rcWork.bottom - 20, 40,
         20);
    SetFocus(embedded);
    printf("READY %d\n", HandleToInt(embedded));
    fflush(stdout);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        RECT now{};
        GetWindowRect(embedded, &now);
        if (now.left != at.left || now.top != at.top) {
            at = now;
            SetWindowPos(owned, nullptr, at.left + 10, at.top + 10, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(apart, nullptr, at.left + 140, at.top + 40, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 5) > 0) {
            char c;
            if (read(0, &c, 1) <= 0) break;
        }
    }
    return 0;
}
