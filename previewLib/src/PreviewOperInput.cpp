// The mouse and keys of a tile: drag boxes of digital zoom, 3D positioning and region
// grids, the zoom thumbnail, PTZ on the video and the right-click menu.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "PreviewOper.h"
#include "PtzZones.h"
#include "polyglot/polyglot.h"
#include "widgetkit/CustomPopMenu.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

// The halves are read as signed, because screen coordinates are negative on a monitor left of or
// above the primary one: 0x0064FFF6 gives x = -10 and y = 100.
POINT Unpack(int lParam) {
    return POINT{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
}

// The right and bottom edges count as inside, so a box can reach the full width and height.
POINT ClampInto(POINT p, const RECT& r) {
    p.x = std::max<LONG>(r.left, std::min<LONG>(p.x, r.right));
    p.y = std::max<LONG>(r.top, std::min<LONG>(p.y, r.bottom));
    return p;
}

// Puts the corners in order whichever way the mouse was dragged: (50,80) and (20,100) give left
// 20, top 80, right 50, bottom 100.
RECT Spanned(POINT a, POINT b) {
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// In screen coordinates, like the mouse points that OnPlayUnitMsg unpacks, so the two can be
// compared directly.
RECT CPreviewOper::VideoScreenRect() const {
    RECT r{0, 0, 0, 0};
    m_unit.GetPlayWndWindowRect(&r);
    return r;
}

// Hit testing and drawing both take the side from here, so a press lands on the image the user
// sees.
int CPreviewOper::ZoneSide(const RECT& rect) const {
    return PtzZoneSide(rect.right - rect.left, rect.bottom - rect.top, m_largeWidth, m_normalWidth);
}

int CPreviewOper::PtzZoneAt(int x, int y, const RECT& rect) const {
    // The leading :: picks the free function; without it the name would mean this method. A result
    // of -1 means no zone was hit.
    return ::PtzZoneAt(x, y, rect, ZoneSide(rect));
}

RECT CPreviewOper::PtzZoneRect(int index, const RECT& rect) const {
    return ::PtzZoneRect(index, rect, ZoneSide(rect));
}

void CPreviewOper::RaiseWindowMsg(int message, int wParam, long lParam) {
    if (m_wndMsgCB) m_wndMsgCB(message, wParam, lParam, m_cameraIndexCode, m_wndMsgUser);
}

void CPreviewOper::SetDragBoxMode(int mode, int kind, int keep, int clearOnPress) {
    m_dragBox.mode = mode;
    m_dragBox.kind = kind;
    m_dragBox.keep = keep;
    m_dragBox.clearOnPress = clearOnPress;
    // A box or grid left from the previous mode is dropped, so the new mode starts empty.
    ClearDragBox();
}

void CPreviewOper::ClearDragBox() {
    // Takes the id and resets it in one step, so an item is removed only once even if two calls
    // meet.
    int id = m_dragBox.overlayId.exchange(-1);
    if (id >= 0) m_logic.RemoveOverlay(id);
    std::memset(m_grid, 0, sizeof m_grid);
}

void CPreviewOper::OnPlayUnitMsg(int message, int wParam, int lParam) {
    UpdateOverlaps();
    POINT p = Unpack(lParam);
    RECT video = VideoScreenRect();
    if (m_ptzMode && message == WM_LBUTTONDBLCLK) {
        int zone = PtzZoneAt(p.x, p.y, video);
        // A double click on a zone stops here: the owner doesn't see it, and the zone is drawn as
        // released.
        if (zone != -1) {
            m_pressZone = zone;
            m_pressWasDown = false;
            return;
        }
    }
    switch (message) {
        case 1027:
            OnZoomThumbMove(wParam, lParam);
            return;
        case 1028:
            m_logic.RefreshPlay();
            return;
        case 1029:
            ReplayTick();
            return;
        case WM_MOUSEMOVE:
            // While a box is dragged the moves end here and reach neither the owner nor the
            // fisheye manager. The end point is held inside the video.
            if (m_dragBox.mode && m_dragBox.held) {
                POINT end = ClampInto(p, video);
                RECT box = Spanned(m_dragBox.press, end);
                if (m_dragBox.kind == 0 || m_dragBox.kind == 1) {
                    m_dragBox.overlayId = AddRectOverlay(0xFFFFFF, box, m_dragBox.overlayId);
                } else {
                    MarkGridCells(box, video);
                }
                return;
            }
            break;
        case WM_LBUTTONDOWN:
            m_zoneHeld = 0;
            // Stored even without a drag box mode, because the 3D and zoom boxes measure from it
            // on release.
            m_dragBox.press = p;
            if (m_unit.PtInPlayWnd(&p) && m_dragBox.mode) {
                // Otherwise the old box stays and the new drag changes it; in a grid the new cells
                // add to the marked ones.
                if (m_dragBox.clearOnPress) ClearDragBox();
                m_dragBox.held = 1;
            }
            break;
        case WM_LBUTTONUP:
            if (m_dragBox.mode) {
                m_dragBox.held = 0;
                // With keep set, the box stays after release, where GetDragBoxRegion and GetGrid
                // can read it.
                if (!m_dragBox.keep) ClearDragBox();
            }
            // Comes before the message is raised below, so the owner gets the 3D position ahead of
            // the button release.
            if (m_3dMode) On3DBox(p);
            if (m_digitalZoom) OnZoomBox(p);
            break;
        case WM_RBUTTONUP:
            ShowContextMenu();
            break;
        default:
            break;
    }
    // The owner gets the plain message first and then, in PTZ mode, the codes made from it.
    RaiseWindowMsg(message, wParam, lParam);

    if (m_ptzMode) {
        switch (message) {
            case WM_KEYDOWN:
            case WM_KEYUP:
                RaiseWindowMsg(PtzKeyCode(static_cast<unsigned>(wParam), message == WM_KEYDOWN), 0, 0);
                break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP: {
                int zone = PtzZoneAt(p.x, p.y, video);
                m_pressZone = zone;
                // DrawPtzImages reads the zone and this flag to choose the selected image.
                m_pressWasDown = message == WM_LBUTTONDOWN;
                if (zone != -1) {
                    m_zoneHeld = 1;
                    RaiseWindowMsg(PtzZoneMsg(zone, message == WM_LBUTTONDOWN), 0, 0);
                }
                if (m_zoneHeld && message == WM_LBUTTONUP) m_zoneHeld = 0;
                break;
            }
            case WM_MOUSEWHEEL: {
                auto codes =
                    PtzWheelCodes(static_cast<short>((static_cast<unsigned>(wParam) >> 16) & 0xFFFF));
                RaiseWindowMsg(codes.first, 0, 0);
                RaiseWindowMsg(codes.second, 0, 0);
                break;
            }
            default:
                break;
        }
    }
    if (m_fishEyeMode && m_fishEyeMgr)
        m_fishEyeMgr->OnMouseMsg(static_cast<unsigned>(message), wParam, lParam);
}

void CPreviewOper::On3DBox(POINT release) {
    if (m_idle) return;
    HWND video = m_unit.GetPlayHWND();
    if (!video) return;
    // The release may come from outside the window while the mouse is captured: it is taken
    // at the window's edge, so the box stays within 0..255.
    RECT screen = VideoScreenRect();
    RECT client{0, 0, 0, 0};
    m_unit.GetPlayWndClientRect(&client);
    int w = client.right - client.left, h = client.bottom - client.top;
    POINT start = m_dragBox.press;
    POINT end = ClampInto(release, RECT{screen.left, screen.top, screen.left + w, screen.top + h});
    ScreenToClient(video, &start);
    ScreenToClient(video, &end);
    // A box under 2 pixels in either direction is taken as a click and raises nothing.
    if (std::abs(end.x - start.x) < 2 || std::abs(end.y - start.y) < 2) return;
    // Left and up gives 2, left and down 1, right and down 3, right and up 4.
    int direction = end.x < start.x ? (end.y < start.y ? 2 : 1) : (end.y > start.y ? 3 : 4);
    if (w == 0 || h == 0) return;
    // Scales client pixels to 0..255: x = 102 in a window 510 wide becomes 51.
    int record[5] = {start.x * 255 / w, start.y * 255 / h, end.x * 255 / w, end.y * 255 / h, direction};
    // The record lies on the stack, so the receiver must copy the five numbers before it returns.
    RaiseWindowMsg(PTZ_WND_3D_POSITION, 0, static_cast<long>(reinterpret_cast<intptr_t>(record)));
}

void CPreviewOper::OnZoomBox(POINT release) {
    if (m_idle) return;
    // Dragging downwards gives 1 and makes the request relative; dragging upwards gives 2 and does
    // not.
    int kind = m_dragBox.press.y < release.y ? 1 : 2;
    RECT r = VideoScreenRect();
    POINT end = ClampInto(release, r);
    RECT box = Spanned(m_dragBox.press, end);
    int rw = r.right - r.left, rh = r.bottom - r.top;
    int bw = box.right - box.left, bh = box.bottom - box.top;
    if (bw < 2 || bh <= 1 || rw <= 0 || rh <= 0) return;
    PreviewZoomRect request{};
    // For a video that starts at x = 100 and is 800 wide, a box from 300 to 500 gives left 0.25
    // and width 0.25.
    request.left = std::min(1.0f, static_cast<float>(box.left - r.left) / rw);
    request.top = std::min(1.0f, static_cast<float>(box.top - r.top) / rh);
    request.width = std::min(1.0f, static_cast<float>(bw) / rw);
    request.height = std::min(1.0f, static_cast<float>(bh) / rh);
    request.relative = kind == 1;
    request.absolute = false;
    if (m_logic.SetZoomRect(request)) ShowZoomRectInThumb();
}

void CPreviewOper::ShowZoomRectInThumb() {
    // Read back from the logic instead of reusing the request, so the thumbnail shows the zoom
    // actually in force.
    PreviewZoomRect z = m_logic.GetZoomRect();
    m_unit.SetDigiZoomRect(z.left, z.top, z.width, z.height);
}

void CPreviewOper::OnZoomThumbMove(int wParam, int lParam) {
    if (!m_digitalZoom) return;
    RECT t{0, 0, 0, 0};
    m_unit.GetDigiWndClientRect(&t);
    int tw = t.right - t.left, th = t.bottom - t.top;
    RECT z{0, 0, 0, 0};
    m_logic.GetZoomBox(&z);
    // Both parameters carry a packed signed point, and the position is their sum: (30,20) and
    // (5,-5) give (35,15).
    int x = static_cast<short>(wParam & 0xFFFF) + static_cast<short>(lParam & 0xFFFF);
    int y = static_cast<short>((wParam >> 16) & 0xFFFF) + static_cast<short>((lParam >> 16) & 0xFFFF);
    float left = static_cast<float>(x - t.left) / tw;
    float top = static_cast<float>(y - t.top) / th;
    // The size comes from the present zoom box, so moving in the thumbnail shifts the picture
    // without changing its scale.
    float width = static_cast<float>(z.right - z.left) / tw;
    float height = static_cast<float>(z.bottom - z.top) / th;
    // Every value must be a fraction of the thumbnail. This also turns away an empty
    // thumbnail (or none), whose divisions give infinities or NaN.
    static_assert(std::numeric_limits<float>::is_iec559, "division by zero gives infinity or NaN");
    for (float v : {left, top, width, height}) {
        // Written as a negated range test because each comparison with NaN is false; testing for
        // below 0 or above 1 would let NaN through.
        if (!(v >= 0 && v <= 1)) return;
    }
    PreviewZoomRect request{left, top, width, height, true, true};
    if (m_logic.SetZoomRect(request)) ShowZoomRectInThumb();
}

void CPreviewOper::MarkGridCells(const RECT& box, const RECT& window) {
    double cellH = (window.bottom - window.top) / static_cast<double>(kRegionGridRows);
    double cellW = (window.right - window.left) / static_cast<double>(kRegionGridColumns);
    // Also keeps an empty window from causing a division by zero below.
    if (cellH < 2 || cellW < 2) return;
    auto index = [](double v, int count) { return std::max(0, std::min(count - 1, static_cast<int>(v))); };
    int firstCol = index((box.left - window.left) / cellW, kRegionGridColumns);
    // A box that ends less than one cell from the right edge, or exactly on it, takes the last
    // column. The rows do the same at the bottom.
    int lastCol = window.right - box.right < cellW
                      ? kRegionGridColumns - 1
                      : index((box.right - window.left) / cellW, kRegionGridColumns);
    int firstRow = index((box.top - window.top) / cellH, kRegionGridRows);
    int lastRow = window.bottom - box.bottom < cellH
                      ? kRegionGridRows - 1
                      : index((box.bottom - window.top) / cellH, kRegionGridRows);
    // Cells are only set here, so one drag, or several without a clear, builds up a region.
    // ClearDragBox empties it.
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstCol; c <= lastCol; ++c) m_grid[r][c] = 1;
    std::vector<std::vector<uint8_t>> grid(kRegionGridRows);
    for (int r = 0; r < kRegionGridRows; ++r) grid[r].assign(m_grid[r], m_grid[r] + kRegionGridColumns);
    m_dragBox.overlayId = AddGridOverlay(grid, 0xFFFFFF, m_dragBox.overlayId);
}

void CPreviewOper::ShowContextMenu() {
    if (!m_menuEnabled || m_idle || m_menuItems.empty()) return;
    CCustomPopMenu menu;
    menu.InitSkin();
    // Ids are raised by 1 in the menu so that a result of 0 can mean nothing was chosen. The last
    // line of this method takes the 1 off again.
    auto add = [&menu](int id, const std::string& text) {
        menu.InsertMenu_C(id + 1, text.c_str(), DUI_MIS_NORMAL, nullptr, 1);
    };
    const bool playback = m_instantPlayback != 0;
    if (playback) {
        add(TBTN_REPLAY_STEP_FORWARD, Polyglot_GetValue("LAN_TOOLBAR_ONEBYONE"));
        add(TBTN_REPLAY_STEP_BACK, Polyglot_GetValue("LAN_TOOLBAR_ONEBYONEBACK"));
        add(TBTN_REPLAY_SAVE, Polyglot_GetValue("LAN_TOOLBAR_SAVEPB"));
        add(TBTN_INSTANT_PLAYBACK, Polyglot_GetValue("LAN_TOOLBAR_CLOSEPB"));
        menu.InsertSeparatorLine();
    }
    bool addedSinceSeparator = false;
    for (const _tagMenuItemInfo& item : m_menuItems) {
        // While nothing plays, only ids above 999 and the close item remain, and separators drop
        // out too. TBTN_PTZ_WINDOW is left out in either case.
        if (!(m_playing || item.id > 999 || item.id == TBTN_CLOSE) || item.id == TBTN_PTZ_WINDOW) continue;
        if (item.id == -1) {
            // Added only after a real item, which prevents a leading separator and two in a row
            // when the items between were skipped.
            if (addedSinceSeparator) menu.InsertSeparatorLine();
            addedSinceSeparator = false;
            continue;
        }
        const std::string* text = &item.text;
        // Declared outside the switch because text may point to it until the item is added.
        std::string own;
        switch (item.id) {
            case TBTN_CAMERA_INFO:
            case TBTN_TO_TVWALL:
                // This continue belongs to the loop, not the switch: the item is skipped and
                // doesn't count for the next separator.
                if (playback) continue;
                break;
            case TBTN_SOUND:
                if (IsSoundOpen()) text = &item.checkedText;
                break;
            case TBTN_SUBSTREAM:
                if (playback) continue;
                if (m_subStream) text = &item.checkedText;
                break;
            case TBTN_DIGITAL_ZOOM:
                if (m_digitalZoom) text = &item.checkedText;
                break;
            case TBTN_INSTANT_PLAYBACK:
                if (playback) continue;
                own = Polyglot_GetValue("LAN_TOOLBAR_PB");
                text = &own;
                break;
            case TBTN_PTZ:
                if (playback) continue;
                if (m_ptzMode) text = &item.checkedText;
                break;
            case TBTN_URGENT_RECORD:
                if (playback) continue;
                if (m_recording) text = &item.checkedText;
                break;
            case TBTN_SMART_ANALYSIS:
                if (m_logic.GetSmartFlag()) text = &item.checkedText;
                break;
            case TBTN_3D_ZOOM:
                if (playback) continue;
                if (m_3dMode) text = &item.checkedText;
                break;
            default:
                break;
        }
        add(item.id, *text);
        addedSinceSeparator = true;
    }
    if (m_fishEyeMode && m_fishEyePlaceType == 1) {
        add(TBTN_EXPAND_CORNER, Polyglot_GetValue(m_fishEyeExpanded ? "LAN_360_PLAY" : "LAN_EXPAND_CORNER"));
    }
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    long chosen = menu.ShowPopupMenu(m_unit.GetPlayHWND(), cursor);
    menu.UnInitSkin();
    // The window is asked for again because messages run while the menu is open. It is then
    // repainted at once where the menu lay.
    if (HWND video = m_unit.GetPlayHWND()) {
        InvalidateRect(video, nullptr, FALSE);
        UpdateWindow(video);
    }
    // Runs after the menu has been closed and cleaned up; a dismissed menu triggers no button.
    if (chosen >= 1) OnToolBtn(static_cast<int>(chosen - 1), 0);
}
