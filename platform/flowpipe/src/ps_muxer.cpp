#include "ps_muxer.h"

#include <algorithm>

namespace flowpipe {
namespace {

constexpr uint8_t kVideoId = 0xE0;
constexpr uint8_t kSoundId = 0xC0;
constexpr AVRational kPsTimeBase{1, 90000};
constexpr int64_t kTimestampMask = (int64_t{1} << 33) - 1;
// Decode and presentation times run this far ahead of the packs' clock reference: the time a
// reader's buffer has before each frame is due.
constexpr int64_t kPreload = 45000;  // 0.5 s at 90 kHz
// The rate the pack and system headers announce, in units of 50 bytes a second (20 Mbit/s:
// above any camera stream the session carries).
constexpr uint32_t kMuxRate = 50000;
// Decoder buffers the system header announces: video in units of 1024 bytes, sound in units
// of 128 bytes.
constexpr uint16_t kVideoBufferKiB = 224;
constexpr uint16_t kSoundBuffer128 = 32;
// Stream types of the program stream map.
constexpr uint8_t kTypeMpeg2Video = 0x02;
constexpr uint8_t kTypeMpeg1Audio = 0x03;
constexpr uint8_t kTypeMpeg2Audio = 0x04;
constexpr uint8_t kTypeMpeg4Video = 0x10;
constexpr uint8_t kTypeH264 = 0x1B;
constexpr uint8_t kTypeH265 = 0x24;
// A PES packet's length field counts at most this many bytes after itself.
constexpr size_t kMaxPesLength = 0xFFFF;
constexpr size_t kPesFlagsSize = 3;  // the two flag bytes and the header data length
constexpr size_t kPtsSize = 5;

uint8_t VideoStreamType(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return kTypeH264;
        case AV_CODEC_ID_HEVC:
            return kTypeH265;
        case AV_CODEC_ID_MPEG2VIDEO:
            return kTypeMpeg2Video;
        case AV_CODEC_ID_MPEG4:
            return kTypeMpeg4Video;
        default:
            return 0;
    }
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

// System header and program stream map for the session's streams.
std::vector<uint8_t> StreamHeaders(uint8_t video_type, uint8_t sound_type) {
    struct Entry {
        uint8_t id, type;
        bool video;
    };
    std::vector<Entry> streams{{kVideoId, video_type, true}};
    if (sound_type) streams.push_back({kSoundId, sound_type, false});

    std::vector<uint8_t> out;
    PutStartCode(&out, 0xBB);
    Put16(&out, 6 + 3 * streams.size());
    out.push_back(static_cast<uint8_t>(0x80 | (kMuxRate >> 15)));  // marker, rate bound
    out.push_back(static_cast<uint8_t>(kMuxRate >> 7));
    out.push_back(static_cast<uint8_t>((kMuxRate << 1) | 0x01));
    out.push_back(static_cast<uint8_t>((sound_type ? 1 : 0) << 2));  // audio bound, not fixed, not CSPS
    out.push_back(0x21);                                             // no locks, marker, video bound 1
    out.push_back(0x7F);                                             // no packet rate restriction
    for (const Entry& s : streams) {
        out.push_back(s.id);
        const uint16_t bound = s.video ? kVideoBufferKiB : kSoundBuffer128;
        out.push_back(static_cast<uint8_t>(0xC0 | (s.video ? 0x20 : 0x00) | (bound >> 8)));
        out.push_back(static_cast<uint8_t>(bound));
    }

    const size_t map = out.size();
    PutStartCode(&out, 0xBC);
    Put16(&out, 10 + 4 * streams.size());
    out.push_back(0xE0);  // current, version 0
    out.push_back(0xFF);  // marker
    Put16(&out, 0);       // no program descriptors
    Put16(&out, 4 * streams.size());
    for (const Entry& s : streams) {
        out.push_back(s.type);
        out.push_back(s.id);
        Put16(&out, 0);  // no stream descriptors
    }
    const uint32_t crc = MpegCrc32(out.data() + map, out.size() - map);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    return out;
}

constexpr size_t kPackHeaderSize = 14;
constexpr size_t kPesHeaderSize = 6 + kPesFlagsSize;  // start code, length, flags

// Bytes of the PES packets that carry an access unit of `total` bytes.
size_t AccessUnitBytes(size_t total) {
    const size_t first = kMaxPesLength - kPesFlagsSize - kPtsSize;
    const size_t more = kMaxPesLength - kPesFlagsSize;
    const size_t later = total > first ? (total - first + more - 1) / more : 0;
    return total + kPesHeaderSize + kPtsSize + later * kPesHeaderSize;
}

}  // namespace

bool PsMuxer::Open(const AVStream* source, const AVCodecParameters* sound) {
    const uint8_t video_type = VideoStreamType(source->codecpar->codec_id);
    if (!video_type) return false;
    uint8_t sound_type = 0;
    if (sound)
        sound_type = sound->sample_rate > 0 && sound->sample_rate < 32000 ? kTypeMpeg2Audio : kTypeMpeg1Audio;
    has_sound_ = sound_type != 0;
    stream_headers_ = StreamHeaders(video_type, sound_type);
    source_time_base_ = source->time_base;
    const AVCodecParameters* video = source->codecpar;
    if (video->extradata && video->extradata_size > 0)
        extradata_.assign(video->extradata, video->extradata + video->extradata_size);
    open_ = true;
    return true;
}

void PsMuxer::BeginBlock(int64_t scr, std::vector<uint8_t>* out) {
    // The clock reference never goes back, whichever stream's block comes.
    scr = std::max(scr, last_scr_);
    last_scr_ = scr;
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
    out->insert(out->end(), stream_headers_.begin(), stream_headers_.end());
}

void PsMuxer::AppendAccessUnit(uint8_t stream_id, int64_t pts, const uint8_t* const* parts,
                               const size_t* sizes, size_t count, std::vector<uint8_t>* out) {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += sizes[i];
    pts &= kTimestampMask;
    size_t part = 0, offset = 0;
    bool first = true;
    // A frame larger than one PES packet holds goes on in further packets without a time.
    while (first || total > 0) {
        const size_t header_data = first ? kPtsSize : 0;
        const size_t payload = std::min(total, kMaxPesLength - kPesFlagsSize - header_data);
        PutStartCode(out, stream_id);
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
            const size_t n = std::min(left, sizes[part] - offset);
            out->insert(out->end(), parts[part] + offset, parts[part] + offset + n);
            left -= n;
            offset += n;
            if (offset == sizes[part]) {
                ++part;
                offset = 0;
            }
        }
        total -= payload;
        first = false;
    }
}

bool PsMuxer::Write(AVPacket* packet, std::vector<uint8_t>* out) {
    if (!open_) {
        av_packet_unref(packet);
        return false;
    }
    const bool key = packet->flags & AV_PKT_FLAG_KEY;
    if (!seen_key_frame_ && !key) {
        av_packet_unref(packet);
        return true;
    }
    seen_key_frame_ = true;
    // Time stamps start at 0 and decode times only go forward: a live source without
    // B-frames decodes in presentation order.
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (first_ts_ == AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE) first_ts_ = ts;
    int64_t dts = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts - first_ts_, source_time_base_, kPsTimeBase);
    if (last_dts_ != AV_NOPTS_VALUE && dts <= last_dts_) dts = last_dts_ + 1;
    last_dts_ = dts;

    const bool with_parameters = key && !extradata_.empty();
    const uint8_t* parts[] = {extradata_.data(), packet->data};
    const size_t sizes[] = {extradata_.size(), static_cast<size_t>(std::max(packet->size, 0))};
    // Room for the block is made once, with some to spare: the blocks after it, mostly no
    // larger, then fit in `out`'s storage.
    const size_t need = out->size() + kPackHeaderSize + stream_headers_.size() +
                        AccessUnitBytes(sizes[1] + (with_parameters ? sizes[0] : 0));
    if (need > out->capacity()) out->reserve(need + need / 4);
    BeginBlock(dts, out);
    AppendAccessUnit(kVideoId, dts + kPreload, with_parameters ? parts : parts + 1,
                     with_parameters ? sizes : sizes + 1, with_parameters ? 2 : 1, out);
    av_packet_unref(packet);
    return true;
}

bool PsMuxer::WriteSound(std::vector<AVPacket*>* packets, std::vector<uint8_t>* out) {
    const bool ok = open_;
    if (has_sound_ && seen_key_frame_ && !packets->empty()) {
        bool begun = false;
        for (AVPacket* packet : *packets) {
            // Sound follows the video's clock; decode times still only go forward.
            if (last_sound_dts_ != AV_NOPTS_VALUE && packet->dts <= last_sound_dts_)
                packet->dts = packet->pts = last_sound_dts_ + 1;
            last_sound_dts_ = packet->dts;
            if (!begun) BeginBlock(packet->dts, out);
            begun = true;
            const uint8_t* data = packet->data;
            const size_t size = static_cast<size_t>(std::max(packet->size, 0));
            AppendAccessUnit(kSoundId, packet->dts + kPreload, &data, &size, 1, out);
        }
    }
    for (AVPacket*& packet : *packets) av_packet_free(&packet);
    packets->clear();
    return ok;
}

}  // namespace flowpipe
