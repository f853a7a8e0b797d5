#include "rtsp_source.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

#include "flowpipe/flowpipe.h"

extern "C" {
#include <libavutil/error.h>
}

namespace flowpipe {
namespace {

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool carried_codec(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MPEG2VIDEO ||
           id == AV_CODEC_ID_MPEG4;
}

// Time the RTSP TEARDOWN may take once a session is being closed.
constexpr int kCloseGraceMs = 200;

constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

// libavformat's socket time-out in microseconds; its TCP connection keeps it in an int.
int64_t socket_timeout_us(int timeout_ms) {
    return std::min<int64_t>(int64_t{timeout_ms} * 1000, INT_MAX);
}

}  // namespace

RtspSource::~RtspSource() {
    Close();
}

int RtspSource::Interrupt(void* opaque) {
    auto* self = static_cast<RtspSource*>(opaque);
    if (self->stop_.load() && !self->closing_.load()) return 1;
    return self->DeadlinePassed() ? 1 : 0;
}

void RtspSource::SetDeadline(int timeout_ms) {
    deadline_ns_.store(now_ns() + static_cast<int64_t>(timeout_ms) * 1000000);
}

bool RtspSource::DeadlinePassed() const {
    return now_ns() > deadline_ns_.load();
}

int RtspSource::Open(const std::string& url, const OpenOptions& options) {
    context_ = avformat_alloc_context();
    if (!context_) return FLOWPIPE_ERR_RESOURCE;
    context_->interrupt_callback.callback = &RtspSource::Interrupt;
    context_->interrupt_callback.opaque = this;

    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "rtsp_transport", options.tcp ? "tcp" : "udp", 0);
    av_dict_set(&dict, "allowed_media_types", "video+audio", 0);
    // Only the protocols an RTSP session needs: the URL cannot reach files or other schemes.
    av_dict_set(&dict, "protocol_whitelist", "rtsp,rtp,tcp,udp", 0);
    // The server's silence bounds the set-up: libavformat gives up the connect, or the wait
    // for an answer, once nothing has come for this long. The whole set-up has no deadline, so
    // a busy server that answers every step is waited for.
    av_dict_set_int(&dict, "timeout", socket_timeout_us(options.timeout_ms), 0);
    if (!options.tcp && options.udp_port_min > 0 && options.udp_port_max >= options.udp_port_min) {
        av_dict_set_int(&dict, "min_port", options.udp_port_min, 0);
        av_dict_set_int(&dict, "max_port", options.udp_port_max, 0);
    }

    deadline_ns_.store(kNoDeadline);
    const int64_t begin = now_ns();
    const AVInputFormat* rtsp = av_find_input_format("rtsp");
    int result = rtsp ? avformat_open_input(&context_, url.c_str(), rtsp, &dict) : AVERROR_DEMUXER_NOT_FOUND;
    const bool waited_out = now_ns() - begin >= static_cast<int64_t>(options.timeout_ms) * 1000000;
    av_dict_free(&dict);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        context_ = nullptr;
        last_error_ = error_text(result);
        // An interrupted call may surface as any error of the step it cut short.
        if (stop_.load()) return FLOWPIPE_ERR_STOPPED;
        // The connect heard nothing for the time-out (its SYN dropped or unanswered).
        if (result == AVERROR(ETIMEDOUT)) return FLOWPIPE_ERR_TIMEOUT;
        // libavformat ends a set-up step that heard nothing for the time-out as one whose
        // answer had no status line (-1 for PLAY), just as it ends one whose connection closed
        // or whose answer was garbled. Only a failure that came a whole time-out after the
        // open began can be that silence (a slow server that then hangs up is counted so too).
        if ((result == AVERROR_INVALIDDATA || result == AVERROR(EPERM)) && waited_out)
            return FLOWPIPE_ERR_TIMEOUT;
        if (result == AVERROR(ECONNREFUSED) || result == AVERROR(EHOSTUNREACH) ||
            result == AVERROR(ENETUNREACH) || result == AVERROR(EADDRNOTAVAIL) || result == AVERROR(EIO) ||
            result == AVERROR(ECONNRESET))
            return FLOWPIPE_ERR_CONNECT;
        if (result == AVERROR_HTTP_BAD_REQUEST || result == AVERROR_HTTP_UNAUTHORIZED ||
            result == AVERROR_HTTP_FORBIDDEN || result == AVERROR_HTTP_NOT_FOUND ||
            result == AVERROR_HTTP_OTHER_4XX || result == AVERROR_HTTP_SERVER_ERROR)
            return FLOWPIPE_ERR_REFUSED;
        return FLOWPIPE_ERR_OPEN;
    }
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && carried_codec(stream->codecpar->codec_id)) {
            video_ = stream;
            break;
        }
    }
    if (!video_) {
        last_error_ = "no carried video stream";
        return FLOWPIPE_ERR_NO_VIDEO;
    }
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            sound_ = stream;
            break;
        }
    }
    return FLOWPIPE_OK;
}

int RtspSource::ReadPacket(AVPacket* packet, int timeout_ms) {
    if (!context_ || !video_) return AVERROR(EINVAL);
    SetDeadline(timeout_ms);
    for (;;) {
        if (stop_.load()) return AVERROR_EXIT;
        const int result = av_read_frame(context_, packet);
        // The socket's time-out (the open's) ended a wait for the next packet: the read's own
        // time-out, kept by the interrupt callback, decides when the stream is lost.
        if (result == AVERROR(ETIMEDOUT) && !DeadlinePassed()) continue;
        if (result < 0) {
            last_error_ = error_text(result);
            return result;
        }
        if (packet->stream_index == video_->index) return 0;
        if (sound_ && packet->stream_index == sound_->index) return 0;
        av_packet_unref(packet);
        SetDeadline(timeout_ms);  // a packet of another stream: the server is not silent
    }
}

void RtspSource::Close() {
    if (!context_) return;
    // Give the TEARDOWN a short, bounded chance even after a stop request.
    closing_.store(true);
    SetDeadline(kCloseGraceMs);
    avformat_close_input(&context_);
    video_ = nullptr;
    sound_ = nullptr;
}

}  // namespace flowpipe
