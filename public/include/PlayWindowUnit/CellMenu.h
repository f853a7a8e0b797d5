// The play cell's own right-click menu: one place for the pop-up menu the cell shows.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

struct CellMenuItem {
    int id;  // the button id the choice clicks
    std::string text;
};

// Shows the items at a screen point for `owner` and waits for the user. True with the
// chosen item's id in `chosen`; false when the menu closed without a choice or could not be
// shown. Only an id of `items` is ever given back, so a dismissed menu never reads as a
// button (id 0 is a real button).
bool ShowCellMenu(HWND owner, POINT screen, const std::vector<CellMenuItem>& items, int* chosen);
