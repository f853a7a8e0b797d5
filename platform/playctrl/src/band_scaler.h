// Converts 4:2:0 pictures to BGRA and scales them bilinearly into a surface in one pass over
// the surface, a row at a time, with no picture-sized buffer in between. Enlarged pictures:
// each source row that a shown row needs is converted (libyuv) into a small row, filtered to
// the shown width into one of two row buffers, and every shown row is interpolated from two
// of those straight into the surface. Shrunk pictures are scaled in YUV instead, so that only
// the shown pixels are converted: for each shown row the two luma rows are interpolated and
// filtered to the shown width; each shown pixel takes its chroma from its luma neighbours'
// chroma samples, as a picture converted at its own size and then scaled has it (so colour
// edges stay as sharp; each source chroma row is filtered once and interpolated at the shown
// width); and the row is converted straight into the surface.
// Sampling positions are libyuv's for bilinear scaling (ends aligned when enlarging, centres
// when shrinking), with 7-bit weights in both directions.
#pragma once

#include <cstdint>
#include <vector>

namespace libyuv {
struct YuvConstants;
}

namespace playctrl {

struct Taps;

class BandScaler {
  public:
    // Sets up the tables for src_w x src_h shown as dst_w x dst_h. False when this machine
    // lacks AVX2, or when the picture is enlarged in one direction and its width shrinks too
    // much for the BGRA row filter (eight shown pixels must lie within sixteen source pixels).
    bool Prepare(int src_w, int src_h, int dst_w, int dst_h);
    // Draws a picture of the prepared size into `dst` (rows of dst_w x 4 bytes, `dst_stride`
    // apart), converting with `matrix`.
    void Run(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
             const libyuv::YuvConstants* matrix, uint8_t* dst, int dst_stride);

  private:
    // Filters rows of one plane (bytes) to the shown width: each step takes two blocks of 16
    // source bytes and gives `per_lane` samples from each.
    struct PlaneFilter {
        int per_lane = 0, steps = 0;
        std::vector<int32_t> base;  // per block
        std::vector<uint8_t> shuffle, weights;
        bool Prepare(const Taps& taps);
        void Run(const uint8_t* src, uint8_t* dst) const;
    };
    const uint8_t* Row(int row, int keep);
    void RunYuv(uint8_t* dst, int dst_stride);

    bool yuv_ = false;  // shrinking: scaled in YUV
    PlaneFilter luma_, chroma_;
    std::vector<uint8_t> plane_rows_[3];  // interpolated source rows (padded)
    std::vector<uint8_t> shown_rows_[3];  // filtered to the shown width
    // Source chroma rows filtered to the shown width: [plane][slot], and the row in each slot.
    std::vector<uint8_t> chroma_rows_[2][2];
    int chroma_row_of_[2] = {-1, -1};
    int ChromaRow(int row, int keep);

    int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
    bool ready_ = false;
    bool wide_ = false;  // some group reaches past the first eight source pixels
    int groups_ = 0;     // groups of eight shown pixels per row
    // Per group: its first source pixel, the source pixels (relative) of the left and right
    // neighbours of its eight shown pixels, and their weights in the order the filter
    // interleaves them.
    std::vector<int32_t> base_;
    std::vector<int32_t> index_;
    std::vector<uint8_t> weights_;
    // Per shown row: its upper source row and the lower one's weight (0-127).
    std::vector<int32_t> row_;
    std::vector<uint8_t> row_weight_;
    // The current picture's rows.
    const uint8_t *y_ = nullptr, *u_ = nullptr, *v_ = nullptr;
    int y_stride_ = 0, u_stride_ = 0, v_stride_ = 0;
    const libyuv::YuvConstants* matrix_ = nullptr;
    std::vector<uint8_t> source_;   // one converted source row, padded with its last pixel
    std::vector<uint8_t> rows_[2];  // filtered rows at the shown width
    int row_of_[2] = {-1, -1};
};

}  // namespace playctrl
