// Sound of a port: the decoder of the stream's sound track and the output the samples go to
// (see playctrl_sound.h for the outputs and their order).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace playctrl {

// Interleaved signed 16-bit samples.
struct SoundBlock {
    std::vector<int16_t> samples;
    int channels = 0;
    int rate = 0;
    int frames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
};

// Decodes one sound track into mono or stereo blocks at the track's own rate.
class SoundDecoder {
  public:
    SoundDecoder() = default;
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // Decodes a packet of the track `parameters` describes (reopening the decoder when the
    // track's codec changes) and appends what comes out to `out` (cleared first). False when
    // the packet was refused or no decoder exists for the codec.
    bool Decode(const AVCodecParameters* parameters, const AVPacket* packet, SoundBlock* out);

  private:
    bool Open(const AVCodecParameters* parameters);
    bool Convert(const AVFrame* frame, SoundBlock* out);
    void Close();

    AVCodecContext* ctx_ = nullptr;
    int codec_ = 0;
    SwrContext* swr_ = nullptr;
    int swr_format_ = -1, swr_rate_ = 0, swr_channels_ = 0;
    AVFrame* frame_ = nullptr;
};

// Scales samples by a volume of 0..0xFFFF (0xFFFF leaves them unchanged).
void ApplyVolume(int volume, std::vector<int16_t>* samples);

// One port's sound output while its sound is on. Write is called on the port thread.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    virtual void Write(const SoundBlock& block) = 0;
};

// The output for `port`: it reaches the recorder while one is set, else the device.
std::shared_ptr<SoundOutput> OpenSoundOutput(int port);

}  // namespace playctrl
