// The surface's side of its host window: the engine subclasses the host to paint the
// surface on WM_PAINT, turn mouse clicks and typed characters into user actions, and drop
// the surface when the window goes away.
#include <algorithm>
#include <map>

#include "engine.h"
#include "qlog/qlog.h"
#include "win32/gdi.h"
#include "win32/window.h"

namespace velum {

namespace {

struct HostRecord {
    LONG_PTR oldProc = 0;
    std::vector<Surface*> surfaces;  // the last one is drawn and gets the input
    Node* down = nullptr;            // the control under the last WM_LBUTTONDOWN
    long hoverList = 0;              // the list item under the pointer (list id, index)
    long hoverIndex = -1;
    // Tooltip: the control under the pointer whose tip is wanted (0: none), whether its tip
    // was shown or clicked away (then it waits until the pointer reaches another control),
    // and the tip window shown now.
    long tipNode = 0;
    long tipPart = -1;  // the item of a tab control whose tip it is, -1 for the control's own
    bool tipSpent = false;
    HWND tipWindow = nullptr;
    long hotNode = 0;  // the button or check box the pointer makes hot
};

// The host's one timer of the tooltip: the rest before a tip shows, then its showing time.
constexpr UINT_PTR kTipTimer = 0x7E1F;

std::map<HWND, HostRecord>& Hosts() {
    static auto* hosts = new std::map<HWND, HostRecord>();
    return *hosts;
}

LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Tooltips ----
// Decided under the engine lock, done after it (windows and timers are the window system's).
struct TipStep {
    HWND hide = nullptr;  // the tip window to take down
    bool stopTimer = false;
    UINT restTimer = 0;  // restart the timer with this period
    std::string show;    // the tip to show now (UTF-8)
    RECT control{};      // the control's rectangle in the host's client coordinates
};

// What the pointer asks a tip of: the item of a tab control under it when that item has a
// tip (part = its index), else the control under it or its nearest parent with a tip.
struct TipTarget {
    Node* node = nullptr;
    long part = -1;
};

TipTarget TipAt(Surface* surface, long x, long y) {
    Node* hit = HitTest(surface, x, y);
    if (hit && hit->kind == DUI_KIND_TAB && !hit->tabs.empty() && hit->w > 0) {
        long count = static_cast<long>(hit->tabs.size());
        long index = std::clamp((x - hit->Origin().x) * count / hit->w, 0L, count - 1);
        if (!hit->tabs[static_cast<size_t>(index)]->tip.empty()) return {hit, index};
    }
    for (Node* n = hit; n && n != surface->root.get(); n = n->parent)
        if (!n->tip.empty()) return {n, -1};
    return {};
}

// The pointer's hover look: the enabled button or check box under it shows its hot state;
// the one it left goes back to normal (a state set by code is left alone).
void HotPointer(HostRecord& record, Surface* surface, Node* hit) {
    Node* hot = hit && (hit->kind == DUI_KIND_BUTTON || hit->kind == DUI_KIND_CHECKBOX) ? hit : nullptr;
    long id = hot ? hot->id : 0;
    if (id == record.hotNode) return;
    if (Node* old = NodeById(record.hotNode); old && old->state == DUI_BTN_HOT) {
        old->state = DUI_BTN_NORMAL;
        InvalidateHost(old->surface);
    }
    record.hotNode = 0;
    if (hot && hot->enabled && hot->state == DUI_BTN_NORMAL) {
        hot->state = DUI_BTN_HOT;
        record.hotNode = id;
        InvalidateHost(surface);
    }
}

void TipHide(HostRecord& record, TipStep& step) {
    step.hide = record.tipWindow;
    record.tipWindow = nullptr;
    step.stopTimer = true;
}

// The pointer moved to (x, y), or left the host (x < 0). A new control starts the rest; moving
// on the same control before its tip shows starts it again, as the pointer has not rested.
void TipPointer(HostRecord& record, Surface* surface, long x, long y, TipStep& step) {
    TipTarget target = x >= 0 ? TipAt(surface, x, y) : TipTarget{};
    long id = target.node ? target.node->id : 0;
    if (id != record.tipNode || target.part != record.tipPart) {
        TipHide(record, step);
        record.tipNode = id;
        record.tipPart = target.part;
        record.tipSpent = false;
        if (id) step.restTimer = kTipDelayMs;
    } else if (id && !record.tipWindow && !record.tipSpent) {
        step.restTimer = kTipDelayMs;
    }
}

void TipTimer(HostRecord& record, TipStep& step) {
    bool wasShown = record.tipWindow != nullptr;
    TipHide(record, step);
    if (wasShown || record.tipSpent) {
        record.tipSpent = true;
        return;
    }
    Node* node = NodeById(record.tipNode);
    if (!node || !node->Shown()) return;
    POINT origin = node->Origin();
    step.control = MakeRect(origin.x, origin.y, origin.x + node->w, origin.y + node->h);
    if (record.tipPart < 0) {
        step.show = Utf16ToUtf8(node->tip);
    } else if (record.tipPart < static_cast<long>(node->tabs.size())) {
        long count = static_cast<long>(node->tabs.size());
        step.show = Utf16ToUtf8(node->tabs[static_cast<size_t>(record.tipPart)]->tip);
        step.control.left = origin.x + node->w * record.tipPart / count;
        step.control.right = origin.x + node->w * (record.tipPart + 1) / count;
    }
}

void ApplyTip(HWND hwnd, const TipStep& step) {
    if (step.hide) DestroyWindow(step.hide);
    if (step.stopTimer) KillTimer(hwnd, kTipTimer);
    if (!step.show.empty()) {
        POINT pointer{};
        GetCursorPos(&pointer);
        RECT control = step.control;
        ClientToScreen(hwnd, reinterpret_cast<POINT*>(&control.left));
        ClientToScreen(hwnd, reinterpret_cast<POINT*>(&control.right));
        HWND tip = ShowTipWindow(hwnd, step.show, pointer, control);
        if (!tip) return;
        {
            Lock lock(EngineMutex());
            auto it = Hosts().find(hwnd);
            if (it != Hosts().end()) {
                it->second.tipWindow = tip;
                tip = nullptr;
            }
        }
        if (tip) {
            DestroyWindow(tip);  // the surface went away meanwhile
            return;
        }
        SetTimer(hwnd, kTipTimer, kTipShowMs, nullptr);
    } else if (step.restTimer) {
        SetTimer(hwnd, kTipTimer, step.restTimer, nullptr);
    }
}

// Calls the host's own procedure (found again under the lock, since a handler may have
// dropped the surface meanwhile).
LRESULT PassOn(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LONG_PTR proc = 0;
    {
        Lock lock(EngineMutex());
        auto it = Hosts().find(hwnd);
        if (it != Hosts().end()) proc = it->second.oldProc;
    }
    if (!proc) return DefWindowProcA(hwnd, msg, wParam, lParam);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(proc), hwnd, msg, wParam, lParam);
}

Surface* TopSurface(HWND hwnd) {
    auto it = Hosts().find(hwnd);
    return it == Hosts().end() || it->second.surfaces.empty() ? nullptr : it->second.surfaces.back();
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc) {
        Lock lock(EngineMutex());
        cairo_t* cr = win32::DCGetCairo(hdc);
        Surface* surface = TopSurface(hwnd);
        if (cr && surface) {
            cairo_save(cr);
            RenderSurface(surface, cr);
            cairo_restore(cr);
        }
    }
    EndPaint(hwnd, &ps);
}

// A typed character (one byte of UTF-8 from WM_CHAR) for the focused edit.
bool TypeByte(HWND hwnd, unsigned char byte, Notices& out) {
    Surface* surface = TopSurface(hwnd);
    if (!surface || !surface->focus) return false;
    std::string& pending = surface->pendingUtf8;
    pending.push_back(static_cast<char>(byte));
    unsigned char lead = static_cast<unsigned char>(pending[0]);
    size_t need = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 1;
    if (pending.size() < need) return true;
    std::u16string text = Utf8ToUtf16(pending);
    pending.clear();
    UserType(surface->focus, text, out);
    return true;
}

// The first edit of the tree, in the order of the skin, that a person can type into: shown,
// enabled and not read-only.
Node* FirstEdit(Node* n) {
    if (n->kind == DUI_KIND_EDIT && n->Shown() && n->enabled && !n->readOnly) return n;
    for (auto& child : n->children)
        if (Node* edit = FirstEdit(child.get())) return edit;
    return nullptr;
}

LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Notices notices;
    TipStep tip;
    bool trackLeave = false;  // the hover look or a tip needs WM_MOUSELEAVE
    bool handled = false;
    bool passOn = true;
    switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE: {
            Lock lock(EngineMutex());
            Surface* surface = TopSurface(hwnd);
            if (!surface) break;
            long x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            HostRecord& record = Hosts()[hwnd];
            // The second press of a double click (host classes ask for them) presses the
            // control again, so quick clicks each click.
            if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
                record.down = HitTest(surface, x, y);
                TipHide(record, tip);
                record.tipSpent = true;
            } else if (msg == WM_LBUTTONUP) {
                Node* up = HitTest(surface, x, y);
                if (up && up == record.down) UserClickAt(surface, x, y, notices);
                record.down = nullptr;
            } else {
                UserHover(surface, x, y, &record.hoverList, &record.hoverIndex, notices);
                HotPointer(record, surface, HitTest(surface, x, y));
                TipPointer(record, surface, x, y, tip);
            }
            passOn = surface->HostWants(static_cast<long>(msg));
            handled = true;
            trackLeave = msg == WM_MOUSEMOVE && (record.hotNode || record.tipNode);
            break;
        }
        case WM_SIZE: {
            // The surface's root follows the window; anchored controls move with it.
            Lock lock(EngineMutex());
            if (Surface* surface = TopSurface(hwnd)) {
                surface->root->w = LOWORD(lParam);
                surface->root->h = HIWORD(lParam);
                ApplyPlacement(surface->root.get());
                InvalidateHost(surface);
            }
            break;
        }
        case WM_MOUSELEAVE: {
            Lock lock(EngineMutex());
            Surface* surface = TopSurface(hwnd);
            if (!surface) break;
            HostRecord& record = Hosts()[hwnd];
            UserHover(surface, -1, -1, &record.hoverList, &record.hoverIndex, notices);
            HotPointer(record, surface, nullptr);
            TipPointer(record, surface, -1, -1, tip);
            break;
        }
        case WM_SHOWWINDOW:
            if (wParam) break;
            [[fallthrough]];
        case WM_KEYDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            // A key, another button or the window going out of sight takes the tip away.
            Lock lock(EngineMutex());
            auto it = Hosts().find(hwnd);
            if (it == Hosts().end()) break;
            TipHide(it->second, tip);
            it->second.tipSpent = true;
            break;
        }
        case WM_TIMER: {
            if (wParam != kTipTimer) break;
            {
                Lock lock(EngineMutex());
                auto it = Hosts().find(hwnd);
                if (it != Hosts().end())
                    TipTimer(it->second, tip);
                else
                    tip.stopTimer = true;
            }
            ApplyTip(hwnd, tip);
            return 0;
        }
        case WM_SETFOCUS: {
            // The keyboard given to the window goes on to an edit of its surface: the one that
            // had it, else the first one, as a dialog that opens gives it to its first edit.
            Lock lock(EngineMutex());
            Surface* surface = TopSurface(hwnd);
            if (!surface || surface->focus) break;
            if (Node* edit = FirstEdit(surface->root.get())) UserFocus(surface, edit, notices);
            break;
        }
        case WM_CHAR: {
            Lock lock(EngineMutex());
            handled = TypeByte(hwnd, static_cast<unsigned char>(wParam), notices);
            passOn = !handled;
            break;
        }
        case WM_NCDESTROY: {
            {
                Lock lock(EngineMutex());
                auto it = Hosts().find(hwnd);
                if (it != Hosts().end()) TipHide(it->second, tip);
            }
            ApplyTip(hwnd, tip);
            LRESULT result = PassOn(hwnd, msg, wParam, lParam);
            Lock lock(EngineMutex());
            auto it = Hosts().find(hwnd);
            if (it != Hosts().end()) {
                // The surfaces belong to the window: they go with it.
                std::vector<Surface*> surfaces = it->second.surfaces;
                for (Surface* s : surfaces) {
                    auto& owned = s->skin->surfaces;
                    for (auto o = owned.begin(); o != owned.end(); ++o)
                        if (o->get() == s) {
                            std::unique_ptr<Surface> keep = std::move(*o);
                            owned.erase(o);
                            DestroySurface(keep.get());
                            break;
                        }
                }
                Hosts().erase(hwnd);
            }
            return result;
        }
        default:
            break;
    }
    Deliver(notices);
    ApplyTip(hwnd, tip);
    if (trackLeave) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
    }
    if (handled && !passOn) return 0;
    return PassOn(hwnd, msg, wParam, lParam);
}

}  // namespace

Surface* SurfaceOfHost(HWND host) {
    return TopSurface(host);
}

void AttachHost(Surface* surface) {
    HostRecord& record = Hosts()[surface->host];
    if (record.surfaces.empty()) {
        record.oldProc = GetWindowLongPtrA(surface->host, GWLP_WNDPROC);
        SetWindowLongPtrA(surface->host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SurfaceProc));
    }
    record.surfaces.push_back(surface);
    InvalidateHost(surface);
}

void DetachHost(Surface* surface) {
    auto it = Hosts().find(surface->host);
    if (it == Hosts().end()) return;
    auto& list = it->second.surfaces;
    list.erase(std::remove(list.begin(), list.end(), surface), list.end());
    it->second.down = nullptr;
    if (list.empty()) {
        // The tip goes with the surface; the host's thread takes the window down.
        if (it->second.tipWindow) PostMessageA(it->second.tipWindow, WM_CLOSE, 0, 0);
        KillTimer(surface->host, kTipTimer);
        if (IsWindow(surface->host) &&
            GetWindowLongPtrA(surface->host, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SurfaceProc))
            SetWindowLongPtrA(surface->host, GWLP_WNDPROC, it->second.oldProc);
        Hosts().erase(it);
    } else {
        InvalidateHost(list.back());
    }
}

HWND TipWindowOfHost(HWND host) {
    auto it = Hosts().find(host);
    return it == Hosts().end() ? nullptr : it->second.tipWindow;
}

void InvalidateHost(Surface* surface) {
    if (surface && surface->host) InvalidateRect(surface->host, nullptr, FALSE);
}

void Deliver(const Notices& notices) {
    for (const Notice& n : notices) {
        if (!n.host) continue;
        if (n.send)
            SendMessageA(n.host, n.message, n.wParam, n.lParam);
        else
            PostMessageA(n.host, n.message, n.wParam, n.lParam);
    }
}

}  // namespace velum
