// The tile wall's layout library: an ordered list of layout units placed in a rectangle by
// layout type. Units are added once and keep their position until two are exchanged; a
// layout type of n windows moves and shows units 0 … n-1 and hides the others.
//
// Threads: every function may be called from any thread (see README.md for the locks).
// Units are called (Move, Show) only by the thread that changes the placement.
#pragma once

// A unit the layout places; implemented by the wall's tile items. Move gives the unit its
// rectangle in the parent's client coordinates; Show(1) shows and Show(0) hides it. The
// results are not looked at.
class CLayout_Interface {
  public:
    virtual ~CLayout_Interface() = default;
    virtual int Move(int x, int y, int width, int height) = 0;
    virtual int Show(int show) = 0;
};

// A layout object: a small positive number, 0 for none.
typedef int LAYOUT_HANDLE;

// Library start and stop; counted, so several walls may each start and stop it. Layouts
// work whether or not the library was started.
void LayoutMan_Init();
void LayoutMan_Fini();

// A new layout with no units, no layout type set, interval 0 and an empty area.
LAYOUT_HANDLE LayoutMan_Create();
// Forgets the layout; the units are the caller's and are not touched.
void LayoutMan_Destroy(LAYOUT_HANDLE layout);

// Gap in pixels between neighbouring windows and between windows and the area's edge
// (negative counts as 0). Re-places the units when a layout type is set.
void LayoutMan_SetInterval(LAYOUT_HANDLE layout, int pixels);
// Appends a unit at the next index. A null unit, or one already in the layout, is refused
// (0); 1 otherwise. The new unit is not placed until the next placement.
int LayoutMan_AddUnit(LAYOUT_HANDLE layout, CLayout_Interface* unit);

// Sets the layout type and places the units: units 0 … n-1 are moved (Move) and shown
// (Show(1)), the others hidden (Show(0)); an enlargement ends. 1 on success; 0 for an
// unknown type or layout, and then nothing changes.
int LayoutMan_SetLayout(LAYOUT_HANDLE layout, int type);
// The current type's window count; 0 before a type is set or for an unknown layout.
int LayoutMan_GetWindowCount(LAYOUT_HANDLE layout);
// The window count of `type`; 0 for an unknown type or layout.
int LayoutMan_GetWindowCountEx(LAYOUT_HANDLE layout, int type);
// Position of the unit in the list (also beyond the current window count); -1 when the
// unit is not in the layout.
int LayoutMan_GetIndexByUnit(LAYOUT_HANDLE layout, CLayout_Interface* unit);
// The unit at `index`; null for a negative or too large index.
CLayout_Interface* LayoutMan_GetUnitByIndex(LAYOUT_HANDLE layout, int index);
// Exchanges the positions of two units of the layout and re-places them when a type is
// set. 1 when both are in the layout (the same unit twice changes nothing), else 0.
int LayoutMan_ExchangeUnit(LAYOUT_HANDLE layout, CLayout_Interface* a, CLayout_Interface* b);
// The unit covers the whole area (inside the interval) and every other unit is hidden,
// until the next LayoutMan_SetLayout. 1 when the unit is in the layout, else 0.
int LayoutMan_SetEnlarge(LAYOUT_HANDLE layout, CLayout_Interface* unit);
// Sets the area (in the parent's client coordinates) and re-places the units when a type
// is set.
void LayoutMan_MoveLayout(LAYOUT_HANDLE layout, int x, int y, int width, int height);
// Reloads the layout configuration: the types are built in, so this places the units again
// as the current type (or enlargement) has them. 1 for a known layout, else 0.
int LayoutMan_ReLoadManCfgFile(LAYOUT_HANDLE layout);
