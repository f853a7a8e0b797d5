#include "netcore/netcore.h"

#include <sys/socket.h>

#include <asio.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "faultcap/faultcap.h"
#include "qlog/qlog.h"

namespace BASE_IO {
namespace {

// The process's one event loop. Never destroyed: sockets may outlive every user of the
// library (static teardown at exit), and a socket needs its io_context.
struct Loop {
    asio::io_context io;
    std::mutex mutex;  // guards running, stopping, thread and work
    bool running = false;
    // UnInit_net is closing everything down: nothing new may be posted, since the loop may
    // already have run its last handler.
    bool stopping = false;
    std::thread thread;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
};

Loop& loop() {
    static Loop* l = new Loop;
    return *l;
}

thread_local bool t_on_loop = false;                  // this thread runs the loop's handlers
thread_local NetConnection* t_dispatching = nullptr;  // connection whose event runs here

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

struct NetSocket::Impl {
    explicit Impl(asio::io_context& io) : socket(io), connect_timer(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer connect_timer;  // network thread only
};

NetSocket::NetSocket() : impl_(std::make_unique<Impl>(loop().io)) {}
NetSocket::~NetSocket() = default;

NetSocket* NetSocket::New_NetSocket(int type) {
    if (type != 1 || !IsNetRunning()) return nullptr;
    return new (std::nothrow) NetSocket();
}

int NetSocket::Prepare() {
    asio::error_code ec;
    impl_->socket.open(asio::ip::tcp::v4(), ec);
    if (!ec) impl_->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    if (ec) {
        errno = ec.value();
        return -1;
    }
    return 0;
}

NetConnection::NetConnection(NetSocket* socket, KfsCallbackObj* callback, void*, bool, bool)
    : socket_(socket), callback_(callback), read_chunk_(kReadChunk) {}

NetConnection::~NetConnection() = default;

void NetConnection::Deliver(int code, void* data) {
    std::lock_guard lock(event_mutex_);
    if (closed_ || !callback_) return;
    NetConnection* outer = t_dispatching;
    t_dispatching = this;
    callback_->HandleEvent(code, data);
    t_dispatching = outer;
}

bool NetConnection::SetConnectTimeoutMs(int milliseconds) {
    if (milliseconds < 1) return false;
    connect_timeout_ms_ = milliseconds;
    return true;
}

int NetConnection::PostConnect(const sockaddr_in& address) {
    if (closed_ || !socket_) return -1;
    Loop& l = loop();
    std::lock_guard lock(l.mutex);
    if (!l.running || l.stopping) return -1;
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)),
                                           ntohs(address.sin_port));
    const int timeout_ms = connect_timeout_ms_.load();
    asio::post(l.io, [self = shared_from_this(), endpoint, timeout_ms] {
        if (self->closed_) return;
        NetSocket::Impl& impl = *self->socket_->impl();
        // A peer that never answers the handshake would hold the connect for the kernel's
        // own time-out (minutes); the timer cuts it short and the connect fails as refused.
        impl.connect_timer.expires_after(std::chrono::milliseconds(timeout_ms));
        impl.connect_timer.async_wait([self, endpoint, timeout_ms](const asio::error_code& ec) {
            if (ec || self->closed_) return;  // cancelled: the connect ended first
            {
                std::lock_guard lock(self->out_mutex_);
                if (self->connected_ || self->socket_closed_) return;
            }
            qlog::log(4, "netcore", "connect to %s:%u timed out after %d ms",
                      endpoint.address().to_string().c_str(), static_cast<unsigned>(endpoint.port()),
                      timeout_ms);
            asio::error_code ignored;
            self->socket_->impl()->socket.cancel(ignored);  // the connect ends with an error
        });
        impl.socket.async_connect(endpoint, [self](const asio::error_code& ec) {
            self->socket_->impl()->connect_timer.cancel();
            if (self->closed_) return;
            if (ec) {
                // A refused or failed connect ends the connection like a close by the peer.
                self->Deliver(EVENT_NET_CLOSE, nullptr);
                self->CloseFromShutdown();
                return;
            }
            bool flush = false;
            {
                std::lock_guard lock(self->out_mutex_);
                self->connected_ = true;
                if (!self->writing_ && !self->pending_.empty()) flush = self->writing_ = true;
            }
            self->Deliver(EVENT_NET_CONNECTED, nullptr);
            if (self->closed_) return;
            self->StartRead();
            if (flush) self->FlushOnLoop();
        });
    });
    return 0;
}

void NetConnection::StartRead() {
    socket_->impl()->socket.async_read_some(
        asio::buffer(read_chunk_), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
            if (self->closed_) return;
            if (ec) {
                self->Deliver(EVENT_NET_CLOSE, nullptr);
                self->CloseFromShutdown();
                return;
            }
            self->input_.Append(self->read_chunk_.data(), n);
            self->Deliver(EVENT_NET_READ, &self->input_);
            if (!self->closed_) self->StartRead();
        });
}

void NetConnection::Write(IOBuffer* buffer) {
    if (!buffer) return;
    if (!closed_) {
        std::lock_guard lock(out_mutex_);
        pending_.insert(pending_.end(), buffer->Data(), buffer->Data() + buffer->BytesConsumable());
    }
    buffer->Clear();
}

void NetConnection::WriteAndFlush(IOBuffer* buffer) {
    if (!buffer) return;
    if (closed_) {
        buffer->Clear();
        return;
    }
    {
        std::lock_guard lock(out_mutex_);
        if (connected_ && !writing_ && !socket_closed_ && pending_.empty()) {
            const int fd = socket_->impl()->socket.native_handle();
            const ssize_t sent = ::send(fd, buffer->Data(), static_cast<size_t>(buffer->BytesConsumable()),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) buffer->Consume(static_cast<int>(sent));
            if (buffer->IsEmpty()) return;
        }
        // The rest is queued under the same lock, so no other write can come between.
        pending_.insert(pending_.end(), buffer->Data(), buffer->Data() + buffer->BytesConsumable());
    }
    buffer->Clear();
    StartFlush();
}

void NetConnection::StartFlush() {
    if (closed_) return;
    {
        std::lock_guard lock(out_mutex_);
        // Before the handshake, the connect hands the queue to the network thread; while a
        // write is in flight, its completion does.
        if (!connected_ || writing_ || socket_closed_ || pending_.empty()) return;
        // Send on this thread what the socket takes at once: most requests need no hand-off.
        const int fd = socket_->impl()->socket.native_handle();
        const ssize_t sent = ::send(fd, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) pending_.erase(pending_.begin(), pending_.begin() + sent);
        if (pending_.empty()) return;
        writing_ = true;  // the rest (or the error) goes to the network thread
    }
    {
        Loop& l = loop();
        std::lock_guard lock(l.mutex);
        if (l.running && !l.stopping) {
            asio::post(l.io, [self = shared_from_this()] { self->FlushOnLoop(); });
            return;
        }
    }
    // No network thread to hand the rest to: it stays queued, as for a closed connection.
    std::lock_guard lock(out_mutex_);
    writing_ = false;
}

// Runs on the network thread, which owns the write side (writing_ is set).
void NetConnection::FlushOnLoop() {
    {
        std::lock_guard lock(out_mutex_);
        if (closed_ || socket_closed_ || pending_.empty()) {
            writing_ = false;
            return;
        }
        sending_.swap(pending_);
        pending_.clear();
    }
    asio::async_write(socket_->impl()->socket, asio::buffer(sending_),
                      [self = shared_from_this()](const asio::error_code& ec, size_t) {
                          self->sending_.clear();
                          if (self->closed_) return;
                          if (ec) {
                              {
                                  std::lock_guard lock(self->out_mutex_);
                                  self->writing_ = false;
                              }
                              self->Deliver(EVENT_NET_ERROR, nullptr);
                              return;
                          }
                          self->FlushOnLoop();
                      });
}

void NetConnection::CloseSocketOnLoop() {
    std::lock_guard lock(out_mutex_);  // no writer is sending on the descriptor meanwhile
    socket_closed_ = true;
    socket_->impl()->connect_timer.cancel();
    asio::error_code ec;
    auto& socket = socket_->impl()->socket;
    if (socket.is_open()) {
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
}

// The connection ended by itself (peer close, failed connect): no further events.
void NetConnection::CloseFromShutdown() {
    {
        std::lock_guard lock(event_mutex_);
        closed_ = true;
    }
    CloseSocketOnLoop();
}

void NetConnection::Close() {
    if (t_dispatching == this) {
        closed_ = true;  // inside our own handler: the event mutex is ours already
    } else {
        std::lock_guard lock(event_mutex_);  // waits for a handler running elsewhere
        closed_ = true;
    }
    if (t_on_loop) {
        CloseSocketOnLoop();
        return;
    }
    Loop& l = loop();
    std::lock_guard lock(l.mutex);
    if (!l.running) {
        CloseSocketOnLoop();  // no loop thread touches the socket any more
        return;
    }
    std::shared_ptr<NetConnection> self = weak_from_this().lock();
    if (self) asio::post(l.io, [self] { self->CloseSocketOnLoop(); });
}

int NetManager::AddConnection(const std::shared_ptr<NetConnection>& connection) {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<NetConnection>& c) { return c.expired(); });
    connections_.push_back(connection);
    return 0;
}

size_t NetManager::ConnectionCount() {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<NetConnection>& c) {
        auto conn = c.lock();
        return !conn || conn->IsClosed();
    });
    return connections_.size();
}

void NetManager::CloseAll() {
    std::vector<std::shared_ptr<NetConnection>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : connections_)
            if (auto c = weak.lock()) live.push_back(std::move(c));
        connections_.clear();
    }
    for (auto& c : live) c->Close();
}

NetManager& Globals_t::getNetManager() {
    static NetManager* manager = new NetManager;  // lives as long as the loop
    return *manager;
}

int Init_net(int, int, int) {
    Loop& l = loop();
    std::lock_guard lock(l.mutex);
    if (l.running) return 0;
    try {
        l.io.restart();
        l.work.emplace(asio::make_work_guard(l.io));
        l.thread = std::thread([&l] {
            FaultCap_PrepareThread();
            t_on_loop = true;
            l.io.run();
        });
    } catch (const std::exception& e) {
        l.work.reset();
        qlog::log(5, "netcore", "Init_net: the network thread cannot start: %s", e.what());
        return -1;
    }
    l.running = true;
    return 0;
}

void UnInit_net() {
    Loop& l = loop();
    {
        std::lock_guard lock(l.mutex);
        if (!l.running || l.stopping) return;
        if (t_on_loop) {
            qlog::log(5, "netcore", "UnInit_net refused on the network thread");
            return;
        }
        // From here connects and flushes are refused as after UnInit_net: what they posted
        // could land after the loop's last run and never be served.
        l.stopping = true;
    }
    std::promise<void> closed;
    asio::post(l.io, [&closed] {
        Globals_t::getNetManager().CloseAll();
        closed.set_value();
    });
    closed.get_future().wait();
    l.work.reset();
    l.io.stop();
    l.thread.join();
    // Run what was posted meanwhile (closes, flushes) here; every connection is closed, so
    // none of it delivers an event.
    l.io.restart();
    t_on_loop = true;
    l.io.poll();
    t_on_loop = false;
    std::lock_guard lock(l.mutex);
    l.running = false;
    l.stopping = false;
}

bool IsNetRunning() {
    Loop& l = loop();
    std::lock_guard lock(l.mutex);
    return l.running && !l.stopping;
}

}  // namespace BASE_IO
