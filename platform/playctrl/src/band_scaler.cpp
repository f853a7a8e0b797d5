#include "band_scaler.h"

#include <immintrin.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstring>

namespace playctrl {
namespace {

constexpr int kGroup = 8;  // shown pixels per step of the row filter
constexpr int kPad = 16;   // source pixels past the end that a step may load

// libyuv's bilinear sampling: start and step in 16.16 fixed point.
void Slope(int src, int dst, int64_t* start, int64_t* step) {
    if (dst <= src) {
        *step = (static_cast<int64_t>(src) << 16) / dst;
        *start = (*step >> 1) - 32768;
    } else {
        *step = ((static_cast<int64_t>(src) << 16) - 0x00010001) / (dst - 1);
        *start = 0;
    }
}

// Per shown row: its upper source row and the lower source row's weight (0-127), on libyuv's
// positions; the last source row blends with nothing.
void RowTable(int src_h, int dst_h, std::vector<int32_t>* row, std::vector<uint8_t>* weight) {
    int64_t y = 0, dy = 0;
    Slope(src_h, dst_h, &y, &dy);
    row->resize(dst_h);
    weight->resize(dst_h);
    for (int j = 0; j < dst_h; ++j) {
        const int64_t at = y + dy * j;
        (*row)[j] = std::clamp(static_cast<int>(at >> 16), 0, src_h - 1);
        (*weight)[j] = (*row)[j] == src_h - 1 ? 0 : static_cast<uint8_t>((at >> 9) & 127);
    }
}

// One row filtered to the shown width, eight shown pixels a step. Each step picks every shown
// pixel's left and right neighbour out of the source pixels from the group's base (eight, or
// sixteen when `Wide`) with lane permutes, and blends them: (a * w0 + b * w1 + 64) >> 7 with
// signed 7-bit weights, w0 + w1 = 128 (a pixel that falls on a source pixel takes it twice at
// 64 each, so that no weight is 128).
template <bool Wide>
__attribute__((target("avx2"))) void FilterRow(const uint8_t* src, uint8_t* dst, int groups,
                                               const int32_t* base, const int32_t* index,
                                               const uint8_t* weights) {
    const __m256i round = _mm256_set1_epi16(256);  // mulhrs by 256: (x + 64) >> 7
    const __m256i seven = _mm256_set1_epi32(7);
    for (int g = 0; g < groups; ++g) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(base[g]) * 4;
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 16 * g));
        const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 16 * g + 8));
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        __m256i l = _mm256_permutevar8x32_epi32(first, left);
        __m256i r = _mm256_permutevar8x32_epi32(first, right);
        if constexpr (Wide) {
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
            l = _mm256_blendv_epi8(l, _mm256_permutevar8x32_epi32(second, left),
                                   _mm256_cmpgt_epi32(left, seven));
            r = _mm256_blendv_epi8(r, _mm256_permutevar8x32_epi32(second, right),
                                   _mm256_cmpgt_epi32(right, seven));
        }
        const __m256i* w = reinterpret_cast<const __m256i*>(weights + 64 * g);
        __m256i a = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(l, r), _mm256_loadu_si256(w));
        __m256i b = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(l, r), _mm256_loadu_si256(w + 1));
        a = _mm256_mulhrs_epi16(a, round);
        b = _mm256_mulhrs_epi16(b, round);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * g), _mm256_packus_epi16(a, b));
    }
}

// dst = (a * (128 - f) + b * f + 64) >> 7 over `bytes` bytes, 0 < f < 128.
__attribute__((target("avx2"))) void BlendRows(const uint8_t* a, const uint8_t* b, uint8_t* dst, int bytes,
                                               int f) {
    const __m256i round = _mm256_set1_epi16(256);
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>((f << 8) | (128 - f)));
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), w);
        __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), w);
        lo = _mm256_mulhrs_epi16(lo, round);
        hi = _mm256_mulhrs_epi16(hi, round);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>((a[i] * (128 - f) + b[i] * f + 64) >> 7);
}

// One plane row filtered: per step, two blocks of 16 source bytes (one per 128-bit lane),
// shuffled into (left, right) pairs for up to eight samples each, blended as above; each
// lane's first `per_lane` samples are stored, the next step's stores overwrite the rest.
__attribute__((target("avx2"))) void FilterPlane(const uint8_t* src, uint8_t* dst, int steps, int per_lane,
                                                 const int32_t* base, const uint8_t* shuffle,
                                                 const uint8_t* weights) {
    const __m256i round = _mm256_set1_epi16(256);
    auto step = [&](int g) __attribute__((target("avx2"))) {
        __m256i s =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + base[2 * g])));
        s = _mm256_inserti128_si256(
            s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + base[2 * g + 1])), 1);
        s = _mm256_shuffle_epi8(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 32 * g)));
        s = _mm256_maddubs_epi16(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 32 * g)));
        return _mm256_mulhrs_epi16(s, round);
    };
    int g = 0;
    if (per_lane == 8) {  // two whole steps give 32 samples in order after one lane swap
        for (; g + 2 <= steps; g += 2) {
            const __m256i packed = _mm256_packus_epi16(step(g), step(g + 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(packed, 0xd8));
            dst += 32;
        }
    }
    for (; g < steps; ++g) {
        const __m256i s = _mm256_packus_epi16(step(g), _mm256_setzero_si256());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(s));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + per_lane), _mm256_extracti128_si256(s, 1));
        dst += 2 * per_lane;
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

// Sample i of a row: source samples left[i] and right[i], right's weight weight[i] (0-127).
struct Taps {
    std::vector<int> left, right, weight;
};

// The taps of a row of `src` luma samples shown as `dst`, and of its chroma row (half as many
// samples, rounded up) shown at the full width `dst`: each shown pixel takes the chroma of
// its two luma neighbours, as a picture converted at its own size and then scaled does.
static void RowTaps(int src, int dst, Taps* luma, Taps* chroma) {
    int64_t x = 0, dx = 0;
    Slope(src, dst, &x, &dx);
    for (Taps* t : {luma, chroma}) {
        t->left.resize(dst);
        t->right.resize(dst);
        t->weight.resize(dst);
    }
    for (int i = 0; i < dst; ++i) {
        const int64_t at = x + dx * i;
        const int left = std::clamp(static_cast<int>(at >> 16), 0, src - 1);
        const int right = std::min(left + 1, src - 1);
        const int weight = left == right ? 0 : static_cast<int>((at >> 9) & 127);
        luma->left[i] = left;
        luma->right[i] = right;
        luma->weight[i] = weight;
        chroma->left[i] = left / 2;
        chroma->right[i] = right / 2;
        chroma->weight[i] = left / 2 == right / 2 ? 0 : weight;
    }
}

bool BandScaler::PlaneFilter::Prepare(const Taps& taps) {
    const std::vector<int>& left = taps.left;
    const int dst = static_cast<int>(left.size());
    const std::vector<int>& weight = taps.weight;
    // The most samples per lane whose source bytes all lie within 16 of the lane's first.
    for (per_lane = 8; per_lane > 0; --per_lane) {
        bool fits = true;
        for (int i = 0; i < dst && fits; i += per_lane) {
            const int last = std::min(i + per_lane, dst) - 1;
            fits = (weight[last] ? taps.right[last] : left[last]) - left[i] < 16;
        }
        if (fits) break;
    }
    if (per_lane == 0) return false;
    const int blocks = (dst + per_lane - 1) / per_lane;
    steps = (blocks + 1) / 2;
    base.assign(static_cast<size_t>(steps) * 2, 0);
    shuffle.assign(static_cast<size_t>(steps) * 32, 0);
    weights.assign(static_cast<size_t>(steps) * 32, 0);
    for (int b = 0; b < blocks; ++b) {
        const int first = b * per_lane;
        base[b] = left[first];
        for (int j = 0; j < 8; ++j) {
            const int i = std::min(first + std::min(j, per_lane - 1), dst - 1);
            const int rel = left[i] - left[first];
            uint8_t* sh = &shuffle[16 * b + 2 * j];
            uint8_t* w = &weights[16 * b + 2 * j];
            sh[0] = static_cast<uint8_t>(rel);
            sh[1] = static_cast<uint8_t>(weight[i] ? taps.right[i] - left[first] : rel);
            w[0] = static_cast<uint8_t>(weight[i] ? 128 - weight[i] : 64);
            w[1] = static_cast<uint8_t>(weight[i] ? weight[i] : 64);
        }
    }
    if (blocks % 2) {  // an odd last block: the other lane repeats it
        base[blocks] = base[blocks - 1];
        std::copy_n(&shuffle[16 * (blocks - 1)], 16, &shuffle[16 * blocks]);
        std::copy_n(&weights[16 * (blocks - 1)], 16, &weights[16 * blocks]);
    }
    return true;
}

void BandScaler::PlaneFilter::Run(const uint8_t* src, uint8_t* dst) const {
    FilterPlane(src, dst, steps, per_lane, base.data(), shuffle.data(), weights.data());
}

bool BandScaler::Prepare(int src_w, int src_h, int dst_w, int dst_h) {
    if (src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_) return ready_;
    src_w_ = src_w, src_h_ = src_h, dst_w_ = dst_w, dst_h_ = dst_h;
    ready_ = false;
    if (!HasAvx2() || src_w < 2 || src_h < 2 || dst_w < 1 || dst_h < 1) return false;

    yuv_ = dst_w <= src_w && dst_h <= src_h;
    if (yuv_) {
        const int src_cw = (src_w + 1) / 2;
        Taps luma, chroma;
        RowTaps(src_w, dst_w, &luma, &chroma);
        if (!luma_.Prepare(luma) || !chroma_.Prepare(chroma)) return false;
        // Rows interpolated from the source, with room for a block read from the last byte;
        // rows filtered to the shown width, with room for a step's spare stores.
        for (int p = 0; p < 3; ++p) {
            plane_rows_[p].assign(static_cast<size_t>(p ? src_cw : src_w) + 16, 0);
            shown_rows_[p].assign(static_cast<size_t>(dst_w) + 32, 0);
        }
        RowTable(src_h, dst_h, &row_, &row_weight_);
        for (int p = 0; p < 2; ++p) {
            chroma_rows_[p][0].assign(static_cast<size_t>(dst_w) + 32, 0);
            chroma_rows_[p][1].assign(static_cast<size_t>(dst_w) + 32, 0);
        }
        ready_ = true;
        return true;
    }

    int64_t x = 0, dx = 0;
    Slope(src_w, dst_w, &x, &dx);
    groups_ = (dst_w + kGroup - 1) / kGroup;
    base_.assign(groups_, 0);
    index_.assign(static_cast<size_t>(groups_) * 16, 0);
    weights_.assign(static_cast<size_t>(groups_) * 64, 0);
    wide_ = false;
    for (int g = 0; g < groups_; ++g) {
        int left[kGroup], weight[kGroup];
        for (int i = 0; i < kGroup; ++i) {
            const int64_t at = x + dx * std::min(g * kGroup + i, dst_w - 1);
            left[i] = std::clamp(static_cast<int>(at >> 16), 0, src_w - 1);
            weight[i] = left[i] == src_w - 1 ? 0 : static_cast<int>((at >> 9) & 127);
        }
        base_[g] = left[0];
        for (int i = 0; i < kGroup; ++i) {
            const int rel = left[i] - left[0];
            if (rel + 1 >= 2 * kGroup) return false;
            wide_ = wide_ || rel + 1 >= kGroup;
            index_[16 * g + i] = rel;
            index_[16 * g + 8 + i] = weight[i] == 0 ? rel : rel + 1;
            // unpacklo interleaves pixels 0, 1 | 4, 5, unpackhi 2, 3 | 6, 7 (per 128-bit lane).
            const int half = (i & 2) ? 1 : 0;
            const int slot = (i & 4 ? 2 : 0) + (i & 1);
            uint8_t* w = &weights_[64 * g + 32 * half + 8 * slot];
            for (int c = 0; c < 4; ++c) {
                w[2 * c] = static_cast<uint8_t>(weight[i] == 0 ? 64 : 128 - weight[i]);
                w[2 * c + 1] = static_cast<uint8_t>(weight[i] == 0 ? 64 : weight[i]);
            }
        }
    }
    RowTable(src_h, dst_h, &row_, &row_weight_);
    source_.assign(static_cast<size_t>(src_w + kPad) * 4, 0);
    for (auto& r : rows_) r.assign(static_cast<size_t>(groups_) * kGroup * 4, 0);
    row_of_[0] = row_of_[1] = -1;
    ready_ = true;
    return true;
}

// Source row `row` filtered to the shown width, in a row buffer other than the one holding
// row `keep`.
const uint8_t* BandScaler::Row(int row, int keep) {
    for (int i = 0; i < 2; ++i)
        if (row_of_[i] == row) return rows_[i].data();
    // Evict the row not kept; with none to keep, the earlier one (rows are visited downwards).
    const int slot = keep >= 0 ? (row_of_[0] == keep ? 1 : 0) : (row_of_[0] > row_of_[1] ? 1 : 0);
    libyuv::I420ToARGBMatrix(y_ + static_cast<ptrdiff_t>(row) * y_stride_, y_stride_,
                             u_ + static_cast<ptrdiff_t>(row / 2) * u_stride_, u_stride_,
                             v_ + static_cast<ptrdiff_t>(row / 2) * v_stride_, v_stride_, source_.data(), 0,
                             matrix_, src_w_, 1);
    uint8_t* pad = source_.data() + static_cast<ptrdiff_t>(src_w_) * 4;
    for (int i = 0; i < kPad; ++i) std::memcpy(pad + 4 * i, pad - 4, 4);
    if (wide_)
        FilterRow<true>(source_.data(), rows_[slot].data(), groups_, base_.data(), index_.data(),
                        weights_.data());
    else
        FilterRow<false>(source_.data(), rows_[slot].data(), groups_, base_.data(), index_.data(),
                         weights_.data());
    row_of_[slot] = row;
    return rows_[slot].data();
}

void BandScaler::Run(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v,
                     int v_stride, const libyuv::YuvConstants* matrix, uint8_t* dst, int dst_stride) {
    if (!ready_) return;
    y_ = y, u_ = u, v_ = v;
    y_stride_ = y_stride, u_stride_ = u_stride, v_stride_ = v_stride;
    matrix_ = matrix;
    if (yuv_) return RunYuv(dst, dst_stride);
    row_of_[0] = row_of_[1] = -1;  // a new picture
    const int bytes = dst_w_ * 4;
    for (int j = 0; j < dst_h_; ++j) {
        uint8_t* out = dst + static_cast<ptrdiff_t>(j) * dst_stride;
        const int top = row_[j], f = row_weight_[j];
        if (f == 0) {
            std::memcpy(out, Row(top, -1), bytes);
            continue;
        }
        const uint8_t* upper = Row(top, top + 1);
        const uint8_t* lower = Row(top + 1, top);
        BlendRows(upper, lower, out, bytes, f);
    }
}

// Source chroma row `row` of both planes filtered to the shown width, in the slot other than
// the one holding row `keep`.
int BandScaler::ChromaRow(int row, int keep) {
    for (int i = 0; i < 2; ++i)
        if (chroma_row_of_[i] == row) return i;
    const int slot =
        keep >= 0 ? (chroma_row_of_[0] == keep ? 1 : 0) : (chroma_row_of_[0] > chroma_row_of_[1] ? 1 : 0);
    const uint8_t* planes[2] = {u_ + static_cast<ptrdiff_t>(row) * u_stride_,
                                v_ + static_cast<ptrdiff_t>(row) * v_stride_};
    for (int p = 0; p < 2; ++p) {
        // Copied first: a block read from the row's last bytes must not leave the picture.
        std::memcpy(plane_rows_[1].data(), planes[p], (src_w_ + 1) / 2);
        chroma_.Run(plane_rows_[1].data(), chroma_rows_[p][slot].data());
    }
    chroma_row_of_[slot] = row;
    return slot;
}

void BandScaler::RunYuv(uint8_t* dst, int dst_stride) {
    chroma_row_of_[0] = chroma_row_of_[1] = -1;  // a new picture
    // libyuv converts whole blocks of 16 pixels; for a row's rest it takes a slower path
    // through cleared buffers, so the last 16 pixels are converted again as a block instead.
    const int blocks = dst_w_ & ~15;
    auto convert = [&](const uint8_t* u, const uint8_t* v, uint8_t* row) {
        const uint8_t* y = shown_rows_[0].data();
        const int whole = dst_w_ < 16 ? dst_w_ : blocks;
        libyuv::I444ToARGBMatrix(y, 0, u, 0, v, 0, row, 0, matrix_, whole, 1);
        if (whole == dst_w_) return;
        const int from = dst_w_ - 16;
        libyuv::I444ToARGBMatrix(y + from, 0, u + from, 0, v + from, 0, row + 4 * from, 0, matrix_, 16, 1);
    };
    const int bytes = dst_w_;
    for (int j = 0; j < dst_h_; ++j) {
        const int top = row_[j], f = row_weight_[j];
        // Luma: the two source rows interpolated at the source width, then filtered.
        const uint8_t* upper = y_ + static_cast<ptrdiff_t>(top) * y_stride_;
        if (f == 0)
            std::memcpy(plane_rows_[0].data(), upper, src_w_);
        else
            BlendRows(upper, upper + y_stride_, plane_rows_[0].data(), src_w_, f);
        luma_.Run(plane_rows_[0].data(), shown_rows_[0].data());
        // Chroma: each pixel takes the chroma rows of its two luma rows (one row when both
        // share it), filtered once per source row and interpolated at the shown width.
        const int lower_chroma = std::min(top + 1, src_h_ - 1) / 2;
        if (f == 0 || top / 2 == lower_chroma) {
            const int slot = ChromaRow(top / 2, -1);
            convert(chroma_rows_[0][slot].data(), chroma_rows_[1][slot].data(),
                    dst + static_cast<ptrdiff_t>(j) * dst_stride);
            continue;
        }
        const int a = ChromaRow(top / 2, lower_chroma), b = ChromaRow(lower_chroma, top / 2);
        for (int p = 0; p < 2; ++p)
            BlendRows(chroma_rows_[p][a].data(), chroma_rows_[p][b].data(), shown_rows_[1 + p].data(), bytes,
                      f);
        convert(shown_rows_[1].data(), shown_rows_[2].data(), dst + static_cast<ptrdiff_t>(j) * dst_stride);
    }
}

}  // namespace playctrl
