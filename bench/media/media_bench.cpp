// Cost of decoding and showing one 640x360 25 fps H.264 program stream through a play port,
// beside a plain libavcodec decode of the same stream in the same run. The tiles_per_core
// counter is stream seconds per CPU second: how many such tiles one core keeps up with.
// The fisheye runs add corrected views (640x360 each) of the same stream; their extra cost per
// picture over the plain play port run (1 / pictures_per_cpu_s, each) is the dewarp's
// per-frame cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "media_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double kSeconds = 4;
constexpr int kFrames = 100;

const media_test::Bytes& Stream() {
    static media_test::TempDir dir;
    // Moving test pattern with noise: about 1.6 Mbit/s, closer to a camera's cost than the
    // plain pattern.
    static media_test::Bytes clip =
        media_test::MakeClip(dir, 640, 360, kSeconds, "libx264", "vob", 50, 0, "noise=alls=8:allf=t");
    return clip;
}

struct Memory {
    const media_test::Bytes* data;
    size_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* m = static_cast<Memory*>(opaque);
    size_t n = std::min(static_cast<size_t>(size), m->data->size() - m->at);
    if (n == 0) return AVERROR_EOF;
    std::copy(m->data->begin() + static_cast<ptrdiff_t>(m->at),
              m->data->begin() + static_cast<ptrdiff_t>(m->at + n), buffer);
    m->at += n;
    return static_cast<int>(n);
}

// Demux with libavformat from memory and decode with libavcodec on one thread, nothing else.
int PlainDecode(const media_test::Bytes& stream) {
    Memory memory{&stream};
    auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
    AVIOContext* avio = avio_alloc_context(buffer, 32768, 0, &memory, ReadMemory, nullptr, nullptr);
    AVFormatContext* ic = avformat_alloc_context();
    ic->pb = avio;
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    int frames = 0;
    if (avformat_open_input(&ic, nullptr, av_find_input_format("mpeg"), nullptr) == 0) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
        };
        while (av_read_frame(ic, packet) >= 0) {
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
        avformat_close_input(&ic);
    }
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    return frames;
}

void BM_PlainLibavcodecDecode(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    for (auto _ : state) {
        int frames = PlainDecode(stream);
        if (frames != kFrames) return state.SkipWithError("plain decode lost pictures");
    }
    state.counters["tiles_per_core"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainLibavcodecDecode)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Plays the stream through a port into a window; with `views` fisheye sub-ports (PTZ views and
// a full panorama in turn) drawing their corrected views after every picture.
void PlayPort(benchmark::State& state, int views) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    auto blocks = media_test::Split(stream, 8192);
    media_test::Bytes header(media_head::kSize);
    media_head::Build(header.data(), media_head::kSysPs, media_head::kCodecH264);
    VPLAY_Init();
    HWND window = IntToHandle<HWND>(77);
    for (auto _ : state) {
        int port = VPLAY_GetPlayHandle(nullptr);
        VPLAY_OpenStream(port, header.data(), media_head::kSize, 16 << 20);
        if (views > 0) VPLAY_FEC_Enable(port);
        for (int v = 0; v < views; ++v) {
            unsigned sub = 0;
            int correct = v % 4 == 3 ? VPLAY_FEC_CORRECT_PANORAMA_FULL : VPLAY_FEC_CORRECT_PTZ;
            VPLAY_FEC_GetSubPort(port, &sub, VPLAY_FEC_PLACE_CEILING, correct);
            VPLAY_FEC_PARAM p{};
            VPLAY_FEC_GetParam(port, sub, &p);
            p.ptzX = 0.3f + 0.1f * v;
            p.zoom = 1.5f;
            VPLAY_FEC_SetParam(port, sub, &p);
            VPLAY_FEC_SetWnd(port, sub, IntToHandle<HWND>(100 + v));
        }
        VPLAY_Play(port, window);
        for (const auto& b : blocks) VPLAY_InputStreamData(port, b.data(), static_cast<int>(b.size()), 0);
        // The demuxer keeps the last picture until more data comes: all but one are shown.
        VPLAY_PORT_STATS stats{};
        while (VPLAY_GetPortStats(port, &stats) == 0 && stats.framesShown < kFrames - 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        VPLAY_FreePlayHandle(port);
    }
    VPLAY_Fini();
    state.counters["tiles_per_core"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pictures_per_cpu_s"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlayPortDecodeAndDisplay(benchmark::State& state) {
    PlayPort(state, 0);
}
BENCHMARK(BM_PlayPortDecodeAndDisplay)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_PlayPortWithFisheyeViews(benchmark::State& state) {
    PlayPort(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_PlayPortWithFisheyeViews)
    ->Arg(1)
    ->Arg(4)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
