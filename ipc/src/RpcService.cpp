/*
 * Answers request envelopes: OnRequest looks the method up by name, lets its adapter run, and
 * sends the response back with the request's sequence and user_data, by which the caller finds its
 * waiting call. Normal responses leave through SendPieces, while refusals, empty answers and
 * heartbeats are built as an ipc_transfer and leave whole through SendEnvelope and SendData. The
 * send functions are guarded by send_lock_, but methods_ is used without a lock, so methods must
 * be registered before other threads serve requests.
 */
#include "envelope_io.h"
#include "ipc/RpcCore.h"
#include "send_binding.h"
#include "trace.h"

namespace ipc {

// A second registration under the same name replaces the first; OnRequest treats a null adapter as
// a method that is not registered.
void IRpcService::RegisterMethod(const std::string& name, std::shared_ptr<MethodAdapter> adapter) {
    methods_[name] = std::move(adapter);
}

void IRpcService::SetSendFunc(SendFunc function) {
    CAutoLock lock(&send_lock_);
    send_ = std::move(function);
}

void IRpcService::SetSendPiecesFunc(SendPiecesFunc function) {
    CAutoLock lock(&send_lock_);
    send_pieces_ = std::move(function);
}

bool IRpcService::SendPieces(void* context, const CPayload& bytes) {
    SendPiecesFunc send;
    {
        CAutoLock lock(&send_lock_);
        send = send_pieces_;
    }
    return SendPiecesOrWhole(
        bytes, static_cast<bool>(send), [&](const CPayload& pieces) { return send(context, pieces); },
        [&](const char* data, unsigned long length) { return SendData(context, data, length); });
}

bool IRpcService::SendData(void* context, const char* data, unsigned long length) {
    if (!data || length == 0) return false;
    SendFunc send;
    {
        CAutoLock lock(&send_lock_);
        send = send_;
    }
    return send && send(context, data, length);
}

bool IRpcService::SendEnvelope(void* context, const ipc_transfer& envelope) {
    // One buffer per thread, kept between answers: the bytes are sent before this returns.
    thread_local std::string bytes;
    if (!envelope.SerializeToString(&bytes)) return false;
    return SendData(context, bytes.data(), static_cast<unsigned long>(bytes.size()));
}

void IRpcService::OnRequest(void* context, const ipc_transfer& envelope) {
    OnRequest(context, ViewOf(envelope));
}

void IRpcService::OnRequest(void* context, const EnvelopeView& envelope) {
    if (envelope.type != IPC_TYPE_REQUEST) return;
    IPC_TRACE("on request %llu", static_cast<unsigned long long>(envelope.sequence));

    ipc_transfer answer;
    answer.set_sequence(envelope.sequence);
    answer.set_method_name(envelope.method_name);
    answer.set_user_data(envelope.user_data);

    auto it = methods_.find(envelope.method_name);
    if (it == methods_.end() || !it->second) {
        // Without an answer the caller would wait out its whole time-out.
        IPC_DROP("request for method \"%.64s\", which is not served, refused", envelope.method_name.c_str());
        answer.set_type(IPC_TYPE_ERROR);
        answer.set_message("method not served");
        if (!SendEnvelope(context, answer)) IPC_TRACE("SendData Error");
        return;
    }
    CRpcControllerEx controller(context);
    bool answered = false;
    // The callback captures locals by reference, so it may be used only until OnRequest returns.
    it->second->Invoke(
        &controller, envelope.message,
        [&](const google::protobuf::MessageLite& response) {
            if (answered) return;
            // Set before sending, so a second response from the adapter is ignored, and a failed
            // send is not followed by the empty answer below.
            answered = true;
            // One buffer per thread, kept between answers: the bytes are sent before this returns.
            thread_local EnvelopePieces bytes;
            if (!SerializeEnvelope(envelope.sequence, IPC_TYPE_RESPONSE, envelope.method_name, response,
                                   envelope.user_data, &bytes) ||
                !SendPieces(context, bytes.payload()))
                IPC_TRACE("SendData Error");
        },
        nullptr);
    // Past this point the adapter has returned without a response. An empty one is sent so that
    // the caller's wait ends now rather than at its time-out.
    if (answered) return;
    answer.set_type(IPC_TYPE_RESPONSE);
    answer.set_message("");
    if (!SendEnvelope(context, answer)) IPC_TRACE("SendData Error");
}

// Replies with the text plus a suffix: "ping" becomes "ping:ack" and a null text becomes ":ack".
// The result of the send is not reported.
void IRpcService::OnHeartBeat(void* context, const char* text) {
    ipc_transfer answer;
    answer.set_sequence(0);
    answer.set_type(IPC_TYPE_HEARTBEAT);
    answer.set_method_name("");
    answer.set_message(std::string(text ? text : "") + ":ack");
    answer.set_user_data(0);
    SendEnvelope(context, answer);
}

}  // namespace ipc
