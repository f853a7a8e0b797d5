/*
 * Rebuilds pictures from RTP packets taken in arrival order. Input checks the RTP header, tracks
 * sequence and timestamp, and gives the payload to Payload, which appends NAL units to the current
 * picture behind start codes. FinishPicture then passes the picture to the sink, or counts it as
 * dropped if it is damaged, empty or ends inside a fragment. The sink runs synchronously within
 * Input or Flush, and the object has no locking of its own.
 */
#include "rtp_depacketizer.h"

namespace muxshift {
namespace {

// Needs at least one byte. For H.264, 0x65 has type 5 and counts as key; for H.265, 0x40 has type
// 32 and does too. One such unit marks the whole picture.
bool IsKeyNal(bool h265, const uint8_t* nal) {
    if (h265) {
        int type = (nal[0] >> 1) & 0x3F;
        return (type >= 16 && type <= 23) || type == 32 || type == 33;  // IRAP, VPS, SPS
    }
    int type = nal[0] & 0x1F;
    return type == 5 || type == 7;  // IDR, SPS
}

}  // namespace

void RtpDepacketizer::AddNal(const uint8_t* nal, size_t size) {
    if (size == 0) return;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    current_.data.insert(current_.data.end(), kStart, kStart + 4);
    current_.data.insert(current_.data.end(), nal, nal + size);
    if (IsKeyNal(h265_, nal)) current_.key = true;
}

// Resets the per-picture flags so that damage does not carry over, but keeps sequence and
// timestamp state. With no open picture it only resets.
void RtpDepacketizer::FinishPicture() {
    if (have_current_) {
        if (damaged_ || in_fragment_ || current_.data.empty())
            ++dropped_;
        else
            sink_(current_);
    }
    current_.data.clear();
    current_.key = false;
    have_current_ = false;
    damaged_ = false;
    in_fragment_ = false;
}

void RtpDepacketizer::Flush() {
    FinishPicture();
}

void RtpDepacketizer::Input(const uint8_t* packet, size_t size) {
    if (size < 12 || (packet[0] >> 6) != 2) {
        // damaged_ is true only while a picture is open, so this assignment cannot clear an
        // earlier mark.
        damaged_ = have_current_;
        return;
    }
    uint8_t payload_type = packet[1] & 0x7F;
    // RTCP types 200 to 204 read as 72 to 76 once the top bit is masked off.
    if (payload_type >= 72 && payload_type <= 76) return;  // RTCP on the same channel
    ++packets_;
    bool marker = (packet[1] & 0x80) != 0;
    uint16_t seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
    uint32_t ts = (static_cast<uint32_t>(packet[4]) << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7];
    // Each contributing source adds 4 bytes. Two of them plus a one-word extension give 12 + 8 + 4
    // + 4 = 28.
    size_t header = 12 + 4 * (packet[0] & 0x0F);
    if (packet[0] & 0x10) {  // extension
        if (size < header + 4) return;
        header += 4 + 4 * ((packet[header + 2] << 8) | packet[header + 3]);
    }
    size_t end = size;
    if (packet[0] & 0x20) {  // padding
        if (packet[size - 1] > size) return;
        // The last byte counts the padding including itself: in a 100-byte packet ending in 4, the
        // payload ends at 96.
        end -= packet[size - 1];
    }
    if (header >= end) return;

    if (have_seq_ && seq != next_seq_) {
        // Wraps at 16 bits: expecting 65535 and getting 2 means 3 lost. Expecting 100 and getting
        // 99 gives 65535, which is taken as late.
        uint16_t gap = static_cast<uint16_t>(seq - next_seq_);
        if (gap < 0x8000) {
            lost_ += gap;
            damaged_ = have_current_;
            // A continuation fragment after the gap is then refused by Payload instead of being
            // joined to the wrong data.
            in_fragment_ = false;
        } else {
            return;  // late or repeated packet
        }
    }
    have_seq_ = true;
    next_seq_ = static_cast<uint16_t>(seq + 1);

    if (have_ts_ && ts != last_ts_) FinishPicture();
    // A large backward step means the 32-bit timestamp wrapped: after 0xFFFFF000, 0x00000E10
    // becomes 0x100000E10, so picture times keep rising.
    if (have_ts_ && ts < last_ts_ && last_ts_ - ts > 0x80000000u) ts_high_ += 1LL << 32;
    last_ts_ = ts;
    have_ts_ = true;
    if (!have_current_) {
        have_current_ = true;
        current_.pts90k = ts_high_ + ts;
    }
    if (!Payload(packet + header, end - header)) damaged_ = true;
    if (marker) FinishPicture();
}

// A false result makes Input mark the picture as damaged; units already appended stay until
// FinishPicture discards them.
bool RtpDepacketizer::Payload(const uint8_t* p, size_t n) {
    if (n < (h265_ ? 2u : 1u)) return false;
    if (!h265_) {
        int type = p[0] & 0x1F;
        if (type >= 1 && type <= 23) {
            AddNal(p, n);
            // A whole unit arriving inside an open fragment means the fragment's end is missing.
            return !in_fragment_;
        }
        if (type == 24) {  // STAP-A
            size_t at = 1;
            while (at + 2 <= n) {
                size_t len = (p[at] << 8) | p[at + 1];
                at += 2;
                if (len == 0 || at + len > n) return false;
                AddNal(p + at, len);
                at += len;
            }
            // A stray byte too short for another length field also counts as malformed.
            return at == n;
        }
        if (type == 28) {  // FU-A
            if (n < 2) return false;
            bool start = p[1] & 0x80, stop = p[1] & 0x40;
            if (start) {
                // Takes the upper three bits from the indicator and the type from the fragment
                // header: 0x7C and 0x85 give 0x65, an IDR slice.
                uint8_t nal_header = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
                static const uint8_t kStart[4] = {0, 0, 0, 1};
                current_.data.insert(current_.data.end(), kStart, kStart + 4);
                current_.data.push_back(nal_header);
                if (IsKeyNal(false, &nal_header)) current_.key = true;
                in_fragment_ = true;
            } else if (!in_fragment_) {
                return false;
            }
            current_.data.insert(current_.data.end(), p + 2, p + n);
            if (stop) in_fragment_ = false;
            return true;
        }
        return false;
    }
    int type = (p[0] >> 1) & 0x3F;
    if (type < 48) {
        AddNal(p, n);
        return !in_fragment_;
    }
    if (type == 48) {  // aggregation packet
        size_t at = 2;
        while (at + 2 <= n) {
            size_t len = (p[at] << 8) | p[at + 1];
            at += 2;
            // An H.265 unit has a two-byte header, so anything shorter is malformed.
            if (len < 2 || at + len > n) return false;
            AddNal(p + at, len);
            at += len;
        }
        return at == n;
    }
    if (type == 49) {  // fragmentation unit
        if (n < 3) return false;
        bool start = p[2] & 0x80, stop = p[2] & 0x40;
        if (start) {
            // Puts the fragment's type back in place of 49: 0x62 with fragment header 0x93 gives
            // 0x26, type 19. The second header byte is kept as it is.
            uint8_t nal_header[2] = {static_cast<uint8_t>((p[0] & 0x81) | ((p[2] & 0x3F) << 1)), p[1]};
            static const uint8_t kStart[4] = {0, 0, 0, 1};
            current_.data.insert(current_.data.end(), kStart, kStart + 4);
            current_.data.insert(current_.data.end(), nal_header, nal_header + 2);
            if (IsKeyNal(true, nal_header)) current_.key = true;
            in_fragment_ = true;
        } else if (!in_fragment_) {
            return false;
        }
        current_.data.insert(current_.data.end(), p + 3, p + n);
        if (stop) in_fragment_ = false;
        return true;
    }
    return false;
}

}  // namespace muxshift
