// Fisheye correction: the lens model of a fisheye picture and the flat views the correction
// sub-ports show, as a remap table built once per view (picture size, surface size, placement,
// view type and view parameters) and applied to every picture.
//
// The lens is an equidistant 180-degree fisheye: a ray at angle theta from the optical axis
// lands at theta / 90 degrees of the lens circle's radius from its centre. The lens circle is
// the largest circle inside the cycle rectangle of the view parameters (fractions of the
// picture; the whole picture by default), centred in it.
//
// Camera frame: x to the right of the picture, y down the picture, z along the optical axis.
// Placement says where the world's "up" is: a ceiling camera looks down (up is -z), a desktop
// camera looks up (up is +z), a wall camera looks ahead with the picture upright (up is -y).
//
// Views (surface width W, height H):
// - PTZ view: a perspective camera pointed at the PTZ point (fractions of the picture), upright
//   in the world, 90 degrees / zoom wide.
// - Panorama: a cylinder around the world's vertical axis. Ceiling and desktop cameras see all
//   around: the full panorama spans 360 degrees, the other one 180 degrees; the wide-scan
//   offset turns it by that fraction of its span. A wall camera's panoramas span the 180
//   degrees in front of it, centred on the optical axis plus the offset. Ceiling panoramas
//   have the horizon at the top, desktop panoramas at the bottom, wall panoramas in the middle.
// Rays outside the lens circle are black.
#pragma once

#include <cstdint>
#include <vector>

#include "playctrl/playctrl.h"

namespace libyuv {
struct YuvConstants;
}

namespace playctrl {

constexpr int kPlaceWall = 1;
constexpr int kPlaceDesktop = 2;
constexpr int kPlaceCeiling = 3;

struct FisheyeView {
    int place = kPlaceCeiling;
    int correct = VPLAY_FEC_CORRECT_PTZ;
    float ptz_x = 0.5f, ptz_y = 0.5f, zoom = 1.0f, offset = 0.0f;
    float cycle_left = 0, cycle_right = 1, cycle_top = 0, cycle_bottom = 1;

    static FisheyeView From(int place, int correct, const VPLAY_FEC_PARAM& param);
    bool operator==(const FisheyeView&) const = default;
};

// Where the pixel centre (x, y) of a W x H view looks in a w x h fisheye picture. False when
// that ray lies outside the lens.
bool ViewToPicture(const FisheyeView& view, int picture_width, int picture_height, int view_width,
                   int view_height, double x, double y, double* picture_x, double* picture_y);

// The planes of a 4:2:0 picture as the views' lookups read them: rows y and y + 1 of each
// plane interleaved byte by byte, so that one 32-bit read at (x, y) holds the four neighbours
// (x, y), (x, y + 1), (x + 1, y) and (x + 1, y + 1). Made once per picture for all its views.
class RowPairs {
  public:
    // Whether a picture of this size can be taken: 4 x 4 at least, and small enough that the
    // lookups' coordinates and row pairs' strides fit 16-bit lanes.
    static bool Takes(int width, int height) {
        return width >= 4 && height >= 4 && width <= 16000 && height <= 16000;
    }
    // False (and nothing kept) for a picture it does not take.
    bool From(const uint8_t* const planes[3], const int strides[3], int width, int height);
    const uint8_t* plane(int i) const { return bytes_.data() + start_[i]; }
    int stride(int i) const { return stride_[i]; }

  private:
    std::vector<uint8_t> bytes_;
    size_t start_[3] = {};
    int stride_[3] = {};
};

// The remap tables of one view: per surface pixel, the picture pixel it samples (bilinear).
// A 4:2:0 picture is remapped plane by plane into a small 4:2:0 picture of the view's size
// (the luma at every view pixel, the chroma at every second one each way) and that is
// converted to B, G, R, X once: the lookups read bytes of the planes (as RowPairs), which
// stay in the cache, and no pixel of the picture that no view shows is converted.
class DewarpMap {
  public:
    // Builds the tables unless they already serve exactly this view and these sizes.
    void Prepare(const FisheyeView& view, int picture_width, int picture_height, int view_width,
                 int view_height);
    // Whether ApplyI420 serves the prepared picture size (what RowPairs takes).
    bool ServesI420() const { return chroma_.width > 0; }
    // Fills a B, G, R, X surface of the prepared view size from the planes of a 4:2:0 picture
    // of the prepared picture size, converted with libyuv's `matrix`.
    void ApplyI420(const RowPairs& picture, const libyuv::YuvConstants* matrix, uint8_t* surface,
                   int surface_stride);
    // The same from a B, G, R, X picture of the prepared picture size.
    void Apply(const uint8_t* picture, int picture_stride, uint8_t* surface, int surface_stride) const;

    int builds() const { return builds_; }

  private:
    // Where the lookups sample: per output pixel the top-left neighbour as x | y << 16 and the
    // weights of the right and the lower neighbour (0..128) as fx | fy << 8. Output pixels
    // outside the lens sample (0, 0).
    struct Table {
        int width = 0, height = 0;
        std::vector<uint32_t> at;
        std::vector<uint16_t> weight;

        void Reset(int w, int h);
        // Sets output pixel `index` to sample (x, y) (index coordinates) of a plane of
        // plane_w x plane_h samples.
        void Set(size_t index, double x, double y, int plane_w, int plane_h);
        // Fills `out` (width x height bytes, rows packed) from a plane's row pairs.
        void Remap(const uint8_t* pairs, int stride, uint8_t* out) const;
    };

    struct Run {  // view pixels outside the lens, left black
        int y, x, n;
    };
    void ClearOutside(uint8_t* surface, int stride) const;

    FisheyeView view_{};
    int picture_width_ = 0, picture_height_ = 0;
    int view_width_ = 0, view_height_ = 0;
    bool built_ = false;
    int builds_ = 0;
    Table luma_, chroma_;
    std::vector<Run> outside_;
    std::vector<uint8_t> planes_;  // the remapped Y, U and V planes
};

}  // namespace playctrl
