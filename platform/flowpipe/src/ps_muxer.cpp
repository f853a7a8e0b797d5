#include "ps_muxer.h"

#include <memory>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace flowpipe {
namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Largest pack; a frame's last pack is shorter.
constexpr int kPackSize = 2048;
// The decoder buffer the program stream announces (bits).
constexpr int kDecoderBufferBits = 224 * 1024 * 8;
constexpr int kSoundBufferBits = 4 * 1024 * 8;
constexpr int kVideoIndex = 0;
constexpr int kSoundIndex = 1;
constexpr AVRational kPsTimeBase{1, 90000};

struct ContextDeleter {
    void operator()(AVFormatContext* context) const {
        context->pb = nullptr;  // the I/O context is owned elsewhere
        avformat_free_context(context);
    }
};
struct IoDeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

}  // namespace

PsMuxer::~PsMuxer() {
    if (io_) IoDeleter{}(io_);
    avcodec_parameters_free(&parameters_);
    avcodec_parameters_free(&sound_parameters_);
    av_bsf_free(&repeat_parameter_sets_);
}

int PsMuxer::WriteBytes(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<PsMuxer*>(opaque);
    if (self->sink_) self->sink_->insert(self->sink_->end(), data, data + size);
    return size;
}

bool PsMuxer::Open(const AVStream* source, const AVCodecParameters* sound) {
    format_ = av_guess_format("vob", nullptr, nullptr);
    if (!format_) return false;
    source_time_base_ = source->time_base;
    if (sound) {
        sound_parameters_ = avcodec_parameters_alloc();
        if (!sound_parameters_ || avcodec_parameters_copy(sound_parameters_, sound) < 0) return false;
    }
    parameters_ = avcodec_parameters_alloc();
    if (!parameters_ || avcodec_parameters_copy(parameters_, source->codecpar) < 0) return false;
    parameters_->codec_tag = 0;
    // The program stream does not record picture sizes (the video's own parameter sets
    // do), but libavformat wants them set, and the SDP often leaves them unknown.
    if (parameters_->width <= 0 || parameters_->height <= 0) {
        parameters_->width = 16;
        parameters_->height = 16;
    }

    const AVBitStreamFilter* filter = av_bsf_get_by_name("dump_extra");
    if (filter && av_bsf_alloc(filter, &repeat_parameter_sets_) == 0) {
        avcodec_parameters_copy(repeat_parameter_sets_->par_in, source->codecpar);
        repeat_parameter_sets_->time_base_in = source->time_base;
        av_opt_set(repeat_parameter_sets_->priv_data, "freq", "keyframe", 0);
        if (av_bsf_init(repeat_parameter_sets_) < 0) av_bsf_free(&repeat_parameter_sets_);
    }
    return true;
}

bool PsMuxer::Write(AVPacket* packet, std::vector<uint8_t>* out) {
    if (!seen_key_frame_ && !(packet->flags & AV_PKT_FLAG_KEY)) {
        av_packet_unref(packet);
        return true;
    }
    seen_key_frame_ = true;
    if (!repeat_parameter_sets_) return Mux(packet, out);
    if (av_bsf_send_packet(repeat_parameter_sets_, packet) < 0) {
        av_packet_unref(packet);
        return false;
    }
    bool ok = true;
    while (ok && av_bsf_receive_packet(repeat_parameter_sets_, packet) == 0) ok = Mux(packet, out);
    return ok;
}

bool PsMuxer::WriteSound(std::vector<AVPacket*>* packets, std::vector<uint8_t>* out) {
    bool ok = true;
    if (sound_parameters_ && seen_key_frame_ && !packets->empty()) {
        for (AVPacket* packet : *packets) {
            // Sound follows the video's clock; decode times still only go forward.
            if (last_sound_dts_ != AV_NOPTS_VALUE && packet->dts <= last_sound_dts_)
                packet->dts = packet->pts = last_sound_dts_ + 1;
            last_sound_dts_ = packet->dts;
        }
        ok = MuxBlock(packets->data(), packets->size(), kSoundIndex, out);
    }
    for (AVPacket*& packet : *packets) av_packet_free(&packet);
    packets->clear();
    return ok;
}

bool PsMuxer::Mux(AVPacket* packet, std::vector<uint8_t>* out) {
    // Time stamps start at 0 and decode times only go forward: the muxer refuses anything
    // else, and a live source without B-frames decodes in presentation order.
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (first_ts_ == AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE) first_ts_ = ts;
    int64_t dts = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts - first_ts_, source_time_base_, kPsTimeBase);
    if (last_dts_ != AV_NOPTS_VALUE && dts <= last_dts_) dts = last_dts_ + 1;
    last_dts_ = dts;
    packet->pts = dts;
    packet->dts = dts;
    packet->duration = 0;
    const bool ok = MuxBlock(&packet, 1, kVideoIndex, out);
    av_packet_unref(packet);
    return ok;
}

bool PsMuxer::MuxBlock(AVPacket* const* packets, size_t count, int stream_index, std::vector<uint8_t>* out) {
    // One muxer per block: its trailer pushes the block's last, partly filled pack out at
    // once. The muxer itself keeps a pack back until it is full. The I/O context it writes
    // through is the session's, made with the first block.
    AVFormatContext* raw = nullptr;
    if (!format_ || avformat_alloc_output_context2(&raw, format_, nullptr, nullptr) < 0 || !raw) return false;
    std::unique_ptr<AVFormatContext, ContextDeleter> context(raw);
    if (!io_) {
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        io_ = buffer
                  ? avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &PsMuxer::WriteBytes, nullptr)
                  : nullptr;
        if (!io_) av_free(buffer);
    }
    AVIOContext* io = io_;
    // Every block announces the same streams in its system header, so a reader joining
    // at any block learns of the sound track too.
    const AVCodecParameters* streams[] = {parameters_, sound_parameters_};
    for (const AVCodecParameters* parameters : streams) {
        if (!parameters) continue;
        AVStream* stream = io ? avformat_new_stream(context.get(), nullptr) : nullptr;
        if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) return false;
        if (auto* cpb = reinterpret_cast<AVCPBProperties*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_CPB_PROPERTIES, sizeof(AVCPBProperties)))) {
            *cpb = AVCPBProperties{};
            cpb->buffer_size =
                parameters->codec_type == AVMEDIA_TYPE_VIDEO ? kDecoderBufferBits : kSoundBufferBits;
        }
        stream->time_base = kPsTimeBase;
    }
    if (!io) return false;
    context->pb = io;
    context->packet_size = kPackSize;
    // No "encoder" tag is kept in the context's metadata (a program stream has no place for
    // it): one string copy less per block.
    context->flags |= AVFMT_FLAG_BITEXACT;
    // The clock reference of each block's packs follows its decode time by the muxer's
    // preload, so it runs on steadily from block to block.
    context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;

    sink_ = out;
    bool ok = avformat_write_header(context.get(), nullptr) >= 0;
    for (size_t i = 0; ok && i < count; ++i) {
        AVPacket* packet = packets[i];
        packet->stream_index = stream_index;
        packet->time_base = kPsTimeBase;
        packet->pos = -1;
        // Side data (the RTP reader's sender time) has no place in a program stream; the
        // muxer would copy it for each packet.
        av_packet_free_side_data(packet);
        ok = av_write_frame(context.get(), packet) >= 0;
    }
    ok = ok && av_write_trailer(context.get()) >= 0;
    avio_flush(io);
    sink_ = nullptr;
    return ok;
}

}  // namespace flowpipe
