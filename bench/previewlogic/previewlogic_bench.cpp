// The preview logic of one tile on the sample camera's live 640x360 stream at 25 pictures a
// second, each beside its baseline in the same run:
// - start request to the first picture shown, each start followed by the baseline's: a plain
//   libavformat RTSP open and the first decoded picture of the same camera (goal: at most 1.2
//   times the baseline). Most of either start is the camera's own RTSP set-up and encoder
//   start, which on a loaded machine takes anywhere from 0.1 to 0.8 s; taking the two in
//   turns, each after the same pause, gives both the same camera, and the medians
//   (`median_ms`, `baseline_median_ms`, their `ratio`) are not moved by a few stalled starts
//   as a mean is. One start of each, untimed, comes first: the tile's first start also logs
//   in at the gateway, which later starts reuse;
// - CPU time per second of live view, beside the play library alone playing the same
//   stream from a relaylink session into a window (goal: at most 1.15 times the baseline);
// - the whole life of an idle logic (what every tile a layout change removes costs), beside
//   a bare worker thread started and told to exit through an event, as the logic's PTZ thread
//   is (goal: a few milliseconds; nothing waits for an idle PTZ thread).
// The sample camera runs as a separate process on 127.0.0.1; the sample platform server
// (for the gateway login) runs in this process.
//
//   previewlogic_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PreviewLogic.h"
#include "krt/krt.h"
#include "live_tile.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "support/first_decoded_picture.h"
#include "support/live_peers.h"
#include "support/median.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/sync.h"
#include "win32/window.h"

namespace {

using bench_support::LivePeers;
using bench_support::Median;

using Clock = std::chrono::steady_clock;

HWND MakeWindow() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PreviewLogicBench";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr,
                           nullptr, nullptr);
}

_tagRealPlayParam Block() {
    _tagRealPlayParam block{};
    block.gatewayPort = LivePeers().server->port();
    block.mediaPort = LivePeers().camera->port();
    std::strcpy(block.cameraName, "Bench");
    std::strcpy(block.cameraIndexCode, "bench1");
    std::strcpy(block.gatewayIp, "127.0.0.1");
    std::strcpy(block.mediaIp, "127.0.0.1");
    return block;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The first picture the logic shows, through its owner's draw callback.
struct FirstPicture {
    std::mutex mutex;
    std::condition_variable shown;
    bool done = false;
    Clock::time_point when;

    static void CALLBACK OnDraw(HDC, RECT*, void* user) {
        auto* self = static_cast<FirstPicture*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->done) return;
        self->done = true;
        self->when = Clock::now();
        self->shown.notify_all();
    }
};

// The pause before every start, the tile's and the baseline's alike: the tile's stop leaves
// its session's last read and TEARDOWN to finish on their own (bounded to 200 ms), and a
// camera still closing a session sets up the next one more slowly. Without it the baseline,
// started right after a tile's stop, paid for the tile's session.
constexpr auto kCameraRest = std::chrono::milliseconds(500);

// Seconds from the logic's start request to its first picture shown; nothing when it shows
// none within 10 s or refuses the start. The logic is stopped again before it returns.
std::optional<double> LogicStartToFirstPicture(CPreviewLogic& logic, HWND window) {
    FirstPicture first;
    logic.SetDrawCallback(&FirstPicture::OnDraw, &first);
    const auto begin = Clock::now();
    bool shown = false;
    if (logic.StartRealPlay(Block(), window, nullptr, nullptr)) {
        std::unique_lock<std::mutex> lock(first.mutex);
        shown = first.shown.wait_for(lock, std::chrono::seconds(10), [&] { return first.done; });
    }
    logic.StopRealPlay(true);
    logic.SetDrawCallback(nullptr, nullptr);
    if (!shown) return std::nullopt;
    return std::chrono::duration<double>(first.when - begin).count();
}

void BM_PreviewLogicStartToFirstPictureShown(benchmark::State& state) {
    HWND window = MakeWindow();
    auto logic = std::make_unique<CPreviewLogic>();
    const std::string url = LivePeers().camera->Url("127.0.0.1:7000:bench1", "?rlxMode=0&usrName=admin");
    std::vector<double> tile, plain;
    if (!LogicStartToFirstPicture(*logic, window) || !bench_support::OpenToFirstDecodedPicture(url))
        state.SkipWithError("no first picture in the untimed start");
    for (auto _ : state) {
        std::this_thread::sleep_for(kCameraRest);
        const std::optional<double> seconds = LogicStartToFirstPicture(*logic, window);
        std::this_thread::sleep_for(kCameraRest);
        const std::optional<double> baseline = bench_support::OpenToFirstDecodedPicture(url);
        if (!seconds || !baseline) {
            state.SkipWithError(seconds ? "no decoded picture in the baseline" : "no picture within 10 s");
            break;
        }
        state.SetIterationTime(*seconds);
        tile.push_back(*seconds);
        plain.push_back(*baseline);
    }
    if (!tile.empty()) {
        state.counters["median_ms"] = Median(tile) * 1000;
        state.counters["baseline_median_ms"] = Median(plain) * 1000;
        state.counters["ratio"] = Median(tile) / Median(plain);
    }
    logic.reset();
    DestroyWindow(window);
}
BENCHMARK(BM_PreviewLogicStartToFirstPictureShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

constexpr auto kWarmUp = std::chrono::seconds(2);
constexpr auto kMeasured = std::chrono::seconds(4);

// Process CPU time spent during kMeasured seconds of steady live view, per second of it.
double CpuPerSecondOfPlay() {
    const double begin = ProcessCpuSeconds();
    std::this_thread::sleep_for(kMeasured);
    return (ProcessCpuSeconds() - begin) / std::chrono::duration<double>(kMeasured).count();
}

void BM_PreviewLogicCpuPerSecondOfLiveView(benchmark::State& state) {
    HWND window = MakeWindow();
    auto logic = std::make_unique<CPreviewLogic>();
    logic->SetInstantSeconds(120);  // what the host sets for every tile
    for (auto _ : state) {
        if (!logic->StartRealPlay(Block(), window, nullptr, nullptr)) {
            state.SkipWithError("start refused");
            break;
        }
        std::this_thread::sleep_for(kWarmUp);
        state.SetIterationTime(CpuPerSecondOfPlay());
        logic->StopRealPlay(true);
    }
    logic.reset();
    DestroyWindow(window);
}
BENCHMARK(BM_PreviewLogicCpuPerSecondOfLiveView)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PlayLibraryAloneCpuPerSecondOfLiveView(benchmark::State& state) {
    HWND window = MakeWindow();
    for (auto _ : state) {
        LiveTile tile(window);
        if (tile.Start("bench1", "127.0.0.1", LivePeers().camera->port()) != 0) {
            state.SkipWithError("start refused");
            break;
        }
        std::this_thread::sleep_for(kWarmUp);
        state.SetIterationTime(CpuPerSecondOfPlay());
    }
    DestroyWindow(window);
}
BENCHMARK(BM_PlayLibraryAloneCpuPerSecondOfLiveView)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PreviewLogicIdleLifetime(benchmark::State& state) {
    for (auto _ : state) {
        auto logic = std::make_unique<CPreviewLogic>();
        logic.reset();
    }
}
BENCHMARK(BM_PreviewLogicIdleLifetime)->Unit(benchmark::kMillisecond)->Iterations(10);

unsigned WaitForExit(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

void BM_WorkerThreadStartAndExit(benchmark::State& state) {
    for (auto _ : state) {
        HANDLE exit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        KRT_THREAD thread = KRT_Thread_Create(&WaitForExit, exit, 0, 0, 0, nullptr);
        SetEvent(exit);
        KRT_Thread_Wait(thread);
        CloseHandle(exit);
    }
}
BENCHMARK(BM_WorkerThreadStartAndExit)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithLivePeers(argc, argv, "previewlogic_bench", true);
}
