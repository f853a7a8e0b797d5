// The calling side of synchronous calls: wraps a request into an ipc_transfer envelope,
// hands it to a send function and blocks the calling thread until the answer with the
// call's own sequence arrives, the call's time-out passes or the pipe closes.
#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/service.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ipc.pb.h"
#include "ipc/CritSec.h"
#include "ipc/IpcTypes.h"
#include "ipc/Payload.h"
#include "ipc/RpcControllerEx.h"
#include "ipc/ThreadSync.h"

namespace ipc {

// The calling side. Any number of threads may call at once; each waits on its own
// CThreadSync, found through its thread id carried in user_data.
class CRpcChannel : public google::protobuf::RpcChannel {
  public:
    // Sends serialized envelope bytes; the context is the controller's user context.
    using SendFunc = std::function<bool(const char* data, unsigned long length, void* context)>;

    CRpcChannel();
    ~CRpcChannel() override;

    // Synchronous: returns when the answer has been parsed into `response` or the call failed;
    // the outcome is in `controller` (may be null). `done` is neither run nor kept.
    void CallMethod(const google::protobuf::MethodDescriptor* method,
                    google::protobuf::RpcController* controller, const google::protobuf::Message* request,
                    google::protobuf::Message* response, google::protobuf::Closure* done) override;

    // Sends envelope bytes in the pieces they lie in (a large field of the request is not
    // copied into one buffer first); preferred to the SendFunc when bound.
    using SendPiecesFunc = std::function<bool(const CPayload& bytes, void* context)>;

    // Binds (or, empty, unbinds) the send function. Thread-safe.
    void SetSendFunc(SendFunc function);
    void SetSendPiecesFunc(SendPiecesFunc function);
    bool SendData(const char* data, unsigned long length, void* context);
    // Through the pieces function, or joined through the SendFunc when that is all there is.
    bool SendPieces(const CPayload& bytes, void* context);
    std::shared_ptr<CThreadSync> GetThreadSync(int32_t thread_id);
    // Routes an answer (type 1, or 3 for an error answer) to the waiting thread. Answers that
    // name a thread without calls, or a sequence no longer pending, are dropped with a log line.
    // The answer is parsed into the waiting call's response object on this thread, from
    // where its bytes lie.
    void OnResponseReceived(const EnvelopeView& envelope);
    void OnResponseReceived(ipc_transfer& envelope);

    // The pipe closed: calls waiting for an answer through it fail at once with `reason`
    // instead of waiting out their time-out. Called by the frames on the transport's thread.
    void FailAllPendingCalls(const std::string& reason);
    void FailPendingCallsTo(void* context, const std::string& reason);

    void SetCallTimeout(unsigned milliseconds) { timeout_ms_ = milliseconds; }
    unsigned GetCallTimeout() const { return timeout_ms_; }

  private:
    std::shared_ptr<CThreadSync> FindThreadSync(int32_t thread_id);
    void FailPending(bool all, void* context, const std::string& reason);

    std::atomic<uint64_t> counter_{0};
    std::atomic<unsigned> timeout_ms_;
    CCritSec lock_;
    std::map<int32_t, std::shared_ptr<CThreadSync>> syncs_;
    CCritSec send_lock_;
    SendFunc send_;
    SendPiecesFunc send_pieces_;
};

// The name the calling endpoints derive from.
class IRpcClient : public CRpcChannel {};

}  // namespace ipc
