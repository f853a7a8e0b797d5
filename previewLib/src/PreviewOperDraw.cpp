// What a tile draws over its picture: the owner's drawing, the camera information lines, the
// direction images of PTZ on the video, the fisheye box, and the overlay items it keeps in
// the logic's overlay list (its text, the drag box, region grids).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PreviewOper.h"
#include "PtzZones.h"
#include "polyglot/polyglot.h"
#include "tilewall/TileWallCommon.h"
#include "win32/gdi.h"
#include "win32/gdiplus.h"
#include "win32/window.h"

namespace {

// Also serves as the line height when the text metrics can't be read.
constexpr int kInfoFontHeight = 20;
// A COLORREF keeps red in its low byte, so 255 is pure red.
constexpr COLORREF kInfoColor = 255;
// Space between the information lines and the direction images beside them.
constexpr int kInfoImageGap = 6;
// Target side of one cell in a line grid. The cell counts come from dividing the box size by it,
// so cells grow a little to fill the box.
constexpr int kGridCellPixels = 35;
// Reference picture of the drag-box region.
constexpr int kRegionWidth = 704;
constexpr int kRegionHeight = 576;

// Direction image names in zone order; the four sets add "", "Sel", "_L" and "_LSel".
const char* const kPtzImageNames[8] = {"PTZUpleft",    "PTZUp",   "PTZUpRight",  "PTZRight",
                                       "PTZDownRight", "PTZDown", "PTZDownLeft", "PTZLeft"};

// First index of m_ptzImages. The suffix table in LoadPtzImages and the array of sets in
// SetPtzImages follow this same order, so a change here must be made in both.
enum { kLarge = 0, kLargeSel = 1, kNormal = 2, kNormalSel = 3 };

// Cuts off the fraction and then raises the result to 1: 2.9 gives 2 and 0.4 gives 1, so a box
// smaller than a cell still has one cell.
int AtLeastOne(double v) {
    return std::max(1, static_cast<int>(v));
}

}  // namespace

// ---- Overlaps of the toolbar and status bar (UI thread; read by the render thread) ----

int CPreviewOper::ToolbarOverlap() const {
    HWND cell = m_unit.GetHWND();
    HWND video = m_unit.GetPlayHWND();
    if (!cell || !video) return 0;
    RECT client{}, videoRect{};
    ::GetClientRect(cell, &client);
    ::GetWindowRect(video, &videoRect);
    // The video's lower edge is moved into the cell's client coordinates to be compared with the
    // cell's own. With a client bottom of 400, a video bottom of 390 and a toolbar 30 high, the
    // toolbar covers 30 + 390 - 400 = 20 pixels of video. A negative result means no overlap and
    // becomes 0.
    POINT bottom{videoRect.right, videoRect.bottom};
    ScreenToClient(cell, &bottom);
    return std::max(0, m_unit.GetToolBarHeight() + static_cast<int>(bottom.y - client.bottom));
}

// The same idea at the upper edge: a status bar 20 high over a video starting 5 pixels down the
// cell covers 15 pixels. Without both windows the overlap is 0.
int CPreviewOper::StatusBarOverlap() const {
    HWND cell = m_unit.GetHWND();
    HWND video = m_unit.GetPlayHWND();
    if (!cell || !video) return 0;
    RECT videoRect{};
    ::GetWindowRect(video, &videoRect);
    POINT top{videoRect.left, videoRect.top};
    ScreenToClient(cell, &top);
    return std::max(0, m_unit.GetStatusBarHeight() - static_cast<int>(top.y));
}

// OnPlayUnitMsg calls this before it handles a message, so the drawing code works from stored
// numbers and queries no window.
void CPreviewOper::UpdateOverlaps() {
    m_toolbarOverlap = ToolbarOverlap();
    m_statusOverlap = StatusBarOverlap();
}

// ---- The frame's drawing (render thread) ----

void CPreviewOper::OnDraw(HDC dc, RECT* rect) {
    if (!dc || !rect) return;
    // Held in a local so that the pointer given to both callbacks stays valid for the whole call.
    std::string code = CameraCode();
    // The callback is copied before the test, so the pointer that was tested is the one called
    // even if the member changes meanwhile.
    if (PreviewOperDrawCB draw = m_drawCB) draw(dc, rect, code.c_str(), m_drawUser);
    if (m_drawExEnabled) {
        if (PreviewOperDrawExCB drawEx = m_drawExCB)
            drawEx(dc, rect, code.c_str(), m_toolbarOverlap, m_drawExUser);
    }
    m_logic.SetOverlayTextOffset(m_statusOverlap);
    // The order sets what lies on top: the owner's drawing is lowest, then the direction images,
    // the information lines and the fisheye box.
    DrawPtzImages(dc, *rect);
    DrawCameraInfo(dc, *rect);
    if (m_fishEyeMode && m_fishEyeMgr) m_fishEyeMgr->DrawOnVideo(dc, *rect);
}

// Collects the enabled lines first and then draws them from the bottom up. The line added first is
// therefore the lowest on the picture, and the camera name, added last, is the highest.
void CPreviewOper::DrawCameraInfo(HDC dc, const RECT& rect) {
    if (!m_cameraInfo) return;
    HFONT font = CreateUIFont(kInfoFontHeight);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, kInfoColor);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICA metrics{};
    int h = GetTextMetricsA(dc, &metrics) && metrics.tmHeight > 0 ? metrics.tmHeight : kInfoFontHeight;

    std::vector<std::string> lines;
    if (m_infoSwitch[6]) {
        lines.push_back(Polyglot_GetValue(m_subStream ? "LANFRAME_SUB_STREAM" : "LANFRAME_MAIN_STREAM"));
    }
    if (m_infoSwitch[2])
        lines.push_back(Polyglot_GetValue("LANFRAME_TRANSFER_TYPE") + m_logic.GetSystemFormatText());
    if (m_infoSwitch[1]) lines.push_back(Polyglot_GetValue("LANFRAME_DECODE_TYPE") + m_logic.GetCodecText());
    if (m_infoSwitch[3]) {
        int64_t rate = m_logic.GetFrameRate();
        char number[32];
        // Only rates up to 99 are printed as numbers: 25 gives "25", while 0 and 120 both give "<
        // 1".
        if (rate == 0 || rate > 99) {
            std::snprintf(number, sizeof number, "< 1");
        } else {
            std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(rate));
        }
        lines.push_back(Polyglot_GetValue("LAN_PRECTRL_FRAMERATE") + number +
                        Polyglot_GetValue("LAN_PRECTRL_FRAMERATE_UNIT"));
    }
    if (m_infoSwitch[5]) {
        char number[64];
        std::snprintf(number, sizeof number, "%.2fKbps", m_logic.GetBitRate());
        lines.push_back(Polyglot_GetValue("LAN_PRECTRL_BITRATE") + number);
    }
    if (m_infoSwitch[4]) {
        int w = 0, hgt = 0;
        m_logic.GetPictureSize(&w, &hgt);
        lines.push_back(Polyglot_GetValue("LAN_PRECTRL_RESOLUTION") + std::to_string(w) + " x " +
                        std::to_string(hgt));
    }
    // Remembered because the name, when shown, is the last entry and is formatted differently in
    // the loop below.
    bool withName = m_infoSwitch[0];
    if (withName) lines.push_back(Polyglot_GetValue("LAN_PRECTRL_CAMERA_INFO") + CameraName());

    // The bottom is raised by the part the toolbar covers, so the lowest line stays visible above
    // it.
    RECT line{rect.left, 0, rect.right, rect.bottom - m_toolbarOverlap};
    if (m_ptzMode) {
        // The direction images are up: the lines keep to the strip between the left-hand
        // images and the bottom middle one, so no line runs over an image.
        const RECT downLeft = PtzZoneRect(7, rect);
        // Zone indexes start at 1, so 7 is the lower left image and 6 the lower middle one. The
        // rectangles are relative to the picture, which is why rect.left is added below.
        const RECT down = PtzZoneRect(6, rect);
        line.left = rect.left + downLeft.right + kInfoImageGap;
        // With the left image ending at 60 and the middle one starting at 200, the strip runs from
        // 66 to 194. On a narrow tile the ends could cross; the maximum then leaves an empty strip
        // instead of a reversed one.
        line.right = std::max(line.left, rect.left + down.left - kInfoImageGap);
    }
    // With a bottom of 400 and a height of 20, the first line takes 380 to 400 and the second 360
    // to 380.
    line.top = line.bottom - h;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            line.top -= h;
            line.bottom -= h;
        }
        bool last = i + 1 == lines.size();
        // DT_NOPREFIX keeps an ampersand in a camera name as it is instead of underlining the next
        // letter. A name too long for the strip is cut with an ellipsis, while the other lines may
        // wrap.
        UINT format = DT_NOPREFIX | (last && withName ? DT_WORD_ELLIPSIS : DT_WORDBREAK);
        DrawTextA(dc, lines[i].c_str(), -1, &line, format);
    }
    // The font must leave the device context before it is deleted, since GDI does not delete an
    // object that is still selected.
    SelectObject(dc, old);
    DeleteObject(font);
}

void CPreviewOper::DrawPtzImages(HDC dc, const RECT& rect) {
    if (!m_ptzMode) return;
    // Both sides must reach the limit; a wide but low tile uses the normal images.
    bool large =
        rect.right - rect.left >= kPtzLargeImageMinSize && rect.bottom - rect.top >= kPtzLargeImageMinSize;
    // Read once before the loop, so that one pass draws all zones against the same press even if
    // the mouse handler changes it meanwhile.
    int pressZone = m_pressZone;
    bool pressed = m_pressWasDown;
    HDC memory = CreateCompatibleDC(dc);
    for (int zone = 1; zone <= kPtzZoneCount; ++zone) {
        RECT r = PtzZoneRect(zone, rect);
        // An empty zone ends the whole loop and leaves no images for the zones after it.
        if (r.right <= r.left || r.bottom <= r.top) break;
        bool down = pressed && pressZone == zone;
        // Zones count from 1 and the image array from 0. On a large tile with zone 4 pressed, this
        // picks the kLargeSel image at index 3, PTZRight.
        HBITMAP bitmap =
            m_ptzImages[large ? (down ? kLargeSel : kLarge) : (down ? kNormalSel : kNormal)][zone - 1];
        if (!bitmap) continue;
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        HGDIOBJ old = SelectObject(memory, bitmap);
        StretchBlt(dc, rect.left + r.left, rect.top + r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0,
                   info.bmWidth, info.bmHeight, SRCCOPY);
        // A bitmap can be selected into only one device context at a time, so each is released
        // before the next and before the context goes.
        SelectObject(memory, old);
    }
    DeleteDC(memory);
}

// ---- Direction images ----

void CPreviewOper::LoadPtzImages() {
    // The first normal image stands for the whole set. If it is there, loaded earlier or given
    // through SetPtzImages, nothing is read from disk and only the sizes below are refreshed.
    if (!m_ptzImages[kNormal][0]) {
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        bool started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
        // In the order of the image enum, so the set number indexes both this table and
        // m_ptzImages.
        const char* const suffixes[4] = {"_L", "_LSel", "", "Sel"};
        for (int set = 0; set < 4; ++set) {
            for (int zone = 0; zone < 8; ++zone) {
                // Set 1 with zone 3, for example, reads ptz/PTZRight_LSel.png under the module
                // path.
                std::string path =
                    std::string(GetModulePath()) + "/ptz/" + kPtzImageNames[zone] + suffixes[set] + ".png";
                std::wstring wide = AnsiToWString(path.c_str());
                // Lives only for one pass of the loop, since GDI+ objects must be destroyed before
                // GdiplusShutdown.
                Gdiplus::Bitmap picture(wide.c_str());
                HBITMAP bitmap = nullptr;
                // A picture that fails to load leaves its slot as it was, and DrawPtzImages skips
                // empty slots. The bitmap handle made here belongs to the tile and outlives GDI+.
                if (picture.GetLastStatus() == Gdiplus::Ok &&
                    picture.GetHBITMAP(Gdiplus::Color(0, 0, 0), &bitmap) == Gdiplus::Ok) {
                    m_ptzImages[set][zone] = bitmap;
                }
            }
        }
        if (started) Gdiplus::GdiplusShutdown(token);
        m_ptzImagesOwned = true;
    }
    BITMAP info{};
    // These sizes feed ZoneSide and so the zone layout. If an image is missing, the earlier values
    // stay.
    if (m_ptzImages[kNormal][0] && GetObjectA(m_ptzImages[kNormal][0], sizeof info, &info)) {
        m_normalWidth = info.bmWidth;
        m_normalHeight = info.bmHeight;
    }
    if (m_ptzImages[kLarge][0] && GetObjectA(m_ptzImages[kLarge][0], sizeof info, &info)) {
        m_largeWidth = info.bmWidth;
        m_largeHeight = info.bmHeight;
    }
}

// Borrows the caller's bitmaps: the handles are copied but never deleted here, so they must stay
// valid while the tile uses them. The stored image sizes are not touched; LoadPtzImages reads
// them.
void CPreviewOper::SetPtzImages(const HBITMAP* large, const HBITMAP* largeSel, const HBITMAP* normal,
                                const HBITMAP* normalSel, int count) {
    // Must come first, while the ownership flag still describes the old images. It also empties
    // the slots beyond the given count.
    FreePtzImages();
    // A count of 12 becomes 8 and -1 becomes 0. Each non-null array must hold that many handles; a
    // null array clears its set.
    int n = std::min(std::max(count, 0), 8);
    const HBITMAP* sets[4] = {large, largeSel, normal, normalSel};
    for (int set = 0; set < 4; ++set)
        for (int i = 0; i < n; ++i) m_ptzImages[set][i] = sets[set] ? sets[set][i] : nullptr;
    m_ptzImagesOwned = false;
}

// Deletes the bitmaps only if LoadPtzImages made them, but empties the slots in both cases, so
// borrowed handles are forgotten and a second call does nothing.
void CPreviewOper::FreePtzImages() {
    if (m_ptzImagesOwned) {
        for (auto& set : m_ptzImages)
            for (HBITMAP& bitmap : set)
                if (bitmap) DeleteObject(bitmap);
    }
    for (auto& set : m_ptzImages)
        for (HBITMAP& bitmap : set) bitmap = nullptr;
    m_ptzImagesOwned = false;
}

// ---- Overlay items ----

void CPreviewOper::SetWindowText(const char* text) {
    if (text && *text) {
        RECT client{0, 0, 0, 0};
        m_unit.GetPlayWndClientRect(&client);
        // Passing the held id makes the first call add an item and later calls change that same
        // item.
        m_textOverlayId = AddTextOverlay(text, 255, 0, client, m_textOverlayId);
    } else if (m_textOverlayId >= 0) {
        // Null or empty text takes the item away; the id goes back to -1 so that the next text
        // adds a new one.
        m_logic.RemoveOverlay(m_textOverlayId);
        m_textOverlayId = -1;
    }
}

int CPreviewOper::AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& rect,
                                 int id) {
    if (!text) return -1;
    RECT client{0, 0, 0, 0};
    m_unit.GetPlayWndClientRect(&client);
    OverlayItem item;
    item.kind = OverlayItem::kText;
    item.text = text;
    item.fontHeight = fontHeight;
    item.colour = colour;
    // The rectangle is in client pixels of the play window and is stored as fractions of that
    // area.
    COverlayList::PixelRectToFractions(client, rect, item);
    if (id < 0) return m_logic.AddOverlay(item);
    m_logic.ModifyOverlay(id, item);
    return id;
}

// Keeps the tile to one box item of its own. An id from the caller wins and leaves the drag box
// alone; otherwise the current drag box is changed, and only if there is none is an item added and
// remembered.
int CPreviewOper::AddOrModifyBoxOverlay(const OverlayItem& item, int id) {
    if (id >= 0) {
        m_logic.ModifyOverlay(id, item);
        return id;
    }
    int box = m_dragBox.overlayId;
    if (box >= 0) {
        m_logic.ModifyOverlay(box, item);
        return box;
    }
    box = m_logic.AddOverlay(item);
    m_dragBox.overlayId = box;
    return box;
}

int CPreviewOper::AddRectOverlay(COLORREF colour, const RECT& screenRect, int id) {
    OverlayItem item;
    item.kind = OverlayItem::kLineGrid;
    item.colour = colour;
    COverlayList::PixelRectToFractions(VideoScreenRect(), screenRect, item);
    // One cell is a plain rectangle, which is what drag box kind 0 shows.
    item.columns = item.rows = 1;
    if (m_dragBox.kind != 0) {
        // Columns follow the height and rows the width, as in AddFracRectOverlay: a box 350 wide
        // and 70 high gets 2 columns and 10 rows.
        item.columns =
            AtLeastOne((screenRect.bottom - screenRect.top) / static_cast<double>(kGridCellPixels));
        item.rows = AtLeastOne((screenRect.right - screenRect.left) / static_cast<double>(kGridCellPixels));
    }
    return AddOrModifyBoxOverlay(item, id);
}

int CPreviewOper::AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour,
                                     int id) {
    RECT client{0, 0, 0, 0};
    m_unit.GetPlayWndClientRect(&client);
    OverlayItem item;
    item.kind = OverlayItem::kLineGrid;
    item.colour = colour;
    item.left = left;
    item.top = top;
    item.right = right;
    item.bottom = bottom;
    // The fractions are turned back into pixels to count cells: half of a window 700 wide is 350
    // pixels, which gives 10 rows.
    item.columns = AtLeastOne((bottom - top) * (client.bottom - client.top) / kGridCellPixels);
    item.rows = AtLeastOne((right - left) * (client.right - client.left) / kGridCellPixels);
    return AddOrModifyBoxOverlay(item, id);
}

// The cells lie row after row without terminators, so the buffer must hold rows times
// kRegionGridColumns bytes. They are copied, and the caller may release them afterwards.
int CPreviewOper::SetGridOverlay(const char* cells, int rows, COLORREF colour, int id) {
    if (!cells || rows <= 0) return -1;
    std::vector<std::vector<uint8_t>> grid(rows);
    for (int r = 0; r < rows; ++r) {
        const char* row = cells + static_cast<size_t>(r) * kRegionGridColumns;
        grid[r].assign(row, row + kRegionGridColumns);
    }
    // The tile's grid takes only the rows it was given; the rest is cleared.
    std::memset(m_grid, 0, sizeof m_grid);
    for (int r = 0; r < std::min(rows, kRegionGridRows); ++r)
        std::memcpy(m_grid[r], cells + static_cast<size_t>(r) * kRegionGridColumns, kRegionGridColumns);
    // The overlay gets all the given rows, even those beyond what m_grid can keep.
    return AddGridOverlay(grid, colour, id);
}

int CPreviewOper::AddGridOverlay(const std::vector<std::vector<uint8_t>>& grid, COLORREF colour, int id) {
    OverlayItem item;
    item.kind = OverlayItem::kCellMatrix;
    item.colour = colour;
    item.cells = grid;
    // The matrix covers the whole picture, so a cell's place depends only on its row and column.
    item.left = item.top = 0;
    item.right = item.bottom = 1;
    return AddOrModifyBoxOverlay(item, id);
}

void CPreviewOper::GetGrid(char* out) const {
    if (!out) return;
    // The caller's buffer must have room for the full grid; no terminator is added.
    std::memcpy(out, m_grid, sizeof m_grid);
}

// Gives the box in pixels of the reference picture, whatever the tile's size: fractions 0.25 to
// 0.75 across become 176 to 528. Without a box the output is left untouched, so the caller should
// preset it.
void CPreviewOper::GetDragBoxRegion(int out[4]) {
    int id = m_dragBox.overlayId;
    if (!out || id < 0) return;
    OverlayItem item;
    if (!m_logic.GetOverlay(id, item)) return;
    out[0] = static_cast<int>(item.left * kRegionWidth);
    out[1] = static_cast<int>(item.top * kRegionHeight);
    out[2] = static_cast<int>(item.right * kRegionWidth);
    out[3] = static_cast<int>(item.bottom * kRegionHeight);
}

// Does not reset the ids the tile holds for its text and drag box; SetWindowText and ClearDragBox
// do that for their own items.
void CPreviewOper::RemoveOverlay(int id) {
    m_logic.RemoveOverlay(id);
}
