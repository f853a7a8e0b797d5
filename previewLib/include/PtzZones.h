// PTZ control on the video of a tile: the eight direction zones over the video window and
// the window-message codes (PTZ_WND_MSG) that keys and the wheel turn into; a zone's own
// codes are PtzZoneMsg.
//
// Pure functions; any thread.
#pragma once

#include <utility>

#include "tilewall/TilewallDefine.h"
#include "win32/types.h"

// Margin between a zone and the edge of the video window, in pixels.
constexpr int kPtzZoneMargin = 26;
// Room kept between neighbouring zones where a window is too small for zones of full size.
constexpr int kPtzZoneGap = 4;
// A video window at least this wide and high shows the large direction images.
constexpr int kPtzLargeImageMinSize = 250;
constexpr int kPtzZoneCount = 8;

// Side of a zone square in a w x h video window: the large image's width when the window is
// at least 250 x 250, else the normal image's width.
int PtzZoneSide(int width, int height, int largeWidth, int normalWidth);

// The eight zone squares of side `side` in a w x h rectangle, relative to its top-left
// corner, numbered 1..8 clockwise from the upper left (up-left, up, up-right, right,
// down-right, down, down-left, left); out[0] is zone 1. In a rectangle whose shorter side
// holds less than three sides and two margins, side and margin are scaled down together so
// that no two zones overlap.
void BuildPtzZones(int width, int height, int side, RECT out[kPtzZoneCount]);
// The first zone (1..8) of `area` (any coordinates) holding the point, or -1.
int PtzZoneAt(int x, int y, const RECT& area, int side);
// Zone `index` (1..8) of `area`, relative to its top-left corner; an empty rectangle for
// any other index.
RECT PtzZoneRect(int index, const RECT& area, int side);

// The code of a key in PTZ-on-video mode: the arrows give their zone's codes (left 8, up 2,
// right 4, down 6), numeric-pad plus zoom in, minus zoom out; 0 for any other key.
int PtzKeyCode(unsigned virtualKey, bool down);
// The two codes a wheel turn sends back to back: zoom in and its stop for a turn away from
// the user (delta > 0), zoom out and its stop otherwise.
std::pair<int, int> PtzWheelCodes(int delta);
