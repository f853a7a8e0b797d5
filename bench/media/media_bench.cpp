// Cost of decoding and showing 25 fps H.264 program streams through a play port, beside a
// plain libavcodec decode of the same stream, in the same run. Two clips: 640x360 (a
// camera's sub stream) and 1280x720. The port shows its pictures in real windows of the
// window system at the sizes a wall in a 1280x720 window gives its tiles (1x1: 1276x716,
// 2x2: 637x357, 3x3: 424x237, 4x4: 317x178 and 317x177: odd widths, which cost libswscale
// more), so converting and scaling are counted.
//
// - BM_PlainLibavcodecDecode / BM_PlayPortDecodeAndDisplay: CPU time of the whole process
//   per pass over the 4 s clip, as fast as it goes (repeatable; the ratio of the two is the
//   play library's cost per frame over plain decoding). The first pass, which learns how
//   many pictures a pass decodes, must decode the clip's pictures (as plain decoding with the
//   same options counts them, less those a live stream's end would bring out), and every timed pass as
//   many as it did (counted: `decoded`); a pass that ends short is an error, not a faster
//   figure. The port also runs with its decode options: key frames only (frame
//   type 1) and frames nothing references skipped (ThrowBFrameNum 1, on a clip with B
//   pictures, beside the same clip decoded whole). VPLAY_SCALER=swscale in the environment
//   measures libswscale in place of libyuv for the display.
// - BM_PlayPortWithFisheyeViews: the same with corrected views (PTZ views and a full
//   panorama in turn, 640x360 each) drawn after every picture; its extra cost per picture
//   over the plain play port run is the dewarp's per-frame cost.
// - BM_RealTime*: N streams fed at 25 pictures a second each, together, as N cameras
//   deliver them; the counter tiles_per_core is stream seconds per CPU second of the
//   process: how many such tiles one core keeps up with, idle waits included.
//
//   media_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <time.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "media_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "support/bench_main.h"
#include "support/syscall_count.h"
#include "win32/window.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Under callgrind (valgrind --tool=callgrind --collect-atstart=yes), the instructions of a
// benchmark's timed passes alone: counting starts afresh before the loop and is written out
// after it, named after the benchmark (one file per benchmark; divide by its iterations).
// Instruction counts do not move with the machine's load. Outside valgrind these do nothing.
struct CountedPasses {
    CountedPasses(const std::string& kind, const benchmark::State& state, int args) : name(kind) {
        for (int i = 0; i < args; ++i) name += "_" + std::to_string(state.range(i));
        CALLGRIND_ZERO_STATS;
    }
    ~CountedPasses() { CALLGRIND_DUMP_STATS_AT(name.c_str()); }
    std::string name;
};

constexpr double kSeconds = 4;
constexpr int kFrames = 100;
constexpr int kFps = 25;

// The clips.
enum Clip { kSd = 0, kSdBFrames = 1, kHd = 2 };

// Moving test pattern with noise: about 1.6 Mbit/s at 640x360, closer to a camera's cost than
// the plain pattern. A key picture every 2 s; kSdBFrames has two B pictures (referenced by
// nothing) between the others.
const media_test::Bytes& Stream(int clip = kSd) {
    static media_test::TempDir dir;
    static media_test::Bytes clips[3] = {
        media_test::MakeClip(dir, 640, 360, kSeconds, "libx264", "vob", 50, 0, "noise=alls=8:allf=t"),
        media_test::MakeClip(dir, 640, 360, kSeconds, "libx264", "vob", 50, 2, "noise=alls=8:allf=t"),
        media_test::MakeClip(dir, 1280, 720, kSeconds, "libx264", "vob", 50, 0, "noise=alls=8:allf=t")};
    return clips[clip];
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
// With `paced`, each packet waits for its time at 25 pictures a second. `skip` leaves
// pictures undecoded as the play port's decode options do; `before_flush`, when given, is set
// to the pictures out before the decoder is flushed at the end (those in its reordering
// delay come only with the flush).
int PlainDecode(const media_test::Bytes& stream, bool paced, AVDiscard skip = AVDISCARD_DEFAULT,
                int* before_flush = nullptr) {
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
        ctx->skip_frame = skip;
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
        if (before_flush) *before_flush = frames;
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

// System calls per pass (`syscalls`) of the whole program: the counter is opened before main
// starts any thread.
const bool g_syscalls_counted = (bench_support::SyscallCounter::Instance(), true);

void BM_PlainLibavcodecDecode(benchmark::State& state) {
    const auto& stream = Stream(static_cast<int>(state.range(0)));
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const CountedPasses counted("plain", state, 1);
    const bench_support::SyscallsPerIteration syscalls;
    for (auto _ : state) {
        int frames = PlainDecode(stream, false);
        if (frames != kFrames) return state.SkipWithError("plain decode lost pictures");
    }
    syscalls.Report(state);
    state.counters["frames"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainLibavcodecDecode)
    ->ArgName("clip")
    ->Arg(kSd)
    ->Arg(kSdBFrames)
    ->Arg(kHd)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Opens a play port on the stream header, with `fisheye_views` corrected views, and plays it
// into `window`.
int OpenPort(HWND window, int frame_type, int throw_b, int fisheye_views) {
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
    return port;
}

// Feeds the blocks of one pass; at 25 pictures a second from `start` when `paced`.
void Feed(int port, const std::vector<media_test::Bytes>& blocks, bool paced, Clock::time_point start) {
    const size_t per_frame = std::max<size_t>(1, blocks.size() / kFrames);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (paced && i % per_frame == 0)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (i / per_frame) / kFps));
        while (VPLAY_InputStreamData(port, blocks[i].data(), static_cast<int>(blocks[i].size()), 0) ==
               VPLAY_ERR_BUF_OVER)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until the port has decoded `expected` pictures (two minutes at most, ten under
// valgrind, which is slow). With `expected` 0 it learns the count instead: the port is done
// once its count has not moved for two seconds after its first picture (the demuxer keeps
// the last picture until more data comes; skipped frames leave fewer), thirty under
// valgrind, where building a fisheye view's table takes longer than two.
// Sleeps of the benchmark's own wait for pictures (one system call each), left out of the
// port's system calls.
std::atomic<int64_t> g_wait_sleeps{0};

VPLAY_PORT_STATS WaitForPictures(int port, int64_t expected) {
    VPLAY_PORT_STATS stats{};
    const auto deadline = Clock::now() + std::chrono::seconds(RUNNING_ON_VALGRIND ? 600 : 120);
    auto last_change = Clock::now();
    int64_t seen = -1;
    while (VPLAY_GetPortStats(port, &stats) == 0 && Clock::now() < deadline) {
        if (expected > 0 && stats.framesDecoded >= expected) break;
        if (stats.framesDecoded != seen) {
            seen = stats.framesDecoded;
            last_change = Clock::now();
        } else if (expected == 0 && seen > 0 &&
                   Clock::now() - last_change > std::chrono::seconds(RUNNING_ON_VALGRIND ? 30 : 2)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++g_wait_sleeps;
    }
    VPLAY_GetPortStats(port, &stats);
    return stats;
}

// One pass of the clip through a play port showing into `window`; the blocks go in at 25
// pictures a second when `paced`. Returns the pictures the port decoded (see WaitForPictures
// for `expected`).
int64_t PortPass(HWND window, const std::vector<media_test::Bytes>& blocks, int frame_type, int throw_b,
                 bool paced, int64_t expected, int64_t* shown, int fisheye_views = 0) {
    const int port = OpenPort(window, frame_type, throw_b, fisheye_views);
    Feed(port, blocks, paced, Clock::now());
    const VPLAY_PORT_STATS stats = WaitForPictures(port, expected);
    VPLAY_FreePlayHandle(port);
    *shown = stats.framesShown;
    return stats.framesDecoded;
}

// The pictures of the clip a pass with these decode options must show: plain libavcodec
// decoding of the clip with the same pictures left out (frame type 1: key pictures only;
// ThrowBFrameNum: pictures nothing refers to), without those only the end of the stream
// brings out of the decoder's reordering delay (a live port is never told that its stream
// ended), and without the last picture, which the port's demuxer keeps until more data comes.
int64_t ClipPictures(const media_test::Bytes& stream, int frame_type, int throw_b) {
    int before_flush = 0;
    PlainDecode(stream, false,
                frame_type == 1 ? AVDISCARD_NONKEY
                : throw_b > 0   ? AVDISCARD_NONREF
                                : AVDISCARD_DEFAULT,
                &before_flush);
    return before_flush - 1;
}

// The pictures a full pass decodes, learnt once per configuration before timing. A learning
// pass that ended short (its wait for more pictures timed out on a loaded machine) would
// make every timed pass short as well: it must decode the clip's pictures (ClipPictures).
// 0 (with a line on standard error) when it did not.
int64_t LearnPictures(HWND window, const std::vector<media_test::Bytes>& blocks,
                      const media_test::Bytes& stream, int frame_type, int throw_b, int fisheye_views = 0) {
    int64_t shown = 0;
    const int64_t learnt = PortPass(window, blocks, frame_type, throw_b, false, 0, &shown, fisheye_views);
    const int64_t clip = ClipPictures(stream, frame_type, throw_b);
    if (learnt >= clip && learnt > 0) return learnt;
    std::fprintf(stderr, "media_bench: the learning pass decoded %lld pictures, the clip has %lld for it\n",
                 static_cast<long long>(learnt), static_cast<long long>(clip));
    return 0;
}

// Arguments: window width, height, decode frame type, ThrowBFrameNum, clip.
void BM_PlayPortDecodeAndDisplay(benchmark::State& state) {
    const auto& stream = Stream(static_cast<int>(state.range(4)));
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const auto blocks = media_test::Split(stream, 8192);
    HWND window = MakeWindow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    VPLAY_Init();
    const int type = static_cast<int>(state.range(2)), throw_b = static_cast<int>(state.range(3));
    const int64_t expected = LearnPictures(window, blocks, stream, type, throw_b);
    if (expected < 1) {
        VPLAY_Fini();
        DestroyWindow(window);
        return state.SkipWithError("the learning pass decoded fewer pictures than the clip holds");
    }
    int64_t decoded = 0, shown = 0;
    const CountedPasses counted("port", state, 5);
    const int64_t syscalls_before = bench_support::SyscallCounter::Instance().Count();
    const int64_t sleeps_before = g_wait_sleeps.load();
    for (auto _ : state) {
        decoded = PortPass(window, blocks, type, throw_b, false, expected, &shown);
        if (decoded < expected) {
            state.SkipWithError("short pass: the port decoded fewer pictures than the first pass");
            break;
        }
    }
    // Per pass, without the sleeps of the benchmark's wait for the pass's last picture.
    const int64_t syscalls_after = bench_support::SyscallCounter::Instance().Count();
    if (syscalls_before >= 0 && syscalls_after >= 0 && state.iterations() > 0)
        state.counters["syscalls"] =
            static_cast<double>(syscalls_after - syscalls_before - (g_wait_sleeps.load() - sleeps_before)) /
            static_cast<double>(state.iterations());
    VPLAY_Fini();
    DestroyWindow(window);
    state.counters["frames"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["decoded"] = static_cast<double>(decoded);
    state.counters["shown"] = static_cast<double>(shown);
}
// The tile sizes of a wall in a 1280x720 window (1x1, 2x2, 3x3, 4x4), the window sizes of
// earlier figures, and the decode options.
void DisplaySizes(benchmark::internal::Benchmark* b) {
    const int sizes[][2] = {{1276, 716}, {637, 357}, {424, 237}, {317, 178}, {317, 177}};
    for (int clip : {kSd, kHd})
        for (const auto& size : sizes) b->Args({size[0], size[1], 0, 0, clip});
    b->Args({320, 180, 0, 0, kSd});
    b->Args({1280, 720, 0, 0, kSd});
    b->Args({1280, 720, 0, 0, kHd});
    b->Args({320, 180, 1, 0, kSd});
    b->Args({320, 180, 0, 0, kSdBFrames});
    b->Args({320, 180, 0, 1, kSdBFrames});
}
BENCHMARK(BM_PlayPortDecodeAndDisplay)
    ->ArgNames({"w", "h", "type", "throwB", "clip"})
    ->Apply(DisplaySizes)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Argument: fisheye views; the main picture goes to a 640x360 window.
void BM_PlayPortWithFisheyeViews(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const auto blocks = media_test::Split(stream, 8192);
    HWND window = MakeWindow(640, 360);
    VPLAY_Init();
    const int views = static_cast<int>(state.range(0));
    const int64_t expected = LearnPictures(window, blocks, stream, 0, 0, views);
    if (expected < 1) {
        VPLAY_Fini();
        DestroyWindow(window);
        return state.SkipWithError("the learning pass decoded fewer pictures than the clip holds");
    }
    const CountedPasses counted("fisheye", state, 1);
    for (auto _ : state) {
        int64_t shown = 0;
        if (PortPass(window, blocks, 0, 0, false, expected, &shown, views) < expected) {
            state.SkipWithError("short pass: the port decoded fewer pictures than the first pass");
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

// Real time: N streams (the argument) at 25 pictures a second each, together; the iteration
// time is the process's CPU seconds for the 4 s of stream.
void BM_RealTimePlainDecode(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const int streams = static_cast<int>(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double begin = ProcessCpuSeconds();
        std::vector<std::thread> threads;
        std::atomic<int> short_passes{0};
        for (int i = 0; i < streams; ++i)
            threads.emplace_back([&] {
                if (PlainDecode(stream, true) != kFrames) ++short_passes;
            });
        for (auto& t : threads) t.join();
        if (short_passes > 0) return state.SkipWithError("plain decode lost pictures");
        const double used = ProcessCpuSeconds() - begin;
        cpu += used;
        state.SetIterationTime(used);
    }
    state.counters["tiles_per_core"] = kSeconds * streams * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_RealTimePlainDecode)
    ->ArgName("streams")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Arguments: tile width, height, streams. Each stream has its own port and window; one feeder
// thread per stream, as the stream client's session threads are.
void BM_RealTimePlayPort(benchmark::State& state) {
    const auto& stream = Stream();
    if (stream.empty()) return state.SkipWithError("no test stream (ffmpeg missing?)");
    const auto blocks = media_test::Split(stream, 8192);
    const int streams = static_cast<int>(state.range(2));
    std::vector<HWND> windows;
    for (int i = 0; i < streams; ++i)
        windows.push_back(MakeWindow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    VPLAY_Init();
    const int64_t expected = LearnPictures(windows[0], blocks, stream, 0, 0);
    if (expected < 1) {
        VPLAY_Fini();
        for (HWND window : windows) DestroyWindow(window);
        return state.SkipWithError("the learning pass decoded fewer pictures than the clip holds");
    }
    double cpu = 0;
    for (auto _ : state) {
        const double begin = ProcessCpuSeconds();
        std::vector<int> ports;
        for (HWND window : windows) ports.push_back(OpenPort(window, 0, 0, 0));
        const auto start = Clock::now();
        std::vector<std::thread> feeders;
        for (int port : ports) feeders.emplace_back([&, port] { Feed(port, blocks, true, start); });
        for (auto& t : feeders) t.join();
        bool short_pass = false;
        for (int port : ports) {
            short_pass = short_pass || WaitForPictures(port, expected).framesDecoded < expected;
            VPLAY_FreePlayHandle(port);
        }
        const double used = ProcessCpuSeconds() - begin;
        if (short_pass) {
            state.SkipWithError("short pass: a port decoded fewer pictures than the first pass");
            break;
        }
        cpu += used;
        state.SetIterationTime(used);
    }
    VPLAY_Fini();
    for (HWND window : windows) DestroyWindow(window);
    if (cpu > 0)
        state.counters["tiles_per_core"] = kSeconds * streams * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_RealTimePlayPort)
    ->ArgNames({"w", "h", "streams"})
    ->Args({317, 178, 1})
    ->Args({317, 178, 4})
    ->Args({637, 357, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

PROJECT_BENCH_MAIN()
