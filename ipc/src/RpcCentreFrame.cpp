#include "ipc/RpcCentreFrame.h"

#include <cstring>
#include <vector>

#include "send_binding.h"
#include "trace.h"

namespace ipc {
namespace {

// Connections served at one time. A framer is kept per open connection (a closed one's goes
// at once). The transport closes a connection beyond this many as soon as it comes; the check
// here stays for a transport that does not.
constexpr size_t kMaxConnectionFramers = kPipeMaxConnections;

}  // namespace

CRpcCentreFrame::~CRpcCentreFrame() {
    try {
        UnInit();
    } catch (...) {
    }
}

bool CRpcCentreFrame::Init(IRpcService* service, CRpcChannel* channel, ITransferServer* server,
                           const char* pipe_name, unsigned long buffer_size) {
    UnInit();
    if (!pipe_name || !*pipe_name || buffer_size == 0) return false;
    service_ = service;
    if (service_) {
        service_->SetSendFunc([this](void* connection, const char* data, unsigned long length) {
            return SendData(connection, data, length);
        });
        service_->SetSendPiecesFunc(
            [this](void* connection, const CPayload& bytes) { return SendPieces(connection, bytes); });
    }
    channel_ = channel;
    if (channel_) {
        channel_->SetSendFunc([this](const char* data, unsigned long length, void* connection) {
            return SendData(connection, data, length);
        });
        channel_->SetSendPiecesFunc(
            [this](const CPayload& bytes, void* connection) { return SendPieces(connection, bytes); });
    }
    if (server) return false;
    ITransferServer* created = CreateTransferServer(IMP_TYPE_NAMED_PIPE);
    if (!created) return false;
    {
        std::unique_lock<std::shared_mutex> lock(transport_lock_);
        transport_ = created;
    }
    created->SetRecvCallback(&CRpcCentreFrame::RecvCallback, this);
    created->SetConnectCallback(&CRpcCentreFrame::ConnectCallback, this);
    created->SetDisconnectCallback(&CRpcCentreFrame::DisconnectCallback, this);
    return created->Start(pipe_name, buffer_size, 0);
}

bool CRpcCentreFrame::UnInit() {
    // Stop the server first: after Stop no transport thread serves a request or a heartbeat,
    // so the send functions and the framers can be cleared safely. Stop also ends a send of
    // ours that a client does not read, where removing a callback first would wait for it.
    ITransferServer* server;
    {
        std::shared_lock<std::shared_mutex> lock(transport_lock_);
        server = transport_;
    }
    if (server) {
        server->Stop(0);
        server->SetConnectCallback(nullptr, nullptr);
        server->SetRecvCallback(nullptr, nullptr);
        server->SetDisconnectCallback(nullptr, nullptr);
    }
    UnbindSender(service_);
    UnbindSender(channel_);
    if (server) {
        std::unique_lock<std::shared_mutex> lock(transport_lock_);
        DestoryTransferServer(transport_);
        transport_ = nullptr;
    }
    // When UnInit runs inside one of our callbacks, the framer on the stack is held by
    // OnDataReceived and outlives this.
    protocols_.clear();
    return true;
}

void CRpcCentreFrame::SetConnectFunc(ConnectFunc function) {
    std::lock_guard<std::mutex> lock(connect_lock_);
    connect_ = std::move(function);
}

bool CRpcCentreFrame::SendData(void* connection, const char* data, unsigned long length) {
    if (!data || length == 0) return false;
    return SendPieces(connection, CPayload(data, length));
}

bool CRpcCentreFrame::SendPieces(void* connection, const CPayload& bytes) {
    if (!connection || bytes.empty()) return false;
    std::shared_lock<std::shared_mutex> lock(transport_lock_);
    if (!transport_) return false;
    // The message is written from where it lies, between framing pieces of a kept buffer.
    // Packet ids only number this side's messages, so one packer serves every connection.
    CBufferGuard framing(send_pool_);
    thread_local std::vector<PipeSlice> parts;
    if (!framing.get() || !send_protocol_.PackParts(bytes, *framing.get(), parts)) return false;
    return transport_->SendParts(connection, parts.data(), parts.size(), 0);
}

void __stdcall CRpcCentreFrame::ConnectCallback(void* connection, void* context) {
    if (!context) return;
    static_cast<CRpcCentreFrame*>(context)->OnConnect(connection);
}

void __stdcall CRpcCentreFrame::RecvCallback(void* connection, const char* data, unsigned long length,
                                             void* context) {
    if (!context) return;
    static_cast<CRpcCentreFrame*>(context)->OnDataReceived(connection, data, length);
}

void __stdcall CRpcCentreFrame::DisconnectCallback(void* connection, void* context) {
    if (!context) return;
    static_cast<CRpcCentreFrame*>(context)->OnDisconnect(connection);
}

void CRpcCentreFrame::OnDisconnect(void* connection) {
    bool served = protocols_.erase(connection) > 0;
    if (channel_) channel_->FailPendingCallsTo(connection, "Pipe closed!");
    if (served && disconnect_) disconnect_(connection);
}

void CRpcCentreFrame::OnConnect(void* connection) {
    if (!protocols_.count(connection)) {
        if (protocols_.size() >= kMaxConnectionFramers) {
            IPC_DROP("connection %p refused: %zu connections are served already", connection,
                     protocols_.size());
            CloseRefused(connection);
            return;
        }
        if (accept_ && !accept_(connection)) {
            IPC_DROP("connection %p refused by the service", connection);
            CloseRefused(connection);
            return;
        }
        protocols_[connection] = std::make_shared<CIpcTransProtocol>();
    }
    ConnectFunc connect;
    {
        std::lock_guard<std::mutex> lock(connect_lock_);
        connect = connect_;
    }
    if (connect) connect(connection);
}

void CRpcCentreFrame::CloseRefused(void* connection) {
    std::shared_lock<std::shared_mutex> lock(transport_lock_);
    if (transport_) transport_->CloseConnection(connection);
}

void CRpcCentreFrame::OnDataReceived(void* connection, const char* data, unsigned long length) {
    auto found = protocols_.find(connection);
    if (found == protocols_.end()) {
        IPC_DROP("%lu bytes from connection %p, which is not served, dropped", length, connection);
        return;
    }
    // A handler may run UnInit or Init from inside Unpack, which clears the table.
    std::shared_ptr<CIpcTransProtocol> framer = found->second;
    framer->UnpackPieces(data, length, [this, connection](const CPayload& payload) {
        OnPayloadReceived(connection, payload);
    });
}

void CRpcCentreFrame::OnPayloadReceived(void* connection, const char* data, unsigned long length) {
    OnPayloadReceived(connection, CPayload(data, data ? length : 0));
}

void CRpcCentreFrame::OnPayloadReceived(void* connection, const CPayload& payload) {
    if (!connection || payload.empty()) return;
    EnvelopeView envelope;
    if (!ParseEnvelope(payload, &envelope)) {
        IPC_DROP("envelope of %zu bytes that does not parse dropped", payload.size());
        return;
    }
    switch (envelope.type) {
        case IPC_TYPE_REQUEST:
            if (service_) service_->OnRequest(connection, envelope);
            break;
        case IPC_TYPE_RESPONSE:
        case IPC_TYPE_ERROR:
            if (channel_) channel_->OnResponseReceived(envelope);
            break;
        case IPC_TYPE_HEARTBEAT:
            if (service_) service_->OnHeartBeat(connection, envelope.message.ToString().c_str());
            break;
        default:
            IPC_DROP("envelope of unknown type %d dropped", envelope.type);
            break;
    }
}

}  // namespace ipc
