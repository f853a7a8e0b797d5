// The overlay list: ids, fraction conversions, and what each kind of item draws (GDI calls
// recorded on a memory DC).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OverlayList.h"
#include "tilewall/TileWallCommon.h"
#include "win32/testing.h"

namespace {

using win32::testing::GdiRecord;

// A memory DC with a bitmap selected.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    // The bitmap the DC came with. It is kept because GDI wants a DC's original object back before
    // the replacement is deleted.
    HGDIOBJ old;
    Canvas(int width, int height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // The order matters: a bitmap still selected into a DC cannot be deleted, so the old one
        // goes back in first. The object counts compared in a later test rely on this teardown.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// RECT has no equality operator, so the corners go into a vector that gtest can compare and print
// when they differ.
std::vector<LONG> Corners(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The edges are fractions of the window, not pixels. A grid of n columns is expected to draw n + 1
// vertical lines, and likewise for rows.
OverlayItem Grid(double left, double top, double right, double bottom, int columns, int rows) {
    OverlayItem item;
    item.kind = OverlayItem::kLineGrid;
    item.left = left;
    item.top = top;
    item.right = right;
    item.bottom = bottom;
    item.columns = columns;
    item.rows = rows;
    item.colour = RGB(0, 255, 0);
    return item;
}

// The canvas is made before recording starts and released after it stops, so the records hold just
// what Draw did. The window starts at the origin, which makes expected pixels simply fraction
// times size.
std::vector<GdiRecord> DrawRecorded(const COverlayList& list, int width, int height, int textOffset = 0) {
    Canvas canvas(width, height);
    win32::testing::StartGdiRecording();
    list.Draw(canvas.dc, RECT{0, 0, width, height}, textOffset);
    return win32::testing::StopGdiRecording();
}

// Vertical lines as their x, horizontal ones as their y (each checked to span the box).
struct Lines {
    std::vector<LONG> xs, ys;
};
// A record's rectangle holds the two ends of the line, so equal left and right mean a vertical
// one. The order of drawing is kept within each list, and the callers compare it too.
Lines SplitLines(const std::vector<GdiRecord>& records, const RECT& box) {
    Lines out;
    for (const GdiRecord& r : records) {
        EXPECT_EQ(r.call, "LineTo");
        if (r.rect.left == r.rect.right) {
            EXPECT_EQ(r.rect.top, box.top);
            EXPECT_EQ(r.rect.bottom, box.bottom);
            out.xs.push_back(r.rect.left);
        } else {
            EXPECT_EQ(r.rect.top, r.rect.bottom);
            EXPECT_EQ(r.rect.left, box.left);
            EXPECT_EQ(r.rect.right, box.right);
            out.ys.push_back(r.rect.top);
        }
    }
    return out;
}

TEST(OverlayList, IdsCountUpAreNeverReusedAndUnknownIdsChangeNothing) {
    COverlayList list;
    OverlayItem a = Grid(0, 0, 1, 1, 1, 1);
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(a), 1);
    // Id 0 is free from here on, yet the next Add must give 2: an id held by a caller can never
    // come to mean another item.
    list.Remove(0);
    EXPECT_EQ(list.Add(a), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Add(a), 3) << "the counter goes on after Clear";

    OverlayItem changed = a;
    changed.text = "changed";
    list.Update(42, changed);
    EXPECT_EQ(list.Count(), 1u) << "Update of an unknown id adds nothing";
    list.Update(3, changed);
    OverlayItem out;
    // A marker text, to show that a failed Get leaves the caller's item as it was.
    out.text = "untouched";
    EXPECT_FALSE(list.Get(42, out));
    EXPECT_EQ(out.text, "untouched");
    EXPECT_TRUE(list.Get(3, out));
    EXPECT_EQ(out.text, "changed");
}

TEST(OverlayList, FractionsAndPixelsConvertBothWays) {
    // The reference's origin is subtracted before dividing. In the second case (150 - 100) / 200
    // gives 0.25 and (75 - 50) / 100 gives 0.25, the same fractions as for the reference at the
    // origin.
    const struct {
        RECT reference;
        RECT box;
        double left, top, right, bottom;
    } cases[] = {
        {{0, 0, 200, 100}, {50, 25, 150, 100}, 0.25, 0.25, 0.75, 1.0},
        {{100, 50, 300, 150}, {150, 75, 250, 150}, 0.25, 0.25, 0.75, 1.0},
        {{10, 10, 10, 110}, {10, 20, 10, 30}, 0, 0, 0, 0},  // no width
        {{0, 5, 100, 5}, {1, 5, 2, 5}, 0, 0, 0, 0},         // no height
    };
    for (const auto& c : cases) {
        OverlayItem item;
        // Filled with 9 so that the zeros expected for a reference without width or height must
        // have been written by the call and are not left over.
        item.left = item.top = item.right = item.bottom = 9;
        COverlayList::PixelRectToFractions(c.reference, c.box, item);
        EXPECT_DOUBLE_EQ(item.left, c.left);
        EXPECT_DOUBLE_EQ(item.top, c.top);
        EXPECT_DOUBLE_EQ(item.right, c.right);
        EXPECT_DOUBLE_EQ(item.bottom, c.bottom);
    }
    // Back to pixels: scaled and truncated, the reference's origin not added.
    OverlayItem item = Grid(0.25, 0.5, 0.999, 1.0, 1, 1);
    RECT out;
    // The reference is 200 x 100, so 0.25 gives 50 (150 if the origin were added) and 0.999 gives
    // 199.8, cut to 199.
    COverlayList::FractionsToPixelRect(RECT{100, 50, 300, 150}, item, out);
    EXPECT_EQ(out.left, 50);
    EXPECT_EQ(out.top, 50);
    EXPECT_EQ(out.right, 199);
    EXPECT_EQ(out.bottom, 100);
}

TEST(OverlayList, LineGridDrawsEvenStepsAndALineAtTheFarEdges) {
    // Each box is the item's fractions times the window size: 0.25 and 0.5 of 400 wide give 100
    // and 200 in the last case. The last line sits on the box edge itself, not on a multiple of
    // the step: two steps of 3 would end at 6, but the line is expected at 7.
    const struct {
        const char* name;
        int width, height;
        OverlayItem item;
        RECT box;
        std::vector<LONG> xs, ys;
    } cases[] = {
        {"3x2 over 300x200",
         300,
         200,
         Grid(0, 0, 1, 1, 3, 2),
         {0, 0, 300, 200},
         {0, 100, 200, 300},
         {0, 100, 200}},
        // Integer steps: 7 / 2 is 3.
        {"7-pixel box, 2 columns", 100, 100, Grid(0, 0, 0.07, 0.5, 2, 1), {0, 0, 7, 50}, {0, 3, 7}, {0, 50}},
        {"1x1 is a frame",
         400,
         300,
         Grid(0.25, 0.5, 0.5, 1, 1, 1),
         {100, 150, 200, 300},
         {100, 200},
         {150, 300}},
    };
    for (const auto& c : cases) {
        COverlayList list;
        list.Add(c.item);
        const Lines lines = SplitLines(DrawRecorded(list, c.width, c.height), c.box);
        EXPECT_EQ(lines.xs, c.xs) << c.name;
        EXPECT_EQ(lines.ys, c.ys) << c.name;
    }
}

TEST(OverlayList, TextCellsAndUnknownKindsDrawInIdOrder) {
    COverlayList list;
    OverlayItem text;
    text.kind = OverlayItem::kText;
    text.left = 0.1;
    text.top = 0.2;
    text.right = 0.9;
    text.bottom = 0.8;
    text.fontHeight = 20;
    text.text = "Gate 3 & exit";
    text.colour = RGB(255, 0, 0);
    OverlayItem cells;
    cells.kind = OverlayItem::kCellMatrix;
    // The outer index is the row and the inner one the column. On 400 x 300 a cell is 100 x 150,
    // so row 0, column 1 fills 100,0 to 200,150, and row 1, column 3 fills 300,150 to 400,300.
    cells.cells = {{0, 1, 0, 0}, {0, 0, 0, 1}};  // 4 x 2 cells over the whole window
    cells.colour = RGB(0, 0, 255);
    OverlayItem unknown = Grid(0, 0, 1, 1, 2, 2);
    unknown.kind = 3;

    // Added in the opposite order to their declaration, with the unknown kind first: the records
    // then show that drawing follows the ids and that an unknown item does not end the pass for
    // those behind it.
    list.Add(unknown);
    list.Add(cells);
    list.Add(text);
    const std::vector<GdiRecord> records = DrawRecorded(list, 400, 300, 24);
    // Fatal on a mismatch, because the checks below index the records directly.
    ASSERT_EQ(records.size(), 3u) << "the item of kind 3 stays in the list but draws nothing";
    EXPECT_EQ(list.Count(), 3u);

    EXPECT_EQ(records[0].call, "Rectangle");
    EXPECT_EQ(Corners(records[0].rect), (std::vector<LONG>{100, 0, 200, 150}));
    EXPECT_EQ(records[0].color, RGB(0, 0, 255));
    EXPECT_EQ(records[1].call, "Rectangle");
    EXPECT_EQ(Corners(records[1].rect), (std::vector<LONG>{300, 150, 400, 300}));

    EXPECT_EQ(records[2].call, "DrawTextA");
    EXPECT_EQ(records[2].text, "Gate 3 & exit");
    // The fractions give 40, 60, 360, 240. The offset of 24 moves just the top, to 84; the bottom
    // stays at 240, so the text box gets shorter.
    EXPECT_EQ(Corners(records[2].rect), (std::vector<LONG>{40, 60 + 24, 360, 240}))
        << "moved down by the text offset";
    EXPECT_EQ(records[2].color, RGB(255, 0, 0));
    EXPECT_EQ(records[2].flags, static_cast<UINT>(DT_EDITCONTROL | DT_NOPREFIX | DT_WORDBREAK | DT_CENTER));
    // The font is the user-interface font at the item's height.
    Canvas reference(10, 10);
    HFONT font = CreateUIFont(20);
    HGDIOBJ old = SelectObject(reference.dc, font);
    RECT box{0, 0, 10, 10};
    win32::testing::StartGdiRecording();
    DrawTextA(reference.dc, "x", -1, &box, 0);
    // The height is taken from a recorded call with the same font instead of being assumed to be
    // 20, so both sides of the comparison go through the same measurement.
    const int expectedHeight = win32::testing::StopGdiRecording().at(0).fontHeight;
    SelectObject(reference.dc, old);
    DeleteObject(font);
    EXPECT_EQ(records[2].fontHeight, expectedHeight);
}

TEST(OverlayList, DrawingLeavesNoGdiObjectsAndSkipsEmptyShapes) {
    COverlayList list;
    list.Add(Grid(0, 0, 1, 1, 0, 3));  // no columns: nothing
    OverlayItem noCells;
    noCells.kind = OverlayItem::kCellMatrix;
    noCells.cells = {{}};
    list.Add(noCells);
    OverlayItem cells;
    cells.kind = OverlayItem::kCellMatrix;
    cells.cells = {{1}};
    list.Add(cells);
    list.Add(Grid(0, 0, 1, 1, 1, 1));
    // No kind is set here: the DrawTextA record expected below depends on text being the default
    // kind.
    OverlayItem text;
    text.text = "x";
    text.fontHeight = 12;
    list.Add(text);

    const int before = win32::testing::GdiObjectCount();
    Canvas canvas(10, 10);
    // Counted with the canvas alive, since its DC and bitmap are objects too. Draw must come back
    // to exactly this number.
    const int withCanvas = win32::testing::GdiObjectCount();
    // A window without height: no cell can be drawn, the items after it still are.
    win32::testing::StartGdiRecording();
    list.Draw(canvas.dc, RECT{0, 0, 10, 0}, 0);
    std::vector<GdiRecord> records = win32::testing::StopGdiRecording();
    // Four lines of the 1x1 grid and one text. The grid without columns, the empty matrix and the
    // cell without height add nothing.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].call, "LineTo");
    EXPECT_EQ(records[4].call, "DrawTextA");
    EXPECT_EQ(win32::testing::GdiObjectCount(), withCanvas);
    records = DrawRecorded(list, 10, 10);
    // With a real height the single cell is drawn as well, ahead of the grid because its id is
    // lower: one rectangle, four lines, one text.
    EXPECT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].call, "Rectangle");
    // The two are the DC and bitmap of the canvas above; the one inside DrawRecorded is already
    // gone.
    EXPECT_EQ(win32::testing::GdiObjectCount(), before + 2);
}

TEST(OverlayList, ChangesFromOneThreadAndFramesFromAnotherDoNotInterfere) {
    COverlayList list;
    std::atomic<bool> done{false};
    std::thread render([&] {
        // The canvas belongs to the drawing thread, so the list is the one thing both threads
        // touch apart from the stop flag.
        Canvas canvas(64, 48);
        while (!done) list.Draw(canvas.dc, RECT{0, 0, 64, 48}, 0);
    });
    for (int i = 0; i < 300; i++) {
        const int id = list.Add(Grid(0, 0, 1, 1, i % 4 + 1, 2));
        list.Update(id, Grid(0.1, 0.1, 0.9, 0.9, 2, 2));
        if (i % 3 == 0) list.Remove(id);
        if (i % 50 == 0) list.Clear();
    }
    done = true;
    // Joined before the count is read and before the list goes out of scope, as the thread uses it
    // by reference.
    render.join();
    // Left: the items added after the last Clear (at 250) and not removed.
    size_t left = 0;
    // Of the 49 values from 251 to 299, 16 are multiples of 3 and were removed, which leaves 33.
    // The item added at 250 itself fell to the Clear in the same pass.
    for (int i = 251; i < 300; i++) left += i % 3 != 0;
    EXPECT_EQ(list.Count(), left);
}

// A tile shows a 64 KB text without a space while four other tiles go on drawing: the text is
// set, drawn and removed, every other tile keeps completing frames meanwhile, and the removal
// does not wait for the tile's frames.
TEST(OverlayList, ALongTextWithoutSpacesStopsNoTileAndNoCaller) {
    constexpr int kTiles = 4;
    struct Tile {
        COverlayList list;
        // Raised after Draw returns, so it counts completed frames and stands still while a draw
        // is stuck.
        std::atomic<long> frames{0};
    };
    Tile tiles[kTiles];
    // Kept out of the array so that the loops over the other tiles never include the one with the
    // long text.
    Tile shown;
    std::atomic<bool> done{false};
    auto render = [&done](Tile& tile) {
        Canvas canvas(352, 288);
        while (!done) {
            tile.list.Draw(canvas.dc, RECT{0, 0, 352, 288}, 0);
            ++tile.frames;
        }
    };
    for (Tile& tile : tiles) {
        OverlayItem label;
        label.text = "Camera 1: entrance";
        label.left = label.top = 0;
        label.right = label.bottom = 1;
        tile.list.Add(label);
        tile.list.Add(Grid(0.2, 0.2, 0.8, 0.8, 3, 2));
    }
    std::vector<std::thread> threads;
    // std::thread copies its arguments, and a tile with an atomic cannot be copied, hence the
    // reference wrapper. The tiles and the flag are declared before the threads and outlive them.
    for (Tile& tile : tiles) threads.emplace_back(render, std::ref(tile));
    threads.emplace_back(render, std::ref(shown));

    // Each wait is for an event; the bound only keeps a broken build from hanging the run.
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 120000 && !condition(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked once more after the loop, so a condition that comes true during the last sleep
        // still counts. The bound is 120000 sleeps of at least a millisecond, two minutes or more.
        return condition();
    };
    auto counts = [&tiles] {
        std::vector<long> out;
        for (Tile& tile : tiles) out.push_back(tile.frames.load());
        return out;
    };
    // Each tile is measured against its own earlier count, so the counts need not have been taken
    // at the same instant.
    auto allPassed = [&tiles](const std::vector<long>& before, long more) {
        for (int i = 0; i < kTiles; i++)
            if (tiles[i].frames.load() < before[i] + more) return false;
        return true;
    };

    const std::vector<long> atStart = counts();
    OverlayItem text;
    text.text = std::string(65536, 'W');
    text.left = 0.05;
    text.top = 0.1;
    text.right = 0.95;
    text.bottom = 0.9;
    text.colour = RGB(255, 0, 0);
    const int id = shown.list.Add(text);
    // Two frames begun after the text was set: at least one drew it whole.
    const long setAt = shown.frames.load();
    // With a count of 7 at setAt, frame 8 may have begun before the Add, but frame 9 began after
    // it. The check is non-fatal on purpose: returning here with threads unjoined would terminate
    // the program.
    EXPECT_TRUE(waitFor([&] { return shown.frames.load() >= setAt + 2; }));
    // Every other tile completes frames while the text stays shown (a busy machine may not
    // have run them during those two frames yet).
    EXPECT_TRUE(waitFor([&] { return allPassed(atStart, 1); })) << "a tile stopped while the text was shown";
    // A new baseline, so the last wait asks for frames completed from here on and not for those
    // already counted.
    const std::vector<long> whileShown = counts();

    // Removing and replacing return while frames are drawn, and the drawing goes on.
    for (int i = 0; i < 20; i++) {
        // Each pass starts from the original text and alters a different character, so every
        // Update brings in a text unlike the one before.
        OverlayItem changed = text;
        changed.text[i] = 'i';
        shown.list.Update(id, changed);
    }
    shown.list.Remove(id);
    EXPECT_EQ(shown.list.Count(), 0u);
    const long removedAt = shown.frames.load();
    // Both parts must hold in one evaluation. As the counters only grow, a part once true stays
    // true while the other is awaited.
    EXPECT_TRUE(waitFor([&] { return shown.frames.load() >= removedAt + 2 && allPassed(whileShown, 2); }));
    // Must come before the joins, since the drawing loops end on this flag alone.
    done = true;
    for (auto& t : threads) t.join();
}

}  // namespace
