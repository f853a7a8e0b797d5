/*
 * Turns a protobuf call into a blocking exchange over whichever send function has been bound.
 * CallMethod registers the call under its thread's CThreadSync, sends the request and sleeps
 * there. OnResponseReceived uses the thread id carried in the envelope's user_data to find that
 * same object and hands it the answer by sequence number. FailPending ends waits early with a
 * reason. Two locks stay apart: send_lock_ guards the bound send functions, lock_ guards the map
 * of sync objects, and neither is held while sending or waiting.
 */
#include "ipc/RpcChannel.h"

#include <google/protobuf/descriptor.h>
#include <pthread.h>

#include <vector>

#include "envelope_io.h"
#include "pipecourier/pipecourier.h"
#include "send_binding.h"
#include "trace.h"

namespace ipc {
namespace {

// Reads the environment on first use, so a SetDefaultCallTimeout that comes first still builds the
// value from it and then overwrites it.
std::atomic<unsigned>& default_timeout_ms() {
    static std::atomic<unsigned> value{
        pipecourier::MillisecondsFromEnvironment("IPC_CALL_TIMEOUT_MS", kDefaultCallTimeoutMs)};
    return value;
}

}  // namespace

// Reaches channels constructed afterwards; the constructor copies the value, so this call leaves
// existing ones as they are.
void SetDefaultCallTimeout(unsigned milliseconds) {
    default_timeout_ms() = milliseconds;
}
unsigned GetDefaultCallTimeout() {
    return default_timeout_ms();
}

namespace {
// Counts forks, so a child's threads ask the kernel for their ids again.
std::atomic<unsigned> g_fork_generation{0};
}  // namespace

int32_t GetCurrentThreadId() {
    // Kept per thread: a call needs it twice, and asking the kernel is a system call.
    static const bool registered = pthread_atfork(nullptr, nullptr, [] { ++g_fork_generation; }) == 0;
    (void)registered;
    // The fork count starts at 0, so a new thread's first call sees ~0u differ from 0 and asks the
    // kernel. Later calls compare 0 with 0 until a fork makes the child's count 1.
    thread_local unsigned generation = ~0u;
    thread_local int32_t id = 0;
    const unsigned now = g_fork_generation.load(std::memory_order_relaxed);
    if (generation != now) {
        id = static_cast<int32_t>(syscall(SYS_gettid));
        generation = now;
    }
    return id;
}

CRpcChannel::CRpcChannel() : timeout_ms_(GetDefaultCallTimeout()) {}

CRpcChannel::~CRpcChannel() {
    SetSendFunc(nullptr);
    SetSendPiecesFunc(nullptr);
    CAutoLock lock(&lock_);
    syncs_.clear();
}

void CRpcChannel::SetSendFunc(SendFunc function) {
    CAutoLock lock(&send_lock_);
    send_ = std::move(function);
}

void CRpcChannel::SetSendPiecesFunc(SendPiecesFunc function) {
    CAutoLock lock(&send_lock_);
    send_pieces_ = std::move(function);
}

bool CRpcChannel::SendPieces(const CPayload& bytes, void* context) {
    SendPiecesFunc send;
    {
        // Just the copy is made under the lock. The send itself may block, and SetSendPiecesFunc
        // need not wait for it.
        CAutoLock lock(&send_lock_);
        send = send_pieces_;
    }
    return SendPiecesOrWhole(
        bytes, static_cast<bool>(send), [&](const CPayload& pieces) { return send(pieces, context); },
        [&](const char* data, unsigned long length) { return SendData(data, length, context); });
}

bool CRpcChannel::SendData(const char* data, unsigned long length, void* context) {
    if (!data || length == 0) return false;
    SendFunc send;
    {
        CAutoLock lock(&send_lock_);
        send = send_;
    }
    return send && send(data, length, context);
}

std::shared_ptr<CThreadSync> CRpcChannel::GetThreadSync(int32_t thread_id) {
    CAutoLock lock(&lock_);
    auto& sync = syncs_[thread_id];
    if (!sync) sync = std::make_shared<CThreadSync>();
    return sync;
}

// Unlike GetThreadSync this creates nothing, so an answer naming an unknown thread does not add an
// entry to the map.
std::shared_ptr<CThreadSync> CRpcChannel::FindThreadSync(int32_t thread_id) {
    CAutoLock lock(&lock_);
    auto it = syncs_.find(thread_id);
    return it == syncs_.end() ? nullptr : it->second;
}

void CRpcChannel::CallMethod(const google::protobuf::MethodDescriptor* method,
                             google::protobuf::RpcController* controller,
                             const google::protobuf::Message* request, google::protobuf::Message* response,
                             google::protobuf::Closure* /*done*/) {
    auto fail = [controller](const char* reason) {
        if (controller) controller->SetFailed(reason);
    };
    if (!method || !request || !response) {
        IPC_TRACE("Input param is invalid!");
        fail("Input param is invalid!");
        return;
    }
    const uint64_t sequence = ++counter_;
    const int32_t thread = GetCurrentThreadId();

    // One buffer per thread, kept between calls: a call's bytes are sent before it waits.
    thread_local EnvelopePieces bytes;
    if (!SerializeEnvelope(sequence, IPC_TYPE_REQUEST, method->name(), *request, thread, &bytes)) {
        fail("Request serialize failed!");
        return;
    }

    // The call is registered before it is sent, because the answer may arrive on another thread
    // before this one reaches Wait, and OnResponse drops an answer whose sequence it does not
    // find.
    std::shared_ptr<CThreadSync> sync = GetThreadSync(thread);
    if (!sync) {
        fail("Get thread sync failed!");
        return;
    }
    auto* controller_ex = dynamic_cast<CRpcControllerEx*>(controller);
    void* context = controller_ex ? controller_ex->GetUserContext() : nullptr;
    // The answer is parsed into `response` on the thread that receives it.
    if (!sync->AddRequest(sequence, context, response)) {
        fail("Thread sync add request failed!");
        return;
    }
    IPC_TRACE("request %llu", static_cast<unsigned long long>(sequence));

    bool timed_out = false;
    if (!SendPieces(bytes.payload(), context)) {
        IPC_TRACE("SendDataError");
        fail("Send failed!");
    } else if (!sync->Wait(sequence, timeout_ms_, &timed_out)) {
        if (timed_out) {
            IPC_DROP("call %s (sequence %llu) got no answer within %u ms", method->name().c_str(),
                     static_cast<unsigned long long>(sequence), static_cast<unsigned>(timeout_ms_));
            fail("Wait for response timed out!");
        } else {
            // Dropped by the bound on pending calls of this thread, or no wait object.
            IPC_DROP("call %s (sequence %llu) is no longer pending", method->name().c_str(),
                     static_cast<unsigned long long>(sequence));
            fail("Wait for response failed!");
        }
    } else {
        // Error text becomes the failure reason. Otherwise kParsed means the receiving thread has
        // already filled `response`, kParseFailed that it tried and could not, and kBytes leaves
        // the parsing to this thread.
        bool is_error = false;
        auto outcome = CThreadSync::Outcome::kBytes;
        std::string answer = sync->TakeAnswer(sequence, &is_error, &outcome);
        if (is_error) {
            fail(answer.c_str());
        } else if (outcome == CThreadSync::Outcome::kParseFailed ||
                   (outcome == CThreadSync::Outcome::kBytes && !response->ParseFromString(answer))) {
            fail("Response parser failed!");
        }
    }
    // Needed after a failed send or a time-out as well, since the entry holds the caller's
    // `response` pointer. OnResponse parses under the mutex that RemoveRequest takes, so after
    // this line a late answer cannot write into an object the caller may already have destroyed.
    sync->RemoveRequest(sequence);
}

void CRpcChannel::OnResponseReceived(ipc_transfer& envelope) {
    OnResponseReceived(ViewOf(envelope));
}

void CRpcChannel::OnResponseReceived(const EnvelopeView& envelope) {
    IPC_TRACE("OnResponseReceived:sequence %llu type %d method %s user_data %d, %zu message bytes",
              static_cast<unsigned long long>(envelope.sequence), envelope.type, envelope.method_name.c_str(),
              envelope.user_data, envelope.message.size());
    std::shared_ptr<CThreadSync> sync = FindThreadSync(envelope.user_data);
    if (!sync) {
        IPC_DROP("answer naming thread %d, which has no call, dropped", envelope.user_data);
        return;
    }
    if (envelope.type == IPC_TYPE_ERROR) {
        sync->OnResponse(envelope.sequence,
                         "Peer refused the call: " + envelope.message.Sub(0, 256).ToString(), true);
    } else {
        sync->OnResponse(envelope.sequence, envelope.message);
    }
}

// Copies the pointers first, so lock_ is free while each CThreadSync takes its own mutex, and the
// copies keep the objects alive meanwhile.
void CRpcChannel::FailPending(bool all, void* context, const std::string& reason) {
    std::vector<std::shared_ptr<CThreadSync>> syncs;
    {
        CAutoLock lock(&lock_);
        for (auto& [thread, sync] : syncs_) syncs.push_back(sync);
    }
    size_t failed = 0;
    for (auto& sync : syncs) failed += sync->FailPending(all, context, reason);
    if (failed > 0) IPC_DROP("%zu waiting calls ended: %s", failed, reason.c_str());
}

void CRpcChannel::FailAllPendingCalls(const std::string& reason) {
    FailPending(true, nullptr, reason);
}

// Matches the context recorded by CallMethod, so a null `context` ends the calls made without a
// user context.
void CRpcChannel::FailPendingCallsTo(void* context, const std::string& reason) {
    FailPending(false, context, reason);
}

}  // namespace ipc
