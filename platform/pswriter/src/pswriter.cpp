#include "pswriter/pswriter.h"

#include <algorithm>

namespace pswriter {
namespace {

constexpr int64_t kTimestampMask = (int64_t{1} << 33) - 1;
// The rate the pack and system headers announce, in units of 50 bytes a second: the
// largest they can (readers take it as a bound only).
constexpr uint32_t kMuxRate = 0x3FFFFF;
// Decoder buffers the system header announces: video in units of 1024 bytes, sound in units
// of 128 bytes.
constexpr uint16_t kVideoBufferKiB = 232;
constexpr uint16_t kSoundBuffer128 = 32;
// A PES packet's length field counts at most this many bytes after itself.
constexpr size_t kMaxPesLength = 0xFFFF;
constexpr size_t kPesFlagsSize = 3;  // the two flag bytes and the header data length
constexpr size_t kPesHeaderSize = 6 + kPesFlagsSize;
constexpr size_t kPtsSize = 5;

bool IsVideo(uint8_t id) {
    return id >= 0xE0 && id <= 0xEF;
}

void Put16(std::vector<uint8_t>* out, size_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

void PutStartCode(std::vector<uint8_t>* out, uint8_t id) {
    out->insert(out->end(), {0x00, 0x00, 0x01, id});
}

// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, not reflected, no final inversion).
uint32_t MpegCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

}  // namespace

void AppendPackHeader(int64_t scr, std::vector<uint8_t>* out) {
    scr &= kTimestampMask;
    PutStartCode(out, 0xBA);
    out->insert(out->end(),
                {
                    static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)),
                    static_cast<uint8_t>(scr >> 20),
                    static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)),
                    static_cast<uint8_t>(scr >> 5),
                    static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04),  // extension 0
                    0x01, static_cast<uint8_t>(kMuxRate >> 14), static_cast<uint8_t>(kMuxRate >> 6),
                    static_cast<uint8_t>((kMuxRate << 2) | 0x03),
                    0xF8,  // no stuffing
                });
}

void AppendSystemHeader(const Stream* streams, size_t count, std::vector<uint8_t>* out) {
    const size_t videos = static_cast<size_t>(
        std::count_if(streams, streams + count, [](const Stream& s) { return IsVideo(s.id); }));
    PutStartCode(out, 0xBB);
    Put16(out, 6 + 3 * count);
    out->push_back(static_cast<uint8_t>(0x80 | (kMuxRate >> 15)));  // marker, rate bound
    out->push_back(static_cast<uint8_t>(kMuxRate >> 7));
    out->push_back(static_cast<uint8_t>((kMuxRate << 1) | 0x01));
    out->push_back(static_cast<uint8_t>((count - videos) << 2));  // audio bound, not fixed, not CSPS
    out->push_back(static_cast<uint8_t>(0x20 | videos));          // no locks, marker, video bound
    out->push_back(0x7F);                                         // no packet rate restriction
    for (const Stream* s = streams; s != streams + count; ++s) {
        const bool video = IsVideo(s->id);
        const uint16_t bound = video ? kVideoBufferKiB : kSoundBuffer128;
        out->push_back(s->id);
        out->push_back(static_cast<uint8_t>(0xC0 | (video ? 0x20 : 0x00) | (bound >> 8)));
        out->push_back(static_cast<uint8_t>(bound));
    }
}

void AppendStreamMap(const Stream* streams, size_t count, uint8_t version, std::vector<uint8_t>* out) {
    const size_t map = out->size();
    PutStartCode(out, 0xBC);
    Put16(out, 10 + 4 * count);
    out->push_back(static_cast<uint8_t>(0xE0 | (version & 0x1F)));  // current, version
    out->push_back(0xFF);                                           // marker
    Put16(out, 0);                                                  // no program descriptors
    Put16(out, 4 * count);
    for (const Stream* s = streams; s != streams + count; ++s) {
        out->push_back(s->type);
        out->push_back(s->id);
        Put16(out, 0);  // no stream descriptors
    }
    const uint32_t crc = MpegCrc32(out->data() + map, out->size() - map);
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(crc >> shift));
}

size_t AccessUnitSize(size_t size) {
    const size_t first = kMaxPesLength - kPesFlagsSize - kPtsSize;
    const size_t more = kMaxPesLength - kPesFlagsSize;
    const size_t later = size > first ? (size - first + more - 1) / more : 0;
    return size + kPesHeaderSize + kPtsSize + later * kPesHeaderSize;
}

void AppendAccessUnit(uint8_t id, int64_t pts, const Part* parts, size_t count, std::vector<uint8_t>* out) {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += parts[i].size;
    pts &= kTimestampMask;
    size_t part = 0, offset = 0;
    bool first = true;
    // A unit larger than one PES packet holds goes on in further packets without a time.
    while (first || total > 0) {
        const size_t header_data = first ? kPtsSize : 0;
        const size_t payload = std::min(total, kMaxPesLength - kPesFlagsSize - header_data);
        PutStartCode(out, id);
        Put16(out, kPesFlagsSize + header_data + payload);
        out->push_back(first ? 0x84 : 0x80);  // '10', data aligned at the unit's start
        out->push_back(first ? 0x80 : 0x00);  // a presentation time in the first packet
        out->push_back(static_cast<uint8_t>(header_data));
        if (first) {
            out->insert(out->end(), {
                                        static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                                        static_cast<uint8_t>(pts >> 22),
                                        static_cast<uint8_t>(((pts >> 14) & 0xFE) | 0x01),
                                        static_cast<uint8_t>(pts >> 7),
                                        static_cast<uint8_t>((pts << 1) | 0x01),
                                    });
        }
        for (size_t left = payload; left > 0;) {
            while (offset == parts[part].size) {  // empty parts carry nothing
                ++part;
                offset = 0;
            }
            const size_t n = std::min(left, parts[part].size - offset);
            out->insert(out->end(), parts[part].data + offset, parts[part].data + offset + n);
            left -= n;
            offset += n;
        }
        total -= payload;
        first = false;
    }
}

}  // namespace pswriter
