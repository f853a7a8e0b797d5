#include "ps_muxer.h"

#include <algorithm>

#include "pswriter/pswriter.h"

namespace flowpipe {
namespace {

constexpr AVRational kPsTimeBase{1, 90000};
// Decode and presentation times run this far ahead of the packs' clock reference: the time a
// reader's buffer has before each frame is due.
constexpr int64_t kPreload = 45000;  // 0.5 s at 90 kHz

uint8_t VideoStreamType(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return pswriter::kTypeH264;
        case AV_CODEC_ID_HEVC:
            return pswriter::kTypeH265;
        case AV_CODEC_ID_MPEG2VIDEO:
            return pswriter::kTypeMpeg2Video;
        case AV_CODEC_ID_MPEG4:
            return pswriter::kTypeMpeg4Video;
        default:
            return 0;
    }
}

}  // namespace

bool PsMuxer::Open(const AVStream* source, const AVCodecParameters* sound) {
    const uint8_t video_type = VideoStreamType(source->codecpar->codec_id);
    if (!video_type) return false;
    std::vector<pswriter::Stream> streams{{pswriter::kVideoId, video_type}};
    // Layer II sound below 32 kHz is MPEG-2 audio (its lower sampling rates).
    if (sound)
        streams.push_back({pswriter::kSoundId, sound->sample_rate > 0 && sound->sample_rate < 32000
                                                   ? pswriter::kTypeMpeg2Audio
                                                   : pswriter::kTypeMpeg1Audio});
    has_sound_ = sound != nullptr;
    system_header_.clear();
    pswriter::AppendSystemHeader(streams.data(), streams.size(), &system_header_);
    stream_map_.clear();
    pswriter::AppendStreamMap(streams.data(), streams.size(), 0, &stream_map_);
    source_time_base_ = source->time_base;
    const AVCodecParameters* video = source->codecpar;
    if (video->extradata && video->extradata_size > 0)
        extradata_.assign(video->extradata, video->extradata + video->extradata_size);
    open_ = true;
    return true;
}

void PsMuxer::BeginBlock(int64_t scr, bool key, std::vector<uint8_t>* out) {
    // The clock reference never goes back, whichever stream's block comes.
    last_scr_ = std::max(scr, last_scr_);
    pswriter::AppendPackHeader(last_scr_, out);
    out->insert(out->end(), system_header_.begin(), system_header_.end());
    if (key) out->insert(out->end(), stream_map_.begin(), stream_map_.end());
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

    const pswriter::Part parts[] = {{extradata_.data(), key ? extradata_.size() : 0},
                                    {packet->data, static_cast<size_t>(std::max(packet->size, 0))}};
    // Room for the block is made once, with some to spare: the blocks after it, mostly no
    // larger, then fit in `out`'s storage.
    const size_t need = out->size() + pswriter::kPackHeaderSize + system_header_.size() +
                        (key ? stream_map_.size() : 0) +
                        pswriter::AccessUnitSize(parts[0].size + parts[1].size);
    if (need > out->capacity()) out->reserve(need + need / 4);
    BeginBlock(dts, key, out);
    pswriter::AppendAccessUnit(pswriter::kVideoId, dts + kPreload, parts, 2, out);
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
            if (!begun) BeginBlock(packet->dts, false, out);
            begun = true;
            const pswriter::Part part{packet->data, static_cast<size_t>(std::max(packet->size, 0))};
            pswriter::AppendAccessUnit(pswriter::kSoundId, packet->dts + kPreload, &part, 1, out);
        }
    }
    for (AVPacket*& packet : *packets) av_packet_free(&packet);
    packets->clear();
    return ok;
}

}  // namespace flowpipe
