// Repackages the packets of one video stream into an MPEG-2 program stream with
// libavformat's "vob" muxer writing into memory (a custom AVIOContext). Each frame comes
// out whole, as one run of packs that starts with a pack header and system header, so
// a frame is never held back waiting for the next one to fill a pack, and a reader may
// join at any block. Parameter sets are repeated before every key frame.
//
// Not thread-safe: used by one session thread.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace flowpipe {

class PsMuxer {
  public:
    PsMuxer() = default;
    ~PsMuxer();
    PsMuxer(const PsMuxer&) = delete;
    PsMuxer& operator=(const PsMuxer&) = delete;

    // Sets the muxer up for `source`. Returns false when it cannot.
    bool Open(const AVStream* source);

    // Muxes one packet of the source stream (taken over and unreferenced) and appends
    // its program stream bytes to `out`. Packets before the first key frame are dropped.
    // Returns false on a muxing error.
    bool Write(AVPacket* packet, std::vector<uint8_t>* out);

  private:
    static int WriteBytes(void* self, uint8_t* data, int size);
    bool Mux(AVPacket* packet, std::vector<uint8_t>* out);

    AVCodecParameters* parameters_ = nullptr;
    AVBSFContext* repeat_parameter_sets_ = nullptr;
    AVRational source_time_base_{1, 90000};
    std::vector<uint8_t>* sink_ = nullptr;
    bool seen_key_frame_ = false;
    int64_t first_ts_ = AV_NOPTS_VALUE;
    int64_t last_dts_ = AV_NOPTS_VALUE;
};

}  // namespace flowpipe
