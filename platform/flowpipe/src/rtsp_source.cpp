#include "rtsp_source.h"

#include <cerrno>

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

// libavformat asks the interrupt callback at the start of every read or write on the
// connection and again just before it waits for the socket; a wait that finds nothing asks
// again only after its poll period of 100 ms. So two questions closer together than half that
// period mean a read or write has just begun: the server answered (or a request went out).
constexpr int64_t kQuickCheckNs = 50'000'000;

}  // namespace

RtspSource::~RtspSource() {
    Close();
}

int RtspSource::Interrupt(void* opaque) {
    auto* self = static_cast<RtspSource*>(opaque);
    if (self->stop_.load() && !self->closing_.load()) return 1;
    const int64_t now = now_ns();
    // While opening, the deadline counts silence: it moves on whenever the connection moves.
    if (const int64_t silence = self->silence_ns_.load(); silence > 0) {
        if (now - self->last_check_ns_.exchange(now) < kQuickCheckNs) self->deadline_ns_.store(now + silence);
    }
    if (now <= self->deadline_ns_.load()) return 0;
    self->timed_out_.store(true);
    return 1;
}

void RtspSource::SetDeadline(int timeout_ms) {
    timed_out_.store(false);
    deadline_ns_.store(now_ns() + static_cast<int64_t>(timeout_ms) * 1000000);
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
    if (!options.tcp && options.udp_port_min > 0 && options.udp_port_max >= options.udp_port_min) {
        av_dict_set_int(&dict, "min_port", options.udp_port_min, 0);
        av_dict_set_int(&dict, "max_port", options.udp_port_max, 0);
    }

    SetDeadline(options.timeout_ms);
    silence_ns_.store(static_cast<int64_t>(options.timeout_ms) * 1000000);
    const AVInputFormat* rtsp = av_find_input_format("rtsp");
    int result = rtsp ? avformat_open_input(&context_, url.c_str(), rtsp, &dict) : AVERROR_DEMUXER_NOT_FOUND;
    silence_ns_.store(0);
    av_dict_free(&dict);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        context_ = nullptr;
        last_error_ = error_text(result);
        // An interrupted call may surface as any error of the step it cut short.
        if (stop_.load()) return FLOWPIPE_ERR_STOPPED;
        if (timed_out_.load() || result == AVERROR(ETIMEDOUT)) return FLOWPIPE_ERR_TIMEOUT;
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
    for (;;) {
        if (stop_.load()) return AVERROR_EXIT;
        SetDeadline(timeout_ms);
        const int result = av_read_frame(context_, packet);
        if (result < 0) {
            last_error_ = error_text(result);
            return result;
        }
        if (packet->stream_index == video_->index) return 0;
        if (sound_ && packet->stream_index == sound_->index) return 0;
        av_packet_unref(packet);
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
