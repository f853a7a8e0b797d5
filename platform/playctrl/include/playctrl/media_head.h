// The 40-byte media header that starts every stream (the first block a stream session
// delivers, data type 1) and every recording file. This is the one place that knows its
// layout; the play library, the repackaging library and the analysis library all read and
// write it through these helpers.
//
// Layout (little-endian words; the same as the stream library's header block):
//   bytes 0..3   tag "FPMH" (not checked when reading)
//   bytes 4..5   layout version 1; bytes 6..7 header length 40
//   bytes 8..9   system format: 1 QOR, 2 PS, 3 TS, 4 RTP, 5 MP4, 6 ASF, 7 AVI
//   bytes 10..11 video codec: 0, 1 and 0x100 H.264, 2 MPEG-2, 3 MPEG-4, 4 MJPEG, 5 H.265
//   bytes 12..19 audio codec, reserved, picture width and height (0 when unknown)
//   bytes 20..23 clock of the stream's time stamps (90000)
//   bytes 24..39 frame rate in frames per 1000 s (0 unknown), reserved
//
// An older "inline" header style carries 0xC200 (PS), 0xC300 (RTP) or 0xC400 (RTP+PS) in the
// system word and 0xC001 (H.264) or 0xC002 (MPEG-4) in the codec word.
//
// Header-only; every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <cstring>

namespace media_head {

constexpr int kSize = 40;
constexpr int kSystemOffset = 8;
constexpr int kCodecOffset = 10;

enum SystemFormat : uint16_t {
    kSysQor = 1,
    kSysPs = 2,
    kSysTs = 3,
    kSysRtp = 4,
    kSysMp4 = 5,
    kSysAsf = 6,
    kSysAvi = 7,
    kSysInlinePs = 0xC200,
    kSysInlineRtp = 0xC300,
    kSysInlineRtpPs = 0xC400,
};

enum Codec : uint16_t {
    kCodecH264 = 1,
    kCodecMpeg2 = 2,
    kCodecMpeg4 = 3,
    kCodecMjpeg = 4,
    kCodecH265 = 5,
    kCodecH264Alt = 0x100,
    kCodecInlineH264 = 0xC001,
    kCodecInlineMpeg4 = 0xC002,
};

inline uint16_t ReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void WriteWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The system format word of a header of at least kSize bytes (0 for a shorter one).
inline uint16_t SystemOf(const uint8_t* header, int length) {
    return header && length >= kSize ? ReadWord(header + kSystemOffset) : 0;
}
inline uint16_t CodecOf(const uint8_t* header, int length) {
    return header && length >= kSize ? ReadWord(header + kCodecOffset) : 0;
}

// True for the system words of the inline header style.
inline bool IsInlineSystem(uint16_t system) {
    return (system & 0xFF00) >= 0xC000;
}

// True for codec words that mean H.264 (media header or inline style).
inline bool IsH264(uint16_t codec) {
    return codec == 0 || codec == kCodecH264 || codec == kCodecH264Alt || codec == kCodecInlineH264;
}

// Fills `out` (kSize bytes) with a media header naming `system` and `codec`.
inline void Build(uint8_t* out, uint16_t system, uint16_t codec) {
    std::memset(out, 0, kSize);
    std::memcpy(out, "FPMH", 4);
    WriteWord(out + 4, 1);
    WriteWord(out + 6, kSize);
    WriteWord(out + kSystemOffset, system);
    WriteWord(out + kCodecOffset, codec);
    const uint32_t clock = 90000;
    WriteWord(out + 20, static_cast<uint16_t>(clock & 0xFFFF));
    WriteWord(out + 22, static_cast<uint16_t>(clock >> 16));
}

}  // namespace media_head
