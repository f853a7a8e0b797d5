// Writes pictures as MPEG-2 program stream packs (with pswriter): a pack header, on key
// pictures the system header and the stream map naming the codec, then PES packets of stream
// 0xE0.
#pragma once

#include <cstdint>
#include <vector>

namespace muxshift {

class PsWriter {
  public:
    // `stream_type`: 0x1B H.264, 0x24 H.265.
    explicit PsWriter(uint8_t stream_type) : stream_type_(stream_type) {}
    // Appends one picture (Annex-B bytes) with its 90 kHz timestamp to `out`.
    void WritePicture(const std::vector<uint8_t>& picture, int64_t pts90k, bool key,
                      std::vector<uint8_t>* out);

  private:
    uint8_t stream_type_;
    uint8_t map_version_ = 0;
};

}  // namespace muxshift
