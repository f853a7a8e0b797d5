/*
 * Takes an MPEG program stream block apart by walking from one system start code to the next,
 * using each unit's own length to find the following one. Read does the walking and passes stream
 * maps to ReadStreamMap and video and sound packets to ReadPes, which adds spans of the block to
 * the result. The followed stream ids and the type table last from block to block, so a map in one
 * block serves later blocks that have none.
 */
#include "ps_block_reader.h"

#include <algorithm>
#include <cstring>

namespace playctrl {
namespace {

constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kPack = 0xBA;
constexpr uint8_t kStreamMap = 0xBC;

bool IsVideo(uint8_t id) {
    return id >= 0xE0 && id <= 0xEF;
}
bool IsSound(uint8_t id) {
    return id >= 0xC0 && id <= 0xDF;
}

// A start code of the system layer (pack, system header, stream map, PES) at `p`.
bool IsSystemCode(const uint8_t* p) {
    // Needs four readable bytes. Codes below 0xB9 belong to the video data itself and do not start
    // a unit.
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] >= kProgramEnd;
}

// The first system start code at or after `from`, or `size` when none is whole in the block.
size_t FindSystemCode(const uint8_t* data, size_t size, size_t from) {
    // Looks for the 0x01 byte and then checks its neighbours. With `from` at 10 and the 0x01 at
    // 14, the zeros must be at 12 and 13, and 12 is returned. A code that begins before `from` is
    // not taken.
    for (size_t i = from; i + 4 <= size; ++i) {
        const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(data + i, 0x01, size - i));
        if (!hit) break;
        const size_t at = static_cast<size_t>(hit - data);
        if (at >= from + 2 && at + 1 < size && data[at - 2] == 0 && data[at - 1] == 0 &&
            data[at + 1] >= kProgramEnd)
            return at - 2;
        i = at;  // the loop steps past it
    }
    return size;
}

// A 33-bit time stamp of a PES header.
int64_t Timestamp(const uint8_t* p) {
    // The bits are put together as 3 + 8 + 7 + 8 + 7; the lowest bit of bytes 0, 2 and 4 is a
    // marker and is dropped. The caller makes sure of five bytes.
    return (int64_t{(p[0] >> 1) & 0x07} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
           (int64_t{p[3]} << 7) | (p[4] >> 1);
}

}  // namespace

void PsBlockReader::Read(const uint8_t* data, size_t size, Block* out) {
    out->video.clear();
    out->sound.clear();
    out->video_pts = out->video_dts = kNoTime;
    out->damaged = false;
    size_t at = 0;
    while (at < size) {
        if (size - at < 4 || !IsSystemCode(data + at)) {
            out->damaged = true;
            // Searching from one byte further on guarantees progress; when nothing is found, `at`
            // becomes `size` and the loop ends.
            at = FindSystemCode(data, size, at + 1);
            continue;
        }
        const uint8_t* unit = data + at;
        const uint8_t id = unit[3];
        size_t length;
        if (id == kProgramEnd) {
            length = 4;
        } else if (id == kPack) {
            if (size - at < 5) {
                // One more than what is left marks the unit as cut short for the check below.
                length = size - at + 1;             // cut short
            } else if ((unit[4] & 0xC0) == 0x40) {  // MPEG-2
                // The low three bits of byte 13 count stuffing bytes: a value of 3 makes the
                // header 17 bytes long.
                length = size - at >= 14 ? 14 + (unit[13] & 0x07) : size - at + 1;
            } else if ((unit[4] & 0xF0) == 0x20) {  // MPEG-1
                length = 12;
            } else {
                length = 0;  // not a pack header
            }
        } else {
            // The 16-bit length counts what follows the first six bytes: 0x01 0x02 is 258, so the
            // unit has 264.
            length = size - at >= 6 ? 6 + ((size_t{unit[4]} << 8) | unit[5]) : size - at + 1;
        }
        if (length == 0) {
            out->damaged = true;
            at = FindSystemCode(data, size, at + 1);
            continue;
        }
        if (length > size - at) {
            // Cut short by the end of the block: what there is of a PES packet is still read.
            out->damaged = true;
            length = size - at;
            if (id == kPack || id == kProgramEnd || length < 6) break;
        }
        if (id == kStreamMap) {
            ReadStreamMap(unit, length);
        } else if ((IsVideo(id) || IsSound(id)) && !ReadPes(unit, length, out)) {
            out->damaged = true;
        }
        at += length;
    }
}

// The types are gathered in a local table and copied over at the end. A map too short to reach its
// entries leaves the old types in place, while a readable one resets the streams it does not list
// to 0.
void PsBlockReader::ReadStreamMap(const uint8_t* unit, size_t size) {
    // Start code and length (6), flags (2), descriptors (2 + n), map length (2), entries, CRC.
    if (size < 12) return;
    const size_t info = (size_t{unit[8]} << 8) | unit[9];
    size_t at = 10 + info;
    if (at + 2 > size) return;
    const size_t map = (size_t{unit[at]} << 8) | unit[at + 1];
    at += 2;
    const size_t end = std::min(at + map, size);
    uint8_t types[256] = {};
    while (at + 4 <= end) {
        const uint8_t type = unit[at];
        const uint8_t id = unit[at + 1];
        const size_t descriptors = (size_t{unit[at + 2]} << 8) | unit[at + 3];
        if (id != 0) types[id] = type;
        at += 4 + descriptors;
    }
    std::copy(std::begin(types), std::end(types), std::begin(types_));
}

// The first video and first sound id seen are kept for the reader's lifetime. Packets of other
// streams are passed over with true, since they are not damage.
bool PsBlockReader::ReadPes(const uint8_t* unit, size_t size, Block* out) {
    const uint8_t id = unit[3];
    if (IsVideo(id) && !video_id_) video_id_ = id;
    if (IsSound(id) && !sound_id_) sound_id_ = id;
    if (id != video_id_ && id != sound_id_) return true;

    size_t at = 6;
    int64_t pts = kNoTime, dts = kNoTime;
    if (size > at && (unit[at] & 0xC0) == 0x80) {  // MPEG-2 header
        if (size < 9) return false;
        const uint8_t flags = unit[7];
        const size_t header = 9 + size_t{unit[8]};
        if (header > size) return false;
        // A time is read only if the declared header has room for it: 9 + 5 bytes for the first, 9
        // + 10 for both.
        if ((flags & 0x80) && header >= 14) pts = Timestamp(unit + 9);
        if ((flags & 0xC0) == 0xC0 && header >= 19) dts = Timestamp(unit + 14);
        at = header;
    } else {  // MPEG-1 header: stuffing, buffer size, times
        while (at < size && unit[at] == 0xFF && at < 6 + 16) ++at;
        // This may step beyond the packet, so the size is tested before the next byte is read.
        if (at < size && (unit[at] & 0xC0) == 0x40) at += 2;
        if (at >= size) return false;
        if ((unit[at] & 0xF0) == 0x20) {
            if (at + 5 > size) return false;
            pts = Timestamp(unit + at);
            at += 5;
        } else if ((unit[at] & 0xF0) == 0x30) {
            if (at + 10 > size) return false;
            pts = Timestamp(unit + at);
            dts = Timestamp(unit + at + 5);
            at += 10;
        } else if (unit[at] == 0x0F) {
            at += 1;
        } else {
            return false;
        }
    }
    const Span payload{unit + at, size - at};
    if (id == video_id_) {
        if (out->video_pts == kNoTime && pts != kNoTime) {
            out->video_pts = pts;
            // A packet with only a presentation time is decoded at that same time.
            out->video_dts = dts != kNoTime ? dts : pts;
        }
        if (payload.size > 0) out->video.push_back(payload);
    } else if (payload.size > 0) {
        out->sound.push_back({payload, pts});
    }
    return true;
}

}  // namespace playctrl
