#include "ipc/ThreadSync.h"

#include <chrono>

#include "trace.h"

namespace ipc {
namespace {

constexpr size_t kMaxPendingPerThread = 1000;

}  // namespace

bool CThreadSync::Wait(uint64_t sequence, unsigned timeout_ms, bool* timed_out) {
    if (timed_out) *timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto it = pending_.find(sequence);
        if (it == pending_.end()) return false;  // dropped by the pending bound
        if (it->second.answered) return true;
        // A wake-up for another call (a late answer of an earlier one) is absorbed here and
        // the loop waits on for this call's own answer.
        if (wake_.wait_until(lock, deadline) == std::cv_status::timeout) {
            it = pending_.find(sequence);
            if (it == pending_.end()) return false;
            if (it->second.answered) return true;
            if (timed_out) *timed_out = true;
            return false;
        }
    }
}

bool CThreadSync::AddRequest(uint64_t sequence, void* context, google::protobuf::MessageLite* response) {
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.size() > kMaxPendingPerThread) {
            pending_.erase(pending_.begin());
            dropped = true;
        }
        Pending pending;
        pending.context = context;
        pending.response = response;
        pending_.emplace(sequence, std::move(pending));
    }
    if (dropped) wake_.notify_all();  // its caller, if one still waits, ends now instead of timing out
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

std::string CThreadSync::TakeAnswer(uint64_t sequence, bool* is_error, Outcome* outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(sequence);
    *is_error = it != pending_.end() && it->second.is_error;
    *outcome = it == pending_.end() || it->second.is_error ? Outcome::kBytes : it->second.outcome;
    return it == pending_.end() ? std::string() : std::move(it->second.bytes);
}

CThreadSync::Pending* CThreadSync::PendingForAnswer(uint64_t sequence) {
    IPC_TRACE("on response %llu", static_cast<unsigned long long>(sequence));
    auto it = pending_.find(sequence);
    if (it != pending_.end()) return &it->second;
    IPC_DROP("answer for sequence %llu that no call waits for dropped",
             static_cast<unsigned long long>(sequence));
    return nullptr;
}

bool CThreadSync::OnResponse(uint64_t sequence, std::string bytes, bool is_error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending* pending = PendingForAnswer(sequence);
        if (!pending) return false;
        pending->answered = true;
        pending->is_error = is_error;
        pending->bytes = std::move(bytes);
    }
    wake_.notify_all();
    return true;
}

bool CThreadSync::OnResponse(uint64_t sequence, const CPayload& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending* found = PendingForAnswer(sequence);
        if (!found) return false;
        Pending& pending = *found;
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
    }
    wake_.notify_all();
    return true;
}

size_t CThreadSync::FailPending(bool all, void* context, const std::string& reason) {
    size_t failed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [sequence, pending] : pending_) {
            if (pending.answered || (!all && pending.context != context)) continue;
            pending.answered = true;
            pending.is_error = true;
            pending.bytes = reason;
            ++failed;
        }
    }
    if (failed > 0) wake_.notify_all();
    return failed;
}

size_t CThreadSync::PendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

}  // namespace ipc
