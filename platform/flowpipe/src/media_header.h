// Builds the 40-byte media header block that opens every session's data.
#pragma once

#include <array>
#include <cstdint>

namespace flowpipe {

struct MediaHeaderInfo {
    uint16_t system_format = 0;
    uint16_t video_codec = 0;
    uint16_t audio_codec = 0;  // 0: no audio in the stream
    uint16_t width = 0;        // 0: not known when the session starts
    uint16_t height = 0;
    uint32_t clock_rate = 90000;    // unit of the program stream's time stamps
    uint32_t frame_rate_milli = 0;  // frames per 1000 s; 0: not known
};

std::array<uint8_t, 40> BuildMediaHeader(const MediaHeaderInfo& info);

}  // namespace flowpipe
