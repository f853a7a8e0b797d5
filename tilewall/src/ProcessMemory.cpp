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

namespace {

constexpr int kArenas = 4;

struct ArenaBound {
    ArenaBound() {
        if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, kArenas);
    }
};
const ArenaBound g_arenaBound;

}  // namespace

void ReturnFreeMemoryToSystem() {
    malloc_trim(0);
}
