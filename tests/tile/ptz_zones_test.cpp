// Direction zones over a tile's video and the PTZ codes of keys and the wheel.
#include <gtest/gtest.h>

#include <string>

#include "PtzZones.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

TEST(PtzZones, ZoneSideFollowsTheWindowSize) {
    struct Case {
        int w, h, side;
    } cases[] = {{250, 250, 64}, {400, 300, 64}, {249, 400, 40}, {400, 249, 40}, {100, 80, 40}};
    for (const Case& c : cases) EXPECT_EQ(PtzZoneSide(c.w, c.h, 64, 40), c.side) << c.w << "x" << c.h;
}

TEST(PtzZones, PointsFallInTheirZoneInAnyWindowPosition) {
    // A 400 x 300 video window at (100, 50), zones of side 40: margin 26, centred zones start
    // at 200 - 20 and 150 - 20.
    const RECT area{100, 50, 500, 350};
    struct Case {
        int x, y, zone;
    } cases[] = {
        {126, 76, 1},
        {165, 115, 1},  // first and last pixel of the up-left square
        {166, 76, -1},  // one past its right edge
        {300, 80, 2},
        {279, 80, -1},
        {319, 80, 2},
        {320, 80, -1},
        {450, 90, 3},
        {450, 200, 4},
        {450, 300, 5},
        {300, 300, 6},
        {140, 300, 7},
        {140, 200, 8},
        {300, 200, -1},  // the middle belongs to
                         // no zone
        {100, 50, -1},   // the corner is in the margin
    };
    for (const Case& c : cases) EXPECT_EQ(PtzZoneAt(c.x, c.y, area, 40), c.zone) << c.x << "," << c.y;

    // An odd side: the centred zones are still exactly one side long.
    RECT up = PtzZoneRect(2, RECT{0, 0, 401, 301}, 41);
    EXPECT_EQ(up.right - up.left, 41);
    EXPECT_EQ(up.left, 200 - 20);
    for (int index : {0, 9, -1}) {
        RECT none = PtzZoneRect(index, area, 40);
        EXPECT_TRUE(none.left == 0 && none.top == 0 && none.right == 0 && none.bottom == 0) << index;
    }
    // Without images the zones are empty and catch nothing.
    EXPECT_EQ(PtzZoneAt(126, 76, area, 0), -1);
}

// However small the video window (the tiles of a 16- or 25-window layout), the eight zones
// stay inside it and apart, so neither the images nor the places a press aims at overlap; a
// window with room for them keeps zones of full size.
TEST(PtzZones, ZonesShrinkToStayApartInSmallWindows) {
    struct Case {
        int w, h, side;
        bool fullSize;
    } cases[] = {{400, 300, 48, true},  {148, 148, 32, true}, {388, 147, 32, false}, {300, 160, 48, false},
                 {240, 100, 32, false}, {150, 60, 32, false}, {60, 40, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        RECT zones[kPtzZoneCount];
        BuildPtzZones(c.w, c.h, c.side, zones);
        for (int i = 0; i < kPtzZoneCount; ++i) {
            const RECT& z = zones[i];
            EXPECT_GT(z.right - z.left, 0) << i + 1;
            EXPECT_EQ(z.right - z.left, z.bottom - z.top) << i + 1;
            EXPECT_EQ(z.right - z.left == c.side, c.fullSize) << i + 1;
            EXPECT_TRUE(z.left >= 0 && z.top >= 0 && z.right <= c.w && z.bottom <= c.h) << i + 1;
            for (int j = 0; j < i; ++j) {
                RECT both;
                EXPECT_FALSE(IntersectRect(&both, &z, &zones[j])) << "zones " << j + 1 << " and " << i + 1;
            }
        }
        if (c.fullSize) {
            EXPECT_EQ(zones[0].left, kPtzZoneMargin);
        }
    }
}

TEST(PtzZones, KeysAndWheelGiveTheirCodes) {
    struct Case {
        unsigned vk;
        int down, up;
    } cases[] = {
        {VK_UP, 0x2100003, 0x2100004},
        {VK_RIGHT, 0x2100007, 0x2100008},
        {VK_DOWN, 0x210000B, 0x210000C},
        {VK_LEFT, 0x210000F, 0x2100010},
        {VK_ADD, 0x2100011, 0x2100014},
        {VK_SUBTRACT, 0x2100012, 0x2100015},
        {'A', 0, 0},
        {VK_RETURN, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PtzKeyCode(c.vk, true), c.down) << c.vk;
        EXPECT_EQ(PtzKeyCode(c.vk, false), c.up) << c.vk;
    }
    EXPECT_EQ(PtzWheelCodes(120), std::make_pair(0x2100011, 0x2100014));
    EXPECT_EQ(PtzWheelCodes(-120), std::make_pair(0x2100012, 0x2100015));
    EXPECT_EQ(PtzWheelCodes(0), std::make_pair(0x2100012, 0x2100015));
}

}  // namespace
