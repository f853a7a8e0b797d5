// pswriter: the bytes of an MPEG-2 program stream, written directly (they are few and fixed by
// the standard): pack headers, the system header and the stream map that name a set of
// streams, and the PES packets that carry one access unit (a picture, a sound frame) whole,
// in as many packets as its size needs.
//
// Every function appends to `out` and allocates only when `out` has to grow.
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pswriter {

// Stream types of the stream map.
constexpr uint8_t kTypeMpeg2Video = 0x02;
constexpr uint8_t kTypeMpeg1Audio = 0x03;
constexpr uint8_t kTypeMpeg2Audio = 0x04;
constexpr uint8_t kTypeMpeg4Video = 0x10;
constexpr uint8_t kTypeH264 = 0x1B;
constexpr uint8_t kTypeH265 = 0x24;

// Stream ids of the first video and the first sound stream.
constexpr uint8_t kVideoId = 0xE0;
constexpr uint8_t kSoundId = 0xC0;

constexpr size_t kPackHeaderSize = 14;

struct Stream {
    uint8_t id;    // kVideoId.., kSoundId..
    uint8_t type;  // kType*
};

// A piece of an access unit's bytes.
struct Part {
    const uint8_t* data;
    size_t size;
};

// A pack header whose clock reference is `scr` (90 kHz; the low 33 bits are written).
void AppendPackHeader(int64_t scr, std::vector<uint8_t>* out);

// The system header announcing `streams`. libavformat's demuxer passes over it to the next
// start code, whatever its length says.
void AppendSystemHeader(const Stream* streams, size_t count, std::vector<uint8_t>* out);

// The stream map (version `version`, 0..31) naming the codecs of `streams`. Demuxers trust
// its lengths to skip over it and its entries: a damaged one can make them skip far beyond
// it, so a stream repeats it only where a reader may begin (at key pictures).
void AppendStreamMap(const Stream* streams, size_t count, uint8_t version, std::vector<uint8_t>* out);

// The PES packets of stream `id` that carry the access unit made of `parts` (concatenated),
// its presentation time `pts` (90 kHz) in the first of them.
void AppendAccessUnit(uint8_t id, int64_t pts, const Part* parts, size_t count, std::vector<uint8_t>* out);

// Bytes AppendAccessUnit writes for an access unit of `size` bytes.
size_t AccessUnitSize(size_t size);

}  // namespace pswriter
