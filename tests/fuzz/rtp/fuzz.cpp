// RTP video input (H.264 or H.265 packets) into pictures. The first input byte chooses the
// codec; the rest is a run of packets, each led by a 2-byte big-endian length.
#include <cstddef>
#include <cstdint>

#include "rtp_depacketizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t bytes = 0;
    muxshift::RtpDepacketizer depacketizer(
        (data[0] & 1) != 0,
        [&bytes](const muxshift::RtpDepacketizer::Picture& p) { bytes += p.data.size(); });
    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        depacketizer.Input(data + at, length);
        at += length;
    }
    depacketizer.Flush();
    return 0;
}
