// The tip window: the small pop-up that shows a control's tooltip near the pointer, drawn as
// Windows draws one (a light box with a grey frame and one line of text per line of the tip).
#include <algorithm>
#include <sstream>
#include <vector>

#include "engine.h"
#include "win32/font_coverage.h"
#include "win32/gdi.h"
#include "win32/window.h"

namespace velum {

namespace {

constexpr const char* kTipClass = "VelumToolTip";
constexpr double kTipFontSize = 12;
constexpr int kPadX = 5, kPadY = 3;
constexpr int kLineHeight = 16;
constexpr int kBelowPointer = 20;  // the pointer's own height: the tip starts under it

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.empty()) lines.emplace_back();
    return lines;
}

void SelectTipFont(cairo_t* cr, const std::string& text) {
    cairo_select_font_face(cr, win32::FamilyForText(kDefaultFont, text).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kTipFontSize);
}

SIZE MeasureTip(const std::string& text) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    double width = 0;
    std::vector<std::string> lines = Lines(text);
    for (const std::string& line : lines) {
        SelectTipFont(cr, line);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, line.c_str(), &ext);
        width = std::max(width, ext.x_advance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return SIZE{static_cast<LONG>(width + 0.999) + 2 * kPadX,
                static_cast<LONG>(lines.size()) * kLineHeight + 2 * kPadY};
}

const std::string* TextOf(HWND tip) {
    return reinterpret_cast<const std::string*>(GetWindowLongPtrA(tip, GWLP_USERDATA));
}

void PaintTip(HWND hwnd) {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(hwnd, &ps);
    cairo_t* cr = hdc ? win32::DCGetCairo(hdc) : nullptr;
    const std::string* text = TextOf(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (cr && text) {
        cairo_save(cr);
        double w = client.right, h = client.bottom;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0x76 / 255.0, 0x76 / 255.0, 0x76 / 255.0);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0x1E / 255.0, 0x1E / 255.0, 0x1E / 255.0);
        double top = kPadY;
        for (const std::string& line : Lines(*text)) {
            SelectTipFont(cr, line);
            cairo_font_extents_t fext;
            cairo_font_extents(cr, &fext);
            cairo_move_to(cr, kPadX, top + (kLineHeight - (fext.ascent + fext.descent)) / 2 + fext.ascent);
            cairo_show_text(cr, line.c_str());
            top += kLineHeight;
        }
        cairo_restore(cr);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT:
            PaintTip(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_NCDESTROY:
            delete TextOf(hwnd);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool RegisterTipClass() {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TipProc;
        wc.lpszClassName = kTipClass;
        return RegisterClassExA(&wc) != 0;
    }();
    return registered;
}

}  // namespace

HWND ShowTipWindow(HWND host, const std::string& text, POINT pointer, RECT control) {
    if (text.empty() || !RegisterTipClass()) return nullptr;
    SIZE size = MeasureTip(text);
    // Under the pointer, kept inside the work area of the pointer's monitor: above the control
    // when there is no room below (so it covers neither the pointer nor the control it
    // describes), moved left when there is none to the right.
    RECT work{0, 0, 1920, 1040};
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
    long x = pointer.x, y = pointer.y + kBelowPointer;
    if (y + size.cy > work.bottom) y = std::min(pointer.y, control.top) - size.cy - 2;
    if (x + size.cx > work.right) x = work.right - size.cx;
    x = std::max<long>(x, work.left);
    y = std::max<long>(y, work.top);
    // A pop-up owned by the host's top-level window, so it goes with it; it never takes the
    // activation from the window the user works in.
    HWND tip = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTipClass, "", WS_POPUP,
                               static_cast<int>(x), static_cast<int>(y), static_cast<int>(size.cx),
                               static_cast<int>(size.cy), host, nullptr, nullptr, nullptr);
    if (!tip) return nullptr;
    SetWindowLongPtrA(tip, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::string(text)));
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    return tip;
}

std::string TipWindowText(HWND tip) {
    const std::string* text = IsWindow(tip) ? TextOf(tip) : nullptr;
    return text ? *text : std::string();
}

}  // namespace velum
