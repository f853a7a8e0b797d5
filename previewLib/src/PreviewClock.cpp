/*
 * Supplies the current time from a replaceable function; setting null goes back to the system
 * clock.
 */
#include "PreviewClock.h"

#include <atomic>

namespace {
std::atomic<__time64_t (*)()> g_clock{nullptr};
}  // namespace

__time64_t PreviewNow() {
    __time64_t (*clock)() = g_clock.load(std::memory_order_acquire);
    return clock ? clock() : _time64(nullptr);
}

void SetPreviewClock(__time64_t (*now)()) {
    g_clock.store(now, std::memory_order_release);
}
