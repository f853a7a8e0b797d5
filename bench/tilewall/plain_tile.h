// PlainTile: the baseline of the tile-wall benchmark, a plain program of the field doing a
// tile's work for one camera: libavformat reads the camera's RTSP stream (interleaved over
// TCP, as the tiles' stream sessions read it), libavcodec decodes it with one decoding
// thread (as the tiles' play ports do) and libyuv scales and converts each picture into the
// tile's BGRA picture (scaled in YUV first, then converted: the fewest operations for a
// picture shrunk to a wall tile). All of it on one thread of the tile's own.
//
// Made and destroyed on one thread; shown() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class PlainTile {
  public:
    // Starts the tile's thread on `url`; the picture is width x height BGRA.
    PlainTile(std::string url, int width, int height);
    // Stops the thread (a blocking read is interrupted) and joins it.
    ~PlainTile();
    PlainTile(const PlainTile&) = delete;
    PlainTile& operator=(const PlainTile&) = delete;

    // Pictures converted into the tile's picture so far.
    int64_t shown() const { return shown_.load(std::memory_order_relaxed); }
    // False once the thread ended on its own (the stream could not be opened or ended).
    bool running() const { return !ended_.load(); }

  private:
    void Run();
    static int Interrupt(void* self);

    const std::string url_;
    const int width_;
    const int height_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int64_t> shown_{0};
    std::thread thread_;
};
