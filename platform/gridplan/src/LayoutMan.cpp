/*
 * Keeps a table of layouts by handle and turns each layout's state into Move and Show calls on its
 * units. A function looks up its layout with Find; those that alter the placement then go through
 * ChangeAndPlace, which changes the state, has PlanLocked work out a plan from it, and lets Apply
 * carry the plan out. The placing lock is taken before the state lock, and the state lock is
 * released before any unit is called, so a unit may call back into the library.
 */
#include "gridplan/LayoutMan.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "LayoutTypes.h"

namespace {

struct Layout {
    // Guards the fields below; held only for short reads and changes.
    std::mutex stateLock;
    // Not owned. The position in this list is the layout index, and neither null nor duplicates
    // get in.
    std::vector<CLayout_Interface*> units;
    // Null until a type is set; it points into the built-in table, so it is never freed.
    const LayoutType* type = nullptr;
    // While set, this overrides the type's cells. It is held by pointer and not by index, so an
    // exchange of positions does not change which unit is enlarged.
    CLayout_Interface* enlarged = nullptr;
    int interval = 0;
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;

    // Serialises placements (the calls of the units' Move and Show); re-entrant so that a
    // unit may change the layout from inside Move or Show.
    std::recursive_mutex placingLock;
};

// One step of a plan, copied out of the state so that it can be used without the state lock. The
// rectangle counts only when the unit is shown.
struct Placement {
    CLayout_Interface* unit;
    bool shown;
    PixelRect rect;
};

// Guards the table and the next handle. Find releases it before a layout's own locks are taken.
std::mutex g_tableLock;
std::map<LAYOUT_HANDLE, std::shared_ptr<Layout>> g_layouts;
LAYOUT_HANDLE g_nextHandle = 1;
std::atomic<int> g_initCount{0};

std::shared_ptr<Layout> Find(LAYOUT_HANDLE handle) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto it = g_layouts.find(handle);
    // The shared pointer keeps the layout alive for the running call even if another thread
    // destroys the handle meanwhile.
    return it == g_layouts.end() ? nullptr : it->second;
}

// The placement of every unit as the layout's state has it; nothing before a type is set.
// Requires stateLock.
std::vector<Placement> PlanLocked(const Layout& layout) {
    std::vector<Placement> plan;
    if (!layout.type) return plan;
    for (size_t i = 0; i < layout.units.size(); ++i) {
        CLayout_Interface* unit = layout.units[i];
        // Checked before the window count, so a unit that the type would hide, such as index 6 of
        // a four-window type, can still be enlarged.
        if (layout.enlarged) {
            bool isEnlarged = unit == layout.enlarged;
            plan.push_back({unit, isEnlarged,
                            isEnlarged ? WholeAreaRect(layout.areaX, layout.areaY, layout.areaWidth,
                                                       layout.areaHeight, layout.interval)
                                       : PixelRect{}});
        } else if (static_cast<int>(i) < layout.type->count) {
            // For type 2 with interval 4 and an area of 404x304 at 0,0, unit 1 gets x 204, y 4,
            // width 196 and height 146.
            plan.push_back({unit, true,
                            CellPixelRect(*layout.type, layout.type->cells[i], layout.areaX, layout.areaY,
                                          layout.areaWidth, layout.areaHeight, layout.interval)});
        } else {
            plan.push_back({unit, false, PixelRect{}});
        }
    }
    return plan;
}

// Must run without the state lock, which is not re-entrant: a unit that asks for its index from
// inside Move would otherwise block itself. Move comes before Show so that a hidden unit appears
// in its new place; hidden units are not moved.
void Apply(const std::vector<Placement>& plan) {
    for (const Placement& p : plan) {
        if (p.shown) {
            p.unit->Move(p.rect.x, p.rect.y, p.rect.width, p.rect.height);
            p.unit->Show(1);
        } else {
            p.unit->Show(0);
        }
    }
}

// Changes the layout's state with `change` (under the state lock) and, when it returns
// true and asks for it, places the units again. Gives the change's result.
template <typename Change>
bool ChangeAndPlace(Layout& layout, Change change) {
    // Held from the change to the last unit call, so that placements from two threads cannot mix
    // and leave the units as an older state had them.
    std::lock_guard<std::recursive_mutex> placing(layout.placingLock);
    std::vector<Placement> plan;
    {
        std::lock_guard<std::mutex> guard(layout.stateLock);
        if (!change()) return false;
        plan = PlanLocked(layout);
    }
    Apply(plan);
    return true;
}

int IndexOfLocked(const Layout& layout, CLayout_Interface* unit) {
    auto it = std::find(layout.units.begin(), layout.units.end(), unit);
    return it == layout.units.end() ? -1 : static_cast<int>(it - layout.units.begin());
}

}  // namespace

void LayoutMan_Init() {
    ++g_initCount;
}

void LayoutMan_Fini() {
    int count = g_initCount.load();
    // A failed exchange reloads the count, so the loop retries with the current value and stops at
    // zero; surplus stops cannot make it negative.
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {
    }
}

LAYOUT_HANDLE LayoutMan_Create() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    LAYOUT_HANDLE handle = g_nextHandle++;
    if (g_nextHandle <= 0) g_nextHandle = 1;
    g_layouts[handle] = std::make_shared<Layout>();
    return handle;
}

void LayoutMan_Destroy(LAYOUT_HANDLE handle) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    // Drops only the table's reference; a call already working on the layout finishes with its
    // own.
    g_layouts.erase(handle);
}

void LayoutMan_SetInterval(LAYOUT_HANDLE handle, int pixels) {
    auto layout = Find(handle);
    if (!layout) return;
    ChangeAndPlace(*layout, [&] {
        layout->interval = std::max(pixels, 0);
        return true;
    });
}

int LayoutMan_AddUnit(LAYOUT_HANDLE handle, CLayout_Interface* unit) {
    auto layout = Find(handle);
    if (!layout || !unit) return 0;
    // The state lock is enough because no unit is called, so adding does not wait for a running
    // placement.
    std::lock_guard<std::mutex> guard(layout->stateLock);
    if (IndexOfLocked(*layout, unit) >= 0) return 0;
    layout->units.push_back(unit);
    return 1;
}

int LayoutMan_SetLayout(LAYOUT_HANDLE handle, int type) {
    auto layout = Find(handle);
    const LayoutType* known = FindLayoutType(type);
    // Both are checked before any change, so a refused type leaves the current placement and
    // enlargement alone.
    if (!layout || !known) return 0;
    ChangeAndPlace(*layout, [&] {
        layout->type = known;
        layout->enlarged = nullptr;
        return true;
    });
    return 1;
}

int LayoutMan_GetWindowCount(LAYOUT_HANDLE handle) {
    auto layout = Find(handle);
    if (!layout) return 0;
    std::lock_guard<std::mutex> guard(layout->stateLock);
    return layout->type ? layout->type->count : 0;
}

int LayoutMan_GetWindowCountEx(LAYOUT_HANDLE handle, int type) {
    const LayoutType* known = FindLayoutType(type);
    // The layout is only checked for existence; its own type plays no part.
    return Find(handle) && known ? known->count : 0;
}

int LayoutMan_GetIndexByUnit(LAYOUT_HANDLE handle, CLayout_Interface* unit) {
    auto layout = Find(handle);
    if (!layout || !unit) return -1;
    std::lock_guard<std::mutex> guard(layout->stateLock);
    return IndexOfLocked(*layout, unit);
}

CLayout_Interface* LayoutMan_GetUnitByIndex(LAYOUT_HANDLE handle, int index) {
    auto layout = Find(handle);
    if (!layout || index < 0) return nullptr;
    std::lock_guard<std::mutex> guard(layout->stateLock);
    return index < static_cast<int>(layout->units.size()) ? layout->units[index] : nullptr;
}

int LayoutMan_ExchangeUnit(LAYOUT_HANDLE handle, CLayout_Interface* a, CLayout_Interface* b) {
    auto layout = Find(handle);
    if (!layout) return 0;
    bool known = false;
    ChangeAndPlace(*layout, [&] {
        int i = IndexOfLocked(*layout, a);
        int j = IndexOfLocked(*layout, b);
        // Kept apart from the change's result, because exchanging a unit with itself succeeds but
        // needs no new placement. A null unit is never in the list and so gives 0.
        known = i >= 0 && j >= 0;
        if (!known || i == j) return false;
        std::swap(layout->units[i], layout->units[j]);
        return true;
    });
    return known ? 1 : 0;
}

int LayoutMan_SetEnlarge(LAYOUT_HANDLE handle, CLayout_Interface* unit) {
    auto layout = Find(handle);
    if (!layout) return 0;
    return ChangeAndPlace(*layout,
                          [&] {
                              if (IndexOfLocked(*layout, unit) < 0) return false;
                              layout->enlarged = unit;
                              return true;
                          })
               ? 1
               : 0;
}

void LayoutMan_MoveLayout(LAYOUT_HANDLE handle, int x, int y, int width, int height) {
    auto layout = Find(handle);
    if (!layout) return;
    ChangeAndPlace(*layout, [&] {
        layout->areaX = x;
        layout->areaY = y;
        // Negative sizes become 0, while the position may be negative.
        layout->areaWidth = std::max(width, 0);
        layout->areaHeight = std::max(height, 0);
        return true;
    });
}

int LayoutMan_ReLoadManCfgFile(LAYOUT_HANDLE handle) {
    auto layout = Find(handle);
    if (!layout) return 0;
    // Changes nothing but returns true, which is what makes the units be placed again.
    ChangeAndPlace(*layout, [] { return true; });
    return 1;
}
