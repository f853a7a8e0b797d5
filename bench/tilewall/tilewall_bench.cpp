// Walls of N tiles, each tile playing its own live 640x360 stream at 25 pictures a second
// from the sample camera, beside a plain program doing the same work per tile in the same
// run: one thread per stream reading it with libavformat, decoding it with libavcodec and
// scaling and converting each picture into a 317x178 BGRA picture (a 4 x 4 wall's tile)
// with libyuv (plain_tile.h). A third case plays the streams through this project's own play
// library alone (stream session and play port, no wall), labelled as such.
// For each N it reports:
// - min_fps, mean_fps: pictures shown per second by the slowest tile and on average;
// - holds_25fps: 1 when every tile showed at least 24.5 pictures a second (25 without loss);
// - cpu_ms_per_picture: process CPU time per picture shown, in milliseconds (the CPU of the
//   measured period over the pictures the tiles showed in it);
// - cpu_per_tile: process CPU time per second of live view, per tile that showed pictures in
//   the measured period (1.0 = one core): a tile that shows nothing lowers neither figure;
// - start_s: seconds from the first start until every tile showed pictures;
// - rss_per_tile_mb: resident memory the tiles added (during the measured period, over the
//   process's resident memory before they started, with the host's windows the walls are
//   put in already made), per tile;
// - anon_per_tile_mb: the same for the process's own memory alone (heap, stacks, window
//   surfaces), without the libraries' code and data pages;
// - switches_per_picture, syscalls_per_picture, allocs_per_picture: context switches and
//   system calls of the program's threads (those started after the peers: the measured
//   tiles and the host's thread) and heap allocations of the whole process, during the
//   measured period, per picture shown.
// Before the cases, one tile of the wall and one of the plain program play until each shows a
// picture and stop again (a warm-up): the libraries' code and data pages that their first
// use loads, and what the process sets up once for all tiles, are then resident before any
// case starts, so each case is charged only what its tiles add, whichever runs first. Before
// each case starts, the allocator hands the memory an earlier case freed back to the
// system, so a case is not charged less for reusing pages that were already resident. Every
// case runs with the
// process's allocator settings (the wall library bounds glibc's arenas for the whole process
// when it loads, so the baseline has the same bound). At the end the program prints the
// wall's figures over the plain program's for each N that both ran.
// The largest N whose wall holds 25 fps is the wall's capacity on the machine; the goal is
// 64 tiles on 8 cores. Walls hold at most 16 tiles (4 x 4); larger N use several walls.
// The sample camera runs as a separate process (its encoders are not counted) and encodes
// once for all its clients (a shared stream: with 64 clients it costs what one stream
// costs, so the machine's cores go to what is measured); the sample platform server runs in
// this process.
//
//   tilewall_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live_tile.h"
#include "plain_tile.h"
#include "platform_server/SamplePlatformServer.h"
#include "playctrl/playctrl.h"
#include "sample_camera_process.h"
#include "support/heap_count.h"
#include "support/live_peers.h"
#include "support/resident_memory.h"
#include "support/syscall_count.h"
#include "tilewall/TilewallImpl.h"
#include "win32/messages.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "yardlink/settings.h"

namespace {

using bench_support::LivePeers;

using Clock = std::chrono::steady_clock;
namespace wt = win32::testing;

// Every tile starts through its task loop, the gateway login and a stream request to the
// platform server, so a large wall takes a while to come up: the measured period begins
// kSettle after every tile shows pictures (or after kStartLimit, when some never do). The
// time to that point is reported as start_s, looked at every kStartCheck (the plain program's
// tiles every 2 ms).
constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kSettle = std::chrono::seconds(3);
constexpr auto kMeasured = std::chrono::seconds(5);
constexpr auto kStartCheck = std::chrono::milliseconds(10);
constexpr int kTilesPerWall = 16;

using bench_support::Resident;

// The resident size before a case starts, after the allocator gave back what earlier cases
// freed.
Resident ResidentBeforeStart() {
    malloc_trim(0);
    return bench_support::ResidentMiB();
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

HWND MakeWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "TileWallBench";
        RegisterClassExA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "TileWallBench", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

// Keeps the UI thread serving the windows for `duration`, as a host's UI thread does: it
// sleeps in GetMessage until a message comes (the end of the duration is a timer's message),
// rather than waking every few milliseconds to look, which would charge the wall's process
// for a UI thread no host has.
void PumpFor(Clock::duration duration) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(std::max<int64_t>(ms, 1)), nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) break;
        DispatchMessageA(&msg);
    }
    KillTimer(nullptr, timer);
}

// The program's running counts: CPU time, context switches, system calls, heap allocations.
struct ProgramCounts {
    double cpu = 0;
    int64_t switches = -1;
    int64_t syscalls = -1;
    int64_t allocations = -1;

    static ProgramCounts Now() {
        ProgramCounts c;
        c.switches = bench_support::SwitchCounter::Instance().Count();
        c.syscalls = bench_support::SyscallCounter::Instance().Count();
        c.allocations = bench_support::HeapAllocations();
        c.cpu = ProcessCpuSeconds();
        return c;
    }
};

// Pictures shown so far by every play port that has shown any (the wall's tiles' display
// ports; nothing else plays in this process while a wall is measured).
std::map<int, int64_t> ShownByPort() {
    std::map<int, int64_t> shown;
    for (int port = 1; port < 4096; ++port) {
        VPLAY_PORT_STATS stats{};
        if (VPLAY_GetPortStats(port, &stats) == 0 && stats.framesShown > 0) shown[port] = stats.framesShown;
    }
    return shown;
}

// The figures of one case, kept for the closing comparison: tiles -> case -> counter.
std::map<int, std::map<std::string, std::map<std::string, double>>>& Results() {
    static std::map<int, std::map<std::string, std::map<std::string, double>>> results;
    return results;
}

void Report(benchmark::State& state, const char* kind, const std::vector<int64_t>& shownInPeriod,
            const ProgramCounts& begin, const ProgramCounts& end, const Resident& before,
            const Resident& after) {
    const double tileCount = static_cast<double>(shownInPeriod.size());
    state.counters["rss_per_tile_mb"] = shownInPeriod.empty() ? 0 : (after.total - before.total) / tileCount;
    state.counters["anon_per_tile_mb"] = shownInPeriod.empty() ? 0 : (after.anon - before.anon) / tileCount;
    const double seconds = std::chrono::duration<double>(kMeasured).count();
    double minFps = 1e9, sum = 0;
    int64_t pictures = 0;
    int showing = 0;
    for (int64_t shown : shownInPeriod) {
        minFps = std::min(minFps, shown / seconds);
        sum += shown / seconds;
        pictures += shown;
        if (shown > 0) ++showing;
    }
    const size_t n = shownInPeriod.size();
    state.counters["min_fps"] = n ? minFps : 0;
    state.counters["mean_fps"] = n ? sum / n : 0;
    state.counters["holds_25fps"] = n && minFps >= 24.5 ? 1 : 0;
    const double cpu = end.cpu - begin.cpu;
    state.counters["cpu_per_tile"] = showing ? cpu / seconds / showing : 0;
    state.counters["cpu_ms_per_picture"] = pictures ? cpu * 1000 / static_cast<double>(pictures) : 0;
    auto perPicture = [&](const char* name, int64_t from, int64_t to) {
        if (from >= 0 && to >= 0 && pictures > 0)
            state.counters[name] = static_cast<double>(to - from) / static_cast<double>(pictures);
    };
    perPicture("switches_per_picture", begin.switches, end.switches);
    perPicture("syscalls_per_picture", begin.syscalls, end.syscalls);
    perPicture("allocs_per_picture", begin.allocations, end.allocations);
    state.SetIterationTime(seconds);
    auto& kept = Results()[static_cast<int>(state.range(0))][kind];
    for (const auto& [name, counter] : state.counters) kept[name] = counter.value;
}

// The tile counts measured, each once over the measured period.
void TileCounts(benchmark::internal::Benchmark* bench) {
    for (int tiles : {4, 16, 32, 48, 64}) bench->Arg(tiles);
    bench->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
}

_tagRealPlayParam Block(const std::string& code) {
    _tagRealPlayParam block{};
    block.gatewayPort = LivePeers().server->port();
    block.mediaPort = LivePeers().camera->port();
    std::snprintf(block.cameraName, sizeof block.cameraName, "%s", code.c_str());
    std::snprintf(block.cameraIndexCode, sizeof block.cameraIndexCode, "%s", code.c_str());
    std::strcpy(block.gatewayIp, "127.0.0.1");
    std::strcpy(block.mediaIp, "127.0.0.1");
    return block;
}

// The host program's windows for the walls of `tiles` tiles: made before any wall, they are
// the host's memory, not the tiles'.
std::vector<HWND> MakeHosts(int tiles) {
    std::vector<HWND> hosts;
    for (int w = 0; w < (tiles + kTilesPerWall - 1) / kTilesPerWall; ++w)
        hosts.push_back(MakeWindow(1280, 720));
    wt::PumpUntilIdle();
    return hosts;
}

// Starts `tiles` tiles, all at once, on walls of up to kTilesPerWall put in `hosts`; the
// tiles' camera codes begin with `prefix`.
std::vector<std::unique_ptr<CTilewallImpl>> StartWalls(const std::vector<HWND>& hosts, int tiles,
                                                       const std::string& prefix) {
    std::vector<std::unique_ptr<CTilewallImpl>> walls;
    for (size_t w = 0; w < hosts.size(); ++w) {
        const int inWall = std::min(kTilesPerWall, tiles - static_cast<int>(w) * kTilesPerWall);
        walls.push_back(std::make_unique<CTilewallImpl>());
        CTilewallImpl& wall = *walls.back();
        wall.InitPreview(hosts[w], 1);
        wall.MoveWindow(0, 0, 1280, 720);
        wall.SetLayoutType(inWall <= 4 ? 2 : inWall <= 9 ? 3 : 5);
        for (int i = 0; i < inWall; ++i) {
            wall.StartPreviewByIndex(Block(prefix + "w" + std::to_string(w) + "t" + std::to_string(i)), i,
                                     nullptr, nullptr);
        }
    }
    return walls;
}

// Waits, serving the windows, until `tiles` play ports show pictures or kStartLimit passed.
void WaitForWallPictures(int tiles) {
    const auto started = Clock::now();
    while (static_cast<int>(ShownByPort().size()) < tiles && Clock::now() - started < kStartLimit) {
        PumpFor(kStartCheck);
    }
}

void StopWalls(std::vector<std::unique_ptr<CTilewallImpl>>& walls, const std::vector<HWND>& hosts) {
    for (auto& wall : walls) {
        wall->StopAllPrviewEx(true);
        wall->FiniPreview();
    }
    walls.clear();
    for (HWND host : hosts) DestroyWindow(host);
    wt::PumpUntilIdle();
}

std::string PlainUrl(const std::string& code) {
    return LivePeers().camera->Url("127.0.0.1:7000:" + code, "?rlxMode=0&usrName=admin");
}

// One wall tile and one plain tile played to their first picture and stopped, before the
// cases (see the top of this file).
void WarmUp() {
    {
        const std::vector<HWND> hosts = MakeHosts(1);
        auto walls = StartWalls(hosts, 1, "warm");
        WaitForWallPictures(1);
        StopWalls(walls, hosts);
    }
    PlainTile plain(PlainUrl("plainwarm"), 317, 178);
    const auto started = Clock::now();
    while (plain.shown() == 0 && plain.running() && Clock::now() - started < kStartLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void BM_WallLiveTiles(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::vector<HWND> hosts = MakeHosts(tiles);
        const Resident rssBefore = ResidentBeforeStart();
        auto walls = StartWalls(hosts, tiles, "");
        const auto started = Clock::now();
        WaitForWallPictures(tiles);
        state.counters["start_s"] = std::chrono::duration<double>(Clock::now() - started).count();
        PumpFor(kSettle);
        const auto before = ShownByPort();
        const ProgramCounts begin = ProgramCounts::Now();
        PumpFor(kMeasured);
        const ProgramCounts end = ProgramCounts::Now();
        const auto after = ShownByPort();
        const Resident rss = bench_support::ResidentMiB();
        // One entry per tile: a tile whose port shows nothing counts with 0 pictures.
        std::vector<int64_t> shown;
        for (const auto& [port, count] : after) {
            auto b = before.find(port);
            shown.push_back(count - (b == before.end() ? 0 : b->second));
        }
        std::sort(shown.begin(), shown.end(), std::greater<>());
        shown.resize(tiles, 0);
        Report(state, "wall", shown, begin, end, rssBefore, rss);
        StopWalls(walls, hosts);
    }
}
BENCHMARK(BM_WallLiveTiles)->Apply(TileCounts);

// Beside it, this project's own play library alone: one relaylink stream session and one play
// port per window, no wall, each port opened as a wall's tile opens it (taking each block's
// picture whole). Not the baseline: it shows what the wall adds to its own parts.
void BM_PlayLibraryAloneLiveTiles(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Resident rssBefore = ResidentBeforeStart();
        std::vector<HWND> windows;
        std::vector<std::unique_ptr<LiveTile>> live;
        for (int i = 0; i < tiles; ++i) {
            windows.push_back(MakeWindow(317, 178));  // a 4 x 4 wall's tile
            live.push_back(std::make_unique<LiveTile>(windows.back(), /*picture_blocks=*/true));
            live.back()->Start("alone" + std::to_string(i), "127.0.0.1", LivePeers().camera->port());
        }
        // Measured once every window shows pictures, as the wall is.
        const auto started = Clock::now();
        auto allShow = [&] {
            for (auto& tile : live)
                if (tile->frames_shown() == 0) return false;
            return true;
        };
        while (!allShow() && Clock::now() - started < kStartLimit) PumpFor(kStartCheck);
        state.counters["start_s"] = std::chrono::duration<double>(Clock::now() - started).count();
        PumpFor(kSettle);
        std::vector<int64_t> before;
        for (auto& tile : live) before.push_back(tile->frames_shown());
        const ProgramCounts begin = ProgramCounts::Now();
        PumpFor(kMeasured);
        const ProgramCounts end = ProgramCounts::Now();
        const Resident rss = bench_support::ResidentMiB();
        std::vector<int64_t> shown;
        for (size_t i = 0; i < live.size(); ++i) shown.push_back(live[i]->frames_shown() - before[i]);
        Report(state, "play_library_alone", shown, begin, end, rssBefore, rss);
        live.clear();
        for (HWND window : windows) DestroyWindow(window);
        wt::PumpUntilIdle();
    }
}
BENCHMARK(BM_PlayLibraryAloneLiveTiles)->Apply(TileCounts);

// The baseline: a plain program of the field doing each tile's work on a thread of its own
// (plain_tile.h), in this process; its main thread only waits, as such a program's would.
void BM_PlainProgramLiveTiles(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Resident rssBefore = ResidentBeforeStart();
        std::vector<std::unique_ptr<PlainTile>> plain;
        for (int i = 0; i < tiles; ++i) {
            plain.push_back(std::make_unique<PlainTile>(PlainUrl("plain" + std::to_string(i)), 317, 178));
        }
        const auto started = Clock::now();
        auto allShow = [&] {
            for (auto& tile : plain)
                if (tile->shown() == 0) return false;
            return true;
        };
        while (!allShow() && Clock::now() - started < kStartLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.counters["start_s"] = std::chrono::duration<double>(Clock::now() - started).count();
        std::this_thread::sleep_for(kSettle);
        std::vector<int64_t> before;
        for (auto& tile : plain) before.push_back(tile->shown());
        const ProgramCounts begin = ProgramCounts::Now();
        std::this_thread::sleep_for(kMeasured);
        const ProgramCounts end = ProgramCounts::Now();
        const Resident rss = bench_support::ResidentMiB();
        std::vector<int64_t> shown;
        for (size_t i = 0; i < plain.size(); ++i) shown.push_back(plain[i]->shown() - before[i]);
        Report(state, "plain", shown, begin, end, rssBefore, rss);
        plain.clear();
    }
}
BENCHMARK(BM_PlainProgramLiveTiles)->Apply(TileCounts);

// The wall's figures over the plain program's, for each tile count both ran.
void PrintRatios() {
    bool any = false;
    for (const auto& [tiles, cases] : Results()) {
        const auto wall = cases.find("wall"), plain = cases.find("plain");
        if (wall == cases.end() || plain == cases.end()) continue;
        if (!any) std::printf("\nwall over plain program (same run):\n");
        any = true;
        std::printf("%3d tiles:", tiles);
        for (const char* name :
             {"cpu_ms_per_picture", "cpu_per_tile", "rss_per_tile_mb", "anon_per_tile_mb", "start_s",
              "switches_per_picture", "syscalls_per_picture", "allocs_per_picture"}) {
            const auto w = wall->second.find(name), p = plain->second.find(name);
            if (w == wall->second.end() || p == plain->second.end() || p->second == 0) continue;
            std::printf("  %s %.2fx", name, w->second / p->second);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    yardlink::SetReplyWaitMs(3000);
    SampleCameraProcess::Options camera;
    camera.shared = true;  // one encoder for every tile's stream
    return bench_support::RunWithLivePeers(argc, argv, "tilewall_bench", true, camera, [] {
        // Opened on this thread once the peers run: the counts cover the threads started from
        // here on (the tiles' and plain program's threads and this host thread), not the
        // camera process or the platform server's threads.
        bench_support::SwitchCounter::Instance();
        bench_support::SyscallCounter::Instance();
        WarmUp();
        benchmark::RunSpecifiedBenchmarks();
        PrintRatios();
        return 0;
    });
}
