/*
 * Turns compressed sound packets into 16-bit samples and delivers them to a recorder callback or
 * to PulseAudio. SoundDecoder opens its codec when the first packet comes and converts each
 * decoded frame into one SoundBlock. PortSoundOutput hands a block to the recorder shared by the
 * whole process if one is set, and otherwise queues it on a PulseStream, whose own thread does the
 * writing that may block. Decoding and Write therefore never wait for the sound server.
 */
#include "sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "playctrl/playctrl.h"
#include "playctrl/playctrl_sound.h"

namespace playctrl {
namespace {

// Sound waiting for the device beyond this is dropped (oldest first): live sound keeps up with
// the picture instead of falling behind.
constexpr int kDeviceQueueMs = 500;

struct Recorder {
    std::shared_mutex mutex;  // shared while the recorder is called
    VPLAY_SoundRecorderCB callback = nullptr;
    void* user = nullptr;
};

Recorder& recorder() {
    static Recorder* r = new Recorder;  // ports may outlive static destruction
    return *r;
}

bool DeviceDisabled() {
    const char* value = std::getenv("VPLAY_SOUND_OUTPUT");
    return value && std::strcmp(value, "none") == 0;
}

// One PulseAudio playback stream, written by a thread of its own so that a slow or absent
// server never holds up the port thread. Connects on the first block (and again when the
// format changes); while the server refuses, blocks are dropped.
class PulseStream {
  public:
    PulseStream() : thread_([this] { Run(); }) {}
    // The flag is set under the lock so that the thread cannot miss it between its test and its
    // wait. Blocks still queued are discarded, but a write under way is waited for.
    ~PulseStream() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The limit follows the rate of the newest block: 48000 Hz gives 24000 frames. Three blocks of
    // 10000 frames make 30000, so the oldest goes and 20000 stay. The last block is kept even if
    // it alone exceeds the limit.
    void Push(const SoundBlock& block) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(block);
        queued_frames_ += block.frames();
        const int limit = block.rate * kDeviceQueueMs / 1000;
        while (queue_.size() > 1 && queued_frames_ > limit) {
            queued_frames_ -= queue_.front().frames();
            queue_.pop_front();
        }
        wake_.notify_all();
    }

  private:
    void Run() {
        pa_simple* stream = nullptr;
        int rate = 0, channels = 0;
        bool refused = false;
        for (;;) {
            SoundBlock block;
            {
                // The lock covers only the queue; connecting and writing below can block and must
                // not hold up Push.
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) break;
                block = std::move(queue_.front());
                queue_.pop_front();
                queued_frames_ -= block.frames();
            }
            if (block.rate != rate || block.channels != channels) {
                if (stream) pa_simple_free(stream);
                stream = nullptr;
                // The format is stored before the connection is tried, so a refusal is not
                // followed by a new attempt for each block. Only a block of another rate or
                // channel count tries again.
                rate = block.rate;
                channels = block.channels;
                pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate),
                                    static_cast<uint8_t>(channels)};
                int error = 0;
                stream = pa_simple_new(nullptr, "liveview", PA_STREAM_PLAYBACK, nullptr, "live sound", &spec,
                                       nullptr, nullptr, &error);
                refused = stream == nullptr;
            }
            if (refused || !stream) continue;
            int error = 0;
            // The length is in bytes: 960 stereo frames are 1920 samples, or 3840 bytes.
            if (pa_simple_write(stream, block.samples.data(), block.samples.size() * sizeof(int16_t),
                                &error) < 0) {
                pa_simple_free(stream);
                stream = nullptr;
                refused = true;
            }
        }
        // Freed without draining, so sound the server has not yet played is cut off.
        if (stream) pa_simple_free(stream);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SoundBlock> queue_;
    int queued_frames_ = 0;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

class PortSoundOutput : public SoundOutput {
  public:
    explicit PortSoundOutput(int port) : port_(port) {}

    // The shared lock is held during the callback: several ports may be in it at once, while a
    // change of recorder waits until they are out. The callback must not call
    // VPLAY_SetSoundRecorder, which needs the same lock exclusively.
    void Write(const SoundBlock& block) override {
        if (block.frames() <= 0) return;
        {
            Recorder& r = recorder();
            std::shared_lock<std::shared_mutex> lock(r.mutex);
            if (r.callback) {
                r.callback(port_, block.samples.data(), block.frames(), block.channels, block.rate, r.user);
                return;
            }
        }
        if (DeviceDisabled()) return;
        // Made at the first block meant for the device, so a port that only feeds the recorder
        // starts no thread.
        if (!device_) device_ = std::make_unique<PulseStream>();
        device_->Push(block);
    }

  private:
    const int port_;
    std::unique_ptr<PulseStream> device_;
};

}  // namespace

// ---- decoder ----

SoundDecoder::~SoundDecoder() {
    Close();
}

// The free functions accept null and reset the pointers, so this can run on a decoder that is half
// open or already closed. The format of -1 makes Convert build a new resampler.
void SoundDecoder::Close() {
    avcodec_free_context(&ctx_);
    swr_free(&swr_);
    av_frame_free(&frame_);
    codec_ = 0;
    swr_format_ = -1;
    swr_rate_ = swr_channels_ = 0;
}

bool SoundDecoder::Open(const AVCodecParameters* par) {
    Close();
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (!ctx_ || !frame_ || avcodec_parameters_to_context(ctx_, par) < 0) {
        Close();
        return false;
    }
    // G.711 carries no header of its own: telephone sound unless the container says otherwise.
    if (ctx_->sample_rate <= 0) ctx_->sample_rate = 8000;
    if (ctx_->ch_layout.nb_channels <= 0) av_channel_layout_default(&ctx_->ch_layout, 1);
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        Close();
        return false;
    }
    // Set only on success. After a failure ctx_ is null, so Decode tries to open again with the
    // next packet.
    codec_ = par->codec_id;
    return true;
}

bool SoundDecoder::Convert(const AVFrame* frame, SoundBlock* out) {
    const int in_channels = frame->ch_layout.nb_channels;
    if (in_channels <= 0 || frame->sample_rate <= 0 || frame->nb_samples <= 0) return false;
    // Mono stays mono; more than two channels, such as six, are mixed down to stereo.
    const int out_channels = std::min(in_channels, 2);
    // The resampler is built from what the decoded frame says, as that can differ from the
    // container's parameters or change midway. The rate is the same on both sides, so only sample
    // format and channels are converted.
    if (!swr_ || frame->format != swr_format_ || frame->sample_rate != swr_rate_ ||
        in_channels != swr_channels_) {
        swr_free(&swr_);
        AVChannelLayout out_layout;
        av_channel_layout_default(&out_layout, out_channels);
        AVChannelLayout in_layout = frame->ch_layout;  // the call takes it mutable; it only reads it
        if (swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &in_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        swr_format_ = frame->format;
        swr_rate_ = frame->sample_rate;
        swr_channels_ = in_channels;
    }
    // A block has one format. Decode clears it, the packet's first frame sets it, and a later
    // frame that differs is left out.
    if (out->rate != 0 && (out->rate != frame->sample_rate || out->channels != out_channels)) return false;
    out->rate = frame->sample_rate;
    out->channels = out_channels;
    const size_t before = out->samples.size();
    // Room is made for the full frame and then trimmed to what came out: 1024 stereo frames add
    // 2048 samples first, and a failed conversion brings the size back to `before`.
    out->samples.resize(before + static_cast<size_t>(frame->nb_samples) * out_channels);
    auto* dst = reinterpret_cast<uint8_t*>(out->samples.data() + before);
    int got = swr_convert(swr_, &dst, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    out->samples.resize(before + static_cast<size_t>(std::max(got, 0)) * out_channels);
    return got >= 0;
}

bool SoundDecoder::Decode(const AVCodecParameters* parameters, const AVPacket* packet, SoundBlock* out) {
    out->samples.clear();
    out->rate = out->channels = 0;
    if (!ctx_ || codec_ != parameters->codec_id) {
        if (!Open(parameters)) return false;
    }
    if (avcodec_send_packet(ctx_, packet) < 0) return false;
    // A packet may give no frame or several, so true can come with an empty block.
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        Convert(frame_, out);
        av_frame_unref(frame_);
    }
    return true;
}

void ApplyVolume(int volume, std::vector<int16_t>* samples) {
    volume = std::clamp(volume, 0, 0xFFFF);
    if (volume == 0xFFFF) return;
    // The product fits 32 bits even at the extremes, as 32768 * 65535 is just below 2^31. A sample
    // of 1000 at volume 0x8000 becomes 500.
    for (int16_t& s : *samples) s = static_cast<int16_t>(static_cast<int32_t>(s) * volume / 0xFFFF);
}

std::shared_ptr<SoundOutput> OpenSoundOutput(int port) {
    return std::make_shared<PortSoundOutput>(port);
}

}  // namespace playctrl

// Once this returns, the previous callback is no longer running and its user data may be released.
// A null callback sends the sound back to the device.
int VPLAY_SetSoundRecorder(VPLAY_SoundRecorderCB callback, void* user) {
    auto& r = playctrl::recorder();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.callback = callback;
    r.user = user;
    return 0;
}
