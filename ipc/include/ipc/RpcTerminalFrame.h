// The client pipe frame: joins one serving IRpcService and one calling CRpcChannel to one
// pipe client connection. The host owns one and connects it to the pipe the control named.
//
// Threads: received blocks, served requests and the delivery of answers run on the
// transport's receive thread; SendData runs on whichever thread sends. Init and UnInit are
// called by the owner while no other thread calls through the frame.
#pragma once

#include <functional>
#include <shared_mutex>

#include "ipc/RpcCore.h"
#include "ipc/TransProtocol.h"
#include "pipecourier/pipecourier.h"

namespace ipc {

class CRpcTerminalFrame {
  public:
    CRpcTerminalFrame() = default;
    ~CRpcTerminalFrame();
    CRpcTerminalFrame(const CRpcTerminalFrame&) = delete;
    CRpcTerminalFrame& operator=(const CRpcTerminalFrame&) = delete;

    // Binds the send functions of `service` and `channel` (either may be null) and connects to
    // `pipe_name`. `transport` must be null: the frame makes its own. False for an empty name,
    // a size of 0, a given transport, or when the client cannot be made or connected.
    bool Init(IRpcService* service, CRpcChannel* channel, ITransferClient* transport, const char* pipe_name,
              unsigned long buffer_size);
    // Disconnects (waiting for the receive thread), then unbinds. Always true.
    bool UnInit();

    // Frames one serialized envelope and writes it to the pipe.
    bool SendData(const char* data, unsigned long length);
    // The same for envelope bytes in pieces, written from where they lie.
    bool SendPieces(const CPayload& bytes);
    void OnDataReceived(const char* data, unsigned long length);
    void OnPayloadReceived(const char* data, unsigned long length);
    void OnPayloadReceived(const CPayload& payload);
    // The control closed the pipe: calls waiting for its answers fail at once, then the
    // disconnect function runs.
    void OnDisconnect();
    // Called on the receive thread when the peer closes the pipe (not for our own UnInit); it
    // must not wait for the owner's threads. Set before Init.
    void SetDisconnectFunc(std::function<void()> function) { disconnect_ = std::move(function); }

  private:
    static void __stdcall RecvCallback(const char* data, unsigned long length, void* context);
    static void __stdcall DisconnectCallback(void* context);

    IRpcService* service_ = nullptr;
    CRpcChannel* channel_ = nullptr;
    std::shared_mutex transport_lock_;  // senders share it; UnInit takes it alone to free the client
    ITransferClient* transport_ = nullptr;
    CIpcTransProtocol protocol_;
    CBufferPool send_pool_;
    std::function<void()> disconnect_;
};

}  // namespace ipc
