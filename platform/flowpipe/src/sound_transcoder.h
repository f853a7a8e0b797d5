// Turns a camera's sound track (AAC, G.711 or any track libavcodec decodes) into MPEG-1/2
// audio layer II, the sound the program stream carries: decode, convert to 16-bit samples
// at the nearest rate layer II offers (8 kHz G.711 becomes 16 kHz), encode in frames of 1152
// samples. Output packets carry presentation times on the program stream's 90 kHz clock,
// counted in samples from the first one.
//
// Not thread-safe: used by one session thread.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SwrContext;
struct AVAudioFifo;

namespace flowpipe {

class SoundTranscoder {
  public:
    SoundTranscoder() = default;
    ~SoundTranscoder();
    SoundTranscoder(const SoundTranscoder&) = delete;
    SoundTranscoder& operator=(const SoundTranscoder&) = delete;

    // Sets up the decoder for `source` and the layer II encoder. False when either cannot
    // be opened (the track is then left out).
    bool Open(const AVStream* source);

    // The encoder's parameters, for the program stream's sound stream. Valid after Open.
    const AVCodecParameters* parameters() const { return parameters_; }

    // Decodes one packet of the source track (taken over and unreferenced) and appends the
    // encoded layer II frames that are complete to `out` (each to be freed by the caller),
    // their times counted from `start_90k`, which the first call fixes. Damaged packets are
    // skipped; false only when the encoder fails.
    bool Transcode(AVPacket* packet, int64_t start_90k, std::vector<AVPacket*>* out);

  private:
    bool EncodeQueued(std::vector<AVPacket*>* out);
    bool Drain(std::vector<AVPacket*>* out);

    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* queue_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* frame_ = nullptr;
    int64_t start_90k_ = AV_NOPTS_VALUE;
    int64_t samples_encoded_ = 0;
};

}  // namespace flowpipe
