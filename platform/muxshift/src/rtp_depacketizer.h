// Turns H.264 (RFC 6184) or H.265 (RFC 7798) RTP packets into Annex-B pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace muxshift {

class RtpDepacketizer {
  public:
    struct Picture {
        std::vector<uint8_t> data;  // Annex-B
        int64_t pts90k;
        bool key;
    };
    using Sink = std::function<void(const Picture&)>;

    RtpDepacketizer(bool h265, Sink sink) : h265_(h265), sink_(std::move(sink)) {}
    // One RTP packet. Pictures end at the marker bit or a new timestamp; a picture hit by a
    // sequence gap or a malformed packet is dropped.
    void Input(const uint8_t* packet, size_t size);
    // Ends the picture in progress (at the end of the input).
    void Flush();

    int64_t packets() const { return packets_; }
    int64_t lost() const { return lost_; }
    int64_t dropped() const { return dropped_; }

  private:
    void AddNal(const uint8_t* nal, size_t size);
    void FinishPicture();
    bool Payload(const uint8_t* p, size_t n);

    bool h265_;
    Sink sink_;
    Picture current_{{}, 0, false};
    bool have_current_ = false;
    bool damaged_ = false;
    bool in_fragment_ = false;
    bool have_seq_ = false;
    uint16_t next_seq_ = 0;
    uint32_t last_ts_ = 0;
    int64_t ts_high_ = 0;  // unwrapped high bits of the RTP timestamp
    bool have_ts_ = false;
    int64_t packets_ = 0;
    int64_t lost_ = 0;
    int64_t dropped_ = 0;
};

}  // namespace muxshift
