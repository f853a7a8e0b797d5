#include "ps_probe.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int read_bytes(void* opaque, uint8_t* out, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const size_t left = reader->bytes->size() - reader->at;
    if (left == 0) return AVERROR_EOF;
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
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, &read_bytes, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int video = -1;

    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
        result.error = "not a readable stream";
        format = nullptr;
    } else {
        result.format = format->iformat->name;
        avformat_find_stream_info(format, nullptr);
        video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0) result.error = "no video stream";
    }
    if (video >= 0) {
        const AVCodecParameters* par = format->streams[video]->codecpar;
        result.codec = avcodec_get_name(par->codec_id);
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoder || avcodec_parameters_to_context(decoder, par) < 0 ||
            avcodec_open2(decoder, codec, nullptr) < 0)
            result.error = "no decoder";
    }
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            ++result.decoded_frames;
            result.width = frame->width;
            result.height = frame->height;
            av_frame_unref(frame);
        }
    };
    if (result.error.empty()) {
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == video) {
                ++result.video_packets;
                if (avcodec_send_packet(decoder, packet) == 0) drain();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder, nullptr);
        drain();
    }

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    return result;
}
