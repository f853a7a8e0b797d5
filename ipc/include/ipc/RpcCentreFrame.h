// The server pipe frame: joins one serving IRpcService and one calling CRpcChannel to a pipe
// server. It listens on the pipe, reports each new connection, dispatches received envelopes
// (answering heartbeats itself), and writes envelopes to a connection, which callers name as
// the context of their controller.
//
// Threads: connects, received blocks, served requests, heartbeat answers and the delivery of
// answers run on the transport's thread; SendData runs on whichever thread sends. Init,
// UnInit and SetConnectFunc are called by the owner while no other thread uses the frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "ipc/RpcCore.h"
#include "ipc/TransProtocol.h"
#include "pipecourier/pipecourier.h"

namespace ipc {

class CRpcCentreFrame {
  public:
    using ConnectFunc = std::function<void(void* connection)>;

    CRpcCentreFrame() = default;
    ~CRpcCentreFrame();
    CRpcCentreFrame(const CRpcCentreFrame&) = delete;
    CRpcCentreFrame& operator=(const CRpcCentreFrame&) = delete;

    // Binds the send functions and starts listening on `pipe_name`. `server` must be null.
    // False for an empty name, a size of 0, a given server, or when the server cannot be made
    // or started.
    bool Init(IRpcService* service, CRpcChannel* channel, ITransferServer* server, const char* pipe_name,
              unsigned long buffer_size);
    // Stops the server (waiting for its thread), then unbinds. Always true. May also run inside
    // a served handler (on the transport's thread): the rest of that block is then dropped,
    // and the handler and its request (whose answer is no longer sent) finish after UnInit
    // returns, so the service must outlive that callback.
    bool UnInit();
    void SetConnectFunc(ConnectFunc function);
    // Optional: asked about each new connection before it is served; false refuses it (closed
    // at once, so its client ends; not reported). Set before Init.
    void SetAcceptFunc(std::function<bool(void* connection)> function) { accept_ = std::move(function); }
    // Optional: told when a served connection closes, after its pending calls failed. Set
    // before Init.
    void SetDisconnectFunc(ConnectFunc function) { disconnect_ = std::move(function); }

    bool SendData(void* connection, const char* data, unsigned long length);
    // The same for envelope bytes in pieces, written from where they lie.
    bool SendPieces(void* connection, const CPayload& bytes);
    // A new connection gets its framer and is reported to the connect function. At most 16
    // connections are served at once: a further one is refused with a log line (closed at
    // once, not reported) until one of them closes.
    void OnConnect(void* connection);
    void OnDataReceived(void* connection, const char* data, unsigned long length);
    void OnPayloadReceived(void* connection, const char* data, unsigned long length);
    void OnPayloadReceived(void* connection, const CPayload& payload);
    // A client closed its pipe: calls waiting for its answers fail at once, its framer goes.
    void OnDisconnect(void* connection);

  private:
    static void __stdcall ConnectCallback(void* connection, void* context);
    static void __stdcall RecvCallback(void* connection, const char* data, unsigned long length,
                                       void* context);
    static void __stdcall DisconnectCallback(void* connection, void* context);
    // Closes a connection that is not served, so its client hears of it at once.
    void CloseRefused(void* connection);

    IRpcService* service_ = nullptr;
    CRpcChannel* channel_ = nullptr;
    std::shared_mutex transport_lock_;
    ITransferServer* transport_ = nullptr;
    // One framer per open connection, so that two clients' packet ids never meet in one table;
    // used on the transport's thread only. Shared, so that a framer being unpacked outlives an
    // UnInit run by a handler it delivered to.
    std::map<void*, std::shared_ptr<CIpcTransProtocol>> protocols_;
    CIpcTransProtocol send_protocol_;  // numbers this side's outgoing messages
    CBufferPool send_pool_;
    std::mutex connect_lock_;
    ConnectFunc connect_;
    std::function<bool(void*)> accept_;
    ConnectFunc disconnect_;
};

}  // namespace ipc
