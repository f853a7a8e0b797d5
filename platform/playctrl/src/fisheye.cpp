#include "fisheye.h"

#include <immintrin.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// atan(t) for t >= 0, within 1e-8 (single-precision polynomial after reducing t to at most
// tan(pi / 8), evaluated in double): a hundred thousandth of a pixel for any lens, at a
// fraction of std::atan2's instructions, once per view pixel.
double AtanOfPositive(double t) {
    double base = 0;
    if (t > 2.414213562373095) {  // tan(3 pi / 8)
        base = kPi / 2;
        t = -1 / t;
    } else if (t > 0.4142135623730950) {  // tan(pi / 8)
        base = kPi / 4;
        t = (t - 1) / (t + 1);
    }
    const double z = t * t;
    return base +
           (((8.05374449538e-2 * z - 1.38776856032e-1) * z + 1.99777106478e-1) * z - 3.33329491539e-1) * z *
               t +
           t;
}

// The angle of (z, s) from the z axis for s >= 0: std::atan2(s, z).
double AngleFromAxis(double s, double z) {
    if (z > 0) return AtanOfPositive(s / z);
    if (s <= 0) return z < 0 ? kPi : 0;
    return kPi / 2 + AtanOfPositive(-z / s);
}

// Where the ray along `d` lands in the picture (pixel coordinates, centres at integer + 0.5).
// False behind the lens.
bool Project(const Lens& lens, Vec d, double* px, double* py) {
    const double s = std::sqrt(d.x * d.x + d.y * d.y);
    const double theta = AngleFromAxis(s, d.z);  // from the optical axis
    if (theta > kPi / 2 + 1e-9) return false;
    const double r = theta / (kPi / 2) * lens.radius;
    *px = lens.cx + (s > 0 ? r * d.x / s : 0);
    *py = lens.cy + (s > 0 ? r * d.y / s : 0);
    return true;
}

Vec Unproject(const Lens& lens, double px, double py) {
    double nx = (px - lens.cx) / lens.radius, ny = (py - lens.cy) / lens.radius;
    double r = std::min(std::hypot(nx, ny), 1.0);
    double phi = std::atan2(ny, nx);
    double theta = r * kPi / 2;
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The rays of one view in the camera frame. Each view's ray at view pixel (x, y) is a part
// that depends on x alone plus a fixed direction times a length that depends on y alone, so a
// table is built from one term per column and one per row.
class ViewRays {
  public:
    ViewRays(const FisheyeView& v, const Lens& lens, int w, int h, int vw, int vh) : v_(v), vw_(vw), vh_(vh) {
        if (v.correct == VPLAY_FEC_CORRECT_PTZ) {
            // A perspective camera looking at the PTZ point, upright in the world: its "down"
            // is the world's down seen across the line of sight. Looking straight along the
            // vertical, the picture's own down stands in.
            const Vec down = -1.0 * UpOf(v.place);
            f_ =
                Unproject(lens, std::clamp<double>(v.ptz_x, 0, 1) * w, std::clamp<double>(v.ptz_y, 0, 1) * h);
            Vec d = down + (-Dot(down, f_)) * f_;
            if (Norm(d) < 1e-6) {
                Vec picture_down{0, 1, 0};
                d = picture_down + (-Dot(picture_down, f_)) * f_;
            }
            step_ = Unit(d);
            right_ = Cross(step_, f_);
            double zoom = std::clamp<double>(v.zoom, 1, 16);
            half_w_ = std::tan(kPtzWidth / zoom / 2);
            half_h_ = half_w_ * vh / vw;
            return;
        }
        offset_ = v.offset - std::floor(v.offset);
        if (v.place == kPlaceWall) {
            // Around the vertical through the camera, the optical axis in the middle.
            span_ = kPi;
            step_ = {0, 1, 0};
            return;
        }
        // Ceiling or desktop: around the optical axis, the horizon on the lens circle's rim.
        span_ = v.correct == VPLAY_FEC_CORRECT_PANORAMA_FULL ? 2 * kPi : kPi;
        step_ = {0, 0, 1};
    }

    // The part of the ray of view column x.
    Vec Column(double x) const {
        if (v_.correct == VPLAY_FEC_CORRECT_PTZ) return f_ + ((2 * x / vw_ - 1) * half_w_) * right_;
        if (v_.place == kPlaceWall) {
            double azimuth = (x / vw_ - 0.5 + offset_) * span_;
            return {std::sin(azimuth), 0, std::cos(azimuth)};  // from ahead towards the right
        }
        double turn = v_.place == kPlaceDesktop ? -1 : 1;  // keeps the panorama unmirrored
        double azimuth = turn * (x / vw_ + offset_) * span_ - kPi / 2;
        return {std::cos(azimuth), std::sin(azimuth), 0};
    }
    // How far along step() the ray of view row y goes.
    double Row(double y) const {
        if (v_.correct == VPLAY_FEC_CORRECT_PTZ) return (2 * y / vh_ - 1) * half_h_;
        double radius = vw_ / span_;  // pixels per radian at the horizon
        if (v_.place == kPlaceWall) return (y - vh_ / 2.0) / radius;
        return v_.place == kPlaceDesktop ? (vh_ - y) / radius : y / radius;  // away from the horizon
    }
    Vec step() const { return step_; }

  private:
    FisheyeView v_;
    int vw_, vh_;
    Vec f_{}, right_{}, step_{};
    double half_w_ = 0, half_h_ = 0, offset_ = 0, span_ = 0;
};

// One output sample from the 2 x 2 neighbours at (x, y) of a plane's row pairs, weights
// 0..128: the arithmetic of the vector lookup, to the bit.
inline uint8_t Bilinear(const uint8_t* pairs, int stride, unsigned x, unsigned y, int fx, int fy) {
    const uint8_t* s = pairs + static_cast<ptrdiff_t>(y) * stride + 2 * x;
    const int left = s[0] * (128 - fy) + s[1] * fy;
    const int right = s[2] * (128 - fy) + s[3] * fy;
    return static_cast<uint8_t>((left * (128 - fx) + right * fx + 8192) >> 14);
}

struct Avx2Lookup {
    __m256i rows, bias, low_byte, full, unbias;
    const int* pairs;

    // Eight output samples as 32-bit lanes.
    __attribute__((target("avx2"))) __m256i Eight(const uint32_t* at, const uint16_t* weight) const {
        const __m256i offsets =
            _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), rows);
        const __m256i pixels = _mm256_xor_si256(_mm256_i32gather_epi32(pairs, offsets, 1), bias);
        const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weight)));
        const __m256i fx = _mm256_and_si256(w, low_byte);
        const __m256i fy = _mm256_srli_epi32(w, 8);
        __m256i wy = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 8));
        wy = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        const __m256i down = _mm256_maddubs_epi16(wy, pixels);
        return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(down, wx), unbias), 14);
    }
};

// The lookup for 16 output samples at a time: the four neighbours of each come in one
// gathered 32-bit read from the row pairs, are weighted between the rows by one multiply-add
// of bytes (the samples biased to signed bytes) and along the row by one multiply-add of
// 16-bit pairs. Returns how many samples it did.
__attribute__((target("avx2"))) size_t RemapAvx2(const uint32_t* at, const uint16_t* weight, size_t count,
                                                 const uint8_t* pairs, int stride, uint8_t* out) {
    const Avx2Lookup lookup{
        _mm256_set1_epi32(2 | stride << 16),  // x * 2 + y * stride
        _mm256_set1_epi8(static_cast<char>(0x80)),
        _mm256_set1_epi32(0xFF),
        _mm256_set1_epi32(128),
        // Takes the bias back out (128 times the weights' sums, 128 * 128) and rounds.
        _mm256_set1_epi32((1 << 21) + (1 << 13)),
        reinterpret_cast<const int*>(pairs),
    };
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i words =
            _mm256_packus_epi32(lookup.Eight(at + i, weight + i), lookup.Eight(at + i + 8, weight + i + 8));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
    }
    return i;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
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
    const Lens lens = LensOf(view, w, h);
    const ViewRays rays(view, lens, w, h, vw, vh);
    return Project(lens, rays.Column(x) + rays.Row(y) * rays.step(), px, py);
}

bool RowPairs::From(const uint8_t* const planes[3], const int strides[3], int width, int height) {
    if (!Takes(width, height)) {
        bytes_.clear();
        return false;
    }
    size_t total = 0;
    int widths[3], heights[3];
    for (int i = 0; i < 3; ++i) {
        widths[i] = i == 0 ? width : (width + 1) / 2;
        heights[i] = i == 0 ? height : (height + 1) / 2;
        stride_[i] = (2 * widths[i] + 31) & ~31;
        start_[i] = total;
        total += static_cast<size_t>(stride_[i]) * (heights[i] - 1);
    }
    bytes_.resize(total);
    for (int i = 0; i < 3; ++i) {
        for (int y = 0; y + 1 < heights[i]; ++y) {
            const uint8_t* top = planes[i] + static_cast<ptrdiff_t>(y) * strides[i];
            const uint8_t* bottom = top + strides[i];
            uint8_t* out = bytes_.data() + start_[i] + static_cast<size_t>(y) * stride_[i];
            int x = 0;
            for (; x + 16 <= widths[i]; x += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(a, b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(a, b));
            }
            for (; x < widths[i]; ++x) {
                out[2 * x] = top[x];
                out[2 * x + 1] = bottom[x];
            }
        }
    }
    return true;
}

void DewarpMap::ClearOutside(uint8_t* surface, int stride) const {
    for (const Run& r : outside_)
        std::memset(surface + static_cast<ptrdiff_t>(r.y) * stride + r.x * 4, 0,
                    static_cast<size_t>(r.n) * 4);
}

void DewarpMap::Table::Reset(int w, int h) {
    width = w;
    height = h;
    at.assign(static_cast<size_t>(w) * h, 0);
    weight.assign(at.size(), 0);
}

void DewarpMap::Table::Set(size_t index, double x, double y, int plane_w, int plane_h) {
    x = std::clamp(x, 0.0, plane_w - 1.001);
    y = std::clamp(y, 0.0, plane_h - 1.001);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const auto fx = static_cast<uint8_t>((x - x0) * 128 + 0.5);
    const auto fy = static_cast<uint8_t>((y - y0) * 128 + 0.5);
    at[index] = static_cast<uint32_t>(x0) | static_cast<uint32_t>(y0) << 16;
    weight[index] = static_cast<uint16_t>(fx | fy << 8);
}

void DewarpMap::Table::Remap(const uint8_t* pairs, int stride, uint8_t* out) const {
    const size_t count = at.size();
    size_t i = 0;
    if (HasAvx2()) i = RemapAvx2(at.data(), weight.data(), count, pairs, stride, out);
    for (; i < count; ++i)
        out[i] = Bilinear(pairs, stride, at[i] & 0xFFFF, at[i] >> 16, weight[i] & 0xFF, weight[i] >> 8);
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
    vw = std::max(vw, 0);
    vh = std::max(vh, 0);
    luma_.Reset(vw, vh);
    chroma_.Reset(0, 0);
    outside_.clear();
    // Where each view pixel samples the picture (index coordinates: pixel centres at
    // integers); NaN outside the lens or the picture.
    std::vector<double> where(luma_.at.size() * 2, std::numeric_limits<double>::quiet_NaN());
    if (w >= 2 && h >= 2 && w < UINT16_MAX && h < UINT16_MAX && vw > 0) {
        const Lens lens = LensOf(view, w, h);
        const ViewRays rays(view, lens, w, h, vw, vh);
        std::vector<Vec> columns(vw);
        for (int x = 0; x < vw; ++x) columns[x] = rays.Column(x + 0.5);
        const Vec step = rays.step();
        for (int y = 0; y < vh; ++y) {
            const double along = rays.Row(y + 0.5);
            for (int x = 0; x < vw; ++x) {
                double px, py;
                if (!Project(lens, columns[x] + along * step, &px, &py)) continue;
                px -= 0.5;
                py -= 0.5;
                if (px < -0.5 || py < -0.5 || px > w - 0.5 || py > h - 0.5) continue;
                const size_t i = static_cast<size_t>(y) * vw + x;
                luma_.Set(i, px, py, w, h);
                where[2 * i] = px;
                where[2 * i + 1] = py;
            }
        }
    }
    for (int y = 0; y < vh; ++y) {
        const double* row = where.data() + static_cast<size_t>(y) * vw * 2;
        for (int x = 0; x < vw;) {
            int end = x;
            while (end < vw && std::isnan(row[2 * end])) ++end;
            if (end > x) outside_.push_back({y, x, end - x});
            x = end + 1;
        }
    }
    if (!RowPairs::Takes(w, h) || vw == 0 || vh == 0) return;
    // The chroma of each 2 x 2 block of view pixels: the chroma planes sampled where the
    // block's pixels inside the lens sample the picture on average (a chroma sample's centre
    // lies halfway between two luma samples each way).
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    chroma_.Reset((vw + 1) / 2, (vh + 1) / 2);
    for (int cy = 0; cy < chroma_.height; ++cy) {
        for (int cx = 0; cx < chroma_.width; ++cx) {
            double sx = 0, sy = 0;
            int n = 0;
            for (int y = 2 * cy; y < std::min(2 * cy + 2, vh); ++y) {
                for (int x = 2 * cx; x < std::min(2 * cx + 2, vw); ++x) {
                    const double* p = where.data() + (static_cast<size_t>(y) * vw + x) * 2;
                    if (std::isnan(p[0])) continue;
                    sx += p[0];
                    sy += p[1];
                    ++n;
                }
            }
            if (n > 0)
                chroma_.Set(static_cast<size_t>(cy) * chroma_.width + cx, (sx / n + 0.5) / 2 - 0.5,
                            (sy / n + 0.5) / 2 - 0.5, cw, ch);
        }
    }
}

void DewarpMap::ApplyI420(const RowPairs& picture, const libyuv::YuvConstants* matrix, uint8_t* surface,
                          int surface_stride) {
    if (!ServesI420() || luma_.at.empty()) return;
    const size_t luma = luma_.at.size(), chroma = chroma_.at.size();
    planes_.resize(luma + 2 * chroma);
    uint8_t* y = planes_.data();
    uint8_t* u = y + luma;
    uint8_t* v = u + chroma;
    luma_.Remap(picture.plane(0), picture.stride(0), y);
    chroma_.Remap(picture.plane(1), picture.stride(1), u);
    chroma_.Remap(picture.plane(2), picture.stride(2), v);
    libyuv::I420ToARGBMatrix(y, luma_.width, u, chroma_.width, v, chroma_.width, surface, surface_stride,
                             matrix, luma_.width, luma_.height);
    ClearOutside(surface, surface_stride);
}

void DewarpMap::Apply(const uint8_t* picture, int picture_stride, uint8_t* surface,
                      int surface_stride) const {
    // Per pixel, the four neighbours' channels as 16-bit lanes (the left and right neighbour
    // of a row side by side), weighted along the rows and then between them in 32 bits: the
    // arithmetic of the planes' lookup.
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(8192);
    auto pixel = [&](unsigned x, unsigned y, int fx, int fy) {
        const uint8_t* a = picture + static_cast<ptrdiff_t>(y) * picture_stride + x * 4;
        const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
        const __m128i bottom =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + picture_stride)), zero);
        const auto lx = static_cast<short>(128 - fx), rx = static_cast<short>(fx);
        const __m128i wx = _mm_set_epi16(rx, rx, rx, rx, lx, lx, lx, lx);
        const __m128i t = _mm_mullo_epi16(top, wx);
        const __m128i b = _mm_mullo_epi16(bottom, wx);
        const __m128i both = _mm_unpacklo_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)),
                                                _mm_add_epi16(b, _mm_srli_si128(b, 8)));
        const __m128i v = _mm_srli_epi32(
            _mm_add_epi32(_mm_madd_epi16(both, _mm_set1_epi32((128 - fy) | fy << 16)), round), 14);
        const __m128i words = _mm_packs_epi32(v, v);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    };
    const int vw = luma_.width;
    for (int y = 0; y < luma_.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface + static_cast<ptrdiff_t>(y) * surface_stride);
        const size_t first = static_cast<size_t>(y) * vw;
        for (int x = 0; x < vw; ++x) {
            const uint32_t at = luma_.at[first + x];
            const uint16_t weight = luma_.weight[first + x];
            row[x] = pixel(at & 0xFFFF, at >> 16, weight & 0xFF, weight >> 8);
        }
    }
    ClearOutside(surface, surface_stride);
}

}  // namespace playctrl
