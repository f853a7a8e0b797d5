// Whole-unit program-stream blocks taken apart where they lie, and key pictures told from
// their first headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "key_picture.h"
#include "ps_block_reader.h"

namespace playctrl_test {
namespace {

using Bytes = std::vector<uint8_t>;
using playctrl::PsBlockReader;

// The left side is taken by value, so a constant such as kPack2 is copied and not grown, and a
// chain of + lays the bytes down in the order it is written.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Spreads a 33-bit time over five bytes: three bits beside the prefix, then 15 and 15 bits, each
// group closed by a marker bit of 1. Timestamp(2, 3600) gives 21 00 01 1C 21: 3600 is 28 * 128 +
// 16, so 28 (1C) fills the fourth byte, and 16 shifted left plus the marker fills the last.
Bytes Timestamp(int prefix, int64_t t) {
    return {static_cast<uint8_t>((prefix << 4) | ((t >> 29) & 0x0E) | 1), static_cast<uint8_t>(t >> 22),
            static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
            static_cast<uint8_t>(((t << 1) & 0xFE) | 1)};
}

// The length is big-endian and counts the body alone, not the six bytes before it: 9 bytes give 00
// 09. It has 16 bits, so a body may hold at most 65535 bytes.
Bytes Unit(uint8_t id, const Bytes& body) {
    return Bytes{0, 0, 1, id, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())} +
           body;
}

// Pack headers have no length field, so both are spelled out here and not built with Unit.
const Bytes kPack2{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0x03, 0x0B, 0xF8};
const Bytes kPack1{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
const Bytes kSystemHeader = Unit(0xBB, {0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8});

// An MPEG-2 PES packet, with a presentation time and a decode time when given (< 0: none).
Bytes Pes2(uint8_t id, int64_t pts, int64_t dts, const Bytes& payload) {
    Bytes times;
    // The prefix says what the header holds: 3 for a presentation time followed by a decode time,
    // 2 for a presentation time alone, 1 for the decode time itself.
    if (pts >= 0) times = times + Timestamp(dts >= 0 ? 3 : 2, pts);
    if (dts >= 0) times = times + Timestamp(1, dts);
    // A missing pts clears both flags, so dts may be given only together with pts. The header
    // length that follows is 10 with both times, 5 with pts alone and 0 with neither.
    const uint8_t flags = pts < 0 ? 0x00 : dts < 0 ? 0x80 : 0xC0;
    return Unit(id, Bytes{0x80, flags, static_cast<uint8_t>(times.size())} + times + payload);
}

// The length field inside the unit keeps its old value, so the unit claims more bytes than are
// left. `by` must not exceed the size, or the unsigned subtraction wraps round.
Bytes CutShort(Bytes bytes, size_t by) {
    bytes.resize(bytes.size() - by);
    return bytes;
}

// The length written here counts the entries alone, the one from Unit the whole body: two entries
// of 4 bytes give 8 here and 6 + 8 + 4 = 18 there. The four zero bytes fill the place of the CRC
// and are not computed.
Bytes StreamMap(const Bytes& entries) {
    Bytes body{
        0xE0, 0xFF, 0, 0, static_cast<uint8_t>(entries.size() >> 8), static_cast<uint8_t>(entries.size())};
    return Unit(0xBC, body + entries + Bytes{0, 0, 0, 0});
}

// video_type is compared with the reader's, the other fields with the block's. A packet with only
// a presentation time must give a dts equal to its pts, and a reader that met no stream map a type
// of 0.
struct Expected {
    Bytes video;
    int64_t pts;
    int64_t dts;
    std::vector<int64_t> sound_pts;
    bool damaged;
    uint8_t video_type;
};

// Joins the spans, so that a case states the video bytes and not how many pieces they came in.
Bytes VideoOf(const PsBlockReader::Block& block) {
    Bytes video;
    for (const auto& span : block.video) video.insert(video.end(), span.data, span.data + span.size);
    return video;
}

TEST(PsBlockReader, TakesBlocksApartAndPassesOverWhatIsNotTheirStreams) {
    const int64_t kNone = PsBlockReader::kNoTime;
    const Bytes a{0x11, 0x22, 0x33}, b{0x44, 0x55}, sound{0xFF, 0xF4, 0x01};
    // In the cut case the payload a + b has 5 bytes and loses 2, which leaves exactly a.
    const struct {
        const char* name;
        Bytes block;
        Expected expected;
    } kCases[] = {
        {"pack, system header, map, two PES packets, padding",
         kPack2 + kSystemHeader + StreamMap({0x1B, 0xE0, 0, 0, 0x04, 0xC0, 0, 0}) +
             Pes2(0xE0, 93600, 90000, a) + Pes2(0xE0, -1, -1, b) + Unit(0xBE, {0xFF, 0xFF}),
         {a + b, 93600, 90000, {}, false, 0x1B}},
        {"MPEG-1 pack and PES header with stuffing and buffer size",
         kPack1 + Unit(0xE0, Bytes{0xFF, 0xFF, 0x40, 0x20} + Timestamp(2, 3600) + a),
         {a, 3600, 3600, {}, false, 0}},
        {"sound units keep their times; a second video stream and private streams are passed over",
         kPack2 + Pes2(0xC0, 100, -1, sound) + Pes2(0xE0, 200, -1, a) + Pes2(0xE1, 300, -1, b) +
             Unit(0xBD, {1, 2, 3}) + Pes2(0xC0, 400, -1, sound),
         {a, 200, 200, {100, 400}, false, 0}},
        {"bytes that are no unit are skipped to the next start code",
         Bytes{0x47, 0, 0, 1, 0x05, 9} + kPack2 + Pes2(0xE0, 50, -1, a) + Bytes{0, 0, 0} +
             Pes2(0xE0, -1, -1, b),
         {a + b, 50, 50, {}, true, 0}},
        {"a PES packet cut short by the block's end gives what it holds",
         kPack2 + CutShort(Pes2(0xE0, 7, -1, a + b), 2),
         {a, 7, 7, {}, true, 0}},
        {"a block without video",
         kPack2 + kSystemHeader + Bytes{0, 0, 1, 0xB9},
         {{}, kNone, kNone, {}, false, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The video type belongs to the reader and not to the block, so a new reader keeps one
        // case's stream map out of the next.
        PsBlockReader reader;
        PsBlockReader::Block block;
        reader.Read(c.block.data(), c.block.size(), &block);
        EXPECT_EQ(VideoOf(block), c.expected.video);
        EXPECT_EQ(block.video_pts, c.expected.pts);
        EXPECT_EQ(block.video_dts, c.expected.dts);
        std::vector<int64_t> sound_pts;
        for (const auto& unit : block.sound) {
            sound_pts.push_back(unit.pts);
            EXPECT_EQ(Bytes(unit.payload.data, unit.payload.data + unit.payload.size), sound);
        }
        EXPECT_EQ(sound_pts, c.expected.sound_pts);
        EXPECT_EQ(block.damaged, c.expected.damaged);
        EXPECT_EQ(reader.video_type(), c.expected.video_type);
    }
}

TEST(KeyPicture, KeyPicturesAreToldFromTheirFirstHeaders) {
    const Bytes sps{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E}, pps{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    const struct {
        const char* name;
        AVCodecID codec;
        Bytes picture;
        bool key;
    } kCases[] = {
        {"H.264 instantaneous refresh", AV_CODEC_ID_H264, sps + pps + Bytes{0, 0, 1, 0x65, 0x88, 0x84}, true},
        {"H.264 predicted picture", AV_CODEC_ID_H264, Bytes{0, 0, 0, 1, 0x41, 0x9A, 0x02}, false},
        {"H.264 recovery point", AV_CODEC_ID_H264,
         Bytes{0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80, 0, 0, 1, 0x41, 0x9A}, true},
        // The first message's payload holds an emulation prevention byte (00 00 03): read
        // past it, the second message is the recovery point.
        {"H.264 recovery point after a message with an escaped payload", AV_CODEC_ID_H264,
         Bytes{0, 0, 1, 0x06, 0x05, 0x03, 0x00, 0x00, 0x03, 0x01, 0x06, 0x01, 0xC4, 0x80, 0, 0, 1, 0x41,
               0x9A},
         true},
        {"H.264 message that is no recovery point", AV_CODEC_ID_H264,
         Bytes{0, 0, 1, 0x06, 0x05, 0x01, 0x06, 0x80, 0, 0, 1, 0x41, 0x9A}, false},
        {"H.264 parameter sets alone", AV_CODEC_ID_H264, sps + pps, false},
        {"H.264 nothing", AV_CODEC_ID_H264, Bytes{}, false},
        {"H.265 random access after parameter sets", AV_CODEC_ID_HEVC,
         Bytes{0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x2A, 0x01, 0xAF}, true},
        {"H.265 trailing picture", AV_CODEC_ID_HEVC, Bytes{0, 0, 1, 0x02, 0x01, 0xD0}, false},
        {"MPEG-2 intra picture", AV_CODEC_ID_MPEG2VIDEO,
         Bytes{0, 0, 1, 0xB3, 0x14, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF}, true},
        {"MPEG-2 predicted picture", AV_CODEC_ID_MPEG2VIDEO, Bytes{0, 0, 1, 0x00, 0x00, 0x17, 0xFF}, false},
        {"MPEG-4 intra picture", AV_CODEC_ID_MPEG4, Bytes{0, 0, 1, 0xB6, 0x10, 0x00}, true},
        {"MPEG-4 predicted picture", AV_CODEC_ID_MPEG4, Bytes{0, 0, 1, 0xB6, 0x50, 0x00}, false},
        {"every motion JPEG picture", AV_CODEC_ID_MJPEG, Bytes{0xFF, 0xD8, 0xFF}, true},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(playctrl::IsKeyPicture(c.codec, c.picture.data(), c.picture.size()), c.key) << c.name;
    }
}

}  // namespace
}  // namespace playctrl_test
