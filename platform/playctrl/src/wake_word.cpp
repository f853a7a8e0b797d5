#include "wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace playctrl {
namespace {

// The futex system call takes the word's plain address.
uint32_t* Address(std::atomic<uint32_t>* word) {
    return reinterpret_cast<uint32_t*>(word);
}

}  // namespace

void WakeWord::Wait(uint32_t seen) {
    // Returns at once (EAGAIN) when the word no longer holds `seen`.
    syscall(SYS_futex, Address(&word_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeWord::Wake() {
    word_.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, Address(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace playctrl
