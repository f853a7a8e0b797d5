// Repackages the packets of one video stream, and optionally of one layer II sound stream,
// into an MPEG-2 program stream. The few header bytes a program stream needs are written here
// directly: each block opens with a pack header and a system header, so a reader may join at
// any block and learns of the sound track too; a key frame's block then carries the program
// stream map naming the codecs, where a reader can begin to decode. The map is not repeated in
// every block: demuxers trust its lengths, and recordings store the blocks as they are, so in
// every block it would be a few bytes per picture whose damage makes file play skip tens of
// pictures. Then the frame follows whole, in as many PES packets as its size needs, so a frame
// is never held back waiting for the next one. Parameter sets (the stream's extradata) are
// repeated before every key frame. Sound comes out in blocks of its own, on the same clock.
//
// One muxer serves a whole session: once its blocks have reached their usual size, muxing a
// frame allocates nothing.
//
// Not thread-safe: used by one session thread.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace flowpipe {

class PsMuxer {
  public:
    PsMuxer() = default;
    PsMuxer(const PsMuxer&) = delete;
    PsMuxer& operator=(const PsMuxer&) = delete;

    // Sets the muxer up for the video stream `source` and, when `sound` is given, a sound
    // stream with those parameters. Returns false when it cannot (a video codec a program
    // stream does not carry).
    bool Open(const AVStream* source, const AVCodecParameters* sound = nullptr);

    // Muxes one packet of the source stream (unreferenced afterwards) and appends its
    // program stream bytes to `out`. Packets before the first key frame are dropped.
    // Returns false when the muxer is not open.
    bool Write(AVPacket* packet, std::vector<uint8_t>* out);

    // Muxes sound packets (times already on the 90 kHz clock; all freed, the vector left
    // empty) into one block appended to `out`. Sound before the first key frame, or
    // without a sound stream, is dropped. Returns false when the muxer is not open.
    bool WriteSound(std::vector<AVPacket*>* packets, std::vector<uint8_t>* out);

    // Decode time of the last video frame on the 90 kHz clock, 0 before the first.
    int64_t last_video_dts() const { return last_dts_ == AV_NOPTS_VALUE ? 0 : last_dts_; }

  private:
    // Appends the pack header (clock reference `scr`), the system header and, when `key`,
    // the stream map.
    void BeginBlock(int64_t scr, bool key, std::vector<uint8_t>* out);

    bool open_ = false;
    bool has_sound_ = false;
    // System header and program stream map, the same for the whole session.
    std::vector<uint8_t> system_header_;
    std::vector<uint8_t> stream_map_;
    // Parameter sets put before every key frame.
    std::vector<uint8_t> extradata_;
    AVRational source_time_base_{1, 90000};
    bool seen_key_frame_ = false;
    int64_t first_ts_ = AV_NOPTS_VALUE;
    int64_t last_dts_ = AV_NOPTS_VALUE;
    int64_t last_sound_dts_ = AV_NOPTS_VALUE;
    int64_t last_scr_ = 0;
};

}  // namespace flowpipe
