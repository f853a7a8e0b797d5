// COverlayList: the items a tile draws over its live picture on every frame: centred texts,
// line grids and matrices of marked cells. Items are kept by id (ascending id is drawing
// order); positions are fractions of the video window's client area, so items follow the
// window's size.
//
// Threads: the host's UI thread adds, changes and removes items, the play library's render
// thread draws them. Every operation is thread-safe. Items are kept as shared, unchanging
// copies: Draw takes the list's lock only to take the frame's items, so a change never waits
// for a frame being drawn (it shows from the next frame on).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/gdi.h"
#include "win32/types.h"

// One overlay item.
struct OverlayItem {
    enum Kind { kText = 0, kLineGrid = 1, kCellMatrix = 2 };  // other kinds are kept, never drawn

    int kind = kText;
    // Fractions of the video window's client width (left, right) and height (top, bottom).
    double left = 0, top = 0, right = 0, bottom = 0;
    // Line grid: cells across and down (1 x 1 is a plain frame).
    int columns = 0, rows = 0;
    // Cell matrix: rows of cells, a byte 1 marks a cell. The matrix spans the whole window;
    // the first row's length gives the cell width.
    std::vector<std::vector<uint8_t>> cells;
    // Text: font height (as for CreateUIFont) and the text, drawn centred with word breaks.
    int fontHeight = 0;
    std::string text;
    // Text colour, or line and frame colour.
    COLORREF colour = 0;
};

class COverlayList {
  public:
    COverlayList() = default;
    COverlayList(const COverlayList&) = delete;
    COverlayList& operator=(const COverlayList&) = delete;

    // Stores a copy under the next id and returns that id. Ids count up from 0 and are never
    // reused, also after Clear.
    int Add(const OverlayItem& item);
    // Replaces the item of `id`; nothing for an id not in the list.
    void Update(int id, const OverlayItem& item);
    // Copies the item of `id` into `out`; `out` is left unchanged for an id not in the list.
    // Returns true when the item was found.
    bool Get(int id, OverlayItem& out) const;
    void Remove(int id);
    // Erases every item; the id counter goes on.
    void Clear();
    // Number of items.
    size_t Count() const;
    // Draws every item in id order into `hdc`, whose client rectangle is `client`; text
    // boxes move down by `textOffset` pixels (the part of the picture the status bar covers).
    // Pens and fonts are freed and the DC's selections restored after each item.
    void Draw(HDC hdc, const RECT& client, int textOffset) const;

    // `box` as fractions of `reference` (offsets from its top-left corner divided by its
    // width or height); four zeros for a reference without width or height.
    static void PixelRectToFractions(const RECT& reference, const RECT& box, OverlayItem& item);
    // The item's fractions times the reference's width or height, truncated toward zero,
    // without adding the reference's origin.
    static void FractionsToPixelRect(const RECT& reference, const OverlayItem& item, RECT& out);

  private:
    static void DrawTextItem(HDC hdc, const OverlayItem& item, RECT box, int textOffset);
    static void DrawLineGrid(HDC hdc, const OverlayItem& item, const RECT& box);
    static void DrawCellMatrix(HDC hdc, const OverlayItem& item, const RECT& client);

    mutable std::mutex m_lock;
    std::map<int, std::shared_ptr<const OverlayItem>> m_items;
    int m_nextId = 0;
};
