// A wall of 16 tiles, each playing its own live 640x360 stream at 25 pictures a second from
// the sample camera into a 640x360 child window of one 2560x1440 window, presented on an
// X server (an Xvfb of the benchmark, 2560x1440) beside the same wall kept in memory only,
// in the same run. For each mode it reports:
// - cpu: this process's CPU time per second of live view (1.0 = one core): decoding,
//   drawing, and on the X server composing and sending;
// - x_cpu: the X server's CPU time per second (its share of shared-memory puts);
// - mean_fps: pictures shown per second per tile;
// - presents_s: rounds of pictures sent to the server per second;
// - latency_ms, latency_max_ms: from a tile's picture drawn to its pixels on the server.
// The goal: cpu on the X server at most 1.1x the in-memory cpu.
//
//   screen_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live_tile.h"
#include "support/live_peers.h"
#include "win32/messages.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "xserver.h"

namespace {

using bench_support::LivePeers;
using Clock = std::chrono::steady_clock;
namespace wt = win32::testing;

constexpr int kTiles = 16, kTileWidth = 640, kTileHeight = 360;
constexpr auto kWarmUp = std::chrono::seconds(4);
constexpr auto kMeasured = std::chrono::seconds(6);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// User and system time of another process, from /proc.
double CpuSecondsOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    // utime and stime are the 14th and 15th fields of the line; 12th and 13th after the name.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
}

HWND MakeWindow(DWORD style, int x, int y, int width, int height, HWND parent) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ScreenBench";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassExA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "ScreenBench", "screen bench", style, x, y, width, height, parent, nullptr,
                           nullptr, nullptr);
}

void PumpFor(Clock::duration duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        wt::PumpUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// mode 0: in memory only; 1: on Xvfb through shared memory; 2: on Xvfb with plain images.
void BM_WallOf16LiveTiles(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<xserver::Xvfb> x;
        if (mode > 0) {
            x = std::make_unique<xserver::Xvfb>(4 * kTileWidth, 4 * kTileHeight);
            if (mode == 2) setenv("WIN32_SCREEN_SHM", "0", 1);
            const bool attached = x->ok() && win32::screen::Attach(x->name().c_str());
            unsetenv("WIN32_SCREEN_SHM");
            if (!attached) {
                state.SkipWithError("no X server");
                return;
            }
        }
        HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 4 * kTileWidth, 4 * kTileHeight, nullptr);
        std::vector<std::unique_ptr<LiveTile>> tiles;
        for (int i = 0; i < kTiles; ++i) {
            HWND tile = MakeWindow(WS_CHILD | WS_VISIBLE, (i % 4) * kTileWidth, (i / 4) * kTileHeight,
                                   kTileWidth, kTileHeight, top);
            tiles.push_back(std::make_unique<LiveTile>(tile));
            tiles.back()->Start("screen" + std::to_string(i), "127.0.0.1", LivePeers().camera->port());
        }
        PumpFor(kWarmUp);
        std::vector<int64_t> before;
        for (auto& tile : tiles) before.push_back(tile->frames_shown());
        if (x) win32::screen::ResetStats();
        const double cpu = ProcessCpuSeconds();
        const double xCpu = x ? CpuSecondsOf(x->pid()) : 0;
        PumpFor(kMeasured);
        const double seconds = std::chrono::duration<double>(kMeasured).count();
        state.counters["cpu"] = (ProcessCpuSeconds() - cpu) / seconds;
        double shown = 0;
        for (size_t i = 0; i < tiles.size(); ++i)
            shown += static_cast<double>(tiles[i]->frames_shown() - before[i]);
        state.counters["mean_fps"] = shown / seconds / kTiles;
        if (x) {
            state.counters["x_cpu"] = (CpuSecondsOf(x->pid()) - xCpu) / seconds;
            win32::screen::Stats stats = win32::screen::GetStats();
            state.counters["presents_s"] = static_cast<double>(stats.presents) / seconds;
            state.counters["latency_ms"] =
                stats.latencySamples ? stats.latencyTotalMs / static_cast<double>(stats.latencySamples) : 0;
            state.counters["latency_max_ms"] = stats.latencyMaxMs;
        }
        state.SetIterationTime(seconds);
        tiles.clear();
        DestroyWindow(top);
        wt::PumpUntilIdle();
        win32::screen::Detach();
    }
}
BENCHMARK(BM_WallOf16LiveTiles)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithLivePeers(argc, argv, "screen_bench", false);
}
