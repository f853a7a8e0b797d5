// Finds picture starts in an H.264 or H.265 elementary stream fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streamsift {

class EsScanner {
  public:
    enum class Codec { kH264, kH265, kOther };
    explicit EsScanner(Codec codec) : codec_(codec) {}

    struct Result {
        int picture_starts = 0;  // pictures that start in this piece
        bool key = false;        // a key unit (IDR/IRAP or parameter set) after the first start
    };
    // Scans the next piece of the stream.
    Result Scan(const uint8_t* data, size_t size);
    // The stream was cut: the next unit starts a new picture.
    void Reset();

  private:
    void OnNal(uint8_t header, int next_byte, Result* result);

    Codec codec_;
    uint32_t window_ = 0xFFFFFFFF;  // last bytes seen
    int pending_header_ = -1;       // NAL header waiting for the byte after it
    int pending_skip_ = 0;          // H.265: bytes of the two-byte header still to pass
    bool vcl_seen_ = false;         // a slice of the current picture was seen
    bool started_ = false;          // a picture is open
};

}  // namespace streamsift
