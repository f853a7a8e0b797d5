// A TCP client connection served by the network thread (see netcore/netcore.h for the
// events and the Close() guarantee), its socket, and the process's connection manager.
//
// Lifetime: create connections with std::make_shared; the network thread keeps a
// connection alive while an operation of it is pending.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "netcore/IOBuffer.h"
#include "netcore/KfsCallbackObj.h"

namespace BASE_IO {

class NetSocket {
  public:
    // type 1: a TCP socket. Null for another type or when Init_net has not run.
    static NetSocket* New_NetSocket(int type);
    virtual ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // Opens the IPv4 socket and sets TCP_NODELAY. Returns 0, or -1 with errno set.
    virtual int Prepare();

    struct Impl;
    Impl* impl() const { return impl_.get(); }

  private:
    NetSocket();
    std::unique_ptr<Impl> impl_;
};

class NetConnection : public std::enable_shared_from_this<NetConnection> {
  public:
    // Takes ownership of `socket`. `callback` receives the events and must outlive the
    // connection's last event (Close() before destroying it). `manager` and the two flags
    // are accepted for the callers' sake.
    NetConnection(NetSocket* socket, KfsCallbackObj* callback, void* manager, bool listen_only,
                  bool own_socket);
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // How long a connect may take before it fails (reported as EVENT_NET_CLOSE, like a
    // refused connect); kDefaultConnectTimeoutMs unless set. Applies to the next
    // PostConnect. Values below 1 are refused (false).
    static constexpr int kDefaultConnectTimeoutMs = 5000;
    bool SetConnectTimeoutMs(int milliseconds);
    int ConnectTimeoutMs() const { return connect_timeout_ms_.load(); }

    // Starts connecting to `address`. 0 when started (events follow), -1 when the network
    // thread is not running (or UnInit_net is under way) or the connection is closed.
    int PostConnect(const sockaddr_in& address);
    // Queues the bytes of `buffer` (which ends empty) for sending; any thread. Bytes
    // written to a closed connection are dropped.
    void Write(IOBuffer* buffer);
    // Write followed by StartFlush, except that when nothing is queued or in flight the
    // bytes go to the socket straight from `buffer` (which ends empty), and only what the
    // socket does not take at once is queued.
    void WriteAndFlush(IOBuffer* buffer);
    // Sends what is queued; any thread. When no write is in flight it first tries to send
    // on the calling thread without blocking, and leaves the rest to the network thread.
    // Once UnInit_net has begun, what the socket does not take at once stays unsent.
    void StartFlush();
    // See netcore/netcore.h.
    void Close();
    bool IsClosed() const { return closed_.load(); }

  private:
    friend class NetManager;
    void Deliver(int code, void* data);
    void StartRead();
    void FlushOnLoop();
    void CloseSocketOnLoop();
    void CloseFromShutdown();

    std::unique_ptr<NetSocket> socket_;
    KfsCallbackObj* callback_;
    std::mutex event_mutex_;  // held while an event is delivered
    std::atomic<bool> closed_{false};
    std::atomic<int> connect_timeout_ms_{kDefaultConnectTimeoutMs};
    IOBuffer input_;  // network thread only
    std::vector<char> read_chunk_;
    std::vector<char> sending_;  // bytes of the write in flight; network thread only
    // Guards the write side: the queue, the two flags, and every use of the socket's
    // descriptor outside the network thread (a writer may send at once) or its closing.
    std::mutex out_mutex_;
    std::vector<char> pending_;
    bool connected_ = false;  // the handshake completed
    bool writing_ = false;    // the network thread owns the write side (a write is posted or in flight)
    bool socket_closed_ = false;
};

// Keeps track of the process's connections so that UnInit_net can close them.
class NetManager {
  public:
    // Serves `connection` from now on; returns 0.
    int AddConnection(const std::shared_ptr<NetConnection>& connection);
    // Connections added and not yet gone.
    size_t ConnectionCount();

  private:
    friend void UnInit_net();
    void CloseAll();
    std::mutex mutex_;
    std::vector<std::weak_ptr<NetConnection>> connections_;
};

struct Globals_t {
    static NetManager& getNetManager();
};

}  // namespace BASE_IO
