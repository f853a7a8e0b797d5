// Reads the program-stream blocks of a stream whose every block holds whole units (a
// picture, sound frames), as the stream client sends them: each block is taken apart where
// it lies, without a demuxer's copies, into the video payload of its picture, the sound
// units with their times, and what the stream map says the streams are. Pack headers,
// system headers, padding and private streams are passed over. Input from outside: every
// length is checked against the block, and bytes that make no sense are skipped to the next
// start code and reported as damage.
//
// Not thread-safe: one port thread reads its stream's blocks. The spans it gives point into
// the block read and are valid while that block is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playctrl {

class PsBlockReader {
  public:
    // No time stamp in the stream.
    static constexpr int64_t kNoTime = INT64_MIN;

    struct Span {
        const uint8_t* data;
        size_t size;
    };
    struct SoundUnit {
        Span payload;
        int64_t pts;  // 90 kHz, or kNoTime
    };
    struct Block {
        // The payload of the video stream's PES packets, in order: the block's picture.
        std::vector<Span> video;
        int64_t video_pts = kNoTime;  // of the first video PES packet with one (90 kHz)
        int64_t video_dts = kNoTime;
        std::vector<SoundUnit> sound;  // one per PES packet of the sound stream
        bool damaged = false;          // bytes were skipped or a packet was cut short
    };

    // Takes the block apart into `out` (cleared first; its vectors keep their capacity).
    void Read(const uint8_t* data, size_t size, Block* out);

    // Stream types the last stream map gave the followed video and sound streams (0: none
    // given).
    uint8_t video_type() const { return types_[video_id_]; }
    uint8_t sound_type() const { return types_[sound_id_]; }

  private:
    // Reads the stream map at `unit` (whole, `size` bytes with its start code).
    void ReadStreamMap(const uint8_t* unit, size_t size);
    // The PES packet at `unit`; false when its header does not fit in it.
    bool ReadPes(const uint8_t* unit, size_t size, Block* out);

    // The streams followed: the first video and the first sound stream seen (0: none yet).
    uint8_t video_id_ = 0;
    uint8_t sound_id_ = 0;
    uint8_t types_[256] = {};  // stream type by stream id; types_[0] stays 0
};

}  // namespace playctrl
