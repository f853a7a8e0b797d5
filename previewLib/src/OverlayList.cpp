/*
 * Keeps overlay items under integer ids and draws them with GDI over a client area. A stored item
 * is never modified: Update swaps in a new object, so Draw can copy the pointers under the lock
 * and paint without it. Text and line grids are placed by fractions of the client area and so
 * scale with the window, while a cell matrix spans the whole area and ignores its item's box.
 */
#include "OverlayList.h"

#include "tilewall/TileWallCommon.h"

int COverlayList::Add(const OverlayItem& item) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Remove and Clear leave the counter alone, so an old id does not come to mean a newer item.
    const int id = m_nextId++;
    m_items[id] = std::make_shared<const OverlayItem>(item);
    return id;
}

void COverlayList::Update(int id, const OverlayItem& item) {
    auto copy = std::make_shared<const OverlayItem>(item);  // made before the lock is taken
    std::shared_ptr<const OverlayItem> old;                 // freed after it is given back
    // Locals are destroyed in reverse order, so the lock, declared last, is released before the
    // old item is freed. An unknown id changes nothing.
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_items.find(id);
    if (found != m_items.end()) {
        old = std::move(found->second);
        found->second = std::move(copy);
    }
}

bool COverlayList::Get(int id, OverlayItem& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_items.find(id);
    if (found == m_items.end()) return false;
    // Copied out under the lock; for an unknown id the caller's item stays untouched.
    out = *found->second;
    return true;
}

void COverlayList::Remove(int id) {
    std::shared_ptr<const OverlayItem> removed;  // a frame being drawn may still hold it
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_items.find(id);
    if (found == m_items.end()) return;
    removed = std::move(found->second);
    m_items.erase(found);
}

void COverlayList::Clear() {
    std::map<int, std::shared_ptr<const OverlayItem>> removed;
    std::lock_guard<std::mutex> lock(m_lock);
    // The swap is all that happens under the lock; the items are released after it, when the local
    // map goes.
    removed.swap(m_items);
}

size_t COverlayList::Count() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.size();
}

void COverlayList::PixelRectToFractions(const RECT& reference, const RECT& box, OverlayItem& item) {
    const double width = reference.right - reference.left;
    const double height = reference.bottom - reference.top;
    // An empty reference would divide by zero, so the item gets an empty box instead.
    if (width == 0 || height == 0) {
        item.left = item.top = item.right = item.bottom = 0;
        return;
    }
    // With a reference from 100 to 740, a box whose left edge is at 260 gives 160 / 640 = 0.25.
    item.left = (box.left - reference.left) / width;
    item.top = (box.top - reference.top) / height;
    item.right = (box.right - reference.left) / width;
    item.bottom = (box.bottom - reference.top) / height;
}

void COverlayList::FractionsToPixelRect(const RECT& reference, const OverlayItem& item, RECT& out) {
    const double width = reference.right - reference.left;
    const double height = reference.bottom - reference.top;
    // The result is relative to the corner of the reference, which suits a client rectangle
    // starting at 0, 0. The cast drops the fraction: 213.12 becomes 213.
    out.left = static_cast<LONG>(item.left * width);
    out.top = static_cast<LONG>(item.top * height);
    out.right = static_cast<LONG>(item.right * width);
    out.bottom = static_cast<LONG>(item.bottom * height);
}

void COverlayList::Draw(HDC hdc, const RECT& client, int textOffset) const {
    // The frame draws the items as they are now, without the lock: a change or removal made
    // meanwhile shows from the next frame on.
    std::vector<std::shared_ptr<const OverlayItem>> frame;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        frame.reserve(m_items.size());
        // The map is ordered by id, so items added later are painted over earlier ones.
        for (const auto& entry : m_items) frame.push_back(entry.second);
    }
    for (const auto& shared : frame) {
        const OverlayItem& item = *shared;
        RECT box;
        FractionsToPixelRect(client, item, box);
        switch (item.kind) {
            case OverlayItem::kText:
                DrawTextItem(hdc, item, box, textOffset);
                break;
            case OverlayItem::kLineGrid:
                DrawLineGrid(hdc, item, box);
                break;
            case OverlayItem::kCellMatrix:
                DrawCellMatrix(hdc, item, client);
                break;
            default:
                break;
        }
    }
}

void COverlayList::DrawTextItem(HDC hdc, const OverlayItem& item, RECT box, int textOffset) {
    // The box is passed by value, so the shift stays within this text item.
    box.top += textOffset;
    HFONT font = CreateUIFont(item.fontHeight);
    HGDIOBJ oldFont = SelectObject(hdc, font);
    const COLORREF oldColour = SetTextColor(hdc, item.colour);
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    DrawTextA(hdc, item.text.c_str(), -1, &box, DT_EDITCONTROL | DT_NOPREFIX | DT_WORDBREAK | DT_CENTER);
    SetBkMode(hdc, oldMode);
    SetTextColor(hdc, oldColour);
    // GDI objects must not be deleted while selected, so the old font goes back in first.
    SelectObject(hdc, oldFont);
    DeleteObject(font);
}

void COverlayList::DrawLineGrid(HDC hdc, const OverlayItem& item, const RECT& box) {
    if (item.columns == 0 || item.rows == 0) return;
    HPEN pen = CreatePenByColor(item.colour, 2);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    // Whole pixels only: a width of 100 in 3 columns gives a step of 33 and lines at 0, 33 and 66.
    // The closing line is drawn at the box's right edge, 100, because a fourth step would end at
    // 99.
    const LONG columnStep = (box.right - box.left) / item.columns;
    for (int i = 0; i < item.columns; i++) {
        MoveToEx(hdc, box.left + i * columnStep, box.top, nullptr);
        LineTo(hdc, box.left + i * columnStep, box.bottom);
    }
    MoveToEx(hdc, box.right, box.top, nullptr);
    LineTo(hdc, box.right, box.bottom);
    const LONG rowStep = (box.bottom - box.top) / item.rows;
    for (int j = 0; j < item.rows; j++) {
        MoveToEx(hdc, box.left, box.top + j * rowStep, nullptr);
        LineTo(hdc, box.right, box.top + j * rowStep);
    }
    MoveToEx(hdc, box.left, box.bottom, nullptr);
    LineTo(hdc, box.right, box.bottom);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

void COverlayList::DrawCellMatrix(HDC hdc, const OverlayItem& item, const RECT& client) {
    if (item.cells.empty() || item.cells[0].empty()) return;
    const double cellHeight = static_cast<double>(client.bottom - client.top) / item.cells.size();
    // The first row sets the cell width for all rows.
    const double cellWidth = static_cast<double>(client.right - client.left) / item.cells[0].size();
    // A window without width or height shows no cells (the other items are still drawn).
    if (cellHeight == 0 || cellWidth == 0) return;
    HPEN pen = CreatePenByColor(item.colour, 2);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    // The empty brush leaves only outlines, so the picture shows through the cells. It is a stock
    // object and needs no deletion.
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    for (size_t r = 0; r < item.cells.size(); r++) {
        for (size_t c = 0; c < item.cells[r].size(); c++) {
            if (item.cells[r][c] != 1) continue;
            // Worked out from the index in floating point, so rounding does not add up: in a width
            // of 100 with 3 columns, column 1 runs from 33 to 66 and column 2 starts at 66.
            const double x = c * cellWidth;
            const double y = r * cellHeight;
            Rectangle(hdc, static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + cellWidth),
                      static_cast<int>(y + cellHeight));
        }
    }
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}
