// LiveTile: one camera's live stream played into a window, the way a tile plays it: a
// relaylink stream session hands the media header and program stream blocks to a play
// port of the play library, which decodes them into the window's surface.
//
// Lives on the thread that owns the window; the stream callbacks arrive on the session's
// thread. Stop() (and the destructor) stop the session first, then the port, so no block
// reaches a freed port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "win32/types.h"

class LiveTile {
public:
    // `picture_blocks`: the port takes each block's picture whole (VPLAY_STREAM_PICTURE_BLOCKS),
    // as a wall's tile opens its port on this stream; otherwise the port runs its stream
    // demuxer over the blocks.
    explicit LiveTile(HWND window, bool picture_blocks = false)
        : window_(window), picture_blocks_(picture_blocks) {}
    ~LiveTile() { Stop(); }
    LiveTile(const LiveTile&) = delete;
    LiveTile& operator=(const LiveTile&) = delete;

    // Starts the camera's stream from the RTSP service at media_ip:media_port. Returns the
    // stream start's result (0 when started).
    int Start(const std::string& camera, const std::string& media_ip, int media_port);
    void Stop();

    int64_t frames_shown() const;
    int port() const { return port_.load(); }

private:
    static void OnSession(void* session, void* user);
    static int OnMessage(int session, int message, void* user);
    static int OnData(int session, int data_type, void* data, void* user);

    HWND window_;
    const bool picture_blocks_;
    std::mutex mutex_;  // serialises opening and freeing the port against the stream thread
    void* session_ = nullptr;
    std::atomic<int> port_{0};  // read without the lock by frames_shown()
    bool library_started_ = false;
    std::atomic<int64_t> blocks_{0};
};
