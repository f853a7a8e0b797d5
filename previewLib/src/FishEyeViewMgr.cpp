// The fisheye side of one tile: boxes, view moves and their drawing.
#include "FishEyeViewMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tilewall/TileWallCommon.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

constexpr int kEdgeBand = 4;     // pixels around an edge that grab it
constexpr int kOutsideBand = 2;  // pixels outside the box that still count
// Pixels between two mouse moves, not since the press; see PtzDrag.
constexpr int kDragThreshold = 4;
// Zoom change for one wheel message, however large its delta.
constexpr float kWheelZoomStep = 0.05f;
constexpr int kBoxIdFont = 30;
constexpr int kViewIdFont = 50;

float Clamp(float v, float low, float high) {
    return std::min(std::max(v, low), high);
}

// The casts to short keep the sign: screen coordinates are negative on a monitor left of or above
// the primary one, so 0xFFFF gives -1, not 65535.
POINT Unpack(int lParam) {
    return POINT{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
}

}  // namespace

// The sub-port is closed first, because its drawing calls back into this object and reads the
// boxes.
CFishEyeViewMgr::~CFishEyeViewMgr() {
    Close();
    m_logic.reset();
    ClearBoxes();
}

// Works once: a second call returns false and does not take the new window.
bool CFishEyeViewMgr::Create(HWND wnd) {
    if (m_logic) return false;
    m_logic = std::make_unique<CFishEyeLogic>();
    m_wnd = wnd;
    return true;
}

// m_correctType is set before the port opens, since SubPortDraw chooses by it what to draw. The
// draw callback is attached only after a successful open.
bool CFishEyeViewMgr::Open(int playport, bool reopen, int placetype, int correcttype) {
    if (!m_logic) return false;
    m_correctType = correcttype;
    if (!m_logic->OpenPort(playport, m_wnd, reopen, placetype, correcttype)) return false;
    m_logic->SetDrawCallBack(&CFishEyeViewMgr::SubPortDraw, this);
    return true;
}

// Keeps m_logic, so Open can follow without another Create.
void CFishEyeViewMgr::Close() {
    if (m_logic) m_logic->Close();
}

// The window is kept even when no sub-port is open: the next Open and the mouse handling use it.
void CFishEyeViewMgr::SetWnd(HWND wnd) {
    m_wnd = wnd;
    if (m_logic) m_logic->SetWnd(wnd);
}

void CFishEyeViewMgr::SetChangeCallBack(FishEyeViewChangeCB callback, void* user) {
    m_changeCB = callback;
    m_changeUser = user;
}

// ---- Boxes ----

void CFishEyeViewMgr::SetBox(const FishEyeBox& box) {
    KRT_Guard guard(m_boxLock);
    m_boxes[box.id] = box;
}

// Unlike SetBox, never adds a box. MoveView releases the lock between FindBox and this call, so a
// box cleared in between stays removed.
bool CFishEyeViewMgr::ReplaceBox(const FishEyeBox& box) {
    KRT_Guard guard(m_boxLock);
    auto it = m_boxes.find(box.id);
    if (it == m_boxes.end()) return false;
    it->second = box;
    return true;
}

// Hands out a copy, so the caller works on it without the lock. With a null `out` it only tells
// whether the box exists.
bool CFishEyeViewMgr::FindBox(int id, FishEyeBox* out) const {
    KRT_Guard guard(m_boxLock);
    auto it = m_boxes.find(id);
    if (it == m_boxes.end()) return false;
    if (out) *out = it->second;
    return true;
}

// Merges into `out`: entries with other ids that were already there remain.
void CFishEyeViewMgr::GetBoxes(std::map<int, FishEyeBox>* out) const {
    if (!out) return;
    KRT_Guard guard(m_boxLock);
    for (const auto& [id, box] : m_boxes) (*out)[id] = box;
}

void CFishEyeViewMgr::ClearBoxes() {
    KRT_Guard guard(m_boxLock);
    m_boxes.clear();
}

// Rounds outwards so that the pixels cover the whole box: in a width of 101, 0.25 to 0.5 becomes
// 25 (from 25.25) to 51 (from 50.5).
RECT CFishEyeViewMgr::BoxToPixels(const FishEyeBox& box, int width, int height) {
    return RECT{
        static_cast<LONG>(std::floor(width * box.left)), static_cast<LONG>(std::floor(height * box.top)),
        static_cast<LONG>(std::ceil(width * box.right)), static_cast<LONG>(std::ceil(height * box.bottom))};
}

// Takes the data that CommitBox (kind 0) and PtzDrag (kind 1) report through the change callback.
// `size` is in bytes: four floats for a box, two for a view centre. `id` matters only for kind 1,
// where it names the box to move.
bool CFishEyeViewMgr::MoveView(int kind, int id, const float* data, int size) {
    if (!data || size == 0 || !m_logic) return false;
    // The view turns to the middle of the box: left 0.2 and right 0.6 give x = 0.4. The size of
    // the box does not affect the zoom.
    if (kind == 0 && size == 16) {
        // data: left, right, top, bottom of the box this view follows.
        return m_logic->SetPtz((data[0] + data[1]) / 2, (data[2] + data[3]) / 2);
    }
    if (kind == 1 && size == 8) {
        FishEyeBox box;
        if (!FindBox(id, &box)) return false;
        float w = box.right - box.left;
        float h = box.bottom - box.top;
        // Centres the box on the given point with its size unchanged. The checks below then push
        // it back inside 0..1: a box 0.4 wide centred at 0.1 would start at -0.1, so it becomes 0
        // to 0.4.
        box.left = data[0] - w / 2;
        box.right = box.left + w;
        box.top = data[1] - h / 2;
        box.bottom = box.top + h;
        if (box.left < 0) {
            box.left = 0;
            box.right = w;
        }
        if (box.right > 1) {
            box.right = 1;
            box.left = 1 - w;
        }
        if (box.top < 0) {
            box.top = 0;
            box.bottom = h;
        }
        if (box.bottom > 1) {
            box.bottom = 1;
            box.top = 1 - h;
        }
        return ReplaceBox(box);
    }
    return false;
}

// ---- Mouse ----

RECT CFishEyeViewMgr::ClientRect() const {
    // Stays empty without a window; callers that divide by its size test for that first.
    RECT client{0, 0, 0, 0};
    if (m_wnd) GetClientRect(m_wnd, &client);
    return client;
}

// Zones: 0 outside or no box, 1 inside, 2 left, 3 right, 4 top, 5 bottom, 6 top left, 7 top right,
// 8 bottom left, 9 bottom right. With a left edge at x = 100, x from 98 to 104 grabs that edge: 4
// pixels inwards but only 2 outwards.
int CFishEyeViewMgr::HitZone(POINT p) const {
    FishEyeBox box;
    if (m_selBox < 0 || !FindBox(m_selBox, &box)) return 0;
    RECT client = ClientRect();
    int w = client.right - client.left;
    int h = client.bottom - client.top;
    int left = static_cast<int>(w * box.left), right = static_cast<int>(w * box.right);
    int top = static_cast<int>(h * box.top), bottom = static_cast<int>(h * box.bottom);
    if (p.x < left - kOutsideBand || p.x > right + kOutsideBand || p.y < top - kOutsideBand ||
        p.y > bottom + kOutsideBand) {
        return 0;
    }
    bool nearLeft = std::abs(p.x - left) <= kEdgeBand, nearRight = std::abs(p.x - right) <= kEdgeBand;
    bool nearTop = std::abs(p.y - top) <= kEdgeBand, nearBottom = std::abs(p.y - bottom) <= kEdgeBand;
    // Corners come before edges, because a point near a corner is near two edges as well.
    if (nearLeft && nearTop) return 6;
    if (nearRight && nearTop) return 7;
    if (nearLeft && nearBottom) return 8;
    if (nearRight && nearBottom) return 9;
    if (nearLeft) return 2;
    if (nearRight) return 3;
    if (nearTop) return 4;
    if (nearBottom) return 5;
    return 1;
}

void CFishEyeViewMgr::SetZoneCursor(int zone) {
    LPCSTR cursor = IDC_ARROW;
    switch (zone) {
        case 1:
            cursor = IDC_SIZEALL;
            break;
        case 2:
        case 3:
            cursor = IDC_SIZEWE;
            break;
        case 4:
        case 5:
            cursor = IDC_SIZENS;
            break;
        case 6:
        case 9:
            cursor = IDC_SIZENWSE;
            break;
        case 7:
        case 8:
            cursor = IDC_SIZENESW;
            break;
        default:
            break;
    }
    SetCursor(LoadCursor(nullptr, cursor));
}

// `lParam` holds screen coordinates for the wheel and the button messages alike. A press fixes the
// drag mode and the starting rectangle, each move updates and commits it, and the release commits
// once more and resets the drag.
void CFishEyeViewMgr::OnMouseMsg(unsigned message, int wParam, int lParam) {
    if (!m_wnd) return;
    POINT screen = Unpack(lParam);
    if (message == WM_MOUSEWHEEL) {
        RECT window{};
        GetWindowRect(m_wnd, &window);
        // The wheel zooms only when no box is selected and the tile has a view number.
        if (PtInRect(&window, screen) && m_selBox < 0 && m_viewId >= 0 && m_logic) {
            // The delta is the signed high word of wParam: 0xFF88 there means -120, a turn towards
            // the user.
            short delta = static_cast<short>((static_cast<unsigned>(wParam) >> 16) & 0xFFFF);
            m_logic->SetPtzOffset(0, 0, delta > 0 ? kWheelZoomStep : -kWheelZoomStep);
        }
        return;
    }
    if (message != WM_LBUTTONDOWN && message != WM_MOUSEMOVE && message != WM_LBUTTONUP) return;
    POINT p = screen;
    ScreenToClient(m_wnd, &p);
    RECT client = ClientRect();
    // A drag beyond the window sticks to its last pixel. The inner max keeps the upper limit from
    // falling below the lower one in an empty client area, which std::clamp does not allow.
    p.x = std::clamp<LONG>(p.x, client.left, std::max(client.left, client.right - 1));
    p.y = std::clamp<LONG>(p.y, client.top, std::max(client.top, client.bottom - 1));

    if (message == WM_LBUTTONDOWN) {
        m_press = m_last = p;
        m_buttonDown = true;
        FishEyeBox box;
        if (m_selBox >= 0 && FindBox(m_selBox, &box)) {
            m_pressZone = HitZone(p);
            // Drag modes: 2 draws a new box (press outside), 1 moves the box (press inside), 0
            // resizes it by an edge or corner.
            m_dragMode = m_pressZone == 0 ? 2 : (m_pressZone == 1 ? 1 : 0);
            RECT r = BoxToPixels(box, client.right - client.left, client.bottom - client.top);
            m_dragLeft = r.left;
            m_dragTop = r.top;
            m_dragRight = r.right;
            m_dragBottom = r.bottom;
        }
        return;
    }
    if (message == WM_MOUSEMOVE) {
        // Steps are measured from the previous message, so m_last must advance with every move.
        int dx = p.x - m_last.x, dy = p.y - m_last.y;
        m_last = p;
        if (m_buttonDown) {
            UpdateDragRect(p, dx, dy);
            // Committed during the drag, so whoever listens to the change callback follows it
            // live.
            CommitBox();
            SetZoneCursor(m_pressZone);
            SetCursor(LoadCursor(nullptr, IDC_HAND));
            PtzDrag(dx, dy);
        } else {
            SetZoneCursor(HitZone(p));
        }
        return;
    }
    // Left button up.
    m_last = p;
    // Cleared before the drag rectangle is zeroed below: while it is set, DrawSelectedBox draws
    // that rectangle instead of the stored box.
    m_buttonDown = false;
    if (m_selBox >= 0) {
        CommitBox();
        m_dragMode = -1;
    }
    m_press = m_last = POINT{0, 0};
    m_dragLeft = m_dragTop = m_dragRight = m_dragBottom = 0;
}

// Works in client pixels. Moving uses the step dx, dy; the other two modes use the point itself.
void CFishEyeViewMgr::UpdateDragRect(POINT p, int dx, int dy) {
    RECT client = ClientRect();
    int l = m_dragLeft, t = m_dragTop, r = m_dragRight, b = m_dragBottom;
    switch (m_dragMode) {
        case 1: {  // move, kept inside with its size
            int w = r - l, h = b - t;
            l += dx;
            t += dy;
            // With a client width of 400 and a box 100 wide, a left edge of 350 is held at 300.
            // The max is applied last, so a box larger than the window keeps its left edge at the
            // window's.
            l = std::max<int>(client.left, std::min<int>(l, client.right - w));
            t = std::max<int>(client.top, std::min<int>(t, client.bottom - h));
            r = l + w;
            b = t + h;
            break;
        }
        case 2:  // a new box from the press point
            // Taking min and max keeps the rectangle in order whichever way the mouse goes from
            // the press point.
            l = std::min(m_press.x, p.x);
            r = std::max(m_press.x, p.x);
            t = std::min(m_press.y, p.y);
            b = std::max(m_press.y, p.y);
            break;
        case 0: {  // an edge or a corner follows the point, never closer than the minimum
            int z = m_pressZone;
            // The opposite side stays fixed, so pulling an edge past it stops at the minimum size
            // instead of turning the box over.
            if (z == 2 || z == 6 || z == 8) l = std::min<int>(p.x, r - kMinBoxPixels);
            if (z == 3 || z == 7 || z == 9) r = std::max<int>(p.x, l + kMinBoxPixels);
            if (z == 4 || z == 6 || z == 7) t = std::min<int>(p.y, b - kMinBoxPixels);
            if (z == 5 || z == 8 || z == 9) b = std::max<int>(p.y, t + kMinBoxPixels);
            break;
        }
        default:
            return;
    }
    m_dragLeft = l;
    m_dragTop = t;
    m_dragRight = r;
    m_dragBottom = b;
}

// Stores the drag rectangle as fractions of the client area, so the box survives a change of
// window size: 100 of 400 pixels becomes 0.25.
void CFishEyeViewMgr::CommitBox() {
    if (m_selBox < 0) return;
    RECT client = ClientRect();
    int w = client.right - client.left, h = client.bottom - client.top;
    if (w < 1 || h < 1) return;
    int l = m_dragLeft, t = m_dragTop, r = m_dragRight, b = m_dragBottom;
    // While a new box is still too small the stored one stays, and no change is reported.
    if (r - l < kMinBoxPixels || b - t < kMinBoxPixels) return;
    FishEyeBox box;
    box.id = m_selBox;
    box.left = static_cast<float>(l) / w;
    box.right = static_cast<float>(r) / w;
    box.top = static_cast<float>(t) / h;
    box.bottom = static_cast<float>(b) / h;
    SetBox(box);
    // SetBox has released the box lock by now, so the callback does not run under it. `data` lives
    // on the stack and is valid only during the call; its order is the one MoveView expects for
    // kind 0.
    if (m_changeCB) {
        const float data[4] = {box.left, box.right, box.top, box.bottom};
        m_changeCB(this, 0, box.id, data, sizeof data, m_changeUser);
    }
}

void CFishEyeViewMgr::PtzDrag(int dx, int dy) {
    // Small steps are ignored only if both directions are within the threshold; a step of 5 by 0
    // counts.
    if (std::abs(dx) <= kDragThreshold && std::abs(dy) <= kDragThreshold) return;
    RECT client = ClientRect();
    int w = client.right - client.left, h = client.bottom - client.top;
    if (w <= 0 || h <= 0 || !m_logic) return;
    // The step becomes a fraction of the window, at most half of it: 40 pixels in a width of 400
    // give 0.1.
    float fx = Clamp(static_cast<float>(dx) / w, -0.5f, 0.5f);
    float fy = Clamp(static_cast<float>(dy) / h, -0.5f, 0.5f);
    // Other corrections have no free view to turn: only the horizontal part is used, and no change
    // is reported.
    if (m_correctType != VPLAY_FEC_CORRECT_PTZ) {
        m_logic->SetWideScanOffset(fx);
        return;
    }
    if (!m_logic->SetPtzOffset(fx, fy, 0)) return;
    // Reports the position read back from the library, not the requested one, as the centre for
    // MoveView's kind 1.
    VPLAY_FEC_PARAM param{};
    if (m_logic->GetParam(&param) && m_changeCB) {
        const float data[2] = {param.ptzX, param.ptzY};
        m_changeCB(this, 1, m_viewId, data, sizeof data, m_changeUser);
    }
}

// ---- Drawing ----

void CFishEyeViewMgr::DrawOnVideo(HDC dc, const RECT& rect) {
    DrawSelectedBox(dc, rect.right - rect.left, rect.bottom - rect.top, false);
}

// `user` is the object Open registered. The full panorama shows the selected box; other
// corrections show the view's number.
void CFishEyeViewMgr::SubPortDraw(HDC dc, int width, int height, void* user) {
    auto* self = static_cast<CFishEyeViewMgr*>(user);
    if (!self || !dc) return;
    if (self->m_correctType == VPLAY_FEC_CORRECT_PANORAMA_FULL) {
        self->DrawSelectedBox(dc, width, height, true);
    } else {
        self->DrawViewId(dc, width, height);
    }
}

void CFishEyeViewMgr::DrawSelectedBox(HDC dc, int width, int height, bool onSubPort) {
    // Read once, so that the test, the lookup and the label use the same number.
    int selected = m_selBox;
    if (!m_drawEnabled || selected < 0 || width <= 0 || height <= 0) return;
    RECT r{};
    if (m_buttonDown) {
        r = RECT{m_dragLeft, m_dragTop, m_dragRight, m_dragBottom};
        RECT client = ClientRect();
        int cw = client.right - client.left, ch = client.bottom - client.top;
        // The drag rectangle is in client pixels, but the sub-port's surface may differ in size:
        // left 100 in a client width of 400 becomes 200 on a surface 800 wide.
        if (onSubPort && cw > 0 && ch > 0) {
            r.left = r.left * width / cw;
            r.right = r.right * width / cw;
            r.top = r.top * height / ch;
            r.bottom = r.bottom * height / ch;
        }
    } else {
        FishEyeBox box;
        if (!FindBox(selected, &box)) return;
        r = BoxToPixels(box, width, height);
    }
    // Enlarges a box that is too small to the right, and shifts it left if that crosses the
    // surface's edge. The height below is treated the same way.
    if (r.right - r.left < kMinBoxPixels) {
        r.right = r.left + kMinBoxPixels;
        if (r.right > width) {
            r.right = width;
            r.left = width - kMinBoxPixels;
        }
    }
    if (r.bottom - r.top < kMinBoxPixels) {
        r.bottom = r.top + kMinBoxPixels;
        if (r.bottom > height) {
            r.bottom = height;
            r.top = height - kMinBoxPixels;
        }
    }
    HPEN pen = CreatePenByColor(kColor, 2);
    HFONT font = CreateUIFont(kBoxIdFont);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The hollow brush keeps Rectangle from filling the box and hiding the video.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kColor);
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    char text[16];
    std::snprintf(text, sizeof text, "%d", selected);
    DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The old objects go back first, because a pen or font must not be deleted while selected into
    // a DC. The stock brush needs no delete.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(font);
    DeleteObject(pen);
}

// Writes the number in the top left corner of the surface; a negative view number means none is
// set.
void CFishEyeViewMgr::DrawViewId(HDC dc, int width, int height) {
    int view = m_viewId;
    if (!m_drawEnabled || view < 0) return;
    HFONT font = CreateUIFont(kViewIdFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kColor);
    char text[16];
    std::snprintf(text, sizeof text, "%d", view);
    RECT r{0, 0, width, height};
    DrawTextA(dc, text, -1, &r, DT_LEFT | DT_TOP | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}
