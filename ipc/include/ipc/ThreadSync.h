// The wait object of one calling thread.
#pragma once

#include <google/protobuf/message_lite.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ipc/Payload.h"

namespace ipc {

// The wait object of one calling thread: its pending calls and what its thread waits on.
// Thread-safe.
class CThreadSync {
  public:
    CThreadSync() = default;
    ~CThreadSync() = default;
    CThreadSync(const CThreadSync&) = delete;
    CThreadSync& operator=(const CThreadSync&) = delete;

    // Waits until the answer for `sequence` has arrived (true). False when `timeout_ms` passed
    // (`timed_out`, when given, is then set) or the sequence is not pending (never added, or
    // dropped by the pending bound). Answers for other sequences, late ones included, do not
    // end the wait.
    bool Wait(uint64_t sequence, unsigned timeout_ms, bool* timed_out = nullptr);
    // Registers a pending call addressed to `context` (the connection); with more than 1000
    // pending the lowest is dropped first. With `response`, the answer is parsed straight into
    // it where it arrives (until the call is removed), instead of being kept as bytes.
    bool AddRequest(uint64_t sequence, void* context = nullptr,
                    google::protobuf::MessageLite* response = nullptr);
    bool RemoveRequest(uint64_t sequence);
    // The answer's bytes (empty for an unknown or unanswered sequence); `is_error` tells an
    // error answer, whose bytes are the call's failure text.
    std::string GetResponse(uint64_t sequence, bool* is_error = nullptr);
    // Like GetResponse, but moves the bytes out (the call is about to forget the sequence).
    std::string TakeResponse(uint64_t sequence, bool* is_error);
    // Stores the answer of a pending call and wakes its thread; false for a sequence that is
    // not pending (a late answer to a call that gave up).
    bool OnResponse(uint64_t sequence, std::string bytes, bool is_error = false);
    // Stores (or, for a call with a response object, parses) an answer's bytes where they lie;
    // a repeated answer for a call with a response object is dropped.
    bool OnResponse(uint64_t sequence, const CPayload& bytes);
    // How the answer of a call with a response object came: parsed into it, or not.
    enum class Outcome { kBytes, kParsed, kParseFailed };
    // Like TakeResponse, also telling whether the answer is already in the response object.
    std::string TakeAnswer(uint64_t sequence, bool* is_error, Outcome* outcome);
    size_t PendingCount();
    // Ends the waiting calls (all of them, or those addressed to `context`) as failed with
    // `reason`; returns how many.
    size_t FailPending(bool all, void* context, const std::string& reason);

  private:
    struct Pending {
        bool answered = false;
        bool is_error = false;
        std::string bytes;
        void* context = nullptr;
        google::protobuf::MessageLite* response = nullptr;
        Outcome outcome = Outcome::kBytes;
    };
    // The pending call an answer is for, or null (logged) when no call waits for it; under
    // mutex_.
    Pending* PendingForAnswer(uint64_t sequence);
    // Under mutex_, after a change a waiter may wait for: moves the wake sequence on; true
    // when a thread sleeps and WakeWaiters must follow (after the lock is let go).
    bool ChangedLocked();
    void WakeWaiters();
    // Every wait checks the state under the lock, so a wake-up meant for another call ends no
    // call. A waiter sleeps on `wake_sequence_` (a futex), not on a condition variable: a
    // thread woken from a condition variable takes the lock back marked as contended, and its
    // unlock then makes a futex wake that finds no one, once per call. Answers bump the
    // sequence under the lock and wake only when `waiters_` says someone sleeps.
    std::mutex mutex_;
    std::atomic<uint32_t> wake_sequence_{0};
    int waiters_ = 0;  // under mutex_
    std::map<uint64_t, Pending> pending_;
};

}  // namespace ipc
