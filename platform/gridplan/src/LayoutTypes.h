// The built-in layout types: each is a grid of equal cells, and each window of the type
// covers a rectangle of whole cells. Windows are listed in layout-index order.
#pragma once

struct LayoutCell {
    int col, row, cols, rows;
};

struct LayoutType {
    int type;
    int gridCols;
    int gridRows;
    int count;
    const LayoutCell* cells;
};

// The type's description, or null for an unknown type.
const LayoutType* FindLayoutType(int type);

struct PixelRect {
    int x, y, width, height;
};
// The rectangle of `cell` of `layout` in the area: the area less one interval at its right
// and bottom edges is cut into the grid (cell edges rounded down), and every window keeps
// an interval free at its left and top, so neighbours are one interval apart and the
// outermost windows one interval from the edge. Sizes never go below 0.
PixelRect CellPixelRect(const LayoutType& layout, const LayoutCell& cell, int areaX, int areaY, int areaWidth,
                        int areaHeight, int interval);
// A single window over the whole area, with the same interval rule.
PixelRect WholeAreaRect(int areaX, int areaY, int areaWidth, int areaHeight, int interval);
