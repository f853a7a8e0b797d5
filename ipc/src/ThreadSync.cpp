/*
 * Holds the calls one thread has pending, keyed by sequence, and lets that thread sleep until its
 * answer is in. AddRequest makes the entry, Wait sleeps on the futex word wake_sequence_,
 * OnResponse or FailPending fills the entry from another thread, TakeAnswer moves the result out
 * and RemoveRequest ends it. mutex_ guards the entries and waiters_. Code that answers or evicts
 * an entry calls ChangedLocked under the mutex and, if that returns true, WakeWaiters after
 * releasing it.
 */
#include "ipc/ThreadSync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "trace.h"

namespace ipc {
namespace {

// Compared with > before the new entry goes in, so the map peaks at 1001: at 1000 entries nothing
// is dropped, at 1001 one is erased first.
constexpr size_t kMaxPendingPerThread = 1000;

}  // namespace

namespace {

// Sleeps while `*word` is `expected`, until `deadline` on the monotonic clock at the latest.
void FutexWaitUntil(std::atomic<uint32_t>* word, uint32_t expected, const timespec& deadline) {
    // FUTEX_WAIT_BITSET takes an absolute time, so sleeping again after an early wake does not
    // lengthen the wait. The result is ignored because Wait rechecks the entry and the clock
    // whatever ended the sleep.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
            &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX, nullptr,
            nullptr, 0);
}

}  // namespace

bool CThreadSync::Wait(uint64_t sequence, unsigned timeout_ms, bool* timed_out) {
    if (timed_out) *timed_out = false;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // One carry is enough, as both parts are below a second. With 2500 ms from 10.7 s: seconds 12
    // and nanoseconds 1200000000 become 13 and 200000000.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Looked up afresh each round, since the entry may have been erased while the lock was
        // released. The answer is checked before the clock, so one that arrived right at the
        // deadline still counts, and a zero time-out succeeds if the answer is already in.
        auto it = pending_.find(sequence);
        if (it == pending_.end()) return false;  // dropped by the pending bound
        if (it->second.answered) return true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            if (timed_out) *timed_out = true;
            return false;
        }
        // A wake-up for another call (a late answer of an earlier one) is absorbed here and
        // the loop waits on for this call's own answer.
        const uint32_t seen = wake_sequence_.load(std::memory_order_relaxed);
        // `seen` was read under the mutex. If an answer lands between the unlock and the sleep,
        // the word has moved past `seen` and the futex call returns at once, so the wake-up is not
        // lost. waiters_ lets ChangedLocked spare the system call when nobody sleeps.
        ++waiters_;
        lock.unlock();
        FutexWaitUntil(&wake_sequence_, seen, deadline);
        lock.lock();
        --waiters_;
    }
}

bool CThreadSync::ChangedLocked() {
    wake_sequence_.fetch_add(1, std::memory_order_relaxed);
    return waiters_ > 0;
}

void CThreadSync::WakeWaiters() {
    FutexWakeAll(&wake_sequence_);
}

bool CThreadSync::AddRequest(uint64_t sequence, void* context, google::protobuf::MessageLite* response) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.size() > kMaxPendingPerThread) {
            pending_.erase(pending_.begin());
            wake = ChangedLocked();
        }
        Pending pending;
        pending.context = context;
        pending.response = response;
        pending_.emplace(sequence, std::move(pending));
    }
    if (wake) WakeWaiters();  // the dropped call's caller, if one still waits, ends now instead of timing out
    return true;
}

bool CThreadSync::RemoveRequest(uint64_t sequence) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(sequence);
    return true;
}

std::string CThreadSync::GetResponse(uint64_t sequence, bool* is_error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(sequence);
    if (is_error) *is_error = it != pending_.end() && it->second.is_error;
    return it == pending_.end() ? std::string() : it->second.bytes;
}

std::string CThreadSync::TakeResponse(uint64_t sequence, bool* is_error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(sequence);
    *is_error = it != pending_.end() && it->second.is_error;
    return it == pending_.end() ? std::string() : std::move(it->second.bytes);
}

// Reports kBytes for an error, since its text is not a response. A vanished entry gives an empty
// string, no error and kBytes.
std::string CThreadSync::TakeAnswer(uint64_t sequence, bool* is_error, Outcome* outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(sequence);
    *is_error = it != pending_.end() && it->second.is_error;
    *outcome = it == pending_.end() || it->second.is_error ? Outcome::kBytes : it->second.outcome;
    return it == pending_.end() ? std::string() : std::move(it->second.bytes);
}

// mutex_ must be held by the caller, for as long as the returned pointer is used.
CThreadSync::Pending* CThreadSync::PendingForAnswer(uint64_t sequence) {
    IPC_TRACE("on response %llu", static_cast<unsigned long long>(sequence));
    auto it = pending_.find(sequence);
    if (it != pending_.end()) return &it->second;
    IPC_DROP("answer for sequence %llu that no call waits for dropped",
             static_cast<unsigned long long>(sequence));
    return nullptr;
}

bool CThreadSync::OnResponse(uint64_t sequence, std::string bytes, bool is_error) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending* pending = PendingForAnswer(sequence);
        if (!pending) return false;
        pending->answered = true;
        pending->is_error = is_error;
        pending->bytes = std::move(bytes);
        wake = ChangedLocked();
    }
    if (wake) WakeWaiters();
    return true;
}

bool CThreadSync::OnResponse(uint64_t sequence, const CPayload& bytes) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending* found = PendingForAnswer(sequence);
        if (!found) return false;
        Pending& pending = *found;
        // Parsing happens under mutex_, so the waiting thread can neither leave Wait nor remove
        // the entry while its response object is being written. A failed parse still counts as an
        // answer: the caller wakes and reports it.
        if (!pending.response) {
            pending.bytes = bytes.ToString();
        } else if (pending.answered) {
            // The call may be reading its response object already.
            IPC_DROP("repeated answer for sequence %llu dropped", static_cast<unsigned long long>(sequence));
            return false;
        } else {
            pending.outcome = bytes.ParseInto(pending.response) ? Outcome::kParsed : Outcome::kParseFailed;
        }
        pending.answered = true;
        pending.is_error = false;
        wake = ChangedLocked();
    }
    if (wake) WakeWaiters();
    return true;
}

size_t CThreadSync::FailPending(bool all, void* context, const std::string& reason) {
    size_t failed = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [sequence, pending] : pending_) {
            if (pending.answered || (!all && pending.context != context)) continue;
            pending.answered = true;
            pending.is_error = true;
            pending.bytes = reason;
            ++failed;
        }
        if (failed > 0) wake = ChangedLocked();
    }
    if (wake) WakeWaiters();
    return failed;
}

size_t CThreadSync::PendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

}  // namespace ipc
