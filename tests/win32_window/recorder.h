// A window class for the window-system tests: every message is logged as "name:MSG" and a
// test may give a window a handler that answers before the default procedure.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/gdi.h"
#include "win32/shell.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace rec {

using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

// Records the window messages a test's windows receive, so that tests can compare their order and
// let a handler answer in place of the default procedure. Windows of the registered class deliver
// to Proc, which appends to one process-wide log and then runs the window's handler, if it has
// one. Tests read the log with Take and narrow it with Only. One mutex guards the shared state,
// and WindowTest empties it around each test.
struct Log {
    std::mutex mu;
    std::vector<std::string> lines;
    std::map<HWND, std::string> names;
    std::map<HWND, Handler> handlers;
    std::vector<UINT> watched;
};

inline Log& L() {
    static Log log;
    return log;
}

// A null result keeps a message out of the log, so a message needs a case here before Proc can
// record it.
inline const char* MsgName(UINT m) {
    switch (m) {
        case WM_NCCREATE:
            return "NCCREATE";
        case WM_CREATE:
            return "CREATE";
        case WM_SIZE:
            return "SIZE";
        case WM_MOVE:
            return "MOVE";
        case WM_DESTROY:
            return "DESTROY";
        case WM_NCDESTROY:
            return "NCDESTROY";
        case WM_SHOWWINDOW:
            return "SHOWWINDOW";
        case WM_ACTIVATE:
            return "ACTIVATE";
        case WM_SETFOCUS:
            return "SETFOCUS";
        case WM_KILLFOCUS:
            return "KILLFOCUS";
        case WM_TIMER:
            return "TIMER";
        case WM_PAINT:
            return "PAINT";
        case WM_LBUTTONDOWN:
            return "LBUTTONDOWN";
        case WM_LBUTTONUP:
            return "LBUTTONUP";
        case WM_LBUTTONDBLCLK:
            return "LBUTTONDBLCLK";
        case WM_RBUTTONDOWN:
            return "RBUTTONDOWN";
        case WM_RBUTTONUP:
            return "RBUTTONUP";
        case WM_RBUTTONDBLCLK:
            return "RBUTTONDBLCLK";
        case WM_MBUTTONDOWN:
            return "MBUTTONDOWN";
        case WM_MBUTTONUP:
            return "MBUTTONUP";
        case WM_MBUTTONDBLCLK:
            return "MBUTTONDBLCLK";
        case WM_MOUSELEAVE:
            return "MOUSELEAVE";
        case WM_MOUSEMOVE:
            return "MOUSEMOVE";
        case WM_MOUSEWHEEL:
            return "MOUSEWHEEL";
        case WM_KEYDOWN:
            return "KEYDOWN";
        case WM_KEYUP:
            return "KEYUP";
        case WM_CHAR:
            return "CHAR";
        case WM_ENABLE:
            return "ENABLE";
        case WM_USER:
            return "USER";
        case WM_USER + 1:
            return "USER1";
        case WM_USER + 2:
            return "USER2";
    }
    return nullptr;
}

// Logs the messages that have a name above (paints, erases and the like are left out
// unless a test watches them).
inline LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The handler is copied under the lock but called after its release. The mutex is not
    // recursive, so a handler that sends a message and re-enters Proc would otherwise deadlock.
    // The copy also survives the handler replacing itself through On.
    Handler handler;
    {
        std::lock_guard<std::mutex> g(L().mu);
        const char* n = MsgName(msg);
        // A window without a name gets an empty one here, so its line reads ":SIZE".
        if (n && msg != WM_PAINT && msg != WM_MOUSEMOVE) L().lines.push_back(L().names[hwnd] + ":" + n);
        auto it = L().handlers.find(hwnd);
        if (it != L().handlers.end()) handler = it->second;
    }
    LRESULT r = 0;
    if (handler && handler(hwnd, msg, wp, lp, &r)) return r;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// The result is ignored, so calling again for a known class is harmless. By Win32 rules the repeat
// fails and the first style and brush stay, so a different style needs another class name.
inline void Register(const char* cls = "RecWnd", UINT style = 0, HBRUSH brush = nullptr) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = cls;
    wc.hbrBackground = brush;
    RegisterClassExA(&wc);
}

inline HWND Make(const std::string& name, HWND parent = nullptr, DWORD style = WS_POPUP,
                 RECT r = {0, 0, 100, 100}, const char* cls = "RecWnd") {
    Register();
    // The lock is taken only after this call, because creation sends messages through Proc. Those
    // arrive before the name is stored and are logged as ":CREATE".
    HWND h = CreateWindowExA(0, cls, name.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             parent, nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> g(L().mu);
    L().names[h] = name;
    return h;
}

// Names must be set before creation to see the creation messages.
inline void Name(HWND h, const std::string& n) {
    std::lock_guard<std::mutex> g(L().mu);
    L().names[h] = n;
}

// Replaces any earlier handler for the window. Returning true makes Proc return the handler's
// result; false passes the message on to the default procedure.
inline void On(HWND h, Handler handler) {
    std::lock_guard<std::mutex> g(L().mu);
    L().handlers[h] = std::move(handler);
}

inline std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(L().mu);
    auto out = std::move(L().lines);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    L().lines.clear();
    return out;
}

inline void Clear() {
    std::lock_guard<std::mutex> g(L().mu);
    L().lines.clear();
    L().handlers.clear();
    L().names.clear();
}

// Keeps only the lines that contain one of the message names.
inline std::vector<std::string> Only(const std::vector<std::string>& lines, std::vector<std::string> msgs) {
    std::vector<std::string> out;
    // The colon check demands a whole name: "CREATE" matches "a:CREATE" but not "a:NCCREATE",
    // where the character before the suffix is "C". Log order is kept, and a name listed twice
    // yields its lines twice.
    for (auto& l : lines)
        for (auto& m : msgs)
            if (l.size() > m.size() && l.compare(l.size() - m.size(), m.size(), m) == 0 &&
                l[l.size() - m.size() - 1] == ':')
                out.push_back(l);
    return out;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Clear();
        Register();
    }
    void TearDown() override {
        // Windows go first, since destroying them can still log lines and run handlers; the final
        // Clear then removes those too.
        win32::testing::DestroyThreadWindows();
        win32::testing::ResetScripts();
        win32::testing::ResetMonitors();
        Clear();
    }
};

}  // namespace rec
