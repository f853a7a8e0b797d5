#include "KfsClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "yardlink/ChannelFrame.h"
#include "yardlink/settings.h"
#include "yardlink_log.h"

namespace BASE_IO {

// ---- KfsClientImpl -------------------------------------------------------------------

KfsClientImpl::KfsClientImpl() {
    SetHandler(std::make_unique<ObjectMethod<KfsClientImpl>>(this, &KfsClientImpl::HandleEvent));
}

KfsClientImpl::~KfsClientImpl() {
    callback_.store(nullptr);
    connected_ = false;
    // After Close returns no event reaches this object.
    if (net_) net_->Close();
}

int KfsClientImpl::Init(const std::string& address, int port, void* user) {
    YLOG(3, "KfsClientImpl init  -Begin");
    address_ = address;
    port_ = port;
    user_ = user;
    if (address_.empty() || port_ <= 0 || !user_) {
        YLOG(5, "Server param invalid, address[%s] port[%d] user[%p].", address_.c_str(), port_, user_);
        return -1;
    }
    YLOG(3, "start connect addr = %s,port = %d", address_.c_str(), port_);
    const int result = Connect();
    if (result == 0) connected_ = true;
    YLOG(3, "KfsClientImpl init  -End");
    return result;
}

int KfsClientImpl::Connect() {
    NetSocket* socket = NetSocket::New_NetSocket(1);
    if (!socket) {
        YLOG(5, "New TcpSocket fail.");
        return -1;
    }
    socket->Prepare();
    try {
        net_ = std::make_shared<NetConnection>(socket, this, &Globals_t::getNetManager(), false, true);
    } catch (const std::bad_alloc&) {
        delete socket;
        YLOG(5, "New NetConnection fail.");
        return -1;
    }

    std::string dotted = address_;
    if (inet_addr(address_.c_str()) == INADDR_NONE) {
        YLOG(3, "Transfer domain name[%s] to ip begin.", address_.c_str());
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(address_.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            YLOG(5, "Transfer domain name[%s] to ip fail. gethostbyname fail. error code[%d]",
                 address_.c_str(), rc);
            net_.reset();
            return -1;
        }
        char text[32] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        const bool converted = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
        freeaddrinfo(found);
        if (!converted) {
            YLOG(5, "Transfer domain name[%s] to ip fail.inet_ntoa fail.", address_.c_str());
            net_.reset();
            return -1;
        }
        if (inet_addr(text) == INADDR_NONE) {
            YLOG(5,
                 "Transfer domain name[%s] to ip fail.The transfer IPv4 address[%s] must be a legal address",
                 address_.c_str(), text);
            net_.reset();
            return -1;
        }
        YLOG(3, "Transfer domain name[%s] to ip[%s] successfully.", address_.c_str(), text);
        dotted = text;
    }

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port_));
    target.sin_addr.s_addr = inet_addr(dotted.c_str());
    net_->SetConnectTimeoutMs(yardlink::GetConnectTimeoutMs());
    const int result = net_->PostConnect(target);
    if (result != 0) {
        net_.reset();
    } else {
        Globals_t::getNetManager().AddConnection(net_);
    }
    return result;
}

int64_t KfsClientImpl::NextSeqId() {
    KRT_Guard guard(seq_lock_);
    if (seq_ < 0) seq_ = 1;
    return seq_++;
}

void KfsClientImpl::AddSyncResponseHandle(int64_t seq, CompletionQueue* queue) {
    KRT_Guard guard(wait_lock_);
    waiting_.emplace(seq, queue);  // an entry already there stays
}

void KfsClientImpl::DeleteSyncResponseHandle(int64_t seq, CompletionQueue* queue) {
    bool taken;
    {
        KRT_Guard guard(wait_lock_);
        taken = waiting_.erase(seq) == 0;
    }
    // The reply's poster took the entry: the queue lives on until it has signalled.
    if (taken) queue->AwaitSignal();
}

int KfsClientImpl::DoOpSync(KfsOp* op, sendImgInfo::ProtocolMessage* reply, int* errorCode) {
    if (!op) {
        YLOG(5, "DoOpSync fail. param error. NULL == op");
        return 1;
    }
    if (DoOpSyncSend(op) != 0) {
        YLOG(5, "Send message fail. command[%d] seqid[%lld]", op->op, static_cast<long long>(op->seq));
        return 2;
    }
    return DoOpResponse(errorCode, op, reply);
}

int KfsClientImpl::DoOpSyncSend(KfsOp* op) {
    if (!op || !net_) {
        YLOG(5, "DoOpSyncSend fail, param error.");
        return -1;
    }
    KRT_Guard guard(conn_lock_);
    if (shut_) {
        YLOG(5, "DoOpSyncSend fail, the connection was removed.");
        return -1;
    }
    // Registered before any byte goes out, so the reply cannot arrive unannounced.
    AddSyncResponseHandle(op->seq, &op->queue);
    WriteRequest(op);
    return 0;
}

void KfsClientImpl::WriteRequest(KfsOp* op) {
    // The frame is built in the connection's own output buffer (its memory kept from one
    // request to the next) and sent from there.
    out_.Clear();
    IOBuffer::OStream os(&out_);
    op->Request(os);
    net_->WriteAndFlush(&out_);
}

int KfsClientImpl::DoOpSend(KfsOp* op) {
    if (!op || !net_) {
        YLOG(5, "DoOpSyncSend fail, param error.");
        return -1;
    }
    KRT_Guard guard(conn_lock_);
    if (shut_) {
        YLOG(5, "DoOpSend fail, the connection was removed.");
        return -1;
    }
    WriteRequest(op);
    return 0;
}

int KfsClientImpl::DoOpResponse(int* errorCode, KfsOp* op, sendImgInfo::ProtocolMessage* reply) {
    if (!op) {
        YLOG(5, "DoOpResponse fail. param error.");
        return 1;
    }
    int result = 0;
    std::unique_ptr<CProp> prop = op->queue.Wait(yardlink::GetReplyWaitMs());
    if (!prop && shut_) {
        YLOG(5, "error: the connection was removed while waiting,Command[%d] seqid[%lld]", op->op,
             static_cast<long long>(op->seq));
        result = 23;
    } else if (!prop) {
        op->OnResponseTimeout();
        YLOG(5, "error: response time out,Command[%d] seqid[%lld]", op->op, static_cast<long long>(op->seq));
        result = 23;
    } else if (prop->message.header().seqid() == op->seq) {
        if (errorCode) *errorCode = prop->message.response().errorcode();
        if (reply) reply->Swap(&prop->message);
    }
    DeleteSyncResponseHandle(op->seq, &op->queue);
    return result;
}

void KfsClientImpl::Shut() {
    {
        KRT_Guard guard(conn_lock_);  // a write under way ends first
        shut_ = true;
    }
    // Outside the connection lock: the close waits for a handler that may take it. No event,
    // hence no reply, comes after it.
    if (net_) net_->Close();
    // As for a reply, each entry is taken out under the lock and its waiter woken after.
    std::map<int64_t, CompletionQueue*> waiting;
    {
        KRT_Guard guard(wait_lock_);
        waiting.swap(waiting_);
    }
    for (auto& [seq, queue] : waiting) queue->Signal();
}

void KfsClientImpl::Report(int event, int command, std::string* message) {
    // Read once: IOCL_DisConnSer may clear it from another thread meanwhile.
    IOCL_MsgCallBack callback = callback_.load();
    if (callback) callback(event, command, message, user_);
}

int KfsClientImpl::HandleEvent(int code, void* data) {
    // Keep the entry alive while the event is handled: the host's callback may remove it.
    std::shared_ptr<KfsClient> pin = owner_.lock();
    switch (code) {
        case EVENT_NET_READ: {
            YLOG(3, "KfsClientImpl Request code :EVENT_NET_READ,call back client to Handle the Message");
            auto* in = static_cast<IOBuffer*>(data);
            const FrameLoopResult result =
                RunFrameLoop(in, [this](std::string_view plaintext, sendImgInfo::ProtocolMessage& message) {
                    if (message.has_response())
                        DispatchResponse(message);
                    else
                        DispatchRequest(plaintext, message);
                });
            if (result == FrameLoopResult::kTooLong) {
                // The stream cannot be read past a refused frame: end the connection as if
                // the server had closed it, so the host sees the close and may reconnect.
                YLOG(5, "Close the connection: a frame is longer than the channel allows.");
                in->Clear();
                {
                    KRT_Guard guard(conn_lock_);
                    net_->Close();
                }
                std::string empty;
                Report(CLIENT_EVENT_NET_CLOSE, 0, &empty);
            }
            break;
        }
        case EVENT_NET_ERROR:
        case 10:
            if (callback_.load()) {
                YLOG(5, "KfsClientImpl Request code :CLIENT_EVENT_NET_ERROR");
                std::string empty;
                Report(CLIENT_EVENT_NET_ERROR, 0, &empty);
            }
            break;
        case EVENT_NET_CLOSE: {
            YLOG(3, "KfsClientImpl Request code :EVENT_NET_CLOSE");
            bool had_connection = false;
            {
                KRT_Guard guard(conn_lock_);
                if (net_) {
                    net_->Close();
                    had_connection = true;
                }
            }
            // The host is called after the connection lock is released: a host that holds
            // its own lock across a request must not deadlock against its close handler.
            if (had_connection) {
                std::string empty;
                Report(CLIENT_EVENT_NET_CLOSE, 0, &empty);
            }
            break;
        }
        case EVENT_NET_CONNECTED:
            YLOG(3,
                 "KfsClientImpl Request code :EVENT_NET_CONNECTED,receive new connection,call back client to "
                 "Handle "
                 "the Message");
            break;
        default:
            break;
    }
    return 0;
}

void KfsClientImpl::DispatchRequest(std::string_view plaintext, const sendImgInfo::ProtocolMessage& message) {
    std::string bytes(plaintext);
    Report(CLIENT_EVENT_NET_READ, message.header().command(), &bytes);
}

void KfsClientImpl::DispatchResponse(sendImgInfo::ProtocolMessage& message) {
    std::unique_ptr<CProp> prop(new (std::nothrow) CProp);
    if (!prop) {
        YLOG(5, "new Cprop failed!");
        return;
    }
    // The reply moves to its waiting request as it was parsed: no copy.
    prop->message.Swap(&message);
    const int command = prop->message.header().command();
    const int64_t seq = prop->message.header().seqid();
    if (seq == -1) return;

    // The entry is taken out under the lock and the waiter woken after it is let go: its
    // thread then finds the lock free. Until the signal, the waiter keeps its queue alive.
    CompletionQueue* queue = nullptr;
    {
        KRT_Guard guard(wait_lock_);
        auto it = waiting_.find(seq);
        if (it == waiting_.end()) {
            YLOG(5, "Get sync response handle fail. seqid[%lld].", static_cast<long long>(seq));
            YLOG(5, "get sync rs handle failed,command[%d] seq[%lld]", command, static_cast<long long>(seq));
            return;
        }
        queue = it->second;
        waiting_.erase(it);
    }
    const int handle = queue->id();
    if (queue->Post(prop)) {
        YLOG(3, "PostQueuedCompletionStatus successfully, command[%d] seq[%lld] req handle[%d].", command,
             static_cast<long long>(seq), handle);
    } else {
        YLOG(5, "PostQueuedCompletionStatus failed, command[%d] seq[%lld].", command,
             static_cast<long long>(seq));
    }
    queue->Signal();
}

// ---- KfsClient ----------------------------------------------------------------------

int KfsClient::DoOpSync(KfsOp* op, sendImgInfo::ProtocolMessage* reply, int* errorCode) {
    if (!op) {
        YLOG(5, "KfsClient::DoOpSync fail, param error.");
        return 1;
    }
    return impl_.DoOpSync(op, reply, errorCode);
}

int KfsClient::DoOpSend(KfsOp* op) {
    if (!op) {
        YLOG(5, "KfsClient::DoOpSend fail, param error.");
        return 1;
    }
    return impl_.DoOpSend(op);
}

// ---- KfsClientTable -----------------------------------------------------------------

KfsClientTable& KfsClientTable::Instance() {
    // The table is torn down at process exit, stopping the network thread. The cipher
    // library may clean up at exit before that; it then stops the network thread first,
    // so that no frame is being decrypted while it frees its tables.
    static const bool cipher_ready = InitCipherLibrary(&UnInit_net);
    static KfsClientTable table;
    (void)cipher_ready;
    return table;
}

KfsClientTable::~KfsClientTable() {
    UnInit_net();
    KRT_Guard guard(lock_);
    entries_.clear();
}

std::shared_ptr<KfsClient> KfsClientTable::Lookup(const char* address, int port, void* user) {
    for (const auto& entry : entries_) {
        KfsClientImpl& impl = entry->impl();
        if (impl.port() == port && impl.user() == user && impl.address() == address) return entry;
    }
    return nullptr;
}

std::shared_ptr<KfsClient> KfsClientTable::Find(const char* address, int port, void* user) {
    KRT_Guard guard(lock_);
    return Lookup(address, port, user);
}

std::shared_ptr<KfsClient> KfsClientTable::FindOrCreate(const char* address, int port, void* user,
                                                        IOCL_MsgCallBack callback) {
    KRT_Guard guard(lock_);
    if (auto found = Lookup(address, port, user)) return found;
    std::shared_ptr<KfsClient> client = std::make_shared<KfsClient>();
    client->impl().SetOwner(client);
    client->impl().SetCallback(callback);  // events during the connect already reach the host
    client->Init(address, port, user);
    if (!client->impl().connected()) {
        client->impl().SetCallback(nullptr);
        return nullptr;
    }
    entries_.push_back(client);
    return client;
}

void KfsClientTable::Remove(const char* address, int port, void* user) {
    std::shared_ptr<KfsClient> removed;
    {
        KRT_Guard guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            KfsClientImpl& impl = (*it)->impl();
            if (impl.port() == port && impl.user() == user && impl.address() == address) {
                impl.SetCallback(nullptr);
                removed = std::move(*it);
                entries_.erase(it);
                break;
            }
        }
    }
    // Closed now, even while a request still holds the object (it then fails at once), and
    // destroyed here or when that request lets it go.
    if (removed) removed->impl().Shut();
}

}  // namespace BASE_IO
