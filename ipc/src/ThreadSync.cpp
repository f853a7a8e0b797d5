#include "ipc/ThreadSync.h"

#include "trace.h"

namespace ipc {
namespace {

constexpr size_t kMaxPendingPerThread = 1000;

}  // namespace

CThreadSync::CThreadSync() : event_(KRT_CreateEvent(0)) {
    if (!event_) IPC_TRACE("Sync event create failed!");
}

CThreadSync::~CThreadSync() {
    if (event_) KRT_CloseEvent(event_);
}

bool CThreadSync::Wait(uint64_t sequence, unsigned timeout_ms, bool* timed_out) {
    if (timed_out) *timed_out = false;
    if (!event_) return false;
    const uint64_t deadline = KRT_GetTickCount() + timeout_ms;
    for (;;) {
        {
            CAutoLock lock(&lock_);
            auto it = pending_.find(sequence);
            if (it == pending_.end()) return false;  // dropped by the pending bound
            if (it->second.answered) return true;
        }
        uint64_t now = KRT_GetTickCount();
        if (now >= deadline) {
            if (timed_out) *timed_out = true;
            return false;
        }
        // An auto-reset event: a wake-up for a late answer of an earlier call is absorbed
        // here and the loop waits on for this call's own answer.
        KRT_WaitForSingleObject(event_, static_cast<unsigned>(deadline - now));
    }
}

bool CThreadSync::AddRequest(uint64_t sequence, void* context, google::protobuf::MessageLite* response) {
    if (!event_) {
        IPC_TRACE("Sync event is invalid!");
        return false;
    }
    CAutoLock lock(&lock_);
    if (pending_.size() > kMaxPendingPerThread) {
        pending_.erase(pending_.begin());
        KRT_SetEvent(event_);  // its caller, if one still waits, ends now instead of timing out
    }
    Pending pending;
    pending.context = context;
    pending.response = response;
    pending_.emplace(sequence, std::move(pending));
    return true;
}

bool CThreadSync::RemoveRequest(uint64_t sequence) {
    CAutoLock lock(&lock_);
    pending_.erase(sequence);
    return true;
}

std::string CThreadSync::GetResponse(uint64_t sequence, bool* is_error) {
    CAutoLock lock(&lock_);
    auto it = pending_.find(sequence);
    if (is_error) *is_error = it != pending_.end() && it->second.is_error;
    return it == pending_.end() ? std::string() : it->second.bytes;
}

std::string CThreadSync::TakeResponse(uint64_t sequence, bool* is_error) {
    CAutoLock lock(&lock_);
    auto it = pending_.find(sequence);
    *is_error = it != pending_.end() && it->second.is_error;
    return it == pending_.end() ? std::string() : std::move(it->second.bytes);
}

bool CThreadSync::OnResponse(uint64_t sequence, std::string bytes, bool is_error) {
    IPC_TRACE("on response %llu", static_cast<unsigned long long>(sequence));
    CAutoLock lock(&lock_);
    auto it = pending_.find(sequence);
    if (it == pending_.end()) {
        IPC_DROP("answer for sequence %llu that no call waits for dropped",
                 static_cast<unsigned long long>(sequence));
        return false;
    }
    it->second.answered = true;
    it->second.is_error = is_error;
    it->second.bytes = std::move(bytes);
    KRT_SetEvent(event_);
    return true;
}

std::string CThreadSync::TakeAnswer(uint64_t sequence, bool* is_error, Outcome* outcome) {
    CAutoLock lock(&lock_);
    auto it = pending_.find(sequence);
    *is_error = it != pending_.end() && it->second.is_error;
    *outcome = it == pending_.end() || it->second.is_error ? Outcome::kBytes : it->second.outcome;
    return it == pending_.end() ? std::string() : std::move(it->second.bytes);
}

bool CThreadSync::OnResponse(uint64_t sequence, const CPayload& bytes) {
    IPC_TRACE("on response %llu", static_cast<unsigned long long>(sequence));
    CAutoLock lock(&lock_);
    auto it = pending_.find(sequence);
    if (it == pending_.end()) {
        IPC_DROP("answer for sequence %llu that no call waits for dropped",
                 static_cast<unsigned long long>(sequence));
        return false;
    }
    Pending& pending = it->second;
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
    KRT_SetEvent(event_);
    return true;
}

size_t CThreadSync::FailPending(bool all, void* context, const std::string& reason) {
    CAutoLock lock(&lock_);
    size_t failed = 0;
    for (auto& [sequence, pending] : pending_) {
        if (pending.answered || (!all && pending.context != context)) continue;
        pending.answered = true;
        pending.is_error = true;
        pending.bytes = reason;
        ++failed;
    }
    if (failed > 0) KRT_SetEvent(event_);
    return failed;
}

size_t CThreadSync::PendingCount() {
    CAutoLock lock(&lock_);
    return pending_.size();
}

}  // namespace ipc
