// Test media for the play, repackaging and analysis libraries. Media are made by the
// ffmpeg program into a temporary folder when a test runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs a shell command with a time limit; its standard output, or empty on failure
// (`ok` tells which).
std::string Run(const std::string& command, bool* ok = nullptr);

// Encodes a synthetic moving picture: `seconds` of WxH at 25 fps, key frame every `gop`
// frames, no B frames unless `bframes`; `codec` "libx264", "libx265" or "mpeg2video";
// `format` "vob" (program stream) or "mpegts". Returns the container bytes (empty when
// ffmpeg fails). Clips are cached per user in the temporary folder
// ("media-test-cache-<uid>"), so each is encoded once.
// `filter`, when given, is an ffmpeg video filter applied to the picture (for example noise,
// to make the stream as costly to decode as a camera's).
Bytes MakeClip(const TempDir& dir, int width, int height, double seconds,
               const std::string& codec = "libx264", const std::string& format = "vob", int gop = 25,
               int bframes = 0, const std::string& filter = "");

// A 40-byte media header naming `system` and `codec`.
Bytes Header(uint16_t system, uint16_t codec);

// Cuts bytes into blocks of `size` (the last one shorter).
std::vector<Bytes> Split(const Bytes& data, size_t size);

Bytes ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const Bytes& data);

// Polls `done` every 5 ms for up to `ms` milliseconds. The default only bounds failures: it is
// generous so that a loaded machine (or a sanitizer build) does not fail a test.
bool WaitFor(const std::function<bool()>& done, int ms = 20000);

}  // namespace media_test
