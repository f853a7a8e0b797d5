// The serving side: a table from method name to an adapter that parses the request, runs a
// bound handler and sends the answer back through a send function.
#pragma once

#include <google/protobuf/service.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ipc.pb.h"
#include "ipc/CritSec.h"
#include "ipc/IpcTypes.h"
#include "ipc/Payload.h"
#include "ipc/RpcControllerEx.h"

namespace ipc {

// A served method: parses the request, runs the handler and hands the response on.
class MethodAdapter {
  public:
    // Sends the response back (at most once, before Invoke returns).
    using AnswerFunc = std::function<void(const google::protobuf::MessageLite& response)>;

    virtual ~MethodAdapter() = default;
    // `request` is the request's bytes where they were received. An adapter that answers
    // nothing sends an empty response.
    virtual void Invoke(google::protobuf::RpcController* /*controller*/, const CPayload& /*request*/,
                        const AnswerFunc& /*answer*/, google::protobuf::Closure* /*done*/) {}
};

template <typename Request, typename Response>
class MethodAdapterImp : public MethodAdapter {
  public:
    using Handler = std::function<void(google::protobuf::RpcController*, const Request*, Response*,
                                       google::protobuf::Closure*)>;
    explicit MethodAdapterImp(Handler handler) : handler_(std::move(handler)) {}

    // A request with a required field missing still reaches the handler with what could be read.
    void Invoke(google::protobuf::RpcController* controller, const CPayload& request_bytes,
                const AnswerFunc& answer, google::protobuf::Closure* done) override {
        Request request;
        request_bytes.ParseInto(&request, true);
        Response response;
        if (handler_) handler_(controller, &request, &response, done);
        answer(response);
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
    // Sends answer bytes in the pieces they lie in (a large field of the response is not
    // copied into one buffer first); preferred to the SendFunc when bound.
    using SendPiecesFunc = std::function<bool(void* context, const CPayload& bytes)>;

    void SetSendFunc(SendFunc function);
    void SetSendPiecesFunc(SendPiecesFunc function);
    bool SendData(void* context, const char* data, unsigned long length);
    // Through the pieces function, or joined through the SendFunc when that is all there is.
    bool SendPieces(void* context, const CPayload& bytes);
    // Serves a request envelope (type 0) and sends the answer to `context`. A method that is
    // not served gets an error answer (type 3).
    void OnRequest(void* context, const EnvelopeView& envelope);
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
    SendPiecesFunc send_pieces_;
};

}  // namespace ipc
