// Synchronous calls of protobuf generic services over a byte channel.
//
// The calling side, CRpcChannel, wraps a request into an ipc_transfer envelope, hands it to a
// send function and blocks the calling thread until the answer with the call's own sequence
// arrives or the call's time-out passes. The serving side, IRpcService, is a table from method
// name to an adapter that parses the request, runs a bound handler and sends the answer back.
// Neither knows of pipes: a frame binds the send functions and feeds received envelopes in.
#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/service.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ipc.pb.h"
#include "krt/krt.h"

namespace ipc {

// Kinds of envelope (ipc_transfer.type).
enum IpcType : int32_t {
    IPC_TYPE_REQUEST = 0,
    IPC_TYPE_RESPONSE = 1,
    IPC_TYPE_HEARTBEAT = 2,
    // Answer to a request that could not be served (an unknown method): the message holds the
    // reason. The caller's call fails with it at once instead of waiting for its time-out.
    IPC_TYPE_ERROR = 3,
};

// Time a synchronous call waits for its answer unless its channel says otherwise.
constexpr unsigned kDefaultCallTimeoutMs = 30000;
// Sets the time-out of channels created afterwards (a process setting; tests shorten it).
void SetDefaultCallTimeout(unsigned milliseconds);
unsigned GetDefaultCallTimeout();

// The calling thread's id as carried in user_data (the kernel thread id).
int32_t GetCurrentThreadId();

// A lock (critical section) and its scoped holder.
class CCritSec {
  public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

class CAutoLock {
  public:
    explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    ~CAutoLock() { lock_->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

  private:
    CCritSec* lock_;
};

// Outcome of one call and the caller's context (the connection to send to, or null).
// Reset, StartCancel and NotifyOnCancel do nothing; a call cannot be cancelled.
class CRpcControllerEx : public google::protobuf::RpcController {
  public:
    explicit CRpcControllerEx(void* user_context = nullptr) : user_context_(user_context) {}
    void Reset() override {}
    bool Failed() const override { return !ok_; }
    std::string ErrorText() const override { return error_text_; }
    void StartCancel() override {}
    void SetFailed(const std::string& reason) override {
        error_text_ = reason;
        ok_ = false;
    }
    bool IsCanceled() const override { return false; }
    void NotifyOnCancel(google::protobuf::Closure* /*callback*/) override {}
    void* GetUserContext() const { return user_context_; }

  private:
    bool ok_ = true;
    std::string error_text_;
    void* user_context_;
};

// The wait object of one calling thread: its pending calls and an auto-reset event.
// Thread-safe.
class CThreadSync {
  public:
    CThreadSync();
    ~CThreadSync();
    CThreadSync(const CThreadSync&) = delete;
    CThreadSync& operator=(const CThreadSync&) = delete;

    // Waits until the answer for `sequence` has arrived (true) or `timeout_ms` passed (false).
    // Answers for other sequences, late ones included, do not end the wait.
    bool Wait(uint64_t sequence, unsigned timeout_ms);
    // Registers a pending call addressed to `context` (the connection); with more than 1000
    // pending the lowest is dropped first.
    bool AddRequest(uint64_t sequence, void* context = nullptr);
    bool RemoveRequest(uint64_t sequence);
    // The answer's bytes (empty for an unknown or unanswered sequence); `is_error` tells an
    // error answer, whose bytes are the call's failure text.
    std::string GetResponse(uint64_t sequence, bool* is_error = nullptr);
    // Like GetResponse, but moves the bytes out (the call is about to forget the sequence).
    std::string TakeResponse(uint64_t sequence, bool* is_error);
    // Stores the answer of a pending call and wakes its thread; false for a sequence that is
    // not pending (a late answer to a call that gave up).
    bool OnResponse(uint64_t sequence, std::string bytes, bool is_error = false);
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
    };
    KRT_EVENT event_;
    CCritSec lock_;
    std::map<uint64_t, Pending> pending_;
};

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

    // Binds (or, empty, unbinds) the send function. Thread-safe.
    void SetSendFunc(SendFunc function);
    bool SendData(const char* data, unsigned long length, void* context);
    std::shared_ptr<CThreadSync> GetThreadSync(int32_t thread_id);
    // Routes an answer (type 1, or 3 for an error answer) to the waiting thread. Answers that
    // name a thread without calls, or a sequence no longer pending, are dropped with a log line.
    void OnResponseReceived(const ipc_transfer& envelope);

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
};

// The name the calling endpoints derive from.
class IRpcClient : public CRpcChannel {};

// A served method: parses the request, runs the handler, serializes the response.
class MethodAdapter {
  public:
    virtual ~MethodAdapter() = default;
    virtual void Invoke(google::protobuf::RpcController* /*controller*/, const std::string& /*request*/,
                        std::string* /*response*/, google::protobuf::Closure* /*done*/) {}
};

template <typename Request, typename Response>
class MethodAdapterImp : public MethodAdapter {
  public:
    using Handler = std::function<void(google::protobuf::RpcController*, const Request*, Response*,
                                       google::protobuf::Closure*)>;
    explicit MethodAdapterImp(Handler handler) : handler_(std::move(handler)) {}

    // A request with a required field missing still reaches the handler with what could be read.
    void Invoke(google::protobuf::RpcController* controller, const std::string& request_bytes,
                std::string* response_bytes, google::protobuf::Closure* done) override {
        Request request;
        request.ParsePartialFromString(request_bytes);
        Response response;
        if (handler_) handler_(controller, &request, &response, done);
        response.SerializePartialToString(response_bytes);
    }

  private:
    Handler handler_;
};

// The serving side: method table and the send function for answers. Methods are registered
// before a frame is bound and only read afterwards. OnRequest and OnHeartBeat run on the
// frame's receive thread.
class IRpcService {
  public:
    using SendFunc = std::function<bool(void* context, const char* data, unsigned long length)>;

    IRpcService() = default;
    IRpcService(const IRpcService&) = delete;
    IRpcService& operator=(const IRpcService&) = delete;

    // A later registration of the same name replaces the earlier one.
    void RegisterMethod(const std::string& name, std::shared_ptr<MethodAdapter> adapter);
    void SetSendFunc(SendFunc function);
    bool SendData(void* context, const char* data, unsigned long length);
    // Serves a request envelope (type 0) and sends the answer to `context`. A method that is
    // not served gets an error answer (type 3).
    void OnRequest(void* context, const ipc_transfer& envelope);
    // Answers a heartbeat with the text followed by ":ack".
    void OnHeartBeat(void* context, const char* text);

  protected:
    ~IRpcService() = default;

  private:
    bool SendEnvelope(void* context, const ipc_transfer& envelope);

    std::map<std::string, std::shared_ptr<MethodAdapter>> methods_;
    CCritSec send_lock_;
    SendFunc send_;
};

}  // namespace ipc
