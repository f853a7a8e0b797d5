// CTransferCtrl: the signalling half of relaylink. One object per process owns the IO
// client's lifetime (counted per user), the client id sent with every request, the login
// table of cascade servers, the cascade stream sessions it started, and the keep-alive
// thread: every tick it sends each connected server a heartbeat once per heartbeat period
// (counted per server, from its login, over the ticks it was connected) and re-logs in to
// every server whose connection closed.
//
// Each server entry is its own user pointer at the IO client, so a close event names the
// server that closed: that server alone is marked down and re-logged in, while requests to
// the others go on.
//
// Threads: the public operations run on the callers' threads; the keep-alive thread runs
// DOTimerTask; the IO client's network thread runs CommunMsgCallBack, which takes no lock
// (it only marks its server down). Locks: stream or PTZ lock, then the login-table lock
// (held only to read or change the table, never across an IO client call). init and finit
// are one at a time under the init lock. No lock that the close callback could need is held
// while the IO client is called.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "krt/krt.h"
#include "relaylink/relaylink_cascade.h"

namespace relaylink {

class CTransferCtrl {
  public:
    CTransferCtrl();
    // Stops the keep-alive thread and, when users remain, takes the servers off the IO
    // client, so no tick or close event reaches a destroyed object.
    virtual ~CTransferCtrl();
    CTransferCtrl(const CTransferCtrl&) = delete;
    CTransferCtrl& operator=(const CTransferCtrl&) = delete;

    // Counts a user; the first call (or, after a failed start, the next) starts the IO client,
    // the keep-alive thread and a new client id. False when the IO client cannot be started;
    // that user is counted all the same, since it calls finit once too.
    bool init();
    // Ends one user; the last one stops the thread, disconnects every server, ends the IO
    // client and marks every server down (a later init re-logs in to them; a login to one of
    // them logs in again at once). Waits for a login in progress.
    void finit();
    // Client handle, or -1.
    int login(const stReqInit* param);
    // Cascade session, or -1.
    int startrealstream(int handle, const stReqRealStream* param);
    // 0 or -1.
    int stoprealstream(int handle, int session);
    // 0 or -1.
    int ptzcontrol(int handle, const stPtz* param);

    // The IO client's message callback; `user` is the server's entry. Returns 0.
    static int CommunMsgCallBack(int code, int command, std::string* message, void* user);

    // The client id sent with requests: 36 characters, or empty before the first init (or
    // when no GUID could be made).
    std::string client_id() const;

    // The process's one object.
    static CTransferCtrl& Instance();

  private:
    struct ServerEntry;

    int StartThread();
    void StopThread();
    static unsigned ThreadProc(void* self);
    void DOTimerTask();
    void DoHeartBeat();
    // Re-logs in to every server marked down.
    void ReloginClosed();
    // Logs in to the server again unless it is up; `wait` waits for another thread's
    // relogin of it, otherwise that server is skipped.
    void relogin(ServerEntry& entry, bool wait);
    int recbuf(ServerEntry& entry, int code, int command, std::string* message);
    // The entry of `handle` (stable while this object lives), or null; `max_handle` gets
    // the last handle issued.
    ServerEntry* FindEntry(int handle, int* max_handle);
    // Stops the keep-alive thread; `quiet` writes no log line (at unload).
    void StopThreadImpl(bool quiet);
    // Exit hook run by the cipher library's clean-up, before the IO client's network stops.
    static void StopBeforeCipherCleanup();

    mutable KRT_Mutex client_id_lock_;
    std::string client_id_;
    std::atomic<bool> inited_{false};
    int users_ = 0;  // under init_lock_

    int max_handle_ = 0;                                   // under table_lock_
    std::map<int, std::unique_ptr<ServerEntry>> servers_;  // under table_lock_
    std::map<int, std::string> sessions_;                  // under stream_lock_

    std::atomic<bool> stop_requested_{false};
    KRT_THREAD timer_thread_ = nullptr;  // under init_lock_
    KRT_EVENT stop_event_ = nullptr;     // under init_lock_

    KRT_Mutex init_lock_;
    KRT_Mutex login_lock_;  // one login at a time: one entry per address
    KRT_Mutex stream_lock_;
    KRT_Mutex ptz_lock_;
    KRT_Mutex stop_lock_;
    KRT_Mutex table_lock_;
};

}  // namespace relaylink
