// One RTSP client connection (libavformat's "rtsp" demuxer): opens a URL, picks its video
// stream and its first sound stream, if any, and reads their packets. Every blocking call is
// bounded by the server's silence (the open: no answer for its time-out, however long the
// whole set-up takes; a read: no packet for its time-out) and cut short by a stop flag, both
// through libavformat's interrupt callback.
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
    // (FLOWPIPE_ERR_TIMEOUT when the server stayed silent for `timeout_ms`).
    int Open(const std::string& url, const OpenOptions& options);

    // Reads the next packet of the video or sound stream (others are skipped). 0 on success;
    // AVERROR_EOF when the server ended the stream; another negative code on failure, on
    // silence past `timeout_ms`, or after RequestStop.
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

    AVFormatContext* context_ = nullptr;
    const AVStream* video_ = nullptr;
    const AVStream* sound_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int64_t> deadline_ns_{0};
    // While opening: the silence allowed (0 otherwise), and when the callback was last asked.
    std::atomic<int64_t> silence_ns_{0};
    std::atomic<int64_t> last_check_ns_{0};
    std::atomic<bool> timed_out_{false};  // the last deadline ran out
    std::string last_error_;
};

}  // namespace flowpipe
