// The client end of a pipe: one connected socket and one receive thread.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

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

using RecvSlot = CallbackSlot<PFN_CLIENT_RECV>;
using DisconnectSlot = CallbackSlot<PFN_CLIENT_DISCONNECT>;

// What the receive thread of one connection holds; it outlives the client object when the
// client is destroyed from inside its own callback.
struct Connection {
    std::shared_ptr<SocketLink> link;
    // Shared with the client, because `Deliver` still has to unlock the slot's mutex after a
    // callback that destroyed the client returns.
    std::shared_ptr<RecvSlot> slot;
    std::shared_ptr<DisconnectSlot> disconnect_slot;
    // Set by `Disconnect` before it shuts the link down, so the loop can tell a local close from
    // one by the server.
    std::atomic<bool> stopping{false};
};

// Reads until the stream ends, recv fails, a block is too long or `stopping` is set. The
// disconnect callback runs last, after every block delivered here, and only when `Disconnect` did
// not cause the end.
void ReceiveLoop(std::shared_ptr<Connection> connection) {
    FaultCap_PrepareThread();
    pipecourier::ReceiveBuffer buffer;
    BlockReader reader;
    const int fd = connection->link->fd();
    auto deliver = [&] {
        // The callback gets a pointer to memory the loop owns, so it must copy whatever it wants
        // to keep.
        connection->slot->Deliver(reader.block().data(), static_cast<unsigned long>(reader.block().size()));
    };
    bool open = true;
    while (open && !connection->stopping) {
        // The rest of a large block goes straight into place.
        const size_t missing = reader.BodyMissing();
        const bool direct = missing >= pipecourier::kDirectReadBytes;
        ssize_t n =
            direct ? recv(fd, reader.BodySpace(), missing, 0) : recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!connection->stopping) qlog::log(3, kModule, "pipe closed by the server");
            break;
        }
        if (direct) {
            if (reader.BodyRead(static_cast<size_t>(n)) == BlockReader::Result::kBlock) deliver();
            continue;
        }
        size_t offset = 0;
        // One recv may bring several blocks or part of one. With n = 300 and 200 bytes used by the
        // first `Feed`, the next call starts at offset 200 with 100 left. `stopping` is tested
        // each time because a callback may have disconnected.
        while (offset < static_cast<size_t>(n) && !connection->stopping) {
            size_t used = 0;
            auto result = reader.Feed(buffer.data() + offset, n - offset, &used);
            offset += used;
            if (result == BlockReader::Result::kBlock) {
                deliver();
            } else if (result == BlockReader::Result::kEmpty) {
                qlog::log(4, kModule, "empty block from the server ignored");
            } else if (result == BlockReader::Result::kTooLong) {
                qlog::log(5, kModule,
                          "server announced a block of %u bytes, over the limit of %lu; disconnecting",
                          reader.announced_length(), kPipeMaxBlockSize);
                connection->link->Shutdown();
                open = false;
                break;
            }
        }
    }
    // The client still holds its connection after this, so `Connect` is refused until `Disconnect`
    // has been called.
    if (!connection->stopping) connection->disconnect_slot->Deliver();
}

class PipeClient final : public ITransferClient {
  public:
    // Also ends the thread: destroying a `std::thread` that is still joinable would terminate the
    // process.
    ~PipeClient() override { Disconnect(0); }

    bool Connect(const char* pipe_name, unsigned long /*buffer_size*/, int /*reserved*/) override {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (connection_) {
            qlog::log(4, kModule, "Connect on a connected client refused");
            return false;
        }
        pipecourier::PipePlace place;
        if (!pipecourier::OpenPipePlace(pipe_name, false, &place)) {
            // The other failures were logged by `OpenPipePlace`; an empty name means the pipe name
            // itself was refused.
            if (!place.name.empty() && place.folder.error_number() == ENOENT)
                qlog::log(3, kModule, "cannot connect to %s: no pipe was ever served here",
                          place.path.c_str());
            return false;
        }
        const std::string& path = place.path;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // The link owns the descriptor from here on, so the early returns below need no close.
        auto link = std::make_shared<SocketLink>(fd);
        if (place.folder.Connect(fd, place.name) != 0) {
            qlog::log(3, kModule, "cannot connect to %s: %s", path.c_str(), strerror(errno));
            return false;
        }
        uid_t peer = 0;
        // Checked before the connection is published, so no block is sent to or read from another
        // user's server.
        if (!pipecourier::PeerIsSameUser(fd, &peer)) {
            qlog::log(5, kModule, "server of %s runs as user %u, not as this user; refused", path.c_str(),
                      static_cast<unsigned>(peer));
            return false;
        }
        connection_ = std::make_shared<Connection>();
        connection_->link = std::move(link);
        connection_->slot = slot_;
        connection_->disconnect_slot = disconnect_slot_;
        // Started last, since the thread reads the connection's fields without taking
        // `state_mutex_`.
        reader_ = std::thread(ReceiveLoop, connection_);
        return true;
    }

    void Disconnect(int /*reserved*/) override {
        std::shared_ptr<Connection> connection;
        std::thread reader;
        {
            // Taken out under the lock but joined outside it: a callback may be waiting for this
            // mutex in `Send`, and joining with it held would deadlock. Of two concurrent calls,
            // only one gets the connection.
            std::lock_guard<std::mutex> lock(state_mutex_);
            connection.swap(connection_);
            reader.swap(reader_);
        }
        if (!connection) return;
        connection->stopping = true;
        // Wakes a recv that is blocked waiting for data; without it the join could wait forever.
        connection->link->Shutdown();
        if (reader.get_id() == std::this_thread::get_id()) {
            reader.detach();  // called from our own callback: the loop ends when it returns
        } else if (reader.joinable()) {
            reader.join();
        }
    }

    bool Send(const char* data, unsigned long length, int reserved) override {
        if (!data) return false;
        const PipeSlice whole{data, length};
        return SendParts(&whole, 1, reserved);
    }

    bool SendParts(const PipeSlice* parts, size_t count, int /*reserved*/) override {
        if (!pipecourier::CheckBlockParts(parts, count)) return false;
        std::shared_ptr<SocketLink> link;
        {
            // Only the link is copied under the lock, so a send that blocks does not keep
            // `Disconnect` from shutting it down.
            std::lock_guard<std::mutex> lock(state_mutex_);
            if (connection_) link = connection_->link;
        }
        return link && link->SendParts(parts, count);
    }

    void SetRecvCallback(PFN_CLIENT_RECV callback, void* context) override {
        // Waits for a running callback unless called from inside it, so the caller must not hold a
        // lock that callback needs.
        slot_->Set(callback, callback ? context : nullptr);
    }

    void SetDisconnectCallback(PFN_CLIENT_DISCONNECT callback, void* context) override {
        disconnect_slot_->Set(callback, callback ? context : nullptr);
    }

  private:
    // Guards `connection_` and `reader_`; the slots have their own locks.
    std::mutex state_mutex_;
    std::shared_ptr<Connection> connection_;
    std::thread reader_;
    std::shared_ptr<RecvSlot> slot_ = std::make_shared<RecvSlot>();
    std::shared_ptr<DisconnectSlot> disconnect_slot_ = std::make_shared<DisconnectSlot>();
};

}  // namespace

ITransferClient* CreateTransferClient(emImpType type) {
    if (type != IMP_TYPE_NAMED_PIPE) return nullptr;
    return new (std::nothrow) PipeClient();
}

void DestoryTransferClient(ITransferClient* client) {
    // The cast is valid only for clients made by `CreateTransferClient`; null is harmless.
    delete static_cast<PipeClient*>(client);
}

}  // namespace ipc
