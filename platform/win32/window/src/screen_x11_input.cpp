// The X screen's input side: the server's events for our windows, given to the window system
// through the same calls as test input (win32/testing.h), on the event thread. Buttons
// (double clicks are made there, as for test input), motion, the wheel, the pointer entering
// and leaving (a leave to no window of ours ends the hover of our windows), keys (X key symbols to virtual
// keys, and the characters they type as WM_CHAR), the window manager's close (WM_CLOSE) and its moves and
// sizes of managed windows (SetWindowPos, as on Windows), and the keyboard's focus, which stands for
// the desktop's one activation (the window with it is activated; a press that activates a window
// takes it there; gone to another program, this one loses the activation).
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "internal.h"
#include "screen_x11.h"
#include "win32/messages.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace win32::detail::x11 {
namespace {

namespace wt = win32::testing;

xcb_connection_t* g_conn = nullptr;
xcb_window_t g_root = 0;
xcb_key_symbols_t* g_symbols = nullptr;
xcb_atom_t g_protocols = 0, g_delete = 0;

// The X server's clock, which times its input events (milliseconds, 32 bits that wrap every
// 49 days), against the window system's clock. Event thread only.
class ServerClock {
  public:
    void Reset() { *this = ServerClock{}; }
    // Server time `ms` counted on past the wraps; an event a little older than the newest one
    // seen (events of several kinds come in the order they were sent, not of their times)
    // stays older.
    uint64_t Unwrapped(uint32_t ms) {
        if (!known_) {
            known_ = true;
            newest_ = (uint64_t{1} << 32) + ms;
            return newest_;
        }
        const int32_t step = static_cast<int32_t>(ms - static_cast<uint32_t>(newest_));
        const uint64_t t = newest_ + step;
        if (step > 0) newest_ = t;
        return t;
    }
    // When the server's `ms` was on the window system's clock. An event is never handed on
    // before it happened, so the least lag yet seen between the two clocks, that of the most
    // promptly handed event, is the nearest to their true offset; a late event does not move
    // it, and no time comes out later than now.
    DWORD OnWindowClock(uint32_t ms) {
        const uint32_t lag = win32::TickCount() - ms;
        if (!lagKnown_ || static_cast<int32_t>(lag - lag_) < 0) lag_ = lag;
        lagKnown_ = true;
        return ms + lag_;
    }

  private:
    bool known_ = false, lagKnown_ = false;
    uint64_t newest_ = 0;
    uint32_t lag_ = 0;
};
ServerClock g_clock;

// Key symbols of X (X11/keysymdef.h values).
enum : uint32_t {
    kBackSpace = 0xff08,
    kTab = 0xff09,
    kReturn = 0xff0d,
    kPause = 0xff13,
    kEscape = 0xff1b,
    kHome = 0xff50,
    kLeft = 0xff51,
    kUp = 0xff52,
    kRight = 0xff53,
    kDown = 0xff54,
    kPrior = 0xff55,
    kNext = 0xff56,
    kEnd = 0xff57,
    kInsert = 0xff63,
    kKpEnter = 0xff8d,
    kKpAdd = 0xffab,
    kKpSubtract = 0xffad,
    kKp0 = 0xffb0,
    kKp9 = 0xffb9,
    kF1 = 0xffbe,
    kF12 = 0xffc9,
    kShiftL = 0xffe1,
    kShiftR = 0xffe2,
    kControlL = 0xffe3,
    kControlR = 0xffe4,
    kAltL = 0xffe9,
    kAltR = 0xffea,
    kDelete = 0xffff,
};

// The virtual key of a key symbol (the unshifted one); 0 for keys without one.
UINT VirtualKey(uint32_t sym) {
    if (sym >= 'a' && sym <= 'z') return sym - 'a' + 'A';
    if ((sym >= 'A' && sym <= 'Z') || (sym >= '0' && sym <= '9') || sym == ' ') return sym;
    if (sym >= kF1 && sym <= kF12) return VK_F1 + (sym - kF1);
    if (sym >= kKp0 && sym <= kKp9) return VK_NUMPAD0 + (sym - kKp0);
    switch (sym) {
        case kBackSpace:
            return VK_BACK;
        case kTab:
            return VK_TAB;
        case kReturn:
        case kKpEnter:
            return VK_RETURN;
        case kPause:
            return VK_PAUSE;
        case kEscape:
            return VK_ESCAPE;
        case kHome:
            return VK_HOME;
        case kLeft:
            return VK_LEFT;
        case kUp:
            return VK_UP;
        case kRight:
            return VK_RIGHT;
        case kDown:
            return VK_DOWN;
        case kPrior:
            return VK_PRIOR;
        case kNext:
            return VK_NEXT;
        case kEnd:
            return VK_END;
        case kInsert:
            return VK_INSERT;
        case kDelete:
            return VK_DELETE;
        case kKpAdd:
            return VK_ADD;
        case kKpSubtract:
            return VK_SUBTRACT;
        case kShiftL:
        case kShiftR:
            return VK_SHIFT;
        case kControlL:
        case kControlR:
            return VK_CONTROL;
        case kAltL:
        case kAltR:
            return VK_MENU;
        case ';':
            return 0xBA;
        case '=':
            return 0xBB;
        case ',':
            return 0xBC;
        case '-':
            return 0xBD;
        case '.':
            return 0xBE;
        case '/':
            return 0xBF;
        case '`':
            return 0xC0;
        case '[':
            return 0xDB;
        case '\\':
            return 0xDC;
        case ']':
            return 0xDD;
        case '\'':
            return 0xDE;
    }
    return 0;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What a key types, in UTF-8 (WM_CHAR bytes); empty for keys that type nothing.
std::string CharactersOf(uint32_t sym, uint16_t state) {
    bool control = state & XCB_MOD_MASK_CONTROL;
    uint32_t cp = 0;
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        cp = sym;
    else if (sym >= 0x1000000 && sym <= 0x110ffff)
        cp = sym - 0x1000000;
    else if (sym == kReturn || sym == kKpEnter)
        cp = '\r';
    else if (sym == kBackSpace)
        cp = 8;
    else if (sym == kTab)
        cp = '\t';
    else if (sym == kEscape)
        cp = 27;
    else if (sym >= kKp0 && sym <= kKp9)
        cp = '0' + (sym - kKp0);
    if (cp == 0) return {};
    if ((state & XCB_MOD_MASK_LOCK) && cp < 0x80 && std::isalpha(static_cast<int>(cp)))
        cp = std::isupper(static_cast<int>(cp)) ? std::tolower(static_cast<int>(cp))
                                                : std::toupper(static_cast<int>(cp));
    if (control) {
        if (cp >= '@' && cp < 0x80) return std::string(1, static_cast<char>(cp & 0x1F));
        if (cp >= 'a' && cp <= 'z') return std::string(1, static_cast<char>(cp & 0x1F));
        return {};
    }
    std::string out;
    AppendUtf8(out, cp);
    return out;
}

WPARAM ButtonKeys(uint16_t state) {
    WPARAM keys = 0;
    if (state & XCB_BUTTON_MASK_1) keys |= MK_LBUTTON;
    if (state & XCB_BUTTON_MASK_2) keys |= MK_MBUTTON;
    if (state & XCB_BUTTON_MASK_3) keys |= MK_RBUTTON;
    return keys;
}

// Where keys typed in top-level window `top` go: its thread's focus window when that lies
// in it, else the window itself.
HWND KeyTarget(HWND top) {
    HWND focus = KeyboardTargetOfThreadOf(top);
    if (focus && (focus == top || IsChild(top, focus))) return focus;
    return top;
}

void Button(HWND hwnd, const xcb_button_press_event_t* e, bool press) {
    int x = e->event_x, y = e->event_y;
    switch (e->detail) {
        case 1:
            press ? wt::ButtonDown(hwnd, x, y, WM_LBUTTONDOWN) : wt::ButtonUp(hwnd, x, y, WM_LBUTTONUP);
            break;
        case 2:
            press ? wt::ButtonDown(hwnd, x, y, WM_MBUTTONDOWN) : wt::ButtonUp(hwnd, x, y, WM_MBUTTONUP);
            break;
        case 3:
            press ? wt::ButtonDown(hwnd, x, y, WM_RBUTTONDOWN) : wt::ButtonUp(hwnd, x, y, WM_RBUTTONUP);
            break;
        case 4:
        case 5:
            if (press) wt::Wheel(hwnd, x, y, e->detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        default:
            break;
    }
}

void Key(HWND hwnd, const xcb_key_press_event_t* e, bool press) {
    if (!g_symbols) return;
    uint32_t base = xcb_key_symbols_get_keysym(g_symbols, e->detail, 0);
    uint32_t shifted = xcb_key_symbols_get_keysym(g_symbols, e->detail, 1);
    uint32_t sym = (e->state & XCB_MOD_MASK_SHIFT) && shifted ? shifted : base;
    UINT vk = VirtualKey(base ? base : sym);
    bool alt = e->state & XCB_MOD_MASK_1;
    HWND target = KeyTarget(hwnd);
    if (!press) {
        if (vk) wt::KeyUp(vk, target, alt);
        return;
    }
    if (vk) wt::KeyDown(vk, target, alt);
    if (alt) return;
    std::string text = CharactersOf(sym, e->state);
    if (!text.empty()) wt::TypeText(text, target);
}

// Where the pointer is on the screen and in a window placed inside a window of another
// process tells where that other window is now: it may have moved since the presenter looked.
// The window's process learns it before the input is handed on, so the cursor and what is
// placed from it (a menu at a click) are where the pointer is on the server.
// (Presses, releases, motion, enter and leave give the root's and the window's coordinates
// at the same places, which the button press names.)
void FollowForeignParent(const WindowOfX& w, const xcb_button_press_event_t* e) {
    if (!w.embedded || e->root != g_root) return;
    SetForeignParentOrigin(
        w.hwnd, POINT{e->root_x - e->event_x - w.placed.left, e->root_y - e->event_y - w.placed.top});
}

// The X window that has the server's keyboard; XCB_NONE when none, or the pointer's root.
xcb_window_t FocusWindow() {
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(g_conn, xcb_get_input_focus(g_conn), nullptr);
    xcb_window_t focus = f ? f->focus : XCB_NONE;
    free(f);
    return focus;
}

// A press on `xid` that activates its window takes the server's keyboard there, as a click
// makes a desktop's window active, when no window manager gave it first: so another program
// whose window had it learns that it lost the activation (a pop-up of its own closes).
void TakeFocusOnPress(const WindowOfX& w, xcb_window_t xid, xcb_timestamp_t time) {
    if (GetWindowLongA(w.hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return;
    // A window a modal dialog disabled takes nothing: the keyboard stays with the dialog.
    if (!IsWindowEnabled(w.hwnd)) return;
    if (FocusWindow() == xid) return;
    // A window inside another program's hands the keyboard back to it when it goes.
    xcb_set_input_focus(g_conn, w.embedded ? XCB_INPUT_FOCUS_PARENT : XCB_INPUT_FOCUS_POINTER_ROOT, xid,
                        time);
    xcb_flush(g_conn);
}

// Our X window that `window` is or lies in (a window of another process placed in ours);
// false when it is in none of ours.
bool OursAround(xcb_window_t window, WindowOfX* ours) {
    for (int depth = 0; depth < 32 && window && window != g_root; depth++) {
        if (FindWindowOfX(window, ours)) return true;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(g_conn, xcb_query_tree(g_conn, window), nullptr);
        window = tree ? tree->parent : XCB_NONE;
        free(tree);
    }
    return false;
}

// The server's keyboard left our X window. Gone to a window of another program, that program
// was activated and this one is no longer; gone into a window of another process placed in one
// of ours, that window of ours is activated, as a click in a child window activates its
// top-level window. Moves between our own windows are activations of this program's own, a
// move into a window inside the one that had it keeps that one active, and so does a move from
// a window placed inside another program's to that program's window around it (a window
// manager gives it the keyboard on a click in ours too); a pop-up menu's grab is no change, and
// the keyboard given back to nobody in particular (the pointer's root) activates nothing.
void FocusLeft(const WindowOfX& w, const xcb_focus_out_event_t* e) {
    if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) return;
    if (e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER ||
        e->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || e->detail == XCB_NOTIFY_DETAIL_NONE ||
        (w.embedded && e->detail == XCB_NOTIFY_DETAIL_ANCESTOR))
        return;
    const xcb_window_t focus = FocusWindow();
    WindowOfX ours;
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == g_root ||
        FindWindowOfX(focus, &ours))
        return;
    if (OursAround(focus, &ours)) {
        ActivateFromServer(ours.hwnd);
    } else {
        KeyboardTakenElsewhere();
        LoseActivationToAnotherProgram(w.hwnd);
    }
}

void Configured(const WindowOfX& w, xcb_window_t xid, const xcb_configure_notify_event_t* e) {
    if (!w.managed) return;
    // A notice of one of our own requests that a later one has overtaken.
    if (static_cast<int16_t>(static_cast<uint16_t>(e->sequence - w.configureSeq)) < 0) return;
    // The position on the screen: the window manager's synthetic notice says it, else ask.
    int x = e->x, y = e->y;
    if (!(e->response_type & 0x80)) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(g_conn, xcb_get_geometry(g_conn, xid), nullptr);
        xcb_translate_coordinates_reply_t* r =
            g ? xcb_translate_coordinates_reply(g_conn, xcb_translate_coordinates(g_conn, xid, g->root, 0, 0),
                                                nullptr)
              : nullptr;
        if (r) {
            x = r->dst_x;
            y = r->dst_y;
        }
        free(r);
        free(g);
    }
    RECT now{x, y, x + e->width, y + e->height};
    if (now.left == w.placed.left && now.top == w.placed.top && now.right == w.placed.right &&
        now.bottom == w.placed.bottom)
        return;
    PlacedOnServer(w.hwnd, now);
    // SetWindowPos waits for the window's thread: never on the event thread. Each mover takes
    // the latest place, so movers that run out of order still end on it.
    HWND hwnd = w.hwnd;
    std::thread([hwnd] {
        RECT place;
        if (!LatestServerPlace(hwnd, &place)) return;
        // Placed inside another process's window meanwhile: its place is its program's now.
        int x, y, width, height;
        if (EmbeddedWindowPlace(hwnd, &x, &y, &width, &height)) return;
        SetWindowPos(hwnd, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }).detach();
}

}  // namespace

void InputStart(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t protocols,
                xcb_atom_t deleteWindow) {
    g_conn = connection;
    g_root = root;
    g_symbols = xcb_key_symbols_alloc(connection);
    g_protocols = protocols;
    g_delete = deleteWindow;
    g_clock.Reset();
}

void InputStop() {
    if (g_symbols) xcb_key_symbols_free(g_symbols);
    g_symbols = nullptr;
    g_conn = nullptr;
}

void HandleEvent(xcb_generic_event_t* event) {
    uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        if (g_symbols)
            xcb_refresh_keyboard_mapping(g_symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        return;
    }
    // Every event below names its window at the same place.
    xcb_window_t xid = 0;
    switch (type) {
        case XCB_EXPOSE:
            xid = reinterpret_cast<xcb_expose_event_t*>(event)->window;
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            xid = reinterpret_cast<xcb_button_press_event_t*>(event)->event;
            break;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            xid = reinterpret_cast<xcb_focus_in_event_t*>(event)->event;
            break;
        case XCB_CLIENT_MESSAGE:
            xid = reinterpret_cast<xcb_client_message_event_t*>(event)->window;
            break;
        case XCB_CONFIGURE_NOTIFY:
            xid = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_DESTROY_NOTIFY:
            xid = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
            break;
        default:
            return;
    }
    WindowOfX w;
    if (!FindWindowOfX(xid, &w) || !IsWindow(w.hwnd)) return;
    const bool pointer = type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
                         type == XCB_MOTION_NOTIFY || type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY;
    if (pointer) FollowForeignParent(w, reinterpret_cast<xcb_button_press_event_t*>(event));
    // The pointer's and the keyboard's events say when the server saw them: that time, not the
    // one this thread hands them on at (late on a busy machine), times their double clicks and
    // messages.
    std::optional<ServerInputScope> when;
    if (pointer || type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const xcb_timestamp_t time = reinterpret_cast<xcb_button_press_event_t*>(event)->time;
        when.emplace(g_clock.Unwrapped(time), g_clock.OnWindowClock(time));
    }
    switch (type) {
        case XCB_EXPOSE: {
            auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            Exposed(w.hwnd, RECT{e->x, e->y, e->x + e->width, e->y + e->height});
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            if (type == XCB_BUTTON_PRESS) {
                PressedHere(e->time);
                TakeFocusOnPress(w, xid, e->time);
            }
            Button(w.hwnd, e, type == XCB_BUTTON_PRESS);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            wt::MouseMove(w.hwnd, e->event_x, e->event_y, ButtonKeys(e->state));
            break;
        }
        case XCB_ENTER_NOTIFY: {
            auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
            wt::MouseMove(w.hwnd, e->event_x, e->event_y, ButtonKeys(e->state));
            break;
        }
        case XCB_LEAVE_NOTIFY: {
            // Out to another X window: another top-level window of ours (its enter follows),
            // a window of another process (one embedded in ours is an X child of it: detail
            // inferior) or none. The cursor goes where the pointer went.
            auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(event);
            if (e->mode == XCB_NOTIFY_MODE_NORMAL) PointerLeft(POINT{e->root_x, e->root_y});
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            Key(w.hwnd, reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
            break;
        case XCB_FOCUS_IN: {
            auto* e = reinterpret_cast<xcb_focus_in_event_t*>(event);
            if (e->mode == XCB_NOTIFY_MODE_GRAB) break;
            // The server's keyboard went to the window: it is activated, as the foreground
            // window. Where the keyboard only follows the pointer (no window has it), the window
            // under the pointer is the foreground window, and nothing is activated on a hover.
            if (e->detail == XCB_NOTIFY_DETAIL_POINTER || e->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
                e->detail == XCB_NOTIFY_DETAIL_NONE)
                SetForegroundWindow(w.hwnd);
            else
                KeyboardFromServer(w.hwnd);
            break;
        }
        case XCB_FOCUS_OUT:
            FocusLeft(w, reinterpret_cast<xcb_focus_out_event_t*>(event));
            break;
        case XCB_CLIENT_MESSAGE: {
            auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (e->type == g_protocols && e->format == 32 && e->data.data32[0] == g_delete)
                PostMessageA(w.hwnd, WM_CLOSE, 0, 0);
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
            Configured(w, xid, reinterpret_cast<xcb_configure_notify_event_t*>(event));
            break;
        case XCB_DESTROY_NOTIFY:
            Lost(xid);
            break;
    }
}

}  // namespace win32::detail::x11
