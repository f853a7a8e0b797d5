// A synthetic fisheye picture: what an equidistant 180-degree fisheye lens in the middle of a
// cube room sees. Every face of the room is a light colour of its own with dark grid lines
// every kGridStep (the room spans -1..1 on each axis), so straight lines of the world are
// known: a correct dewarp shows them straight. The lens circle is the largest circle of the
// picture, centred.
//
// Mounts (the camera frame has x to the picture's right, y down the picture, z along the lens
// axis): a ceiling camera looks down at the floor, a desktop camera looks up at the ceiling, a
// wall camera looks ahead, the picture upright.
#pragma once

#include <cstdint>
#include <vector>

namespace fisheye_scene {

enum class Mount { kWall = 1, kDesktop = 2, kCeiling = 3 };

constexpr double kGridStep = 0.25;

// A picture in I420: full-size Y, half-size U and V (width and height even).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
};

Picture Render(int width, int height, Mount mount);

// Paints a filled disc of colour (y, u, v) at (cx, cy), radius r (pixels), for a moving mark.
void Disc(Picture* picture, int cx, int cy, int r, uint8_t y, uint8_t u, uint8_t v);

}  // namespace fisheye_scene
