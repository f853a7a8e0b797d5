/*
 * Walks an elementary stream byte by byte and counts where new pictures begin. Scan shifts bytes
 * through a window, takes the byte after a 00 00 01 start code as the NAL header and hands it to
 * OnNal with the first byte behind the header. That state lives in the object, so a start code
 * split between two calls is still found.
 */
#include "es_scanner.h"

namespace streamsift {

void EsScanner::Reset() {
    window_ = 0xFFFFFFFF;
    pending_header_ = -1;
    pending_skip_ = 0;
    vcl_seen_ = false;
    started_ = false;
}

// `next_byte` is the byte after the NAL header (after the 2-byte header for H.265).
void EsScanner::OnNal(uint8_t header, int next_byte, Result* result) {
    bool vcl, first_slice, starts_picture, key;
    if (codec_ == Codec::kH264) {
        int type = header & 0x1F;
        vcl = type == 1 || type == 5;
        first_slice = vcl && (next_byte & 0x80);  // first_mb_in_slice == 0
        starts_picture = (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
        key = type == 5 || type == 7;
    } else {
        int type = (header >> 1) & 0x3F;
        vcl = type < 32;
        first_slice = vcl && (next_byte & 0x80);  // first_slice_segment_in_pic_flag
        starts_picture = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44);
        key = (type >= 16 && type <= 23) || type == 32 || type == 33;
    }
    // In H.264 a run of types 7, 8 and 5 is one picture: 7 opens it, and no slice has been seen
    // yet when 8 and 5 arrive. The next first slice opens another.
    if (!started_ || (vcl_seen_ && (starts_picture || first_slice))) {
        ++result->picture_starts;
        started_ = true;
        vcl_seen_ = false;
    }
    if (vcl) vcl_seen_ = true;
    if (key) result->key = true;
}

EsScanner::Result EsScanner::Scan(const uint8_t* data, size_t size) {
    Result result;
    if (codec_ == Codec::kOther) return result;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (pending_header_ >= 0) {
            if (pending_skip_ > 0) {
                --pending_skip_;
            } else {
                OnNal(static_cast<uint8_t>(pending_header_), b, &result);
                pending_header_ = -1;
            }
        }
        // The window does not hold `b` yet, so a match means `b` is the header byte.
        if ((window_ & 0xFFFFFF) == 0x000001 && pending_header_ < 0) {
            pending_header_ = b;
            pending_skip_ = codec_ == Codec::kH265 ? 1 : 0;
        }
        window_ = (window_ << 8) | b;
    }
    return result;
}

}  // namespace streamsift
