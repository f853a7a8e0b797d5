/*
 * Plays one RTSP stream on a thread of its own: packets are read, decoded, scaled in YUV and
 * converted to a BGRA picture, and each converted picture raises a counter. The owner and the
 * thread share only atomics: a stop flag going in, the counter and an end flag coming out. Failed
 * set-up skips the loop and falls through to the same clean-up.
 */
#include "plain_tile.h"

#include <libyuv.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// `thread_` is declared last in the class, so the other members are ready before Run() uses them.
PlainTile::PlainTile(std::string url, int width, int height)
    : url_(std::move(url)), width_(width), height_(height), thread_([this] { Run(); }) {}

PlainTile::~PlainTile() {
    // The flag must be set before the join: the read loop and Interrupt() both look at it, and the
    // join waits for Run() to return.
    stop_.store(true);
    thread_.join();
}

int PlainTile::Interrupt(void* self) {
    return static_cast<PlainTile*>(self)->stop_.load() ? 1 : 0;
}

void PlainTile::Run() {
    AVFormatContext* input = avformat_alloc_context();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    // Set before the open, so that a stop can also interrupt connecting.
    input->interrupt_callback = {&PlainTile::Interrupt, this};
    const bool opened =
        avformat_open_input(&input, url_.c_str(), av_find_input_format("rtsp"), &options) >= 0;
    av_dict_free(&options);
    // A failed open frees the context and nulls `input`, so it must not be searched for streams.
    const int video = opened ? av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec* codec =
        video >= 0 ? avcodec_find_decoder(input->streams[video]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ready = decoder && packet && frame &&
                 avcodec_parameters_to_context(decoder, input->streams[video]->codecpar) >= 0;
    if (ready) {
        decoder->thread_count = 1;
        ready = avcodec_open2(decoder, codec, nullptr) >= 0;
    }
    // The tile's picture and the picture scaled in YUV on the way there, made once.
    const int chroma_width = (width_ + 1) / 2, chroma_height = (height_ + 1) / 2;
    // For 317x178 the chroma planes are 159x89, so the buffer holds 56426 + 2 * 14151 = 84728
    // bytes.
    std::vector<uint8_t> yuv(static_cast<size_t>(width_) * height_ + 2 * chroma_width * chroma_height);
    uint8_t* const y = yuv.data();
    uint8_t* const u = y + static_cast<size_t>(width_) * height_;
    uint8_t* const v = u + static_cast<size_t>(chroma_width) * chroma_height;
    std::vector<uint8_t> picture(static_cast<size_t>(width_) * height_ * 4);
    while (ready && !stop_.load() && av_read_frame(input, packet) >= 0) {
        const bool sent = packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0;
        av_packet_unref(packet);
        // One packet may yield no picture or several, so the decoder is drained before the next
        // read.
        while (sent && avcodec_receive_frame(decoder, frame) >= 0) {
            if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
                libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                  frame->data[2], frame->linesize[2], frame->width, frame->height, y, width_,
                                  u, chroma_width, v, chroma_width, width_, height_, libyuv::kFilterBilinear);
                libyuv::I420ToARGBMatrix(y, width_, u, chroma_width, v, chroma_width, picture.data(),
                                         width_ * 4, &libyuv::kYuvI601Constants, width_, height_);
                shown_.fetch_add(1, std::memory_order_relaxed);
            }
            av_frame_unref(frame);
        }
    }
    // These calls accept null pointers, so partial set-up needs no separate path.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    ended_.store(true);
}
