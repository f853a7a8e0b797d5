// Helpers of the preview-part tests: a settable preview clock and recognisable bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "PreviewClock.h"

namespace parts_test {

// Sets the preview clock to a value the test moves; the system clock comes back when it goes.
class ManualClock {
  public:
    explicit ManualClock(__time64_t start = 1700000000) {
        now_ = start;
        SetPreviewClock(&Now);
    }
    ~ManualClock() { SetPreviewClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void Advance(__time64_t seconds) { now_ += seconds; }

  private:
    static __time64_t Now() { return now_.load(); }
    static inline std::atomic<__time64_t> now_{0};
};

// `length` bytes counting on from `first` (mod 251, so a shift by whole blocks shows).
inline std::vector<uint8_t> Pattern(size_t length, size_t first = 0) {
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; i++) out[i] = static_cast<uint8_t>((first + i) % 251);
    return out;
}

}  // namespace parts_test
