// Cost of decoding and showing one 640x360 25 fps H.264 program stream through a play port,
// beside a plain libavcodec decode of the same stream, in the same run. The port shows its
// pictures in real windows of the window system, smaller (320x180) and larger (1280x720)
// than the picture, so converting and scaling are counted.
//
// - BM_PlainLibavcodecDecode / BM_PlayPortDecodeAndDisplay: CPU time of the whole process
//   per pass over the 4 s clip, as fast as it goes (repeatable; the ratio of the two is the
//   play library's cost per frame over plain decoding). The port also runs with its decode
//   options: key frames only (frame type 1) and frames nothing references skipped
//   (ThrowBFrameNum 1, on a clip with B pictures, beside the same clip decoded whole).
// - BM_PlayPortWithFisheyeViews: the same with corrected views (PTZ views and a full
//   panorama in turn, 640x360 each) drawn after every picture; its extra cost per picture
//   over the plain play port run is the dewarp's per-frame cost.
// - BM_RealTime*: the same stream fed at 25 pictures a second, as a camera delivers it; the
//   counter tiles_per_core is stream seconds per CPU second of the process: how many such
//   tiles one core keeps up with, idle waits included.
//
//   media_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "media_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "support/bench_main.h"
#include "win32/window.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 4;
constexpr int kFrames = 100;
constexpr int kFps = 25;

// Moving test pattern with noise: about 1.6 Mbit/s, closer to a camera's cost than the plain
// pattern. A key picture every 2 s; with `bframes`, two B pictures (referenced by nothing)
// between the others.
const media_test::Bytes& Stream(bool bframes = false) {
    static media_test::TempDir dir;
    static media_test::Bytes clips[2] = {
        media_test::MakeClip(dir, 640, 360, kSeconds, "libx264", "vob", 50, 0, "noise=alls=8:allf=t"),
        media_test::MakeClip(dir, 640, 360, kSeconds, "libx264", "vob", 50, 2, "noise=alls=8:allf=t")};
    return clips[bframes ? 1 : 0];
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A visible window of the window system with its own surface, the given size.
HWND MakeWindow(int width, int height) {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "MediaBench";
        return RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "MediaBench", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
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
// With `paced`, each packet waits for its time at 25 pictures a second.
int PlainDecode(const media_test::Bytes& stream, bool paced) {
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
        const auto start = Clock::now();
        int packets = 0;
        while (av_read_frame(ic, packet) >= 0) {
            if (paced)
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * packets++ / kFps));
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
    const auto& stream = Stream(state.range(0) != 0);
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    for (auto _ : state) {
        int frames = PlainDecode(stream, false);
        if (frames != kFrames) return state.SkipWithError("plain decode lost pictures");
    }
    state.counters["frames"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainLibavcodecDecode)
    ->ArgName("bclip")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// One pass of the clip through a play port showing into `window`; the blocks go in at 25
// pictures a second when `paced`. Returns the pictures the port decoded.
int64_t PortPass(HWND window, const std::vector<media_test::Bytes>& blocks, int frame_type, int throw_b,
                 bool paced, int64_t* shown, int fisheye_views = 0) {
    media_test::Bytes header(media_head::kSize);
    media_head::Build(header.data(), media_head::kSysPs, media_head::kCodecH264);
    int port = VPLAY_GetPlayHandle(nullptr);
    VPLAY_OpenStream(port, header.data(), media_head::kSize, 16 << 20);
    if (fisheye_views > 0) VPLAY_FEC_Enable(port);
    for (int v = 0; v < fisheye_views; ++v) {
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
    VPLAY_SetDecodeFrameType(port, frame_type);
    VPLAY_ThrowBFrameNum(port, throw_b);
    VPLAY_Play(port, window);
    const auto start = Clock::now();
    const size_t per_frame = std::max<size_t>(1, blocks.size() / kFrames);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (paced && i % per_frame == 0)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (i / per_frame) / kFps));
        while (VPLAY_InputStreamData(port, blocks[i].data(), static_cast<int>(blocks[i].size()), 0) ==
               VPLAY_ERR_BUF_OVER)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The demuxer keeps the last pictures until more data comes, and skipped frames leave
    // fewer: the port is done once every picture is out or its count stops moving.
    VPLAY_PORT_STATS stats{};
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    auto last_change = Clock::now();
    int64_t seen = -1;
    while (VPLAY_GetPortStats(port, &stats) == 0 && stats.framesDecoded < kFrames - 1) {
        const auto now = Clock::now();
        if (stats.framesDecoded != seen) {
            seen = stats.framesDecoded;
            last_change = now;
        } else if ((seen > 0 && now - last_change > std::chrono::milliseconds(50)) || now > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    VPLAY_GetPortStats(port, &stats);
    VPLAY_FreePlayHandle(port);
    *shown = stats.framesShown;
    return stats.framesDecoded;
}

// Arguments: window width, height, decode frame type, ThrowBFrameNum, clip with B pictures.
void BM_PlayPortDecodeAndDisplay(benchmark::State& state) {
    const auto& stream = Stream(state.range(4) != 0);
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const auto blocks = media_test::Split(stream, 8192);
    HWND window = MakeWindow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    VPLAY_Init();
    int64_t decoded = 0, shown = 0;
    for (auto _ : state) {
        decoded = PortPass(window, blocks, static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                           false, &shown);
        if (decoded < 1) {
            state.SkipWithError("the port decoded nothing");
            break;
        }
    }
    VPLAY_Fini();
    DestroyWindow(window);
    state.counters["frames"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["decoded"] = static_cast<double>(decoded);
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_PlayPortDecodeAndDisplay)
    ->ArgNames({"w", "h", "type", "throwB", "bclip"})
    ->Args({320, 180, 0, 0, 0})
    ->Args({1280, 720, 0, 0, 0})
    ->Args({320, 180, 1, 0, 0})
    ->Args({320, 180, 0, 0, 1})
    ->Args({320, 180, 0, 1, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Argument: fisheye views; the main picture goes to a 640x360 window.
void BM_PlayPortWithFisheyeViews(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const auto blocks = media_test::Split(stream, 8192);
    HWND window = MakeWindow(640, 360);
    VPLAY_Init();
    for (auto _ : state) {
        int64_t shown = 0;
        if (PortPass(window, blocks, 0, 0, false, &shown, static_cast<int>(state.range(0))) < 1) {
            state.SkipWithError("the port decoded nothing");
            break;
        }
    }
    VPLAY_Fini();
    DestroyWindow(window);
    state.counters["frames"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlayPortWithFisheyeViews)
    ->ArgName("views")
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Real time: the iteration time is the process's CPU seconds for the 4 s of stream.
void BM_RealTimePlainDecode(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    double cpu = 0;
    for (auto _ : state) {
        const double begin = ProcessCpuSeconds();
        if (PlainDecode(stream, true) != kFrames) return state.SkipWithError("plain decode lost pictures");
        const double used = ProcessCpuSeconds() - begin;
        cpu += used;
        state.SetIterationTime(used);
    }
    state.counters["tiles_per_core"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_RealTimePlainDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RealTimePlayPort(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const auto blocks = media_test::Split(stream, 8192);
    HWND window = MakeWindow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    VPLAY_Init();
    double cpu = 0;
    for (auto _ : state) {
        int64_t shown = 0;
        const double begin = ProcessCpuSeconds();
        const int64_t decoded = PortPass(window, blocks, 0, 0, true, &shown);
        const double used = ProcessCpuSeconds() - begin;
        if (decoded < kFrames - 1) {
            state.SkipWithError("the port lost pictures");
            break;
        }
        cpu += used;
        state.SetIterationTime(used);
    }
    VPLAY_Fini();
    DestroyWindow(window);
    if (cpu > 0) state.counters["tiles_per_core"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_RealTimePlayPort)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->Args({1280, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

PROJECT_BENCH_MAIN()
