// The menu window: a skin's pop-up menu as a person uses it on a screen. A pop-up window at the
// given point, kept inside its monitor, one row per item (separators thin, disabled items grey,
// checked items with a check mark, icons in the left column). The pointer highlights the item
// it rests on and a click chooses it; Up, Down, Home and End move the highlight, Enter chooses
// and Esc closes. A click outside the menu, its owner going away or another window taking the
// foreground closes it without a choice. While it is up the caller's thread runs a nested
// message loop, and the menu holds the capture and the X server's pointer and keyboard, so
// every click and key reaches it first.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine.h"
#include "qlog/qlog.h"
#include "velum/velum_test.h"
#include "win32/font_coverage.h"
#include "win32/gdi.h"
#include "win32/screen.h"
#include "win32/window.h"

namespace velum {

namespace {

constexpr const char* kLog = "velum";
constexpr const char* kMenuClass = "VelumPopupMenu";
constexpr int kBorder = 1;
constexpr int kPadY = 2;  // above the first row and below the last
constexpr int kSeparatorHeight = 9;
constexpr int kMinItemHeight = 18;
constexpr int kTextLeft = 30;  // the check and icon column comes before the text
constexpr int kTextRight = 18;
constexpr int kIconSize = 16;
constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT kWatchMs = 100;

const COLORREF kBackground = RGB(0xF2, 0xF2, 0xF2);
const COLORREF kFrame = RGB(0x97, 0x97, 0x97);
const COLORREF kText = RGB(0x1E, 0x1E, 0x1E);
const COLORREF kGreyText = RGB(0x9A, 0x9A, 0x9A);
const COLORREF kSeparator = RGB(0xD0, 0xD0, 0xD0);
const COLORREF kHotFill = RGB(0xCC, 0xE8, 0xFF);
const COLORREF kHotFrame = RGB(0x99, 0xD1, 0xFF);

void SetColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void SelectFont(cairo_t* cr, const PopupMenuSpec& spec, const std::string& text) {
    cairo_select_font_face(cr, win32::FamilyForText(spec.font, text).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           spec.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, spec.fontSize);
}

bool Choosable(const PopupMenuEntry& e) {
    return e.enabled && !e.separator;
}

// What the window keeps while the menu is up; lives on the stack of TrackPopupOnScreen.
struct MenuState {
    const PopupMenuSpec* spec = nullptr;
    std::vector<RECT> rows;  // client coordinates, one per item
    int hot = -1;            // the highlighted item, -1 for none
    bool pressedInside = false;
    bool done = false;
    long choice = test::kMenuNoChoice;
};

// The menu up now, for the test inspection (ShownMenu); menus nest only on one thread, so the
// innermost one is the one shown.
std::mutex& ShownMutex() {
    static auto* mu = new std::mutex();
    return *mu;
}
test::ShownMenuView& Shown() {
    static auto* shown = new test::ShownMenuView();
    return *shown;
}

MenuState* StateOf(HWND hwnd) {
    return reinterpret_cast<MenuState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

int RowAt(const MenuState& s, POINT p) {
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (PtInRect(&s.rows[i], p)) return static_cast<int>(i);
    return -1;
}

void SetHot(HWND hwnd, MenuState& s, int hot) {
    if (hot == s.hot) return;
    s.hot = hot;
    {
        std::lock_guard<std::mutex> lock(ShownMutex());
        if (Shown().window == hwnd) Shown().hot = hot;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void End(MenuState& s, long choice) {
    if (s.done) return;
    s.done = true;
    s.choice = choice;
}

// The next choosable item from `from` in direction `step` (wrapping), -1 when there is none.
int NextChoosable(const MenuState& s, int from, int step) {
    const int n = static_cast<int>(s.spec->items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((from + step * k) % n + n) % n;
        if (Choosable(s.spec->items[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

void DrawCheck(cairo_t* cr, double x, double y, double h, COLORREF color) {
    SetColor(cr, color);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    double mid = y + h / 2;
    cairo_move_to(cr, x + 9, mid);
    cairo_line_to(cr, x + 12.5, mid + 3.5);
    cairo_line_to(cr, x + 19, mid - 4);
    cairo_stroke(cr);
}

void DrawIcon(cairo_t* cr, const PopupMenuEntry& e, double x, double y, double h) {
    double top = y + std::floor((h - kIconSize) / 2);
    double left = x + (kTextLeft - kIconSize) / 2.0;
    if (e.icon) {
        int w = cairo_image_surface_get_width(e.icon.get()),
            ih = cairo_image_surface_get_height(e.icon.get());
        if (w <= 0 || ih <= 0) return;
        cairo_save(cr);
        cairo_rectangle(cr, left, top, kIconSize, kIconSize);
        cairo_clip(cr);
        cairo_translate(cr, left, top);
        cairo_scale(cr, static_cast<double>(kIconSize) / w, static_cast<double>(kIconSize) / ih);
        cairo_set_source_surface(cr, e.icon.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    } else if (e.iconFill) {
        SetColor(cr, *e.iconFill);
        cairo_rectangle(cr, left, top, kIconSize, kIconSize);
        cairo_fill(cr);
    }
}

void PaintMenu(HWND hwnd) {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(hwnd, &ps);
    cairo_t* cr = hdc ? win32::DCGetCairo(hdc) : nullptr;
    MenuState* s = StateOf(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (cr && s) {
        const PopupMenuSpec& spec = *s->spec;
        cairo_save(cr);
        const double w = client.right, h = client.bottom;
        SetColor(cr, spec.background.value_or(kBackground));
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        SetColor(cr, spec.border.value_or(kFrame));
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
        for (size_t i = 0; i < spec.items.size(); ++i) {
            const PopupMenuEntry& e = spec.items[i];
            const RECT& r = s->rows[i];
            const double x = r.left, y = r.top, rw = r.right - r.left, rh = r.bottom - r.top;
            if (e.separator) {
                SetColor(cr, kSeparator);
                cairo_rectangle(cr, x + kTextLeft - 4, y + std::floor(rh / 2), rw - kTextLeft + 4 - 2, 1);
                cairo_fill(cr);
                continue;
            }
            if (static_cast<int>(i) == s->hot) {
                SetColor(cr, kHotFill);
                cairo_rectangle(cr, x, y, rw, rh);
                cairo_fill(cr);
                SetColor(cr, kHotFrame);
                cairo_rectangle(cr, x + 0.5, y + 0.5, rw - 1, rh - 1);
                cairo_stroke(cr);
            }
            const COLORREF ink = e.enabled ? spec.text.value_or(kText) : kGreyText;
            if (e.checked)
                DrawCheck(cr, x, y, rh, ink);
            else
                DrawIcon(cr, e, x, y, rh);
            cairo_save(cr);
            cairo_rectangle(cr, x + kTextLeft, y, std::max(0.0, rw - kTextLeft - 4), rh);
            cairo_clip(cr);
            SelectFont(cr, spec, e.text);
            cairo_font_extents_t fe;
            cairo_font_extents(cr, &fe);
            SetColor(cr, ink);
            cairo_move_to(cr, x + kTextLeft, std::round(y + (rh - (fe.ascent + fe.descent)) / 2 + fe.ascent));
            cairo_show_text(cr, e.text.c_str());
            cairo_restore(cr);
        }
        cairo_restore(cr);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MenuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MenuState* s = StateOf(hwnd);
    if (!s) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT client{};
    GetClientRect(hwnd, &client);
    switch (msg) {
        case WM_PAINT:
            PaintMenu(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEACTIVATE:
            return 3;  // MA_NOACTIVATE: the window the person works in stays active
        case WM_MOUSEMOVE: {
            int row = RowAt(*s, p);
            bool over = row >= 0 && Choosable(s->spec->items[static_cast<size_t>(row)]);
            // Pressed on the owner and dragged onto an item: its release chooses, as on a click.
            if (over && (wParam & (MK_LBUTTON | MK_RBUTTON))) s->pressedInside = true;
            // Separators and disabled items take the highlight away; the menu's frame keeps it.
            SetHot(hwnd, *s, row >= 0 ? (over ? row : -1) : (PtInRect(&client, p) ? s->hot : -1));
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            // The capture brings presses anywhere: one outside closes the menu.
            if (!PtInRect(&client, p))
                End(*s, test::kMenuNoChoice);
            else
                s->pressedInside = true;
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            int row = RowAt(*s, p);
            if (s->pressedInside && row >= 0 && Choosable(s->spec->items[static_cast<size_t>(row)]))
                End(*s, s->spec->items[static_cast<size_t>(row)].id);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            switch (wParam) {
                case VK_ESCAPE:
                    End(*s, test::kMenuNoChoice);
                    break;
                case VK_RETURN:
                    if (s->hot >= 0 && Choosable(s->spec->items[static_cast<size_t>(s->hot)]))
                        End(*s, s->spec->items[static_cast<size_t>(s->hot)].id);
                    else
                        End(*s, test::kMenuNoChoice);
                    break;
                case VK_DOWN:
                    SetHot(hwnd, *s, NextChoosable(*s, s->hot < 0 ? -1 : s->hot, 1));
                    break;
                case VK_UP:
                    SetHot(hwnd, *s, NextChoosable(*s, s->hot < 0 ? 0 : s->hot, -1));
                    break;
                case VK_HOME:
                    SetHot(hwnd, *s, NextChoosable(*s, -1, 1));
                    break;
                case VK_END:
                    SetHot(hwnd, *s, NextChoosable(*s, 0, -1));
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CHAR:
        case WM_KEYUP:
        case WM_SYSKEYUP:
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the pointer: the menu is no longer what the person works in.
            if (reinterpret_cast<HWND>(lParam) != hwnd) End(*s, test::kMenuNoChoice);
            return 0;
        case WM_ACTIVATEAPP:
            if (!wParam) End(*s, test::kMenuNoChoice);
            return 0;
        case WM_TIMER:
            if (wParam == kWatchTimer) return 0;  // only wakes the loop, which checks the owner
            break;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool RegisterMenuClass() {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &MenuProc;
        wc.lpszClassName = kMenuClass;
        return RegisterClassExA(&wc) != 0;
    }();
    return registered;
}

// The rows of the menu and its size.
SIZE LayOut(const PopupMenuSpec& spec, std::vector<RECT>* rows) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    double widest = 0;
    for (const PopupMenuEntry& e : spec.items) {
        if (e.separator) continue;
        SelectFont(cr, spec, e.text);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, e.text.c_str(), &ext);
        widest = std::max(widest, ext.x_advance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    const long width =
        std::max<long>(spec.width, kTextLeft + static_cast<long>(std::ceil(widest)) + kTextRight) +
        2 * kBorder;
    const long itemHeight = std::max<long>(spec.itemHeight, kMinItemHeight);
    long y = kBorder + kPadY;
    rows->clear();
    for (const PopupMenuEntry& e : spec.items) {
        long h = e.separator ? kSeparatorHeight : itemHeight;
        rows->push_back(MakeRect(kBorder + 2, y, width - kBorder - 2, y + h));
        y += h;
    }
    return SIZE{static_cast<LONG>(width), static_cast<LONG>(y + kPadY + kBorder)};
}

// Where a menu of `size` opened at `at` goes: right of and below the point, else left of or
// above it, and always inside the point's monitor.
POINT Place(POINT at, SIZE size) {
    RECT mon{0, 0, 1920, 1080};
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) mon = info.rcMonitor;
    long x = at.x, y = at.y;
    if (x + size.cx > mon.right) x = at.x - size.cx;
    if (y + size.cy > mon.bottom) y = at.y - size.cy;
    x = std::max<long>(mon.left, std::min<long>(x, mon.right - size.cx));
    y = std::max<long>(mon.top, std::min<long>(y, mon.bottom - size.cy));
    return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

}  // namespace

long TrackPopupOnScreen(const PopupMenuSpec& spec, HWND owner, long x, long y) {
    if (spec.items.empty() || !RegisterMenuClass()) return test::kMenuNoChoice;
    MenuState state;
    state.spec = &spec;
    SIZE size = LayOut(spec, &state.rows);
    POINT at = Place(POINT{static_cast<LONG>(x), static_cast<LONG>(y)}, size);
    HWND menu = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMenuClass, "", WS_POPUP,
                                static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.cx),
                                static_cast<int>(size.cy), owner, nullptr, nullptr, nullptr);
    if (!menu) {
        qlog::log(4, kLog, "menu \"%s\": no window to show it in", spec.name.c_str());
        return test::kMenuNoChoice;
    }
    SetWindowLongPtrA(menu, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ShowWindow(menu, SW_SHOWNOACTIVATE);
    UpdateWindow(menu);
    SetCapture(menu);
    win32::screen::GrabInput(menu);
    // The owner may go, or another window may take the foreground from another thread without a
    // message to this one: a slow timer wakes the loop to look.
    SetTimer(menu, kWatchTimer, kWatchMs, nullptr);
    const HWND foreground = GetForegroundWindow();
    // The menu is told to the inspection only once it holds the input and knows the foreground
    // it watches, so what a person does from then on reaches it.
    test::ShownMenuView outer;
    {
        std::lock_guard<std::mutex> lock(ShownMutex());
        outer = Shown();
        Shown().window = menu;
        Shown().hot = -1;
        Shown().items = state.rows;
        for (RECT& r : Shown().items) OffsetRect(&r, at.x, at.y);
    }
    win32::RunModalLoop(menu, [&] {
        return state.done || !IsWindow(menu) || !IsWindow(owner) || GetForegroundWindow() != foreground;
    });
    win32::screen::UngrabInput();
    {
        std::lock_guard<std::mutex> lock(ShownMutex());
        Shown() = outer;
    }
    if (IsWindow(menu)) {
        SetWindowLongPtrA(menu, GWLP_USERDATA, 0);
        if (GetCapture() == menu) ReleaseCapture();
        DestroyWindow(menu);
    }
    if (!state.done)
        qlog::log(3, kLog, "menu \"%s\" closed: its owner went or lost the foreground", spec.name.c_str());
    return state.done ? state.choice : test::kMenuNoChoice;
}

}  // namespace velum

namespace velum::test {

ShownMenuView ShownMenu() {
    std::lock_guard<std::mutex> lock(ShownMutex());
    return Shown();
}

}  // namespace velum::test
