// The baseline of the start-up benchmarks: a plain libavformat RTSP open (over TCP) of a URL
// and the first picture libavcodec decodes from it, timed from the open.
#pragma once

#include <chrono>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace bench_support {

// Seconds from the open to the first decoded picture; nothing when the open or the decoding
// fails.
inline std::optional<double> OpenToFirstDecodedPicture(const std::string& url) {
    const auto begin = std::chrono::steady_clock::now();
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    const int opened = avformat_open_input(&context, url.c_str(), av_find_input_format("rtsp"), &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        video >= 0 ? avcodec_find_decoder(context->streams[video]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool got = false;
    if (decoder && avcodec_parameters_to_context(decoder, context->streams[video]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        while (!got && av_read_frame(context, packet) >= 0) {
            if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
                got = avcodec_receive_frame(decoder, frame) >= 0;
            av_packet_unref(packet);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    avcodec_free_context(&decoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&context);
    if (!got) return std::nullopt;
    return std::chrono::duration<double>(end - begin).count();
}

}  // namespace bench_support
