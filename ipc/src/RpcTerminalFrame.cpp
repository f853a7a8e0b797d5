/*
 * Joins a service and a channel to one named-pipe client. Outgoing messages from either are framed
 * in SendPieces and written to transport_; incoming blocks go from RecvCallback through protocol_
 * to OnPayloadReceived, which gives requests to the service and responses or errors to the
 * channel. Init binds send functions that capture this object and UnInit unbinds them, so the
 * object must outlive the binding. transport_lock_ is held shared while sending and exclusively
 * while the pointer changes.
 */
#include "ipc/RpcTerminalFrame.h"

#include <mutex>
#include <vector>

#include "send_binding.h"
#include "trace.h"

namespace ipc {

CRpcTerminalFrame::~CRpcTerminalFrame() {
    try {
        UnInit();
    } catch (...) {
    }
}

bool CRpcTerminalFrame::Init(IRpcService* service, CRpcChannel* channel, ITransferClient* transport,
                             const char* pipe_name, unsigned long buffer_size) {
    // Undoes an earlier binding before the arguments are checked, so an Init that fails also ends
    // the previous connection.
    UnInit();
    if (!pipe_name || !*pipe_name || buffer_size == 0) return false;
    service_ = service;
    if (service_) {
        service_->SetSendFunc(
            [this](void*, const char* data, unsigned long length) { return SendData(data, length); });
        service_->SetSendPiecesFunc([this](void*, const CPayload& bytes) { return SendPieces(bytes); });
    }
    channel_ = channel;
    if (channel_) {
        channel_->SetSendFunc(
            [this](const char* data, unsigned long length, void*) { return SendData(data, length); });
        channel_->SetSendPiecesFunc([this](const CPayload& bytes, void*) { return SendPieces(bytes); });
    }
    if (transport) return false;
    ITransferClient* client = CreateTransferClient(IMP_TYPE_NAMED_PIPE);
    if (!client) return false;
    {
        std::unique_lock<std::shared_mutex> lock(transport_lock_);
        transport_ = client;
    }
    // The callbacks are set before Connect, since data or a disconnect may arrive as soon as the
    // pipe is open. If Connect fails, the client stays in transport_ until the next UnInit frees
    // it.
    client->SetRecvCallback(&CRpcTerminalFrame::RecvCallback, this);
    client->SetDisconnectCallback(&CRpcTerminalFrame::DisconnectCallback, this);
    if (!client->Connect(pipe_name, buffer_size, 0)) return false;
    IPC_TRACE("begin to heart breat");
    return true;
}

bool CRpcTerminalFrame::UnInit() {
    // The transport goes first: once Disconnect has returned, no receive thread is serving a
    // request, so nothing uses the send functions or the framer while they are cleared.
    // Disconnect also ends a send of ours that the server does not read, where removing a
    // callback first would wait for it.
    ITransferClient* client;
    {
        // The pointer is copied under a shared lock. An exclusive lock here would wait for a
        // blocked SendPieces, which holds the lock shared until the Disconnect below ends its
        // send.
        std::shared_lock<std::shared_mutex> lock(transport_lock_);
        client = transport_;
    }
    if (client) {
        client->Disconnect(0);
        client->SetRecvCallback(nullptr, nullptr);
        client->SetDisconnectCallback(nullptr, nullptr);
    }
    UnbindSender(service_);
    UnbindSender(channel_);
    if (client) {
        // Waits for sends still holding the shared lock, so the client is not destroyed under
        // them; later sends find null and return false.
        std::unique_lock<std::shared_mutex> lock(transport_lock_);
        DestoryTransferClient(transport_);
        transport_ = nullptr;
    }
    return true;
}

bool CRpcTerminalFrame::SendData(const char* data, unsigned long length) {
    if (!data || length == 0) return false;
    return SendPieces(CPayload(data, length));
}

bool CRpcTerminalFrame::SendPieces(const CPayload& bytes) {
    if (bytes.empty()) return false;
    // Held until SendParts returns, which keeps the client alive. `parts` points into both `bytes`
    // and the framing buffer, so these must last as long.
    std::shared_lock<std::shared_mutex> lock(transport_lock_);
    if (!transport_) return false;
    // The message is written from where it lies, between framing pieces of a kept buffer.
    CBufferGuard framing(send_pool_);
    thread_local std::vector<PipeSlice> parts;
    if (!framing.get() || !protocol_.PackParts(bytes, *framing.get(), parts)) return false;
    return transport_->SendParts(parts.data(), parts.size(), 0);
}

void __stdcall CRpcTerminalFrame::RecvCallback(const char* data, unsigned long length, void* context) {
    if (!context) return;
    static_cast<CRpcTerminalFrame*>(context)->OnDataReceived(data, length);
}

void __stdcall CRpcTerminalFrame::DisconnectCallback(void* context) {
    if (!context) return;
    static_cast<CRpcTerminalFrame*>(context)->OnDisconnect();
}

void CRpcTerminalFrame::OnDisconnect() {
    // Calls already waiting are ended first, so they do not sleep on towards their time-out while
    // the disconnect handler runs.
    if (channel_) channel_->FailAllPendingCalls("Pipe closed!");
    if (disconnect_) disconnect_();
}

void CRpcTerminalFrame::OnDataReceived(const char* data, unsigned long length) {
    protocol_.UnpackPieces(data, length, [this](const CPayload& payload) { OnPayloadReceived(payload); });
}

void CRpcTerminalFrame::OnPayloadReceived(const char* data, unsigned long length) {
    OnPayloadReceived(CPayload(data, data ? length : 0));
}

void CRpcTerminalFrame::OnPayloadReceived(const CPayload& payload) {
    IPC_TRACE("OnPayloadReceived:%zu", payload.size());
    if (payload.empty()) return;
    EnvelopeView envelope;
    bool parsed = ParseEnvelope(payload, &envelope);
    IPC_TRACE("ParseFromArray:%d", parsed ? 1 : 0);
    if (!parsed) {
        IPC_DROP("envelope of %zu bytes that does not parse dropped", payload.size());
        return;
    }
    switch (envelope.type) {
        case IPC_TYPE_REQUEST:
            if (service_) service_->OnRequest(nullptr, envelope);
            break;
        case IPC_TYPE_RESPONSE:
        case IPC_TYPE_ERROR:
            if (channel_) channel_->OnResponseReceived(envelope);
            break;
        default:
            break;  // heartbeats are answered by the server side only
    }
}

}  // namespace ipc
