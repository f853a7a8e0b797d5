// Repackages the packets of one video stream, and optionally of one layer II sound stream,
// into an MPEG-2 program stream with
// libavformat's "vob" muxer writing into memory (a custom AVIOContext). Each frame comes
// out whole, as one run of packs that starts with a pack header and system header, so
// a frame is never held back waiting for the next one to fill a pack, and a reader may
// join at any block. Parameter sets are repeated before every key frame. Sound comes out in
// blocks of its own, on the same clock.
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

    // Sets the muxer up for the video stream `source` and, when `sound` is given, a sound
    // stream with those parameters. Returns false when it cannot.
    bool Open(const AVStream* source, const AVCodecParameters* sound = nullptr);

    // Muxes one packet of the source stream (taken over and unreferenced) and appends
    // its program stream bytes to `out`. Packets before the first key frame are dropped.
    // Returns false on a muxing error.
    bool Write(AVPacket* packet, std::vector<uint8_t>* out);

    // Muxes sound packets (times already on the 90 kHz clock; all freed, the vector left
    // empty) into one block appended to `out`. Sound before the first key frame, or
    // without a sound stream, is dropped. Returns false on a muxing error.
    bool WriteSound(std::vector<AVPacket*>* packets, std::vector<uint8_t>* out);

    // Decode time of the last video frame on the 90 kHz clock, 0 before the first.
    int64_t last_video_dts() const { return last_dts_ == AV_NOPTS_VALUE ? 0 : last_dts_; }

  private:
    static int WriteBytes(void* self, uint8_t* data, int size);
    bool Mux(AVPacket* packet, std::vector<uint8_t>* out);
    bool MuxBlock(AVPacket* const* packets, size_t count, int stream_index, std::vector<uint8_t>* out);

    AVCodecParameters* parameters_ = nullptr;
    AVCodecParameters* sound_parameters_ = nullptr;
    AVBSFContext* repeat_parameter_sets_ = nullptr;
    // The program stream muxer, looked up once (finding it by name compares the names of
    // every muxer libavformat has), and the I/O context every block's muxer writes
    // through, made once.
    const AVOutputFormat* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVRational source_time_base_{1, 90000};
    std::vector<uint8_t>* sink_ = nullptr;
    bool seen_key_frame_ = false;
    int64_t first_ts_ = AV_NOPTS_VALUE;
    int64_t last_dts_ = AV_NOPTS_VALUE;
    int64_t last_sound_dts_ = AV_NOPTS_VALUE;
};

}  // namespace flowpipe
