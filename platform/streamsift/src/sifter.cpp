/*
 * Cuts a buffered program or transport stream into packets at picture starts and estimates lost
 * pictures from timestamps and damage. Input appends bytes and runs Parse, which takes one
 * container unit at a time; video payload goes through VideoPayload to the scanner and
 * CountPicture, then OnUnit decides whether the open packet ends. Close queues finished packets as
 * offsets into the buffer and Next turns them into pointers, which hold only until the next Input
 * or Clear. The C functions at the end check their arguments and forward to the object behind the
 * handle.
 */
#include "sifter.h"

#include <algorithm>
#include <cstring>

#include "playctrl/media_head.h"

namespace streamsift {
namespace {

constexpr size_t kTsPacket = 188;
constexpr int64_t kMaxStep = 10 * 90000;  // a larger timestamp jump is a new time line, not loss

// Container codes start at 0xB9. H.264 and H.265 NAL headers have a zero top bit, so start codes
// inside the video payload stay below 0x80 and do not match.
bool IsSystemCode(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] >= 0xB9;
}

// The next program-stream start code at or after `from`, or SIZE_MAX.
size_t FindSystemCode(const std::vector<uint8_t>& b, size_t from) {
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (b[i + 2] <= 1 && IsSystemCode(&b[i])) return i;
    return SIZE_MAX;
}

// The 33 bits lie in five bytes as 3, 15 and 15 bits, with marker bits that the masks and shifts
// drop. Bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second.
int64_t ReadTimestamp(const uint8_t* p) {
    return (static_cast<int64_t>(p[0] & 0x0E) << 29) | (p[1] << 22) | ((p[2] & 0xFE) << 14) | (p[3] << 7) |
           (p[4] >> 1);
}

// Parses a PES header (MPEG-2 or MPEG-1 syntax) starting at the stream id's start code.
// Returns the payload offset (0 when the header is incomplete or invalid) and the
// timestamp (decoding time when given, else presentation time; -1 when none).
size_t PesHeader(const uint8_t* p, size_t size, int64_t* timestamp) {
    *timestamp = -1;
    if (size < 9) return 0;
    if ((p[6] & 0xC0) == 0x80) {  // MPEG-2
        // Byte 8 is the length of the optional fields, so a value of 10 puts the payload at offset
        // 19. With both timestamps present the decoding time follows the presentation time, at
        // offset 14; it is preferred because it rises in stream order even when pictures are
        // reordered for display.
        size_t payload = 9 + p[8];
        if (payload > size) return 0;
        int flags = p[7] >> 6;
        if (flags == 2 && p[8] >= 5) *timestamp = ReadTimestamp(p + 9);
        if (flags == 3 && p[8] >= 10) *timestamp = ReadTimestamp(p + 14);
        return payload;
    }
    size_t at = 6;  // MPEG-1: stuffing, buffer size, timestamps
    while (at < size && p[at] == 0xFF && at < 6 + 16) ++at;
    if (at + 2 <= size && (p[at] & 0xC0) == 0x40) at += 2;
    if (at >= size) return 0;
    if ((p[at] & 0xF0) == 0x20) {
        if (at + 5 > size) return 0;
        *timestamp = ReadTimestamp(p + at);
        return at + 5;
    }
    if ((p[at] & 0xF0) == 0x30) {
        if (at + 10 > size) return 0;
        *timestamp = ReadTimestamp(p + at + 5);
        return at + 10;
    }
    // 0x0F marks an MPEG-1 header without timestamps.
    return p[at] == 0x0F ? at + 1 : 0;
}

}  // namespace

Sifter::Sifter(bool transport, EsScanner::Codec codec, size_t capacity)
    : transport_(transport),
      scanner_(codec),
      by_timestamp_(codec == EsScanner::Codec::kOther),
      capacity_(capacity),
      start_time_(time(nullptr)) {}

// Totals, the first timestamp, the learned picture step and the video PID survive, so counts and
// packet times carry on. Forgetting last_ts_ keeps the cleared stretch from being counted as loss.
void Sifter::Clear() {
    buffer_.clear();
    ready_.clear();
    emitted_ = parsed_ = open_begin_ = 0;
    open_has_picture_ = open_key_ = false;
    open_timestamp_ = -1;
    boundary_candidate_ = SIZE_MAX;
    synced_ = false;
    last_handed_ = false;
    scanner_.Reset();
    last_ts_ = -1;
    pending_timestamp_ = -1;
    last_cc_ = -1;
}

bool Sifter::Input(const uint8_t* data, size_t size) {
    if (last_handed_) {
        // The packet handed out last may go now: drop the bytes before the open packet.
        size_t drop = ready_.empty() ? open_begin_ : ready_.front().begin;
        drop = std::min(drop, emitted_);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(drop));
        // Stored positions count from the start of buffer_ and must move with the erased bytes:
        // after a drop of 5000, a parsed_ of 7000 becomes 2000.
        emitted_ -= drop;
        parsed_ -= drop;
        open_begin_ -= drop;
        if (boundary_candidate_ != SIZE_MAX) boundary_candidate_ -= drop;
        for (auto& r : ready_) {
            r.begin -= drop;
            r.end -= drop;
        }
        last_handed_ = false;
    }
    // Queued packets not yet fetched count against the capacity, so fetching them makes room. A
    // refused call takes none of the new bytes but has already dropped those of the packet handed
    // out last.
    if (buffer_.size() - emitted_ + size > capacity_) return false;
    buffer_.insert(buffer_.end(), data, data + size);
    Parse();
    return true;
}

bool Sifter::Next(QORANA_PACKET* packet) {
    if (ready_.empty()) return false;
    Ready r = ready_.front();
    ready_.pop_front();
    emitted_ = r.end;
    last_handed_ = true;
    *packet = QORANA_PACKET{};
    packet->type = r.type;
    packet->length = static_cast<int32_t>(r.end - r.begin);
    packet->data = buffer_.data() + r.begin;
    packet->totalFrames = r.total;
    packet->lostFrames = r.lost;
    packet->timestamp = r.timestamp;
    time_t t = start_time_;
    // With a first timestamp of 90000, a packet at 450000 is dated 4 seconds after the start time.
    // A packet without a timestamp, or with one before the first, gets the start time itself.
    if (r.timestamp >= 0 && first_ts_ >= 0 && r.timestamp >= first_ts_)
        t += (r.timestamp - first_ts_) / 90000;
    struct tm tm;
    localtime_r(&t, &tm);
    packet->year = tm.tm_year + 1900;
    packet->month = tm.tm_mon + 1;
    packet->day = tm.tm_mday;
    packet->hour = tm.tm_hour;
    packet->minute = tm.tm_min;
    packet->second = tm.tm_sec;
    return true;
}

void Sifter::Close(size_t at, int type) {
    // Nothing collected means nothing queued, so a packet has at least one byte.
    if (at <= open_begin_) return;
    // The totals are those at closing time. A unit's pictures are counted before OnUnit runs, so
    // they already include the picture that ended this packet.
    ready_.push_back({open_begin_, at, type, open_timestamp_, total_, lost_});
    open_begin_ = at;
    open_has_picture_ = false;
    open_key_ = false;
    open_timestamp_ = -1;
}

// The loss is only noted here and counted at the next picture start, so several breaks within one
// picture cost one picture. Resetting the scanner keeps bytes from both sides of the gap from
// forming a false start code.
void Sifter::Damaged() {
    picture_damaged_ = true;
    scanner_.Reset();
}

void Sifter::CountPicture(int64_t timestamp) {
    if (picture_damaged_) {
        // total_ is left alone, since the cut picture was counted when it began.
        ++lost_;  // the picture before this one was cut
        picture_damaged_ = false;
    }
    ++total_;
    if (timestamp < 0) return;
    if (first_ts_ < 0) first_ts_ = timestamp;
    if (last_ts_ >= 0) {
        int64_t step = timestamp - last_ts_;
        // Pictures since the last timestamped one, this one included.
        uint32_t counted = total_ - last_ts_index_;
        if (step > 0 && step <= kMaxStep && counted > 0) {
            // Missing pictures only lengthen a step, so the smallest step per picture seen is
            // taken as the picture interval.
            int64_t per_picture = step / counted;
            if (per_picture > 0 && (frame_ticks_ == 0 || per_picture < frame_ticks_))
                frame_ticks_ = per_picture;
            if (frame_ticks_ > 0) {
                // Rounds to the nearest whole number of pictures. With 3600 ticks per picture, a
                // step of 10800 and one picture counted, 12600 / 3600 gives 3, so 2 are added to
                // both counters.
                int64_t expected = (step + frame_ticks_ / 2) / frame_ticks_;
                if (expected > counted) {
                    uint32_t missing = static_cast<uint32_t>(expected - counted);
                    lost_ += missing;
                    total_ += missing;
                }
            }
        }
    }
    last_ts_ = timestamp;
    // Taken after the missing pictures were added, so the next step is measured from the corrected
    // total.
    last_ts_index_ = total_;
}

void Sifter::VideoPayload(const uint8_t* data, size_t size, int64_t timestamp, Found* found) {
    // The timestamp waits for the next picture start, which may come in a later payload. Once used
    // it is cleared, so a second picture from the same PES is counted without a time.
    if (timestamp >= 0) pending_timestamp_ = timestamp;
    EsScanner::Result r = scanner_.Scan(data, size);
    int starts = by_timestamp_ ? (timestamp >= 0 ? 1 : 0) : r.picture_starts;
    for (int i = 0; i < starts; ++i) {
        if (found->pictures == 0 && i == 0) found->timestamp = pending_timestamp_;
        CountPicture(pending_timestamp_);
        pending_timestamp_ = -1;
    }
    found->pictures += starts;
    found->key = found->key || r.key;
}

void Sifter::OnUnit(size_t begin, size_t end, size_t boundary, const Found& found) {
    if (!synced_) {
        synced_ = true;
        Close(begin, QORANA_PACKET_SKIP);  // bytes before the first unit
    }
    if (found.pictures > 0) {
        // If the open packet has no picture yet, it goes on and the units before the picture, such
        // as a pack header, become its beginning.
        if (open_has_picture_)
            Close(std::clamp(boundary, open_begin_, begin),
                  open_key_ ? QORANA_PACKET_KEY : QORANA_PACKET_VIDEO);
        open_has_picture_ = true;
        open_key_ = found.key;
        if (open_timestamp_ < 0) open_timestamp_ = found.timestamp;
    } else if (found.key && open_has_picture_) {
        open_key_ = true;
    }
    parsed_ = end;
    // Keeps a long run without a new picture from filling the buffer: at the least capacity of
    // 65536 bytes a packet is forced out once it exceeds 32768.
    if (parsed_ - open_begin_ > capacity_ / 2) {
        Close(parsed_, open_has_picture_ ? (open_key_ ? QORANA_PACKET_KEY : QORANA_PACKET_VIDEO)
                                         : QORANA_PACKET_OTHER);
    }
}

void Sifter::Parse() {
    while (transport_ ? ParseTs() : ParsePs()) {
    }
}

bool Sifter::ParsePs() {
    const size_t p = parsed_;
    const size_t size = buffer_.size();
    if (p + 4 > size) return false;
    const uint8_t* u = &buffer_[p];
    if (!IsSystemCode(u)) {
        size_t q = FindSystemCode(buffer_, p + 1);
        if (q == SIZE_MAX) {
            if (!synced_) {  // nothing to sync on yet: hand the bytes out as skipped
                // The last three bytes are held back because they may be the beginning of a start
                // code that the next block completes.
                parsed_ = size - 3;
                Close(parsed_, QORANA_PACKET_SKIP);
            }
            return false;
        }
        if (synced_) Damaged();
        // The bytes passed over are not cut out; they remain in the open packet, so the output
        // still adds up to the input.
        parsed_ = q;
        return true;
    }
    int id = u[3];
    size_t end;
    if (id == 0xBA) {
        if (p + 14 > size) return false;
        // An MPEG-2 pack header has 14 bytes plus the stuffing count in the low three bits of its
        // last byte, so 0xFB there gives 17. The MPEG-1 form has a fixed 12.
        end = p + ((u[4] & 0xC0) == 0x40 ? 14 + (u[13] & 7) : 12);
        if (end > size) return false;
        // Remembered so that a picture in the following video unit starts its packet at this pack
        // header.
        boundary_candidate_ = p;
        OnUnit(p, end, p, Found{});
        return true;
    }
    if (id == 0xB9) {
        OnUnit(p, p + 4, p, Found{});
        return true;
    }
    if (p + 6 > size) return false;
    // The length field does not count the six bytes up to its own end: 07 EC is 2028, so the unit
    // spans 2034 bytes.
    end = p + 6 + ((u[4] << 8) | u[5]);
    if (end + 3 > size) return false;  // wait until the next start code can be checked
    if (!(buffer_[end] == 0 && buffer_[end + 1] == 0 && buffer_[end + 2] == 1)) {
        // The unit runs into the next one: it was cut short. Resume at the next start code.
        size_t q = FindSystemCode(buffer_, p + 4);
        // Only a start code inside the declared length proves a cut. The shortened unit stays in
        // the packet, but its payload is not scanned.
        if (q != SIZE_MAX && q < end) {
            Damaged();
            OnUnit(p, q, p, Found{});
            return true;
        }
    }
    if (id >= 0xE0 && id <= 0xEF) {
        Found found;
        int64_t ts;
        size_t payload = PesHeader(u, end - p, &ts);
        if (payload > 0) VideoPayload(u + payload, end - p - payload, ts, &found);
        // The first video unit after a pack header uses up the candidate; a further video unit in
        // the same pack is cut at its own start.
        size_t boundary = boundary_candidate_ != SIZE_MAX ? boundary_candidate_ : p;
        boundary_candidate_ = SIZE_MAX;
        OnUnit(p, end, boundary, found);
        return true;
    }
    OnUnit(p, end, p, Found{});
    return true;
}

bool Sifter::ParseTs() {
    const size_t p = parsed_;
    const size_t size = buffer_.size();
    if (p + kTsPacket > size) return false;
    if (buffer_[p] != 0x47 || (p + kTsPacket < size && buffer_[p + kTsPacket] != 0x47)) {
        // Find the next position where two packets in a row start with the sync byte.
        size_t q = p + 1;
        while (q + kTsPacket < size && !(buffer_[q] == 0x47 && buffer_[q + kTsPacket] == 0x47)) ++q;
        if (q + kTsPacket >= size) {
            if (!synced_) {
                parsed_ = q;
                Close(parsed_, QORANA_PACKET_SKIP);
            }
            return false;
        }
        if (synced_) Damaged();
        parsed_ = q;
        return true;
    }
    const uint8_t* t = &buffer_[p];
    int pid = ((t[1] & 0x1F) << 8) | t[2];
    bool start = t[1] & 0x40;
    // Bit 0 announces payload and bit 1 an adaptation field, whose length byte does not count
    // itself: a length of 7 moves the payload from offset 4 to 12.
    int afc = (t[3] >> 4) & 3;
    int cc = t[3] & 0x0F;
    size_t payload = 4;
    bool random_access = false;
    if (afc & 2) {
        random_access = t[4] > 0 && (t[5] & 0x40);
        payload += 1 + t[4];
    }
    bool has_payload = (afc & 1) && payload < kTsPacket;
    // The first PES start with a video stream id (0xE0 to 0xEF) fixes the video PID for the life
    // of the object; no program tables are read.
    if (video_pid_ < 0 && start && has_payload && payload + 4 <= kTsPacket && t[payload] == 0 &&
        t[payload + 1] == 0 && t[payload + 2] == 1 && (t[payload + 3] & 0xF0) == 0xE0)
        video_pid_ = pid;
    if (pid != video_pid_) {
        // Keeps the first foreign packet since the last video packet, so tables sent just ahead of
        // a picture fall into that picture's packet.
        if (boundary_candidate_ == SIZE_MAX) boundary_candidate_ = p;
        OnUnit(p, p + kTsPacket, p, Found{});
        return true;
    }
    if (has_payload) {
        // The counter runs modulo 16 and advances only on packets with payload, so 15 is followed
        // by 0. A repeated value is accepted, as the standard allows a packet to be sent twice;
        // any other jump means packets are missing.
        if (last_cc_ >= 0 && cc != last_cc_ && cc != ((last_cc_ + 1) & 0x0F)) Damaged();
        last_cc_ = cc;
    }
    Found found;
    // The random access flag marks a key picture even when the scanner does not know the codec.
    found.key = random_access && start;
    if (has_payload) {
        const uint8_t* data = t + payload;
        size_t length = kTsPacket - payload;
        int64_t ts = -1;
        if (start) {
            size_t header = PesHeader(data, length, &ts);
            data += header;
            length -= std::min(length, header);
        }
        VideoPayload(data, length, ts, &found);
    }
    size_t boundary = boundary_candidate_ != SIZE_MAX ? boundary_candidate_ : p;
    boundary_candidate_ = SIZE_MAX;
    OnUnit(p, p + kTsPacket, boundary, found);
    return true;
}

}  // namespace streamsift

// ---- the QORANA_* entry points ----

namespace {

streamsift::Sifter* Cast(QORANA_HANDLE h) {
    return static_cast<streamsift::Sifter*>(h);
}

}  // namespace

QORANA_HANDLE QORANA_CreateStreamEx(int bufferSize, const uint8_t* header, int headerLength) {
    if (!header || headerLength < media_head::kSize) return nullptr;
    const uint8_t* h = header;
    int length = headerLength;
    // When two headers are given and the first names an inline system, system and codec are read
    // from the second.
    if (length >= 2 * media_head::kSize && media_head::IsInlineSystem(media_head::SystemOf(h, length))) {
        h += media_head::kSize;
        length -= media_head::kSize;
    }
    uint16_t system = media_head::SystemOf(h, length);
    uint16_t codec = media_head::CodecOf(h, length);
    bool transport;
    if (system == media_head::kSysPs || system == media_head::kSysInlinePs ||
        system == media_head::kSysInlineRtpPs)
        transport = false;
    else if (system == media_head::kSysTs)
        transport = true;
    else
        return nullptr;
    // With kOther the scanner finds nothing and each timestamped PES counts as one picture.
    auto scan = media_head::IsH264(codec)         ? streamsift::EsScanner::Codec::kH264
                : codec == media_head::kCodecH265 ? streamsift::EsScanner::Codec::kH265
                                                  : streamsift::EsScanner::Codec::kOther;
    size_t capacity = std::max<size_t>(64 * 1024, bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0);
    return new (std::nothrow) streamsift::Sifter(transport, scan, capacity);
}

int QORANA_InputData(QORANA_HANDLE handle, const uint8_t* data, int length) {
    if (!handle || !data || length <= 0) return -1;
    return Cast(handle)->Input(data, static_cast<size_t>(length)) ? 0 : -1;
}

int QORANA_GetOnePacketEx(QORANA_HANDLE handle, QORANA_PACKET* packet) {
    if (!handle || !packet) return -1;
    return Cast(handle)->Next(packet) ? 0 : 1;
}

int QORANA_GetRemainData(QORANA_HANDLE handle, uint8_t* buffer, int* size) {
    if (!handle || !size) return -1;
    size_t remaining = Cast(handle)->Remaining();
    // A null buffer serves as a size query: the count is stored and -1 returned. The call consumes
    // nothing, and the count includes packets queued but not yet fetched.
    bool fits = buffer && *size >= 0 && static_cast<size_t>(*size) >= remaining;
    *size = static_cast<int>(remaining);
    if (!fits) return -1;
    // With nothing buffered there may be no data pointer at all.
    if (remaining > 0) std::memcpy(buffer, Cast(handle)->RemainingData(), remaining);
    return 0;
}

int QORANA_ClearBuffer(QORANA_HANDLE handle) {
    if (!handle) return -1;
    Cast(handle)->Clear();
    return 0;
}

int QORANA_Destroy(QORANA_HANDLE handle) {
    delete Cast(handle);
    return 0;
}
