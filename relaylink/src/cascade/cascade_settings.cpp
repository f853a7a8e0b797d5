/*
 * Holds two process-wide integers, each in a function-local static that takes its first value from
 * the environment and later changes only through its setter. Getter and setter share one atomic,
 * so the next read sees a new value without a lock.
 */
#include "relaylink/cascade_settings.h"

#include <atomic>
#include <climits>
#include <cstdlib>

namespace relaylink {
namespace {

// A positive decimal from the environment, or `fallback`.
int FromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "500ms" stops strtol at the "m" and yields the fallback, as do 0 and negatives; the INT_MAX
    // test keeps the cast from narrowing.
    if (*end != '\0' || value < 1 || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}

std::atomic<int>& tick_ms() {
    static std::atomic<int> value{FromEnvironment("RELAYLINK_TICK_MS", kDefaultTickMs)};
    return value;
}

std::atomic<int>& heartbeat_ticks() {
    static std::atomic<int> value{FromEnvironment("RELAYLINK_HEARTBEAT_TICKS", kDefaultHeartbeatTicks)};
    return value;
}

}  // namespace

int GetTickMs() {
    return tick_ms().load();
}

bool SetTickMs(int milliseconds) {
    if (milliseconds < 1) return false;
    tick_ms().store(milliseconds);
    return true;
}

int GetHeartbeatTicks() {
    return heartbeat_ticks().load();
}

bool SetHeartbeatTicks(int ticks) {
    if (ticks < 1) return false;
    heartbeat_ticks().store(ticks);
    return true;
}

}  // namespace relaylink
