// Bounds glibc's allocator arenas when the module loads, and hands free memory back after a
// stop-all.
//
// Every tile's session and play threads allocate; glibc gives a thread that finds the arenas
// busy an arena of its own, up to eight per core, and the memory freed in an arena stays with
// it. As tiles are started and stopped (and their threads replaced at every reconnection) the
// process kept several times the memory its tiles use. A few arenas serve the wall's threads
// just as well. MALLOC_ARENA_MAX, glibc's own setting, still decides when it is set.
#include "ProcessMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

#include "flowpipe/flowpipe.h"

namespace {

constexpr int kArenas = 4;
// A stopped session's thread ends within the stream library's stop poll and its TEARDOWN
// grace (a few hundred milliseconds); the wait is bounded well beyond that.
constexpr int kStreamEndWaitMs = 1000;

std::mutex g_hookLock;
std::function<void()> g_trimHook;  // under g_hookLock

struct ArenaBound {
    ArenaBound() {
        if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, kArenas);
    }
};
const ArenaBound g_arenaBound;

}  // namespace

void ReturnFreeMemoryToSystem() {
    FlowPipe_ReapStoppedSessions(kStreamEndWaitMs);
    malloc_trim(0);
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_trimHook;
    }
    if (hook) hook();
}

void SetMemoryTrimHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_trimHook = std::move(hook);
}
