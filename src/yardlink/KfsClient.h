// The connection layer under the IOCL_* interface: one server connection
// (KfsClientImpl), its table entry (KfsClient) and the process's table (KfsClientTable).
//
// Threads: host threads call the table, NextSeqId, DoOpSync and DoOpSend; the network
// thread runs HandleEvent, the frame loop, both dispatchers and the host's callback.
// Locks (all re-entrant): the table lock for a whole table operation, connect included;
// per connection the connection lock (writes), the waiting-map lock and the sequence lock.
// The connection lock may be held while the waiting-map lock is taken; the table lock is
// never taken under a connection's lock; the host's callback runs with none held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KfsOp.h"
#include "krt/krt.h"
#include "netcore/netcore.h"
#include "yardlink/yardlink.h"

namespace BASE_IO {

class KfsClient;

class KfsClientImpl : public KfsCallbackObj {
  public:
    KfsClientImpl();
    ~KfsClientImpl() override;

    // Stores the key and starts the connect; 0 when started.
    int Init(const std::string& address, int port, void* user);
    int64_t NextSeqId();
    // Writes the request and waits for its reply: 0 reply arrived (the reply handed over
    // into *reply as the network thread parsed it, errorCode filled; *reply stays empty
    // when the reply carries another sequence number), 1 null op, 2 not written (also after
    // Shut), 23 time-out or Shut while waiting.
    int DoOpSync(KfsOp* op, sendImgInfo::ProtocolMessage* reply, int* errorCode);
    int DoOpSyncSend(KfsOp* op);
    int DoOpResponse(int* errorCode, KfsOp* op, sendImgInfo::ProtocolMessage* reply);
    // Writes without waiting: 0, or -1 when there is nothing to write to (also after Shut).
    int DoOpSend(KfsOp* op);
    // The network library's events for this connection.
    int HandleEvent(int code, void* data);
    // Ends the connection for good (its removal from the table): no request is written from
    // here on, every request still waiting for a reply ends now without one (23), and the
    // connection is closed, so a request still holding this object does not keep it in use.
    // Not under the table lock: the close waits for a handler running on the network thread.
    void Shut();

    void SetCallback(IOCL_MsgCallBack callback) { callback_.store(callback); }
    bool connected() const { return connected_; }
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    void* user() const { return user_; }
    void SetOwner(const std::weak_ptr<KfsClient>& owner) { owner_ = owner; }

  private:
    int Connect();
    // Builds the request's frame and sends it; the connection lock is held.
    void WriteRequest(KfsOp* op);
    void AddSyncResponseHandle(int64_t seq, CompletionQueue* queue);
    // Removes the request's entry; when a poster took it already, waits for its signal.
    void DeleteSyncResponseHandle(int64_t seq, CompletionQueue* queue);
    void DispatchResponse(sendImgInfo::ProtocolMessage& message);
    void DispatchRequest(std::string_view plaintext, const sendImgInfo::ProtocolMessage& message);
    void Report(int event, int command, std::string* message);

    int64_t seq_ = 1;
    KRT_Mutex seq_lock_;
    KRT_Mutex conn_lock_;
    IOBuffer out_;                        // frames being written; under conn_lock_
    std::shared_ptr<NetConnection> net_;  // set by the connect, held until destruction
    std::string address_;
    int port_ = -1;
    void* user_ = nullptr;
    bool connected_ = false;
    std::atomic<bool> shut_{false};  // set by Shut under conn_lock_
    std::atomic<IOCL_MsgCallBack> callback_{nullptr};
    KRT_Mutex wait_lock_;
    std::map<int64_t, CompletionQueue*> waiting_;
    std::weak_ptr<KfsClient> owner_;  // keeps the entry alive while an event is handled
};

class KfsClient {
  public:
    KfsClient() = default;
    KfsClient(const KfsClient&) = delete;
    KfsClient& operator=(const KfsClient&) = delete;

    int Init(const std::string& address, int port, void* user) { return impl_.Init(address, port, user); }
    int64_t NextSeqId() { return impl_.NextSeqId(); }
    int DoOpSync(KfsOp* op, sendImgInfo::ProtocolMessage* reply, int* errorCode);
    int DoOpSend(KfsOp* op);
    KfsClientImpl& impl() { return impl_; }

  private:
    KfsClientImpl impl_;
};

class KfsClientTable {
  public:
    static KfsClientTable& Instance();
    ~KfsClientTable();

    std::shared_ptr<KfsClient> Find(const char* address, int port, void* user);
    std::shared_ptr<KfsClient> FindOrCreate(const char* address, int port, void* user,
                                            IOCL_MsgCallBack callback);
    void Remove(const char* address, int port, void* user);

  private:
    KfsClientTable() = default;
    std::shared_ptr<KfsClient> Lookup(const char* address, int port, void* user);
    KRT_Mutex lock_;
    std::vector<std::shared_ptr<KfsClient>> entries_;
};

}  // namespace BASE_IO
