#include "fisheye.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace playctrl {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPtzWidth = kPi / 2;  // horizontal angle of a PTZ view at zoom 1

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y, k * a.z};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Norm(Vec a) {
    return std::sqrt(Dot(a, a));
}
Vec Unit(Vec a) {
    double n = Norm(a);
    return n > 0 ? (1 / n) * a : a;
}

// The lens circle in picture pixels.
struct Lens {
    double cx, cy, radius;
};

Lens LensOf(const FisheyeView& v, int w, int h) {
    double left = v.cycle_left, right = v.cycle_right, top = v.cycle_top, bottom = v.cycle_bottom;
    if (!(right - left >= 0.05 && bottom - top >= 0.05 && left >= -1 && right <= 2 && top >= -1 &&
          bottom <= 2)) {
        left = top = 0;
        right = bottom = 1;
    }
    double box_w = (right - left) * w, box_h = (bottom - top) * h;
    return {(left + right) / 2 * w, (top + bottom) / 2 * h, std::min(box_w, box_h) / 2};
}

// World "up" in the camera frame.
Vec UpOf(int place) {
    switch (place) {
        case kPlaceWall:
            return {0, -1, 0};
        case kPlaceDesktop:
            return {0, 0, 1};
        default:
            return {0, 0, -1};
    }
}

bool Project(const Lens& lens, Vec d, double* px, double* py) {
    d = Unit(d);
    double theta = std::acos(std::clamp(d.z, -1.0, 1.0));
    if (theta > kPi / 2 + 1e-9) return false;
    double r = theta / (kPi / 2) * lens.radius;
    double s = std::hypot(d.x, d.y);
    double cx = s > 0 ? d.x / s : 0, cy = s > 0 ? d.y / s : 0;
    *px = lens.cx + r * cx;
    *py = lens.cy + r * cy;
    return true;
}

Vec Unproject(const Lens& lens, double px, double py) {
    double nx = (px - lens.cx) / lens.radius, ny = (py - lens.cy) / lens.radius;
    double r = std::min(std::hypot(nx, ny), 1.0);
    double phi = std::atan2(ny, nx);
    double theta = r * kPi / 2;
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The ray of view pixel (x, y) in the camera frame.
Vec ViewRay(const FisheyeView& v, const Lens& lens, int w, int h, int vw, int vh, double x, double y) {
    const Vec up = UpOf(v.place);
    const Vec down = -1.0 * up;
    if (v.correct == VPLAY_FEC_CORRECT_PTZ) {
        Vec f = Unproject(lens, std::clamp<double>(v.ptz_x, 0, 1) * w, std::clamp<double>(v.ptz_y, 0, 1) * h);
        // The view's "down": the world's down seen across the line of sight. Looking straight
        // along the vertical, the picture's own down stands in.
        Vec d = down + (-Dot(down, f)) * f;
        if (Norm(d) < 1e-6) {
            Vec picture_down{0, 1, 0};
            d = picture_down + (-Dot(picture_down, f)) * f;
        }
        d = Unit(d);
        Vec right = Cross(d, f);
        double zoom = std::clamp<double>(v.zoom, 1, 16);
        double half_w = std::tan(kPtzWidth / zoom / 2);
        double half_h = half_w * vh / vw;
        double u = (2 * x / vw - 1) * half_w, t = (2 * y / vh - 1) * half_h;
        return f + u * right + t * d;
    }
    double offset = v.offset - std::floor(v.offset);
    if (v.place == kPlaceWall) {
        // Around the vertical through the camera, the optical axis in the middle.
        double span = kPi;
        double azimuth = (x / vw - 0.5 + offset) * span;
        double radius = vw / span;  // pixels per radian at the horizon
        double t = (y - vh / 2.0) / radius;
        Vec ahead{0, 0, 1}, right{1, 0, 0};
        return std::cos(azimuth) * ahead + std::sin(azimuth) * right + t * Vec{0, 1, 0};
    }
    // Ceiling or desktop: around the optical axis, the horizon on the lens circle's rim.
    double span = v.correct == VPLAY_FEC_CORRECT_PANORAMA_FULL ? 2 * kPi : kPi;
    double turn = v.place == kPlaceDesktop ? -1 : 1;  // keeps the panorama unmirrored
    double azimuth = turn * (x / vw + offset) * span - kPi / 2;
    double radius = vw / span;
    double t = v.place == kPlaceDesktop ? (vh - y) / radius : y / radius;  // away from the horizon
    Vec level{std::cos(azimuth), std::sin(azimuth), 0};
    Vec axis{0, 0, 1};
    return level + t * axis;
}

}  // namespace

FisheyeView FisheyeView::From(int place, int correct, const VPLAY_FEC_PARAM& p) {
    FisheyeView v;
    v.place = place;
    v.correct = correct;
    auto finite = [](float value, float fallback) { return std::isfinite(value) ? value : fallback; };
    v.ptz_x = finite(p.ptzX, 0.5f);
    v.ptz_y = finite(p.ptzY, 0.5f);
    v.zoom = finite(p.zoom, 1.0f);
    v.offset = finite(p.wideScanOffset, 0.0f);
    v.cycle_left = finite(p.cycleLeft, 0);
    v.cycle_right = finite(p.cycleRight, 1);
    v.cycle_top = finite(p.cycleTop, 0);
    v.cycle_bottom = finite(p.cycleBottom, 1);
    if (correct != VPLAY_FEC_CORRECT_PTZ)
        v.ptz_x = v.ptz_y = 0.5f, v.zoom = 1;
    else
        v.offset = 0;
    return v;
}

bool ViewToPicture(const FisheyeView& view, int w, int h, int vw, int vh, double x, double y, double* px,
                   double* py) {
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0) return false;
    Lens lens = LensOf(view, w, h);
    return Project(lens, ViewRay(view, lens, w, h, vw, vh, x, y), px, py);
}

void DewarpMap::Prepare(const FisheyeView& view, int w, int h, int vw, int vh) {
    if (built_ && view == view_ && w == picture_width_ && h == picture_height_ && vw == view_width_ &&
        vh == view_height_)
        return;
    view_ = view;
    picture_width_ = w;
    picture_height_ = h;
    view_width_ = vw;
    view_height_ = vh;
    built_ = true;
    ++builds_;
    samples_.assign(static_cast<size_t>(std::max(vw, 0)) * std::max(vh, 0), Sample{kOutside, 0, 0, 0});
    if (w < 2 || h < 2 || w >= kOutside || h >= kOutside) return;
    Lens lens = LensOf(view, w, h);
    Sample* out = samples_.data();
    for (int y = 0; y < vh; ++y) {
        for (int x = 0; x < vw; ++x, ++out) {
            double px, py;
            if (!Project(lens, ViewRay(view, lens, w, h, vw, vh, x + 0.5, y + 0.5), &px, &py)) continue;
            // Pixel centres sit at integer + 0.5.
            px -= 0.5;
            py -= 0.5;
            if (px < -0.5 || py < -0.5 || px > w - 0.5 || py > h - 0.5) continue;
            px = std::clamp(px, 0.0, w - 1.001);
            py = std::clamp(py, 0.0, h - 1.001);
            int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
            *out = Sample{static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                          static_cast<uint8_t>(std::min(255.0, (px - x0) * 256)),
                          static_cast<uint8_t>(std::min(255.0, (py - y0) * 256))};
        }
    }
}

void DewarpMap::Apply(const uint8_t* picture, int picture_stride, uint8_t* surface,
                      int surface_stride) const {
    // Per pixel, the four neighbours' channels as 16-bit lanes (the left and right neighbour
    // of a row side by side): each channel is (p * (256 - f) + q * f) >> 8, first along the
    // row, then between the rows, as exact as the byte arithmetic it replaces.
    const __m128i zero = _mm_setzero_si128();
    const Sample* s = samples_.data();
    for (int y = 0; y < view_height_; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface + static_cast<ptrdiff_t>(y) * surface_stride);
        for (int x = 0; x < view_width_; ++x, ++s) {
            if (s->x == kOutside) {
                row[x] = 0;
                continue;
            }
            const uint8_t* a = picture + static_cast<ptrdiff_t>(s->y) * picture_stride + s->x * 4;
            const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
            const __m128i bottom = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + picture_stride)), zero);
            const short fx = s->fx, fy = s->fy;
            const short lx = static_cast<short>(256 - fx), ly = static_cast<short>(256 - fy);
            const __m128i wx = _mm_set_epi16(fx, fx, fx, fx, lx, lx, lx, lx);
            const __m128i t = _mm_mullo_epi16(top, wx);
            const __m128i b = _mm_mullo_epi16(bottom, wx);
            const __m128i th = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
            const __m128i bh = _mm_srli_epi16(_mm_add_epi16(b, _mm_srli_si128(b, 8)), 8);
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(th, _mm_set1_epi16(ly)),
                                                           _mm_mullo_epi16(bh, _mm_set1_epi16(fy))),
                                             8);
            row[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        }
    }
}

}  // namespace playctrl
