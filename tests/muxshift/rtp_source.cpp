/*
 * Reads a media file with libavformat and writes its video through the RTP muxer into memory
 * instead of a socket. The muxer's output goes to a custom write callback, which appends each
 * write to the caller's vector as one packet. Nothing is re-encoded, and a file that cannot be
 * opened or has no video gives an empty result.
 */
#include "rtp_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace muxshift_test {
namespace {

// Returning the full size tells libavformat that the whole write was taken.
int Collect(void* opaque, uint8_t* data, int size) {
    static_cast<std::vector<media_test::Bytes>*>(opaque)->emplace_back(data, data + size);
    return size;
}

}  // namespace

std::vector<media_test::Bytes> RtpPackets(const std::string& path, int mtu) {
    std::vector<media_test::Bytes> packets;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return packets;
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    int video = -1;
    if (avformat_find_stream_info(in, nullptr) >= 0)
        video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && avformat_alloc_output_context2(&out, nullptr, "rtp", nullptr) >= 0) {
        AVStream* st = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(st->codecpar, in->streams[video]->codecpar);
        st->codecpar->codec_tag = 0;
        st->time_base = AVRational{1, 90000};
        const int kBuffer = 4096;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
        out->pb = avio_alloc_context(buffer, kBuffer, 1, &packets, nullptr, Collect, nullptr);
        // The RTP muxer sizes its packets by this value, so it must be set before the header is
        // written.
        out->pb->max_packet_size = mtu;
        if (avformat_write_header(out, nullptr) >= 0) {
            while (av_read_frame(in, packet) >= 0) {
                if (packet->stream_index == video) {
                    // The muxer may change the stream's time base while writing the header, so it
                    // is read here, not assumed.
                    av_packet_rescale_ts(packet, in->streams[video]->time_base, st->time_base);
                    packet->stream_index = 0;
                    av_write_frame(out, packet);
                }
                av_packet_unref(packet);
            }
            av_write_trailer(out);
        }
        avio_flush(out->pb);
        // libavformat may have replaced the buffer, so it is freed through the context, which does
        // not free it itself.
        av_freep(&out->pb->buffer);
        avio_context_free(&out->pb);
        avformat_free_context(out);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    return packets;
}

}  // namespace muxshift_test
