/*
 * Lays a stream's format fields out in a fixed 40-byte block, low byte first and by shifts, so the
 * result does not depend on the host's byte order.
 */
#include "media_header.h"

#include "flowpipe/flowpipe.h"

namespace flowpipe {
namespace {

void put16(std::array<uint8_t, 40>& out, int at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// 90000 (0x00015F90) becomes 90 5F 01 00; `at` may be at most 36.
void put32(std::array<uint8_t, 40>& out, int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<uint8_t, 40> BuildMediaHeader(const MediaHeaderInfo& info) {
    // The constant is also written into the block as its size, so it must equal the array's
    // length.
    static_assert(FLOWPIPE_MEDIA_HEADER_SIZE == 40);
    // Zero-filled, so bytes that no field below covers go out as 0.
    std::array<uint8_t, 40> out{};
    put32(out, 0, FLOWPIPE_MEDIA_HEADER_MAGIC);
    put16(out, 4, 1);  // layout version
    put16(out, 6, FLOWPIPE_MEDIA_HEADER_SIZE);
    put16(out, FLOWPIPE_SYSTEM_FORMAT_OFFSET, info.system_format);
    put16(out, FLOWPIPE_CODEC_OFFSET, info.video_codec);
    put16(out, FLOWPIPE_AUDIO_CODEC_OFFSET, info.audio_codec);
    put16(out, 16, info.width);
    put16(out, 18, info.height);
    put32(out, 20, info.clock_rate);
    put32(out, 24, info.frame_rate_milli);
    return out;
}

}  // namespace flowpipe
