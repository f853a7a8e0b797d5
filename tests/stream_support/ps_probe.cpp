/*
 * Demuxes a stream held in memory, decodes its video and sound and reports what came out, for
 * tests to compare. The probe pulls the data: libavformat calls back for bytes, each packet goes
 * to the decoder of its stream, and the frames that are ready are drained before the next packet
 * is read. Failures are told in the result's error text, and a set error skips the decoding, while
 * the clean-up runs in every case. The tone measurement stands apart and works on plain samples,
 * such as those the probe collects.
 */
#include "ps_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace {

// Borrows the bytes and remembers how far they are read. Both the vector and this object have to
// outlive the AVIOContext that points here.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int read_bytes(void* opaque, uint8_t* out, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const size_t left = reader->bytes->size() - reader->at;
    // The end has to be told by this code; libavformat does not take a return of 0 for it.
    if (left == 0) return AVERROR_EOF;
    // The last piece may be short: 20000 bytes asked for in blocks of 16384 come as 16384, then
    // 3616, then the end.
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(out, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return static_cast<int>(n);
}

}  // namespace

PsProbeResult ProbeProgramStream(const std::vector<uint8_t>& bytes) {
    PsProbeResult result;
    MemoryReader reader{&bytes};
    constexpr int kBufferSize = 16 * 1024;
    // From FFmpeg's own allocator, because libavformat may free this buffer and put another in its
    // place.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    // Read-only, and without a seek callback, so the demuxer has to take the bytes in order.
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, &read_bytes, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* sound_decoder = nullptr;
    int sound = -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int video = -1;

    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
        result.error = "not a readable stream";
        // avformat_open_input has already freed the context on failure. The clean-up below copes
        // with null.
        format = nullptr;
    } else {
        result.format = format->iformat->name;
        // Reads ahead to fill in the codec parameters that the decoders are opened with.
        avformat_find_stream_info(format, nullptr);
        video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0) result.error = "no video stream";
        sound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    // A decoder opened for `index`, or null; `name` gets the codec's name.
    auto open_decoder = [&](int index, std::string* name) -> AVCodecContext* {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        *name = avcodec_get_name(par->codec_id);
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        // On failure the context is freed and set to null, so the caller gets either an opened
        // decoder or null.
        if (context &&
            (avcodec_parameters_to_context(context, par) < 0 || avcodec_open2(context, codec, nullptr) < 0))
            avcodec_free_context(&context);
        return context;
    };
    if (sound >= 0) sound_decoder = open_decoder(sound, &result.sound_codec);
    // A missing video decoder is an error, a missing sound decoder is not: sound packets are then
    // passed over.
    if (video >= 0 && !(decoder = open_decoder(video, &result.codec))) result.error = "no decoder";
    auto drain = [&] {
        // Any result but 0 ends the loop: the decoder wants more input, has reached its end or has
        // failed.
        while (avcodec_receive_frame(decoder, frame) == 0) {
            ++result.decoded_frames;
            result.width = frame->width;
            result.height = frame->height;
            av_frame_unref(frame);
        }
    };
    // Sound as 16-bit samples of its first channel, whatever the decoder's sample format.
    auto drain_sound = [&] {
        while (avcodec_receive_frame(sound_decoder, frame) == 0) {
            result.sound_rate = frame->sample_rate;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            SwrContext* convert = nullptr;
            // A converter is made for each frame, so a change of format between frames does no
            // harm. The rate stays the same, so nb_samples places are enough for the output.
            if (swr_alloc_set_opts2(&convert, &mono, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                    nullptr) == 0 &&
                swr_init(convert) == 0) {
                std::vector<int16_t> out(frame->nb_samples);
                auto* out_data = reinterpret_cast<uint8_t*>(out.data());
                const int made =
                    swr_convert(convert, &out_data, frame->nb_samples,
                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (made > 0) result.sound.insert(result.sound.end(), out.begin(), out.begin() + made);
            }
            swr_free(&convert);
            av_frame_unref(frame);
        }
    };
    // An empty error means that a video stream was found and its decoder opened, which the loop
    // and the flush rely on.
    if (result.error.empty()) {
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == video) {
                ++result.video_packets;
                // A packet the decoder turns down still counts as a video packet but yields no
                // pictures.
                if (avcodec_send_packet(decoder, packet) == 0) drain();
            } else if (packet->stream_index == sound && sound_decoder) {
                if (avcodec_send_packet(sound_decoder, packet) == 0) drain_sound();
            }
            av_packet_unref(packet);
        }
        // An empty packet starts the flush: a decoder may hold pictures back to put them in order,
        // and the last ones come out only now.
        avcodec_send_packet(decoder, nullptr);
        drain();
    }

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avcodec_free_context(&sound_decoder);
    avformat_close_input(&format);
    if (io) {
        // Frees the buffer the context holds now, which need not be the one allocated above. The
        // custom-I/O flag leaves this to the caller, and it comes after the input is closed, which
        // may still use it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    return result;
}

double ToneFrequency(const std::vector<int16_t>& s, int rate) {
    size_t start = 0;
    while (start < s.size() && std::abs(s[start]) < 100) ++start;
    // Fewer than two samples after the silence, or no valid rate, give 0; this also keeps the
    // division below from dividing by zero.
    if (rate <= 0 || start + 1 >= s.size()) return 0;
    int crossings = 0;
    // A sample of 0 counts as positive, so the steps -5, 0, 5 make one crossing and not two.
    for (size_t i = start + 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    // A tone crosses zero twice in a period: 880 crossings in 8000 samples at a rate of 8000 are
    // 440 periods in one second, so 440 Hz.
    return crossings / 2.0 / (static_cast<double>(s.size() - start) / rate);
}
