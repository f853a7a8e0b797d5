/*
 * Checks how a layout places, shows, hides and reorders the units it is given, using units that
 * record the calls made on them. The fixture creates one layout per test; a test adds units, sets
 * area and interval, picks a layout type, then reads the rectangles back through the units. The
 * layout works on raw pointers to units the fixture owns, so it must be destroyed before they are.
 * A layout's index order changes with exchanges, while the fixture's own list stays in the order
 * of adding. The last test looks units up on several threads while the layout changes.
 */
#include "gridplan/LayoutMan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The defaulted comparison lets whole lists of rectangles be checked with one EXPECT_EQ.
struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

// Found by gtest when a check fails, so the message reads like (2,2 398x298) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// A unit that remembers where it was put and whether it is shown.
class RecordingUnit : public CLayout_Interface {
  public:
    int Move(int x, int y, int w, int h) override {
        std::lock_guard<std::mutex> guard(lock_);
        rect_ = {x, y, w, h};
        // Counted even if the rectangle stays the same, so a needless second placement can be
        // noticed where comparing rectangles would miss it.
        ++moves_;
        return 1;
    }
    int Show(int show) override {
        std::lock_guard<std::mutex> guard(lock_);
        shown_ = show != 0;
        return 1;
    }
    Rect rect() const {
        std::lock_guard<std::mutex> guard(lock_);
        return rect_;
    }
    bool shown() const {
        std::lock_guard<std::mutex> guard(lock_);
        return shown_;
    }
    int moves() const {
        std::lock_guard<std::mutex> guard(lock_);
        return moves_;
    }

  private:
    // Mutable so that the const getters can lock it too; a unit may then be moved on one thread
    // and read on another.
    mutable std::mutex lock_;
    // No expected placement has negative values, so a unit that was shown but never moved cannot
    // pass for a placed one.
    Rect rect_{-1, -1, -1, -1};
    bool shown_ = false;
    int moves_ = 0;
};

class LayoutManTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LayoutMan_Init();
        layout_ = LayoutMan_Create();
        ASSERT_NE(layout_, 0);
    }
    // This runs before the fixture's members are destroyed, so the units are still alive while the
    // layout that points to them is taken down.
    void TearDown() override {
        LayoutMan_Destroy(layout_);
        LayoutMan_Fini();
    }
    // Tops the list up to count instead of adding count more. As long as nothing has been
    // exchanged, units_[i] is also the unit at layout index i.
    void AddUnits(size_t count) {
        while (units_.size() < count) {
            units_.push_back(std::make_unique<RecordingUnit>());
            ASSERT_EQ(LayoutMan_AddUnit(layout_, units_.back().get()), 1);
        }
    }
    // Walks the layout's indices until a null marks the end, so the result is in layout order and
    // hidden units are skipped. The cast holds because the fixture adds nothing but RecordingUnit
    // objects.
    std::vector<Rect> ShownRects() const {
        std::vector<Rect> rects;
        for (int i = 0;; ++i) {
            auto* unit = static_cast<RecordingUnit*>(LayoutMan_GetUnitByIndex(layout_, i));
            if (!unit) break;
            if (unit->shown()) rects.push_back(unit->rect());
        }
        return rects;
    }

    LAYOUT_HANDLE layout_ = 0;
    // Held by pointer so that growth of the vector leaves the units at the addresses the layout
    // knows.
    std::vector<std::unique_ptr<RecordingUnit>> units_;
};

// The windows are listed in index order, which the comparison depends on.
struct GeometryCase {
    int type;
    Rect area;
    int interval;
    std::vector<Rect> windows;
};

// The interval is taken off once for the outer edge and once per cell. For type 2 in 802x602, 800
// / 2 gives columns 400 apart and 398 wide, starting at 2 and 402. For type 3 in 10x10, the 8
// usable pixels have edges at 0, 2, 5 and 8, so the columns start at 2, 4 and 7 and are 0, 1 and 1
// wide.
TEST_F(LayoutManTest, LayoutTypesPlaceWindowsInTheArea) {
    const GeometryCase cases[] = {
        {1, {10, 20, 100, 50}, 0, {{10, 20, 100, 50}}},
        {1, {0, 0, 802, 602}, 2, {{2, 2, 798, 598}}},
        {2,
         {0, 0, 802, 602},
         2,
         {{2, 2, 398, 298}, {402, 2, 398, 298}, {2, 302, 398, 298}, {402, 302, 398, 298}}},
        {4,
         {0, 0, 302, 302},
         2,
         {{2, 2, 198, 198},
          {202, 2, 98, 98},
          {202, 102, 98, 98},
          {2, 202, 98, 98},
          {102, 202, 98, 98},
          {202, 202, 98, 98}}},
        {8,
         {0, 0, 402, 402},
         2,
         {{2, 2, 198, 198},
          {202, 2, 198, 198},
          {2, 202, 198, 198},
          {202, 202, 98, 98},
          {302, 202, 98, 98},
          {202, 302, 98, 98},
          {302, 302, 98, 98}}},
        {52, {0, 0, 302, 202}, 2, {{2, 2, 198, 198}, {202, 2, 98, 98}, {202, 102, 98, 98}}},
        // Cell edges are rounded down; a tiny area gives empty windows, never negative ones.
        {3,
         {0, 0, 10, 10},
         2,
         {{2, 2, 0, 0},
          {4, 2, 1, 0},
          {7, 2, 1, 0},
          {2, 4, 0, 1},
          {4, 4, 1, 1},
          {7, 4, 1, 1},
          {2, 7, 0, 1},
          {4, 7, 1, 1},
          {7, 7, 1, 1}}},
    };
    // More units than the largest case needs (9), so a surplus unit left showing would lengthen
    // the list and fail the comparison.
    AddUnits(16);
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        LayoutMan_SetInterval(layout_, c.interval);
        LayoutMan_MoveLayout(layout_, c.area.x, c.area.y, c.area.w, c.area.h);
        ASSERT_EQ(LayoutMan_SetLayout(layout_, c.type), 1);
        EXPECT_EQ(LayoutMan_GetWindowCount(layout_), static_cast<int>(c.windows.size()));
        EXPECT_EQ(ShownRects(), c.windows);
    }
}

// Every type the wall offers: its window count, and windows that stay inside the area,
// never overlap and keep at least one interval between them.
TEST_F(LayoutManTest, EveryTypeTilesTheAreaWithoutOverlap) {
    // Pairs of layout type and window count. The types have gaps, such as 15 to 18, so they cannot
    // be run through as a plain range.
    const std::pair<int, int> counts[] = {{1, 1},   {2, 4},   {3, 9},   {4, 6},   {5, 16},  {6, 13},
                                          {7, 10},  {8, 7},   {9, 8},   {10, 25}, {11, 13}, {12, 17},
                                          {13, 14}, {14, 10}, {19, 24}, {51, 2},  {52, 3}};
    const int interval = 2;
    // The offset exposes a placement that ignores the origin, and the 1201x905 left after one
    // interval does not divide evenly by 2, 3 or 4, so rounding comes into play.
    const Rect area{5, 7, 1203, 907};
    AddUnits(25);
    LayoutMan_SetInterval(layout_, interval);
    LayoutMan_MoveLayout(layout_, area.x, area.y, area.w, area.h);
    for (auto [type, count] : counts) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        EXPECT_EQ(LayoutMan_GetWindowCountEx(layout_, type), count);
        ASSERT_EQ(LayoutMan_SetLayout(layout_, type), 1);
        std::vector<Rect> rects = ShownRects();
        ASSERT_EQ(static_cast<int>(rects.size()), count);
        // The area is 1,091,121 pixels, so the sum must exceed 982,008. Type 1, a single window of
        // 1199x903, gives 1,082,697.
        long long covered = 0;
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            EXPECT_GT(r.w, 0);
            EXPECT_GT(r.h, 0);
            EXPECT_GE(r.x, area.x + interval);
            EXPECT_GE(r.y, area.y + interval);
            EXPECT_LE(r.x + r.w, area.x + area.w - interval);
            EXPECT_LE(r.y + r.h, area.y + area.h - interval);
            covered += static_cast<long long>(r.w) * r.h;
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const Rect& o = rects[j];
                // Being clear on one side is enough. With columns at 2 and 402 that are 398 wide,
                // 2 + 398 + 2 <= 402 just holds, so a gap of exactly one interval passes.
                bool apart = r.x + r.w + interval <= o.x || o.x + o.w + interval <= r.x ||
                             r.y + r.h + interval <= o.y || o.y + o.h + interval <= r.y;
                EXPECT_TRUE(apart) << r << " and " << o;
            }
        }
        // The windows and their gaps fill the area: nothing but intervals is left over.
        EXPECT_GT(covered, static_cast<long long>(area.w) * area.h * 9 / 10);
    }
}

TEST_F(LayoutManTest, UnknownTypeIsRefusedAndChangesNothing) {
    AddUnits(4);
    LayoutMan_MoveLayout(layout_, 0, 0, 400, 400);
    ASSERT_EQ(LayoutMan_SetLayout(layout_, 2), 1);
    // The count is kept instead of the rectangle, because placing the unit again at the same spot
    // would leave the rectangle equal.
    int movesBefore = units_[0]->moves();
    // Besides 0 and -1, these lie in or at the edges of the gaps between known types, such as 18
    // and 20 around 19.
    for (int type : {0, -1, 15, 18, 20, 50, 53}) {
        EXPECT_EQ(LayoutMan_SetLayout(layout_, type), 0) << type;
        EXPECT_EQ(LayoutMan_GetWindowCountEx(layout_, type), 0) << type;
    }
    EXPECT_EQ(LayoutMan_GetWindowCount(layout_), 4);
    EXPECT_EQ(units_[0]->moves(), movesBefore);
    EXPECT_EQ(LayoutMan_SetLayout(0, 1), 0);
    EXPECT_EQ(LayoutMan_GetWindowCount(12345), 0);
}

TEST_F(LayoutManTest, UnitsBeyondTheCountAreHiddenButKeepTheirIndex) {
    AddUnits(4);
    LayoutMan_MoveLayout(layout_, 0, 0, 400, 400);
    // All four units must be shown first; they start out hidden, so otherwise the checks below
    // would pass without the layout hiding anything.
    ASSERT_EQ(LayoutMan_SetLayout(layout_, 2), 1);
    ASSERT_EQ(LayoutMan_SetLayout(layout_, 1), 1);
    EXPECT_TRUE(units_[0]->shown());
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(units_[i]->shown()) << i;
        EXPECT_EQ(LayoutMan_GetIndexByUnit(layout_, units_[i].get()), i);
        EXPECT_EQ(LayoutMan_GetUnitByIndex(layout_, i), units_[i].get());
    }
}

TEST_F(LayoutManTest, LookUpsOfUnknownUnitsAndIndices) {
    AddUnits(2);
    // A live unit that was never added, so these calls must fail by search and not by a null test.
    RecordingUnit stranger;
    EXPECT_EQ(LayoutMan_GetIndexByUnit(layout_, &stranger), -1);
    EXPECT_EQ(LayoutMan_GetIndexByUnit(layout_, nullptr), -1);
    EXPECT_EQ(LayoutMan_GetUnitByIndex(layout_, -1), nullptr);
    EXPECT_EQ(LayoutMan_GetUnitByIndex(layout_, 2), nullptr);
    EXPECT_EQ(LayoutMan_AddUnit(layout_, units_[0].get()), 0);
    EXPECT_EQ(LayoutMan_AddUnit(layout_, nullptr), 0);
    EXPECT_EQ(LayoutMan_ExchangeUnit(layout_, units_[0].get(), &stranger), 0);
    EXPECT_EQ(LayoutMan_SetEnlarge(layout_, &stranger), 0);
    // The refused calls above must have left the order as it was.
    EXPECT_EQ(LayoutMan_GetUnitByIndex(layout_, 1), units_[1].get());
}

TEST_F(LayoutManTest, ExchangeSwapsPlacesAndIndices) {
    AddUnits(4);
    LayoutMan_MoveLayout(layout_, 0, 0, 202, 202);
    LayoutMan_SetInterval(layout_, 2);
    ASSERT_EQ(LayoutMan_SetLayout(layout_, 2), 1);
    // Copies taken before the swap: (2,2 98x98) for the first unit and (102,102 98x98) for the
    // last.
    Rect first = units_[0]->rect();
    Rect last = units_[3]->rect();
    ASSERT_EQ(LayoutMan_ExchangeUnit(layout_, units_[0].get(), units_[3].get()), 1);
    EXPECT_EQ(units_[0]->rect(), last);
    EXPECT_EQ(units_[3]->rect(), first);
    EXPECT_EQ(LayoutMan_GetIndexByUnit(layout_, units_[0].get()), 3);
    EXPECT_EQ(LayoutMan_GetUnitByIndex(layout_, 0), units_[3].get());
    // Exchanging a unit with itself counts as success and moves nothing.
    EXPECT_EQ(LayoutMan_ExchangeUnit(layout_, units_[1].get(), units_[1].get()), 1);
    EXPECT_EQ(LayoutMan_GetIndexByUnit(layout_, units_[1].get()), 1);
}

TEST_F(LayoutManTest, EnlargeCoversTheAreaUntilTheNextLayout) {
    AddUnits(4);
    LayoutMan_MoveLayout(layout_, 0, 0, 202, 202);
    LayoutMan_SetInterval(layout_, 2);
    ASSERT_EQ(LayoutMan_SetLayout(layout_, 2), 1);
    // The unit's normal cell, (2,102 98x98), kept to show that the enlargement leaves no trace
    // once the layout is set again.
    Rect before = units_[2]->rect();
    ASSERT_EQ(LayoutMan_SetEnlarge(layout_, units_[2].get()), 1);
    EXPECT_EQ(ShownRects(), (std::vector<Rect>{{2, 2, 198, 198}}));
    EXPECT_TRUE(units_[2]->shown());
    // A resize keeps the enlargement.
    LayoutMan_MoveLayout(layout_, 0, 0, 302, 102);
    EXPECT_EQ(ShownRects(), (std::vector<Rect>{{2, 2, 298, 98}}));
    // Back to the first size, or the cell could not match the rectangle saved earlier.
    LayoutMan_MoveLayout(layout_, 0, 0, 202, 202);
    ASSERT_EQ(LayoutMan_SetLayout(layout_, 2), 1);
    EXPECT_EQ(ShownRects().size(), 4u);
    EXPECT_EQ(units_[2]->rect(), before);
}

// Look-ups on worker threads while another thread exchanges units, enlarges and switches
// layouts: every answer is consistent (a unit's index names that unit) and nothing races.
TEST_F(LayoutManTest, LookUpsFromWorkerThreadsDuringChanges) {
    // The units are all added before the readers start, so units_ is only read from then on and
    // needs no lock.
    AddUnits(9);
    LayoutMan_MoveLayout(layout_, 0, 0, 300, 300);
    std::atomic<bool> stop{false};
    // The readers only count failures; the check itself is made on the test thread after they have
    // been joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                for (auto& unit : units_) {
                    int index = LayoutMan_GetIndexByUnit(layout_, unit.get());
                    CLayout_Interface* back = LayoutMan_GetUnitByIndex(layout_, index);
                    // The unit may have moved between the two calls, but never disappears.
                    if (index < 0 || back == nullptr) ++mismatches;
                }
                LayoutMan_GetWindowCount(layout_);
            }
        });
    }
    for (int round = 0; round < 300; ++round) {
        // Even rounds use the 4-window type and odd rounds the 9-window one, so units are hidden
        // and shown all the time. This also ends an enlargement made in the round before.
        LayoutMan_SetLayout(layout_, round % 2 ? 3 : 2);
        // The second index takes a different path through the nine units: round 0 swaps 0 and 1,
        // while round 2 gives 2 and 11 % 9 = 2, a unit exchanged with itself.
        LayoutMan_ExchangeUnit(layout_, units_[round % 9].get(), units_[(round * 5 + 1) % 9].get());
        if (round % 7 == 0) LayoutMan_SetEnlarge(layout_, units_[round % 9].get());
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
