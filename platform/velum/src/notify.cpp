// The generic notification stimulus: a notification that no user action of the stimuli
// produces (radio boxes, splitters, header controls, tree tools and the like), raised on a
// surface's host window exactly as the engine delivers its own.
#include <algorithm>
#include <iterator>

#include "qlog/qlog.h"
#include "velum/velum_test.h"
#include "win32/window.h"

namespace velum::test {

namespace {

// Every notification the engine delivers to a host window.
constexpr UINT kNotifications[] = {
    WM_DUI_LBUTTONDOWN,       WM_DUI_LBUTTONUP,         WM_DUI_CMDMOUSELEAVE,     WM_DUI_LBUTTONDBLCLK,
    WM_DUI_MOUSELEAVE,        WM_DUI_MOUSEENTER,        WM_DUI_DRAGINFO,          WM_DUI_CBNSELCHANGE,
    WM_DUI_CBNCLICKBUTTON,    WM_DUI_CBNSELENDOK,       WM_DUI_TREELBUTTONUP,     WM_DUI_TABSELCHANGED,
    WM_DUI_CALENDARCHANGE,    WM_DUI_LVNOTIFY,          WM_DUI_CHECKCHANGE,       WM_DUI_DROP,
    WM_DUI_SLIDERTHUMBTRACK,  WM_DUI_SLIDERLBUTTONDOWN, WM_DUI_SLIDERLBUTTONUP,   WM_DUI_EDITCHANGE,
    WM_DUI_EDITSETFOCUS,      WM_DUI_EDITKILLFOCUS,     WM_DUI_EDITPRERETURN,     WM_DUI_TREEMOUSEMOVE,
    WM_DUI_TREELBUTTONDBLCLK, WM_DUI_TREERBUTTONUP,     WM_DUI_TREERBUTTONDOWN,   WM_DUI_TREEITEMCHANGE,
    WM_DUI_TREEITEMCHECK,     WM_DUI_TREECUSTOMCLICK,   WM_DUI_TREEUPDATEITEM,    WM_DUI_LVHEADERITEMMOVE,
    WM_DUI_SPLITTERMOUSEDOWN, WM_DUI_RADIOCHANGE,       WM_DUI_SPLITTERMOUSEMOVE, WM_DUI_SPLITTERMOUSEUP,
    WM_DUI_TABITEMCLOSED,     WM_DUI_TABITEMDBLCLK,
};

// Notifications whose wParam points at a record that lives only while the message is
// handled: the engine sends them instead of posting.
constexpr UINT kSentWithRecord[] = {
    WM_DUI_LVNOTIFY, WM_DUI_DRAGINFO, WM_DUI_DROP, WM_DUI_TREECUSTOMCLICK, WM_DUI_TREEUPDATEITEM,
};

bool In(const UINT* first, const UINT* last, UINT message) {
    return std::find(first, last, message) != last;
}

}  // namespace

bool Notify(IDirectUI* surface, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!In(std::begin(kNotifications), std::end(kNotifications), message)) {
        qlog::log(4, "velum", "test: 0x%04X is no notification of the engine", message);
        return false;
    }
    HWND host = nullptr;
    if (!surface || surface->GetHostWnd(&host) != S_OK || !host || !IsWindow(host)) return false;
    if (In(std::begin(kSentWithRecord), std::end(kSentWithRecord), message)) {
        SendMessageA(host, message, wParam, lParam);
        return true;
    }
    return PostMessageA(host, message, wParam, lParam) != FALSE;
}

}  // namespace velum::test
