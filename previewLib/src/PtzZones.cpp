// Direction zones and PTZ codes of a tile.
#include "PtzZones.h"

#include <algorithm>

#include "win32/messages.h"
#include "win32/window.h"

int PtzZoneSide(int width, int height, int largeWidth, int normalWidth) {
    return width >= kPtzLargeImageMinSize && height >= kPtzLargeImageMinSize ? largeWidth : normalWidth;
}

void BuildPtzZones(int w, int h, int s, RECT out[kPtzZoneCount]) {
    int m = kPtzZoneMargin;
    // Three zones and two margins must fit across the window's shorter side, or the zones
    // (and the images drawn in them) overlap, as in the small tiles of a 16-window layout.
    // There side and margin shrink alike, leaving a little room between the zones.
    const int shorter = std::max(0, std::min(w, h));
    if (s > 0 && 2 * m + 3 * s > shorter) {
        const int wanted = 2 * m + 3 * s + 2 * kPtzZoneGap;
        s = std::max(1, s * shorter / wanted);
        m = m * shorter / wanted;
    }
    // Centred zones start at the middle minus half a side (integer halves, as the side may
    // be odd) and are exactly one side long.
    const int midX = w / 2 - s / 2;
    const int midY = h / 2 - s / 2;
    out[0] = RECT{m, m, m + s, m + s};
    out[1] = RECT{midX, m, midX + s, m + s};
    out[2] = RECT{w - m - s, m, w - m, m + s};
    out[3] = RECT{w - m - s, midY, w - m, midY + s};
    out[4] = RECT{w - m - s, h - m - s, w - m, h - m};
    out[5] = RECT{midX, h - m - s, midX + s, h - m};
    out[6] = RECT{m, h - m - s, m + s, h - m};
    out[7] = RECT{m, midY, m + s, midY + s};
}

int PtzZoneAt(int x, int y, const RECT& area, int side) {
    RECT zones[kPtzZoneCount];
    BuildPtzZones(area.right - area.left, area.bottom - area.top, side, zones);
    POINT p{x - area.left, y - area.top};
    for (int i = 0; i < kPtzZoneCount; ++i) {
        if (PtInRect(&zones[i], p)) return i + 1;
    }
    return -1;
}

RECT PtzZoneRect(int index, const RECT& area, int side) {
    if (index < 1 || index > kPtzZoneCount) return RECT{0, 0, 0, 0};
    RECT zones[kPtzZoneCount];
    BuildPtzZones(area.right - area.left, area.bottom - area.top, side, zones);
    return zones[index - 1];
}

int PtzKeyCode(unsigned virtualKey, bool down) {
    switch (virtualKey) {
        case VK_LEFT:
            return PtzZoneMsg(8, down);
        case VK_UP:
            return PtzZoneMsg(2, down);
        case VK_RIGHT:
            return PtzZoneMsg(4, down);
        case VK_DOWN:
            return PtzZoneMsg(6, down);
        case VK_ADD:
            return down ? PTZ_WND_ZOOM_IN : PTZ_WND_ZOOM_IN_STOP;
        case VK_SUBTRACT:
            return down ? PTZ_WND_ZOOM_OUT : PTZ_WND_ZOOM_OUT_STOP;
        default:
            return 0;
    }
}

std::pair<int, int> PtzWheelCodes(int delta) {
    if (delta > 0) return {PTZ_WND_ZOOM_IN, PTZ_WND_ZOOM_IN_STOP};
    return {PTZ_WND_ZOOM_OUT, PTZ_WND_ZOOM_OUT_STOP};
}
