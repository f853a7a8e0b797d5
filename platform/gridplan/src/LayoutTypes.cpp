#include "LayoutTypes.h"

#include <algorithm>
#include <iterator>

namespace {

// Window lists, in layout-index order. Large windows come first, then the small ones row by
// row, left to right.
constexpr LayoutCell kOne[] = {{0, 0, 1, 1}};
constexpr LayoutCell kFour[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
constexpr LayoutCell kNine[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1},
                                {2, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}};
// 1 large (2x2 cells) at the upper left of 3x3, five small along the right and the bottom.
constexpr LayoutCell kOnePlusFive[] = {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1},
                                       {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}};
// 1 large (2x2) in the middle of 4x4, twelve small around it.
constexpr LayoutCell kOnePlusTwelve[] = {{1, 1, 2, 2}, {0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1},
                                         {0, 1, 1, 1}, {3, 1, 1, 1}, {0, 2, 1, 1}, {3, 2, 1, 1}, {0, 3, 1, 1},
                                         {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
// 2 large (2x2) side by side on top of 4x4, eight small below.
constexpr LayoutCell kTwoPlusEight[] = {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1},
                                        {3, 2, 1, 1}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
// 3 large (2x2) in three quarters of 4x4, four small in the lower right quarter.
constexpr LayoutCell kThreePlusFour[] = {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 1, 1},
                                         {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
// 1 large (3x3) at the upper left of 4x4, seven small along the right and the bottom.
constexpr LayoutCell kOnePlusSeven[] = {{0, 0, 3, 3}, {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1},
                                        {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
constexpr LayoutCell kSixteen[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1},
                                   {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1},
                                   {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {3, 2, 1, 1},
                                   {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
constexpr LayoutCell kTwentyFive[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 1},
                                      {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 1, 1, 1},
                                      {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {3, 2, 1, 1}, {4, 2, 1, 1},
                                      {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}, {4, 3, 1, 1},
                                      {0, 4, 1, 1}, {1, 4, 1, 1}, {2, 4, 1, 1}, {3, 4, 1, 1}, {4, 4, 1, 1}};
// 4 large (2x2) in the upper left 4x4 of 5x5, nine small along the right and the bottom.
constexpr LayoutCell kFourPlusNine[] = {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}, {4, 0, 1, 1},
                                        {4, 1, 1, 1}, {4, 2, 1, 1}, {4, 3, 1, 1}, {0, 4, 1, 1}, {1, 4, 1, 1},
                                        {2, 4, 1, 1}, {3, 4, 1, 1}, {4, 4, 1, 1}};
// 1 large (3x3) in the middle of 5x5, sixteen small around it.
constexpr LayoutCell kOnePlusSixteen[] = {
    {1, 1, 3, 3}, {0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 1},
    {0, 1, 1, 1}, {4, 1, 1, 1}, {0, 2, 1, 1}, {4, 2, 1, 1}, {0, 3, 1, 1}, {4, 3, 1, 1},
    {0, 4, 1, 1}, {1, 4, 1, 1}, {2, 4, 1, 1}, {3, 4, 1, 1}, {4, 4, 1, 1}};
// 2 large (2x2) on top of 5 columns x 4 rows, twelve small in the right column and below.
constexpr LayoutCell kOneOnePlusTwelve[] = {
    {0, 0, 2, 2}, {2, 0, 2, 2}, {4, 0, 1, 1}, {4, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1},
    {3, 2, 1, 1}, {4, 2, 1, 1}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}, {4, 3, 1, 1}};
// 1 large (4x4) at the upper left of 5x5, nine small along the right and the bottom.
constexpr LayoutCell kOnePlusNine[] = {{0, 0, 4, 4}, {4, 0, 1, 1}, {4, 1, 1, 1}, {4, 2, 1, 1}, {4, 3, 1, 1},
                                       {0, 4, 1, 1}, {1, 4, 1, 1}, {2, 4, 1, 1}, {3, 4, 1, 1}, {4, 4, 1, 1}};
// 6 columns x 4 rows.
constexpr LayoutCell kTwentyFour[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 1},
                                      {5, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1},
                                      {4, 1, 1, 1}, {5, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1},
                                      {3, 2, 1, 1}, {4, 2, 1, 1}, {5, 2, 1, 1}, {0, 3, 1, 1}, {1, 3, 1, 1},
                                      {2, 3, 1, 1}, {3, 3, 1, 1}, {4, 3, 1, 1}, {5, 3, 1, 1}};
// Fisheye: the main tile and one view side by side.
constexpr LayoutCell kFisheyeOneView[] = {{0, 0, 1, 1}, {1, 0, 1, 1}};
// Fisheye: the main tile (2x2) on the left of 3x2, two views stacked on the right.
constexpr LayoutCell kFisheyeTwoViews[] = {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}};

template <size_t N>
constexpr LayoutType Type(int type, int cols, int rows, const LayoutCell (&cells)[N]) {
    return LayoutType{type, cols, rows, static_cast<int>(N), cells};
}

constexpr LayoutType kTypes[] = {
    Type(1, 1, 1, kOne),
    Type(2, 2, 2, kFour),
    Type(3, 3, 3, kNine),
    Type(4, 3, 3, kOnePlusFive),
    Type(5, 4, 4, kSixteen),
    Type(6, 4, 4, kOnePlusTwelve),
    Type(7, 4, 4, kTwoPlusEight),
    Type(8, 4, 4, kThreePlusFour),
    Type(9, 4, 4, kOnePlusSeven),
    Type(10, 5, 5, kTwentyFive),
    Type(11, 5, 5, kFourPlusNine),
    Type(12, 5, 5, kOnePlusSixteen),
    Type(13, 5, 4, kOneOnePlusTwelve),
    Type(14, 5, 5, kOnePlusNine),
    Type(19, 6, 4, kTwentyFour),
    Type(51, 2, 1, kFisheyeOneView),
    Type(52, 3, 2, kFisheyeTwoViews),
};

// Edge of grid line `i` of `n` over `length` pixels starting at `origin`.
int Edge(int origin, int length, int i, int n) {
    return origin + static_cast<int>(static_cast<long long>(length) * i / n);
}

}  // namespace

const LayoutType* FindLayoutType(int type) {
    auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                           [type](const LayoutType& t) { return t.type == type; });
    return it == std::end(kTypes) ? nullptr : &*it;
}

PixelRect CellPixelRect(const LayoutType& layout, const LayoutCell& cell, int areaX, int areaY, int areaWidth,
                        int areaHeight, int interval) {
    interval = std::max(interval, 0);
    int usableWidth = std::max(areaWidth - interval, 0);
    int usableHeight = std::max(areaHeight - interval, 0);
    int left = Edge(areaX, usableWidth, cell.col, layout.gridCols) + interval;
    int right = Edge(areaX, usableWidth, cell.col + cell.cols, layout.gridCols);
    int top = Edge(areaY, usableHeight, cell.row, layout.gridRows) + interval;
    int bottom = Edge(areaY, usableHeight, cell.row + cell.rows, layout.gridRows);
    return PixelRect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

PixelRect WholeAreaRect(int areaX, int areaY, int areaWidth, int areaHeight, int interval) {
    static constexpr LayoutCell kWhole{0, 0, 1, 1};
    return CellPixelRect(kTypes[0], kWhole, areaX, areaY, areaWidth, areaHeight, interval);
}
