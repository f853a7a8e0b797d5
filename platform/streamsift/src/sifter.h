// The analyser: parses program or transport stream units, groups them into packets that
// start at picture starts, and counts pictures and losses.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <vector>

#include "es_scanner.h"
#include "streamsift/streamsift.h"

namespace streamsift {

class Sifter {
  public:
    Sifter(bool transport, EsScanner::Codec codec, size_t capacity);

    bool Input(const uint8_t* data, size_t size);
    bool Next(QORANA_PACKET* packet);
    size_t Remaining() const { return buffer_.size() - emitted_; }
    const uint8_t* RemainingData() const { return buffer_.data() + emitted_; }
    void Clear();

  private:
    struct Ready {
        size_t begin, end;  // in buffer_
        int type;
        int64_t timestamp;
        uint32_t total, lost;
    };

    // What a unit's video payload held.
    struct Found {
        int pictures = 0;        // picture starts
        bool key = false;        // a key unit
        int64_t timestamp = -1;  // of the first picture start
    };

    void Parse();
    bool ParsePs();  // one unit; false when more data is needed
    bool ParseTs();
    // A unit [begin, end) has been parsed; a new packet starting with a picture begins at
    // `boundary` (a pack header or container table before the unit, or the unit itself).
    void OnUnit(size_t begin, size_t end, size_t boundary, const Found& found);
    void VideoPayload(const uint8_t* data, size_t size, int64_t timestamp, Found* found);
    void CountPicture(int64_t timestamp);
    void Damaged();
    void Close(size_t at, int type);

    const bool transport_;
    EsScanner scanner_;
    const bool by_timestamp_;  // codec without a scanner: each timestamped PES is a picture
    const size_t capacity_;
    std::vector<uint8_t> buffer_;
    size_t emitted_ = 0;     // bytes handed out as packets (or ready)
    size_t parsed_ = 0;      // bytes parsed into units
    size_t open_begin_ = 0;  // start of the packet being collected
    bool open_has_picture_ = false;
    bool open_key_ = false;
    int64_t open_timestamp_ = -1;
    size_t boundary_candidate_ = SIZE_MAX;  // where the next packet should start
    bool synced_ = false;
    std::deque<Ready> ready_;
    bool last_handed_ = false;  // the previous Next() handed out a packet whose bytes can go

    // Pictures and loss.
    uint32_t total_ = 0;
    uint32_t lost_ = 0;
    bool picture_damaged_ = false;
    int64_t pending_timestamp_ = -1;  // of the PES whose first picture start comes next
    int64_t last_ts_ = -1;
    uint32_t last_ts_index_ = 0;
    int64_t frame_ticks_ = 0;  // smallest per-picture timestamp step seen
    int64_t first_ts_ = -1;
    time_t start_time_;

    // Transport stream state.
    int video_pid_ = -1;
    int last_cc_ = -1;
    std::vector<uint8_t> pes_head_;  // start of a video PES until its header is complete
};

}  // namespace streamsift
