/*
 * Ray-casts a picture backwards: each output pixel is turned into a lens direction, then a room
 * direction, then the colour of the cube face it hits. Render collects these colours in an RGB
 * buffer and only then converts to I420, because a chroma sample needs the average of four
 * finished pixels. Disc paints directly on the finished planes, so it can be applied to a copy of
 * a rendered picture. There is no shared mutable state.
 */
#include "fisheye_scene.h"

#include <algorithm>
#include <cmath>

namespace fisheye_scene {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLineHalfWidth = 0.012;  // in room units

struct Rgb {
    double r, g, b;
};

// Face colours: floor, ceiling, then the walls at -x, +x, -y, +y of the room.
constexpr Rgb kFloor{200, 205, 225}, kCeiling{235, 225, 170};
constexpr Rgb kWalls[4] = {{205, 230, 195}, {240, 200, 205}, {240, 215, 180}, {190, 225, 235}};
constexpr Rgb kLine{30, 30, 40};

// The ray of a camera-frame direction in the room (x east, y north, z up).
void ToRoom(Mount mount, double dx, double dy, double dz, double* x, double* y, double* z) {
    switch (mount) {
        case Mount::kCeiling:  // looks down, the picture's top towards north
            *x = dx, *y = -dy, *z = -dz;
            break;
        case Mount::kDesktop:  // looks up
            *x = dx, *y = dy, *z = dz;
            break;
        case Mount::kWall:  // looks north, upright
            *x = dx, *y = dz, *z = -dy;
            break;
    }
}

// Colour where a room ray meets the room's walls.
Rgb Look(double x, double y, double z) {
    // The largest component decides which face is hit, and dividing by it puts that coordinate at
    // -1 or 1. Render passes unit directions, so m is never zero.
    double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    double m = std::max({ax, ay, az});
    x /= m, y /= m, z /= m;
    Rgb face;
    double a, b;
    if (az >= ax && az >= ay) {
        face = z < 0 ? kFloor : kCeiling;
        a = x, b = y;
    } else if (ax >= ay) {
        face = kWalls[x < 0 ? 0 : 1];
        a = y, b = z;
    } else {
        face = kWalls[y < 0 ? 2 : 3];
        a = x, b = z;
    }
    // Measures the distance to the nearest multiple of kGridStep. For 0.26, k is 1.04 and the
    // distance 0.01, a line; 0.27 gives 0.02, face colour. Face edges at -1 and 1 are multiples
    // too, so they are drawn dark.
    auto near_line = [](double c) {
        double k = c / kGridStep;
        return std::fabs(k - std::round(k)) * kGridStep < kLineHalfWidth;
    };
    return near_line(a) || near_line(b) ? kLine : face;
}

uint8_t Clamp8(double v) {
    // Clamps before narrowing, since a value outside 0..255 would wrap in the cast.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Picture Render(int width, int height, Mount mount) {
    Picture p;
    // Rounds down to even (641 becomes 640), so that every chroma sample has a full 2 x 2 block of
    // pixels.
    p.width = width & ~1;
    p.height = height & ~1;
    const int w = p.width, h = p.height;
    p.y.assign(static_cast<size_t>(w) * h, 16);
    p.u.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    p.v.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    std::vector<Rgb> rgb(static_cast<size_t>(w) * h, Rgb{0, 0, 0});
    const double cx = w / 2.0, cy = h / 2.0, radius = std::min(w, h) / 2.0;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            // 2 x 2 samples per pixel smooth the lines.
            Rgb sum{0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                double px = col + 0.25 + 0.5 * (s & 1), py = row + 0.25 + 0.5 * (s >> 1);
                double nx = (px - cx) / radius, ny = (py - cy) / radius;
                double r = std::hypot(nx, ny);
                // A sample outside the lens circle adds black but still counts as a quarter, which
                // softens the rim: two samples inside give half brightness.
                if (r > 1) continue;
                // Equidistant projection: the angle from the axis grows linearly with the radius,
                // so r = 0.5 is 45 degrees and the rim 90.
                double theta = r * kPi / 2, phi = std::atan2(ny, nx);
                double x = 0, y = 0, z = 0;
                ToRoom(mount, std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                       std::cos(theta), &x, &y, &z);
                Rgb c = Look(x, y, z);
                sum.r += c.r / 4, sum.g += c.g / 4, sum.b += c.b / 4;
            }
            rgb[static_cast<size_t>(row) * w + col] = sum;
        }
    }
    // BT.601 limited range, as encoders expect by default.
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const Rgb& c = rgb[static_cast<size_t>(row) * w + col];
            p.y[static_cast<size_t>(row) * w + col] = Clamp8(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b);
        }
    }
    for (int row = 0; row < h / 2; ++row) {
        for (int col = 0; col < w / 2; ++col) {
            Rgb c{0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                const Rgb& e = rgb[static_cast<size_t>(2 * row + (s >> 1)) * w + 2 * col + (s & 1)];
                c.r += e.r / 4, c.g += e.g / 4, c.b += e.b / 4;
            }
            size_t i = static_cast<size_t>(row) * (w / 2) + col;
            p.u[i] = Clamp8(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b);
            p.v[i] = Clamp8(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b);
        }
    }
    return p;
}

void Disc(Picture* p, int cx, int cy, int r, uint8_t y, uint8_t u, uint8_t v) {
    for (int row = std::max(0, cy - r); row < std::min(p->height, cy + r + 1); ++row) {
        for (int col = std::max(0, cx - r); col < std::min(p->width, cx + r + 1); ++col) {
            // Compares squares, so no root is needed; the loop bounds have already clipped the
            // disc to the picture.
            if ((row - cy) * (row - cy) + (col - cx) * (col - cx) > r * r) continue;
            p->y[static_cast<size_t>(row) * p->width + col] = y;
            // One chroma sample covers four pixels, so at the disc's edge its colour can reach
            // pixels whose luma stays unchanged.
            size_t i = static_cast<size_t>(row / 2) * (p->width / 2) + col / 2;
            p->u[i] = u;
            p->v[i] = v;
        }
    }
}

}  // namespace fisheye_scene
