// The server end of a pipe: a listening socket and one thread that accepts connections and
// reads every connection's blocks, so all callbacks of a server come one after the other.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "callback_slot.h"
#include "faultcap/faultcap.h"
#include "pipe_path.h"
#include "pipecourier/pipecourier.h"
#include "qlog/qlog.h"
#include "socket_io.h"

namespace ipc {
namespace {

using pipecourier::BlockReader;
using pipecourier::CallbackSlot;
using pipecourier::kModule;
using pipecourier::SocketLink;

using ConnectSlot = CallbackSlot<PFN_SERVER_CONNECT>;
using RecvSlot = CallbackSlot<PFN_SERVER_RECV>;
using DisconnectSlot = CallbackSlot<PFN_SERVER_DISCONNECT>;

void* HandleOf(uintptr_t id) {
    return reinterpret_cast<void*>(id);
}

struct ServerConnection {
    uintptr_t id = 0;
    std::shared_ptr<SocketLink> link;
    BlockReader reader;
    size_t held = 0;                       // the reader's memory as last counted in ServerCore::held_total
    std::atomic<bool> closed_here{false};  // CloseConnection: its end is not reported
};

// Everything the server thread uses; it outlives the server object when the server is
// stopped or destroyed from inside one of its callbacks.
struct ServerCore {
    ~ServerCore() {
        if (listen_fd >= 0) close(listen_fd);
        if (wake_fd >= 0) close(wake_fd);
        // A start that failed after taking the name's lock gives the lock file up too.
        if (lock_fd >= 0) {
            place.folder.Remove(place.name + ".lock");
            close(lock_fd);
        }
    }

    // Gives the pipe name up: the socket goes, then the lock file (still locked, so a server
    // that opened it meanwhile sees it was removed and takes a fresh one), then the lock, so
    // a new server on the name can start at once (the socket first, or this removal could
    // take the new server's socket). Called once the server thread is done with the listening
    // socket: after it ended, or on that thread itself, which stops listening once `stopping`
    // is set.
    void ReleaseName() {
        if (!place.name.empty()) place.folder.Remove(place.name);
        if (listen_fd >= 0) close(listen_fd);
        listen_fd = -1;
        if (lock_fd >= 0) {
            place.folder.Remove(place.name + ".lock");
            close(lock_fd);
        }
        lock_fd = -1;
    }

    std::shared_ptr<ServerConnection> Find(uintptr_t id) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second;
    }

    void Remove(uintptr_t id) {
        std::shared_ptr<ServerConnection> gone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = connections.find(id);
            if (it == connections.end()) return;
            gone = it->second;
            connections.erase(it);
        }
        gone->link->Shutdown();
    }

    pipecourier::PipePlace place;  // the socket's folder and name
    int listen_fd = -1;
    int wake_fd = -1;
    int lock_fd = -1;       // the pipe name's lock, held while the server lives
    size_t held_total = 0;  // memory of blocks still arriving, over all connections (server thread)
    // The largest block memory handed on, for the next large block of any connection (server
    // thread); declared before the connections, whose readers use it.
    pipecourier::BlockBuffer spare;
    std::atomic<bool> stopping{false};
    std::shared_ptr<ConnectSlot> connect_slot;
    std::shared_ptr<RecvSlot> recv_slot;
    std::shared_ptr<DisconnectSlot> disconnect_slot;
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<ServerConnection>> connections;
    uintptr_t next_id = 1;
};

void AcceptOne(ServerCore& core) {
    int fd = accept4(core.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto connection = std::make_shared<ServerConnection>();
    connection->link = std::make_shared<SocketLink>(fd);
    connection->reader.ShareSpare(&core.spare);
    uid_t peer = 0;
    if (!pipecourier::PeerIsSameUser(fd, &peer)) {
        qlog::log(5, kModule, "refused a client running as user %u", static_cast<unsigned>(peer));
        return;  // the link closes the socket
    }
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        if (core.connections.size() >= kPipeMaxConnections) {
            qlog::log(5, kModule, "refused a client: %zu connections already", core.connections.size());
            return;  // the link closes the socket: the client hears of it at once
        }
        connection->id = core.next_id++;
        core.connections[connection->id] = connection;
    }
    if (!core.stopping) core.connect_slot->Deliver(HandleOf(connection->id));
}

// Counts the connection's block memory against the server's bound; false (logged) past it.
bool CountHeld(ServerCore& core, ServerConnection& connection) {
    const size_t held = connection.reader.held();
    core.held_total = core.held_total - connection.held + held;
    connection.held = held;
    if (core.held_total <= kPipeMaxPendingBytes) return true;
    qlog::log(5, kModule,
              "client %zu: blocks still arriving hold %zu bytes, over the limit of %zu; disconnecting",
              static_cast<size_t>(connection.id), core.held_total, kPipeMaxPendingBytes);
    return false;
}

void DeliverBlock(ServerCore& core, ServerConnection& connection) {
    core.recv_slot->Deliver(HandleOf(connection.id), connection.reader.block().data(),
                            static_cast<unsigned long>(connection.reader.block().size()));
    connection.reader.ReleaseBlock(&core.spare);
}

// Reads what one connection has ready; false when the connection is finished.
bool ReadSome(ServerCore& core, ServerConnection& connection, pipecourier::ReceiveBuffer& buffer) {
    // The rest of a large block goes straight into place.
    const size_t missing = connection.reader.BodyMissing();
    const bool direct = missing >= pipecourier::kDirectReadBytes;
    ssize_t n = direct ? recv(connection.link->fd(), connection.reader.BodySpace(), missing, MSG_DONTWAIT)
                       : recv(connection.link->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) {
        if (!connection.closed_here)
            qlog::log(3, kModule, "client %zu closed its pipe", static_cast<size_t>(connection.id));
        return false;
    }
    if (direct) {
        if (connection.reader.BodyRead(static_cast<size_t>(n)) == BlockReader::Result::kBlock &&
            !core.stopping)
            DeliverBlock(core, connection);
        return !core.stopping && CountHeld(core, connection);
    }
    size_t offset = 0;
    while (offset < static_cast<size_t>(n)) {
        if (core.stopping) return false;
        size_t used = 0;
        auto result = connection.reader.Feed(buffer.data() + offset, n - offset, &used);
        offset += used;
        if (result == BlockReader::Result::kBlock) {
            DeliverBlock(core, connection);
        } else if (result == BlockReader::Result::kEmpty) {
            qlog::log(4, kModule, "empty block from client %zu ignored", static_cast<size_t>(connection.id));
        } else if (result == BlockReader::Result::kTooLong) {
            qlog::log(
                5, kModule, "client %zu announced a block of %u bytes, over the limit of %lu; disconnecting",
                static_cast<size_t>(connection.id), connection.reader.announced_length(), kPipeMaxBlockSize);
            return false;
        }
        if (!CountHeld(core, connection)) return false;
    }
    return true;
}

void ServerLoop(std::shared_ptr<ServerCore> core) {
    FaultCap_PrepareThread();
    pipecourier::ReceiveBuffer buffer;
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<ServerConnection>> polled;
    while (!core->stopping) {
        fds.assign({{core->wake_fd, POLLIN, 0}, {core->listen_fd, POLLIN, 0}});
        polled.clear();
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            for (auto& [id, connection] : core->connections) {
                fds.push_back({connection->link->fd(), POLLIN, 0});
                polled.push_back(connection);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            qlog::log(5, kModule, "poll failed: %s", strerror(errno));
            break;
        }
        if (core->stopping) break;
        for (size_t i = 0; i < polled.size() && !core->stopping; ++i) {
            if (fds[i + 2].revents == 0) continue;
            if (!ReadSome(*core, *polled[i], buffer)) {
                core->held_total -= polled[i]->held;
                polled[i]->held = 0;
                core->Remove(polled[i]->id);
                if (!core->stopping && !polled[i]->closed_here)
                    core->disconnect_slot->Deliver(HandleOf(polled[i]->id));
            }
        }
        if (fds[1].revents & POLLIN && !core->stopping) AcceptOne(*core);
    }
}

class PipeServer final : public ITransferServer {
  public:
    ~PipeServer() override { Stop(0); }

    bool Start(const char* pipe_name, unsigned long /*buffer_size*/, int /*reserved*/) override {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (core_) {
            qlog::log(4, kModule, "Start on a running server refused");
            return false;
        }
        auto core = std::make_shared<ServerCore>();
        if (!pipecourier::OpenPipePlace(pipe_name, true, &core->place)) return false;
        const pipecourier::PipePlace& place = core->place;
        core->lock_fd = LockName(place);
        if (core->lock_fd < 0 || !ClearStaleSocket(place)) return false;
        core->connect_slot = connect_slot_;
        core->recv_slot = recv_slot_;
        core->disconnect_slot = disconnect_slot_;
        core->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        core->wake_fd = eventfd(0, EFD_CLOEXEC);
        if (core->listen_fd < 0 || core->wake_fd < 0) return false;
        if (place.folder.Bind(core->listen_fd, place.name) != 0) {
            qlog::log(5, kModule, "cannot create pipe %s: %s", place.path.c_str(), strerror(errno));
            return false;
        }
        if (listen(core->listen_fd, 16) != 0) {
            qlog::log(5, kModule, "cannot listen on pipe %s: %s", place.path.c_str(), strerror(errno));
            core->ReleaseName();
            return false;
        }
        core_ = std::move(core);
        thread_ = std::thread(ServerLoop, core_);
        return true;
    }

    void Stop(int /*reserved*/) override {
        std::shared_ptr<ServerCore> core;
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            core.swap(core_);
            thread.swap(thread_);
        }
        if (!core) return;
        core->stopping = true;
        uint64_t one = 1;
        ssize_t ignored = write(core->wake_fd, &one, sizeof(one));
        (void)ignored;
        // Shut the connections down before waiting for the thread: a callback of ours may be
        // blocked in a Send to a peer that does not read, and this ends that send at once.
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            for (auto& [id, connection] : core->connections) connection->link->Shutdown();
        }
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // called from our own callback: the loop ends when it returns
        } else if (thread.joinable()) {
            thread.join();
        }
        // Also when stopped from a callback, whose thread still holds the core: the name is
        // free once Stop returns, not only once that callback has returned.
        core->ReleaseName();
        // Again for a connection accepted while stopping; this also drops them.
        std::map<uintptr_t, std::shared_ptr<ServerConnection>> connections;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            connections.swap(core->connections);
        }
        for (auto& [id, connection] : connections) connection->link->Shutdown();
    }

    bool Send(void* connection, const char* data, unsigned long length, int reserved) override {
        if (!data) return false;
        const PipeSlice whole{data, length};
        return SendParts(connection, &whole, 1, reserved);
    }

    bool SendParts(void* connection, const PipeSlice* parts, size_t count, int /*reserved*/) override {
        if (!connection || !pipecourier::CheckBlockParts(parts, count)) return false;
        std::shared_ptr<ServerCore> core;
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            core = core_;
        }
        if (!core) return false;
        auto target = core->Find(reinterpret_cast<uintptr_t>(connection));
        return target && target->link->SendParts(parts, count);
    }

    void CloseConnection(void* connection) override {
        std::shared_ptr<ServerCore> core;
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            core = core_;
        }
        if (!core || !connection) return;
        // The server thread sees the end at its next poll and lets the connection go.
        if (auto target = core->Find(reinterpret_cast<uintptr_t>(connection))) {
            target->closed_here = true;
            target->link->Shutdown();
        }
    }

    void SetConnectCallback(PFN_SERVER_CONNECT callback, void* context) override {
        connect_slot_->Set(callback, callback ? context : nullptr);
    }

    void SetRecvCallback(PFN_SERVER_RECV callback, void* context) override {
        recv_slot_->Set(callback, callback ? context : nullptr);
    }

    void SetDisconnectCallback(PFN_SERVER_DISCONNECT callback, void* context) override {
        disconnect_slot_->Set(callback, callback ? context : nullptr);
    }

  private:
    // A live server holds the lock file beside its socket for its whole life; the kernel lets
    // go of it when the server's process ends, and a server that stops removes it. Taking it
    // tells a live name from a stale one without connecting to the live server (which would
    // see a client that is none). A lock taken on a file that was removed meanwhile (by the
    // server that held it, as it stopped) is worth nothing: then the new file is tried.
    // Returns the locked descriptor, or -1 (logged) when the name is taken or cannot be locked.
    static int LockName(const pipecourier::PipePlace& place) {
        const std::string lock_name = place.name + ".lock";
        for (int attempt = 0; attempt < 100; ++attempt) {
            int fd =
                openat(place.folder.fd(), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                qlog::log(5, kModule, "cannot open %s.lock: %s", place.path.c_str(), strerror(errno));
                return -1;
            }
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                qlog::log(5, kModule, "pipe %s is served by another server; refused", place.path.c_str());
                close(fd);
                return -1;
            }
            struct stat held {
            }, named{};
            if (fstat(fd, &held) == 0 &&
                fstatat(place.folder.fd(), lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return fd;
            close(fd);
        }
        qlog::log(5, kModule, "cannot lock %s.lock: it keeps being replaced", place.path.c_str());
        return -1;
    }

    // With the name's lock held, a socket left behind is a stale one and is removed.
    static bool ClearStaleSocket(const pipecourier::PipePlace& place) {
        struct stat st {};
        if (fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        if (!S_ISSOCK(st.st_mode)) {
            qlog::log(5, kModule, "%s exists and is not a pipe; refused", place.path.c_str());
            return false;
        }
        place.folder.Remove(place.name);
        return true;
    }

    std::mutex state_mutex_;
    std::shared_ptr<ServerCore> core_;
    std::thread thread_;
    std::shared_ptr<ConnectSlot> connect_slot_ = std::make_shared<ConnectSlot>();
    std::shared_ptr<RecvSlot> recv_slot_ = std::make_shared<RecvSlot>();
    std::shared_ptr<DisconnectSlot> disconnect_slot_ = std::make_shared<DisconnectSlot>();
};

}  // namespace

ITransferServer* CreateTransferServer(emImpType type) {
    if (type != IMP_TYPE_NAMED_PIPE) return nullptr;
    return new (std::nothrow) PipeServer();
}

void DestoryTransferServer(ITransferServer* server) {
    delete static_cast<PipeServer*>(server);
}

}  // namespace ipc
