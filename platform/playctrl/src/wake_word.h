// A word one thread sleeps on until others change it (a Linux futex): how a live port's
// thread waits for its next block. A condition variable would serve too, but its mutex comes
// back from every wait marked as contended, so its next release costs one more system call:
// one a picture for every live port.
//
// Thread-safe: Wait on one thread, Wake from any.
#pragma once

#include <atomic>
#include <cstdint>

namespace playctrl {

class WakeWord {
  public:
    // The word now; pass it to Wait after checking what the waiter waits for.
    uint32_t Value() const { return word_.load(std::memory_order_acquire); }
    // Sleeps unless the word has changed since `seen` was read; may also return without a
    // change, so the caller checks again.
    void Wait(uint32_t seen);
    // Changes the word and wakes the thread sleeping on it, if any.
    void Wake();

  private:
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<uint32_t> word_{0};
};

}  // namespace playctrl
