// What the process keeps of its memory while a wall's tiles are started and stopped, and
// through camera outages: resident size (RSS), memory in use on the heap, what the allocator
// holds and over how many arenas, printed after the first and the last cycle (and every
// minute of a soak). A tool run by hand, not a timed benchmark.
//
//   wall_memory [--cycles N] [--tiles N] [--soak-minutes M]
//
// A cycle starts every tile of one wall (16 by default) on the sample camera, waits until
// every tile shows pictures and stops them all (StopAllPrviewEx, as the host does). The soak
// then plays the tiles for M minutes while the camera goes away for 5 s every minute, so
// every tile loses its stream and reconnects. A reading after a stop-all is taken once the
// wall has given the memory back (its trim once the stopped streams have ended, which may come
// after StopAllPrviewEx returned), so that every reading finds the same state.
// MALLOC_ARENA_MAX set in the environment replaces the wall's own bound on the allocator's
// arenas (MALLOC_ARENA_MAX=64 gives glibc's default on 8 cores).
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProcessMemory.h"
#include "platform_server/SamplePlatformServer.h"
#include "playctrl/playctrl.h"
#include "sample_camera_process.h"
#include "support/live_peers.h"
#include "support/resident_memory.h"
#include "tilewall/TilewallImpl.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "yardlink/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wt = win32::testing;

struct Options {
    int cycles = 50;
    int tiles = 16;
    int soakMinutes = 0;
};

void PumpFor(Clock::duration duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        wt::PumpUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int ArenaCount() {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (!out) return 0;
    malloc_info(0, out);
    std::fclose(out);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    std::free(text);
    return arenas;
}

void Print(const char* when) {
    const struct mallinfo2 info = mallinfo2();
    const double mib = 1024.0 * 1024.0;
    std::printf("%-22s RSS %7.1f MiB  heap in use %7.1f MiB  allocator holds %7.1f MiB  arenas %d\n", when,
                bench_support::ResidentMiB().total, (info.uordblks + info.hblkhd) / mib,
                (info.arena + info.hblkhd) / mib, ArenaCount());
    std::fflush(stdout);
}

HWND MakeWindow(int width, int height) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "WallMemory";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "WallMemory", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

_tagRealPlayParam Block(int cameraPort, int tile) {
    _tagRealPlayParam block{};
    block.gatewayPort = bench_support::LivePeers().server->port();
    block.mediaPort = cameraPort;
    const std::string code = "t" + std::to_string(tile);
    std::snprintf(block.cameraName, sizeof block.cameraName, "%s", code.c_str());
    std::snprintf(block.cameraIndexCode, sizeof block.cameraIndexCode, "%s", code.c_str());
    std::strcpy(block.gatewayIp, "127.0.0.1");
    std::strcpy(block.mediaIp, "127.0.0.1");
    return block;
}

// Play ports that have shown pictures (the wall's tiles' display ports: nothing else plays in
// this process, and a stopped tile's port is freed).
int TilesShowing() {
    int showing = 0;
    for (int port = 1; port < 4096; ++port) {
        VPLAY_PORT_STATS stats{};
        if (VPLAY_GetPortStats(port, &stats) == 0 && stats.framesShown > 0) ++showing;
    }
    return showing;
}

bool StartAll(CTilewallImpl& wall, int tiles, int cameraPort) {
    for (int i = 0; i < tiles; ++i) wall.StartPreviewByIndex(Block(cameraPort, i), i, nullptr, nullptr);
    const auto started = Clock::now();
    while (TilesShowing() < tiles) {
        if (Clock::now() - started > std::chrono::seconds(90)) return false;
        PumpFor(std::chrono::milliseconds(100));
    }
    return true;
}

// The wall's trims of the allocator so far (each after a stop-all, on a thread of the wall's).
std::mutex g_trimLock;
std::condition_variable g_trimmed;
int g_trims = 0;  // under g_trimLock

// Stops every tile and waits, at most 10 s, for the wall's trim that follows.
void StopAllAndWaitForTrim(CTilewallImpl& wall) {
    int before;
    {
        std::lock_guard<std::mutex> lock(g_trimLock);
        before = g_trims;
    }
    wall.StopAllPrviewEx(true);
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        wt::PumpUntilIdle();
        std::unique_lock<std::mutex> lock(g_trimLock);
        if (g_trimmed.wait_for(lock, std::chrono::milliseconds(50), [&] { return g_trims > before; })) return;
        if (Clock::now() > until) {
            std::printf("no trim within 10 s of a stop-all\n");
            return;
        }
    }
}

int Run(const Options& options) {
    SetMemoryTrimHookForTest([] {
        {
            std::lock_guard<std::mutex> lock(g_trimLock);
            ++g_trims;
        }
        g_trimmed.notify_all();
    });
    HWND host = MakeWindow(1280, 720);
    CTilewallImpl wall;
    wall.InitPreview(host, 1);
    wall.MoveWindow(0, 0, 1280, 720);
    wall.SetLayoutType(options.tiles <= 4 ? 2 : options.tiles <= 9 ? 3 : 5);
    Print("before the first start");
    const int cameraPort = bench_support::LivePeers().camera->port();
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        if (!StartAll(wall, options.tiles, cameraPort))
            std::printf("cycle %d: not every tile showed pictures\n", cycle);
        StopAllAndWaitForTrim(wall);
        if (cycle == 1 || cycle == options.cycles || cycle % 10 == 0)
            Print(("after cycle " + std::to_string(cycle)).c_str());
    }
    if (options.soakMinutes > 0) {
        // A camera of the soak's own, which can go away and come back on its port.
        auto camera = std::make_unique<SampleCameraProcess>();
        if (!camera->ok()) return 1;
        const int port = camera->port();
        StartAll(wall, options.tiles, port);
        Print("soak: all playing");
        for (int minute = 1; minute <= options.soakMinutes; ++minute) {
            PumpFor(std::chrono::seconds(55));
            camera->Kill();
            PumpFor(std::chrono::seconds(5));
            SampleCameraProcess::Options again;
            again.port = port;
            camera = std::make_unique<SampleCameraProcess>(again);
            Print(("soak: minute " + std::to_string(minute)).c_str());
        }
        StopAllAndWaitForTrim(wall);
        Print("soak: after stop-all");
    }
    wall.FiniPreview();
    DestroyWindow(host);
    SetMemoryTrimHookForTest({});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cycles" && i + 1 < argc)
            options.cycles = std::atoi(argv[++i]);
        else if (arg == "--tiles" && i + 1 < argc)
            options.tiles = std::atoi(argv[++i]);
        else if (arg == "--soak-minutes" && i + 1 < argc)
            options.soakMinutes = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    yardlink::SetReplyWaitMs(3000);
    int count = static_cast<int>(rest.size());
    return bench_support::RunWithLivePeers(count, rest.data(), "wall_memory", true,
                                           SampleCameraProcess::Options{},
                                           [&options] { return Run(options); });
}
