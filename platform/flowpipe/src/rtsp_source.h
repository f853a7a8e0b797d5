// One RTSP client connection (libavformat's "rtsp" demuxer): opens a URL, picks its video
// stream and its first sound stream, if any, and reads their packets. Every blocking call is
// bounded by the server's silence: the open by libavformat's socket time-out (no answer for
// its time-out, however long the whole set-up takes), a read by its own time-out without a
// packet, kept by libavformat's interrupt callback. That callback also cuts any blocking call
// short once a stop is requested.
//
// Not thread-safe: one thread opens and reads. RequestStop may come from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace flowpipe {

class RtspSource {
  public:
    RtspSource() = default;
    ~RtspSource();
    RtspSource(const RtspSource&) = delete;
    RtspSource& operator=(const RtspSource&) = delete;

    struct OpenOptions {
        bool tcp = true;
        int udp_port_min = 0;  // 0: libavformat's own range
        int udp_port_max = 0;
        // Longest silence of the server while connecting and setting up: a server that answers
        // every step, however slowly, is waited for.
        int timeout_ms = 5000;
    };
    // Connects and completes the RTSP set-up. Returns FLOWPIPE_OK or an FLOWPIPE_ERR_* code
    // (FLOWPIPE_ERR_TIMEOUT when the connect or a step stayed unanswered for `timeout_ms`).
    int Open(const std::string& url, const OpenOptions& options);

    // Reads the next packet of the video or sound stream (others are skipped). 0 on success;
    // AVERROR_EOF when the server ended the stream; another negative code on failure, on
    // silence past `timeout_ms`, or after RequestStop. The open's socket time-out also bounds
    // each wait inside a packet: a stream that stops in the middle of an interleaved packet
    // for that long is lost then.
    int ReadPacket(AVPacket* packet, int timeout_ms);

    // Makes the running or next blocking call return soon. Thread-safe.
    void RequestStop() { stop_.store(true); }
    bool StopRequested() const { return stop_.load(); }

    // Closes the connection (with a short, bounded TEARDOWN). Idempotent.
    void Close();

    const AVStream* video_stream() const { return video_; }
    const AVStream* sound_stream() const { return sound_; }  // null: the stream has no sound
    const std::string& last_error() const { return last_error_; }

  private:
    static int Interrupt(void* self);
    void SetDeadline(int timeout_ms);
    bool DeadlinePassed() const;

    AVFormatContext* context_ = nullptr;
    const AVStream* video_ = nullptr;
    const AVStream* sound_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int64_t> deadline_ns_{0};  // of the running read or close; none while opening
    std::string last_error_;
};

}  // namespace flowpipe
