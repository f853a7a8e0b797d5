/*
 * Decodes a source track packet by packet, converts the samples to interleaved 16-bit, and
 * collects them in a queue until a whole encoder frame is ready. Open must succeed before
 * Transcode is called, since Transcode uses the codecs, queue and frames made there; only the
 * converter waits for the first decoded frame. Transcode fills the queue, EncodeQueued cuts it
 * into frames, and Drain stamps the finished packets. Output times come from a running sample
 * count and not from the source's own time stamps.
 */
#include "sound_transcoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace flowpipe {
namespace {

constexpr AVRational kPsTimeBase{1, 90000};
// Layer II bit rates every sample rate it offers accepts, for one and two channels.
constexpr int64_t kMonoBitRate = 64000;
constexpr int64_t kStereoBitRate = 128000;

// The lowest rate the encoder offers at or above `rate`, else its highest.
int encoder_rate(const AVCodec* codec, int rate) {
    // The list ends with a zero and need not be sorted, so the whole of it is scanned. With layer
    // II, 96000 finds nothing at or above it and gets the highest rate, 48000.
    int best_above = 0, highest = 0;
    for (const int* r = codec->supported_samplerates; r && *r; ++r) {
        if (*r >= rate && (best_above == 0 || *r < best_above)) best_above = *r;
        if (*r > highest) highest = *r;
    }
    return best_above ? best_above : highest;
}

}  // namespace

// Members start null and the calls here cope with that, so an object whose Open stopped half way
// is released the same way. Packets already handed out belong to the caller.
SoundTranscoder::~SoundTranscoder() {
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    avcodec_parameters_free(&parameters_);
    swr_free(&resampler_);
    if (queue_) av_audio_fifo_free(queue_);
    av_frame_free(&decoded_);
    av_frame_free(&frame_);
}

bool SoundTranscoder::Open(const AVStream* source) {
    const AVCodec* decoder = avcodec_find_decoder(source->codecpar->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!decoder || !encoder) return false;
    decoder_ = avcodec_alloc_context3(decoder);
    if (!decoder_ || avcodec_parameters_to_context(decoder_, source->codecpar) < 0) return false;
    decoder_->pkt_timebase = source->time_base;
    if (avcodec_open2(decoder_, decoder, nullptr) < 0) return false;
    // Sound tracks announced without a rate or channel count cannot be set up ahead.
    if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0) return false;

    // Tracks with more than two channels are mixed down to stereo by the converter, because layer
    // II is encoded here with one or two.
    const int channels = decoder_->ch_layout.nb_channels >= 2 ? 2 : 1;
    encoder_ = avcodec_alloc_context3(encoder);
    if (!encoder_) return false;
    encoder_->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder_->sample_rate = encoder_rate(encoder, decoder_->sample_rate);
    av_channel_layout_default(&encoder_->ch_layout, channels);
    encoder_->bit_rate = channels == 2 ? kStereoBitRate : kMonoBitRate;
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    if (avcodec_open2(encoder_, encoder, nullptr) < 0) return false;
    parameters_ = avcodec_parameters_alloc();
    if (!parameters_ || avcodec_parameters_from_context(parameters_, encoder_) < 0) return false;

    // The frame size is known only once the encoder is open. Four frames is just the starting
    // room: the queue grows when a write needs more.
    queue_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, channels, encoder_->frame_size * 4);
    decoded_ = av_frame_alloc();
    frame_ = av_frame_alloc();
    return queue_ && decoded_ && frame_;
}

bool SoundTranscoder::Transcode(AVPacket* packet, int64_t start_90k, std::vector<AVPacket*>* out) {
    // Later calls may pass another start, but it is ignored, so the output clock never jumps.
    if (start_90k_ == AV_NOPTS_VALUE) start_90k_ = start_90k;
    const int sent = avcodec_send_packet(decoder_, packet);
    // The decoder keeps its own reference to the data, so the caller's packet can be emptied here,
    // before any return.
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return true;  // a damaged packet: skipped
    // One packet may yield no frame or several, so frames are taken until the decoder has none
    // left.
    while (avcodec_receive_frame(decoder_, decoded_) == 0) {
        // The converter is set up from the first decoded frame, which knows the layout
        // and sample format the decoder really gives.
        if (!resampler_ &&
            (swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, AV_SAMPLE_FMT_S16, encoder_->sample_rate,
                                 &decoded_->ch_layout, static_cast<AVSampleFormat>(decoded_->format),
                                 decoded_->sample_rate, 0, nullptr) < 0 ||
             swr_init(resampler_) < 0)) {
            // This also sets the pointer back to null, so a later call would try the set-up again.
            swr_free(&resampler_);
            av_frame_unref(decoded_);
            return false;
        }
        // An upper bound that includes samples the converter still holds from earlier frames; the
        // number really made may be lower, even zero.
        const int room = swr_get_out_samples(resampler_, decoded_->nb_samples);
        uint8_t* converted = nullptr;
        // Interleaved samples have a single plane, so one pointer serves for both channels.
        if (room <= 0 || av_samples_alloc(&converted, nullptr, encoder_->ch_layout.nb_channels, room,
                                          AV_SAMPLE_FMT_S16, 0) < 0) {
            av_frame_unref(decoded_);
            continue;
        }
        const int made =
            swr_convert(resampler_, &converted, room, const_cast<const uint8_t**>(decoded_->extended_data),
                        decoded_->nb_samples);
        if (made > 0) av_audio_fifo_write(queue_, reinterpret_cast<void**>(&converted), made);
        av_freep(&converted);
        av_frame_unref(decoded_);
    }
    return EncodeQueued(out);
}

bool SoundTranscoder::EncodeQueued(std::vector<AVPacket*>* out) {
    const int frame_size = encoder_->frame_size;
    // Less than a frame stays queued for the next call. If each packet adds 320 samples, the
    // fourth brings 1280: one frame of 1152 goes out and 128 remain.
    while (av_audio_fifo_size(queue_) >= frame_size) {
        // The encoder may still refer to the previous buffer, so each round drops ours and gets a
        // new one.
        av_frame_unref(frame_);
        frame_->format = AV_SAMPLE_FMT_S16;
        frame_->sample_rate = encoder_->sample_rate;
        frame_->nb_samples = frame_size;
        if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_, 0) < 0)
            return false;
        av_audio_fifo_read(queue_, reinterpret_cast<void**>(frame_->data), frame_size);
        // The encoder's time base is one sample, so the running count serves directly as the time.
        frame_->pts = samples_encoded_;
        samples_encoded_ += frame_size;
        if (avcodec_send_frame(encoder_, frame_) < 0) return false;
        // Emptying the encoder after each frame keeps it ready to accept the next one.
        if (!Drain(out)) return false;
    }
    return true;
}

bool SoundTranscoder::Drain(std::vector<AVPacket*>* out) {
    for (;;) {
        AVPacket* encoded = av_packet_alloc();
        if (!encoded) return false;
        const int result = avcodec_receive_packet(encoder_, encoded);
        if (result < 0) {
            av_packet_free(&encoded);
            // Needing more input is the normal way out of the loop; other errors are failures,
            // though packets appended before them stay in the list.
            return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
        }
        // At 16 kHz a frame of 1152 samples lasts 6480 ticks. Rescaling the total count, not
        // adding up rounded durations, keeps rounding errors from building up.
        const int64_t pts = start_90k_ + av_rescale_q(encoded->pts, encoder_->time_base, kPsTimeBase);
        encoded->pts = encoded->dts = pts;
        encoded->duration = av_rescale_q(encoded->duration, encoder_->time_base, kPsTimeBase);
        out->push_back(encoded);
    }
}

}  // namespace flowpipe
