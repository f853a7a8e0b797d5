#include "cascade/transfer_ctrl.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "cascade/pb_for_comproto.h"
#include "cascade/pb_for_dxproto.h"
#include "cascade_log.h"
#include "relaylink/cascade_settings.h"
#include "relaylink/cascade_test_hooks.h"
#include "win32/sysinfo.h"
#include "yardlink/yardlink.h"

namespace relaylink {

namespace {

constexpr const char* kInit = "CTransferCtrl::init";
constexpr const char* kFinit = "CTransferCtrl::finit";
constexpr const char* kLogin = "CTransferCtrl::login";
constexpr const char* kStart = "CTransferCtrl::startrealstream";
constexpr const char* kStop = "CTransferCtrl::stoprealstream";
constexpr const char* kPtz = "CTransferCtrl::ptzcontrol";
constexpr const char* kStartThread = "CTransferCtrl::StartThread";
constexpr const char* kStopThread = "CTransferCtrl::StopThread";
constexpr const char* kTimer = "CTransferCtrl::DOTimerTask";
constexpr const char* kHeartBeat = "CTransferCtrl::DoHeartBeat";
constexpr const char* kRelogin = "CTransferCtrl::relogin";
constexpr const char* kCallback = "CTransferCtrl::CommunMsgCallBack";
constexpr const char* kRecbuf = "CTransferCtrl::recbuf";

// The IO client's argument to IOCL_Init.
constexpr int kIoClientThreads = 50;

// A new client id from a GUID: 36 characters, the third group in lower case; empty when
// no GUID can be made.
std::string NewClientId() {
    GUID guid{};
    if (CoCreateGuid(&guid) != S_OK) return {};
    char text[128] = {};
    std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace

// One cascade server. Its address is the server's user pointer at the IO client, so the
// close callback knows which server closed. Entries live as long as the CTransferCtrl.
struct CTransferCtrl::ServerEntry {
    enum State { kDown, kConnecting, kUp };

    CTransferCtrl* owner;
    std::string ip;
    int port;
    int handle = 0;
    int ticks = 0;  // connected ticks since the last heartbeat; keep-alive thread, table lock
    // kConnecting while a (re)login runs; a close event during it leaves kDown, so the
    // login's end cannot mark a connection up that already closed.
    std::atomic<int> state{kConnecting};
    // One (re)login of this server at a time: a login waits for it, the keep-alive thread
    // skips a server another thread is logging in to.
    std::mutex relogin_mutex;

    ServerEntry(CTransferCtrl* o, std::string address, int p) : owner(o), ip(std::move(address)), port(p) {}

    bool up() const { return state.load() == kUp; }
    // kConnecting -> kUp, unless a close came in between.
    void MarkConnected() {
        int expected = kConnecting;
        state.compare_exchange_strong(expected, kUp);
    }
};

namespace {

std::atomic<bool> g_fail_next_start{false};
std::mutex g_login_hook_mutex;
std::function<void()> g_login_hook;

void RunLoginHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_login_hook_mutex);
        hook.swap(g_login_hook);
    }
    if (hook) hook();
}

}  // namespace

namespace test {

void FailNextClientStart() {
    g_fail_next_start = true;
}

void SetLoginHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_login_hook_mutex);
    g_login_hook = std::move(hook);
}

}  // namespace test

CTransferCtrl& CTransferCtrl::Instance() {
    static CTransferCtrl instance;
    return instance;
}

namespace {

// The live object, for the exit hook below.
std::atomic<CTransferCtrl*> g_live{nullptr};

}  // namespace

void CTransferCtrl::StopBeforeCipherCleanup() {
    if (CTransferCtrl* live = g_live.load()) live->StopThreadImpl(true);
}

CTransferCtrl::CTransferCtrl() {
    // Touch the IO client first, so its process-wide state is built before this object and
    // so torn down after it.
    IOCL_DisConnSer("", 0, this);
    // At exit the cipher library's clean-up may come before this object's destructor, and
    // the IO client stops its network there (a hook registered when it was built above).
    // This hook, registered later, runs before that one: the keep-alive thread ends while
    // its heartbeat can still be answered and before the cipher library is gone.
    g_live = this;
    OPENSSL_atexit(&StopBeforeCipherCleanup);
}

CTransferCtrl::~CTransferCtrl() {
    g_live = nullptr;
    StopThreadImpl(true);
    // A host that never called the last CASC_Destroy leaves connections whose callbacks
    // would reach the freed entries: take them off the IO client first.
    if (users_ > 0)
        for (auto& [handle, entry] : servers_) IOCL_DisConnSer(entry->ip.c_str(), entry->port, entry.get());
}

std::string CTransferCtrl::client_id() const {
    KRT_Guard guard(&client_id_lock_);
    return client_id_;
}

bool CTransferCtrl::init() {
    KRT_Guard guard(&init_lock_);
    // Every call is counted, also one that fails: each tile calls CASC_Destroy once whatever
    // its init gave, and that destroy must not end the client under the other tiles.
    ++users_;
    if (inited_) {
        CASCADE_LOG(3, kInit, "[Cascade init]client already running, users = %d!", users_);
        return true;
    }
    const int result = g_fail_next_start.exchange(false) ? -1 : IOCL_Init(kIoClientThreads);
    if (result != 0) {
        CASCADE_LOG(5, kInit, "IOCL_Init faild! errcode = %d", result);
        return false;
    }
    if (StartThread() != 0) StopThread();
    const std::string id = NewClientId();
    {
        KRT_Guard id_guard(&client_id_lock_);
        client_id_ = id;
    }
    CASCADE_LOG(3, kInit, "[Cascade init]uuid = %s!", id.c_str());
    inited_ = true;
    return true;
}

void CTransferCtrl::finit() {
    KRT_Guard guard(&init_lock_);
    CASCADE_LOG(3, kFinit, "[Cascade finit]finit in!");
    if (users_ == 0) {
        CASCADE_LOG(4, kFinit, "[Cascade finit]not inited, nothing to end!");
        return;
    }
    if (--users_ > 0) {
        CASCADE_LOG(3, kFinit, "[Cascade finit]client kept for the other users, users = %d!", users_);
        return;
    }
    if (!inited_) return;  // no init of the users that were counted could start the client
    // No login runs across the stop: one that started before it ends first and its server
    // is marked down below with the others; one after it finds the client stopped.
    KRT_Guard login_guard(&login_lock_);
    inited_ = false;
    StopThread();
    std::vector<ServerEntry*> servers;
    {
        KRT_Guard table(&table_lock_);
        for (auto& [handle, entry] : servers_) servers.push_back(entry.get());
    }
    // The IO client is called without the table lock; entries are never removed.
    for (ServerEntry* entry : servers) {
        const int result = IOCL_DisConnSer(entry->ip.c_str(), entry->port, entry);
        if (result != 0)
            CASCADE_LOG(5, kFinit, "IOCL_DisConnSer faild! errcode = %d,ip=%s,port=%d", result,
                        entry->ip.c_str(), entry->port);
        entry->state = ServerEntry::kDown;
    }
    const int result = IOCL_Unit();
    if (result != 0) CASCADE_LOG(5, kFinit, "IOCL_Unit faild! errcode = %d", result);
    CASCADE_LOG(3, kFinit, "[Cascade finit]finit out!");
}

int CTransferCtrl::login(const stReqInit* param) {
    CASCADE_LOG(3, kLogin, "[Cascade Login]Login in!");
    if (!param) {
        CASCADE_LOG(5, kLogin, "stReqInit is null!");
        return -1;
    }
    const std::string ip = FieldText(param->ip);
    // Logins are one at a time, so two users logging in to one new address at once get one
    // entry and one connection.
    KRT_Guard login_guard(&login_lock_);
    if (!inited_) {
        CASCADE_LOG(5, kLogin, "yardlink not been init!");
        return -1;
    }
    ServerEntry* known = nullptr;
    {
        KRT_Guard table(&table_lock_);
        // One entry per whole address: two gateways may share an address on different ports.
        for (const auto& [handle, entry] : servers_)
            if (entry->ip == ip && entry->port == param->port) known = entry.get();
    }
    if (known) {
        // A known server that is down (its connection closed, or the client was stopped and
        // started again) is logged in to again now, so the handle given back is live.
        if (!known->up()) relogin(*known, true);
        CASCADE_LOG(3, kLogin, "[Cascade Login]Server is already login!ip = %s, port=%d ClientHandle=%d",
                    ip.c_str(), param->port, known->handle);
        return known->handle;
    }
    auto entry = std::make_unique<ServerEntry>(this, ip, param->port);
    const int result = IOCL_ConnSer(ip.c_str(), param->port, entry.get(), &CommunMsgCallBack);
    if (result != 0) {
        CASCADE_LOG(5, kLogin, "[Cascade Login]Login faild!ip = %s, port=%d errcode=%d", ip.c_str(),
                    param->port, result);
        return -1;
    }
    RunLoginHook();
    entry->MarkConnected();
    int handle;
    {
        KRT_Guard table(&table_lock_);
        handle = ++max_handle_;
        entry->handle = handle;
        servers_[handle] = std::move(entry);
    }
    CASCADE_LOG(3, kLogin, "[Cascade Login]Login successful!ip = %s, port=%d ClientHandle=%d", ip.c_str(),
                param->port, handle);
    CASCADE_LOG(3, kLogin, "[Cascade Login]Login out!");
    return handle;
}

CTransferCtrl::ServerEntry* CTransferCtrl::FindEntry(int handle, int* max_handle) {
    KRT_Guard table(&table_lock_);
    *max_handle = max_handle_;
    auto it = servers_.find(handle);
    return it == servers_.end() ? nullptr : it->second.get();
}

int CTransferCtrl::startrealstream(int handle, const stReqRealStream* param) {
    KRT_Guard guard(&stream_lock_);
    CASCADE_LOG(3, kStart, "[Cascade Stream]startrealstream in!");
    if (!param) {
        CASCADE_LOG(5, kStart, "[Cascade Stream]Param is null!");
        return -1;
    }
    const std::string camcode = FieldText(param->camcode);
    const std::string recip = FieldText(param->recip);
    CASCADE_LOG(3, kStart, "[Cascade Stream]Print param: recip=%s,recport=%d,camcode=%s,handle=%d",
                recip.c_str(), param->recport, camcode.c_str(), handle);
    if (!inited_) {
        CASCADE_LOG(5, kStart, "yardlink not been init!");
        return -1;
    }
    int max_handle = 0;
    ServerEntry* server = FindEntry(handle, &max_handle);
    if (!server) {
        CASCADE_LOG(5, kStart, "invalid client handle [%d]! current max-handle = %d", handle, max_handle);
        return -1;
    }
    if (!server->up()) {
        CASCADE_LOG(5, kStart, "[Cascade Stream]Connection is disconnect!");
        return -1;
    }
    const std::string bytes = CPBForDXProto::Instance().pack_startrealstream(param);
    sendImgInfo::PlayViewParamMsg* payload =
        bytes.empty() ? nullptr : CPBForComProto::Instance().pack_playviewparam(camcode, bytes, client_id());
    if (!payload) {
        CASCADE_LOG(5, kStart, "package start preview pb file faild!");
        return -1;
    }
    sendImgInfo::ProtocolMessage reply;
    const int result = IOCL_SendPlayview(server->ip.c_str(), server->port, server, payload, &reply);
    if (result != 0) {
        CASCADE_LOG(5, kStart,
                    "[Cascade Stream]IOCL_SendPlayview faild! ip=%s,port=%d,cam=%s,handle=%d,errcode=%d",
                    server->ip.c_str(), server->port, camcode.c_str(), handle, result);
        return -1;
    }
    const int error_code = reply.response().errorcode();
    if (error_code == -1) {
        CASCADE_LOG(5, kStart, "[Cascade Stream]Dux return faild! ip=%s,port=%d,cam=%s,handle=%d,errcode=%d",
                    server->ip.c_str(), server->port, camcode.c_str(), handle, error_code);
        return -1;
    }
    sessions_[error_code] = camcode;
    CASCADE_LOG(3, kStart,
                "[Cascade Stream]startrealstream out! Preview successful!ip=%s,port=%d,camcode=%s,handle=%d,"
                "session=%d,sessioncount=%d",
                server->ip.c_str(), server->port, camcode.c_str(), handle, error_code,
                static_cast<int>(sessions_.size()));
    return error_code;
}

int CTransferCtrl::stoprealstream(int handle, int session) {
    KRT_Guard guard(&stream_lock_);
    CASCADE_LOG(3, kStop, "[Cascade Stream]stoprealstream in!");
    if (!inited_) {
        CASCADE_LOG(5, kStop, "yardlink not been init!");
        return -1;
    }
    int max_handle = 0;
    ServerEntry* server = FindEntry(handle, &max_handle);
    if (!server) {
        CASCADE_LOG(5, kStop, "invalid client handle [%d]! current max-handle = %d", handle, max_handle);
        return -1;
    }
    if (!server->up()) {
        CASCADE_LOG(5, kStop, "[Cascade Stream]Connection is disconnect!");
        return -1;
    }
    auto found = sessions_.find(session);
    if (found == sessions_.end()) {
        CASCADE_LOG(5, kStop, "invalid preview session [%d]! ", session);
        return -1;
    }
    const std::string camcode = found->second;
    CASCADE_LOG(3, kStop, "[Cascade Stream]Print param: ip=%s,port=%d,camcode=%s,handle=%d,session=%d",
                server->ip.c_str(), server->port, camcode.c_str(), handle, session);
    const std::string bytes = CPBForDXProto::Instance().pack_stoprealstream(session);
    sendImgInfo::PlayViewParamMsg* payload =
        bytes.empty() ? nullptr : CPBForComProto::Instance().pack_playviewparam(camcode, bytes, client_id());
    if (!payload) {
        CASCADE_LOG(5, kStop, "package stop preview pb file faild!");
        return -1;
    }
    sendImgInfo::ProtocolMessage reply;
    const int result = IOCL_SendPlayview(server->ip.c_str(), server->port, server, payload, &reply);
    if (result != 0) {
        CASCADE_LOG(5, kStop,
                    "[Cascade Stream]IOCL_SendPlayview(stoppreview) faild! "
                    "ip=%s,port=%d,cam=%s,handle=%d,session=%d,errcode=%d",
                    server->ip.c_str(), server->port, camcode.c_str(), handle, session, result);
        return -1;
    }
    const int error_code = reply.response().errorcode();
    if (error_code != 0) {
        CASCADE_LOG(5, kStop,
                    "[Cascade Stream]Dux return faild! ip=%s,port=%d,cam=%s,handle=%d,session=%d,errcode=%d",
                    server->ip.c_str(), server->port, camcode.c_str(), handle, session, error_code);
        return -1;
    }
    sessions_.erase(session);
    CASCADE_LOG(
        3, kStop,
        "[Cascade Stream]Stoprealstream out!Stop preview successful!ip=%s,port=%d,camcode=%s,handle=%d,"
        "session=%d,sessioncount=%d",
        server->ip.c_str(), server->port, camcode.c_str(), handle, session,
        static_cast<int>(sessions_.size()));
    return 0;
}

int CTransferCtrl::ptzcontrol(int handle, const stPtz* param) {
    KRT_Guard guard(&ptz_lock_);
    CASCADE_LOG(3, kPtz, "[Cascade PTZ]PTZControl in!");
    if (!param) {
        CASCADE_LOG(5, kPtz, "[Cascade PTZ]Param is null!");
        return -1;
    }
    if (!inited_) {
        CASCADE_LOG(5, kPtz, "yardlink not been init!");
        return -1;
    }
    int max_handle = 0;
    ServerEntry* server = FindEntry(handle, &max_handle);
    if (!server) {
        CASCADE_LOG(5, kPtz, "invalid client handle [%d]! current max-session = %d", handle, max_handle);
        return -1;
    }
    if (!server->up()) {
        CASCADE_LOG(5, kPtz, "[Cascade PTZ]Connection is disconnect!");
        return -1;
    }
    const std::string camcode = FieldText(param->camCode);
    CASCADE_LOG(3, kPtz,
                "[Cascade PTZ]Print param: ip=%s,port=%d,camcode=%s,handle=%d,cmd=%d\t\t\t\t "
                ",action=%d,speed=%d,priority=%d",
                server->ip.c_str(), server->port, camcode.c_str(), handle, param->ptzCommand, param->action,
                param->speed, param->priority);
    const std::string bytes = CPBForDXProto::Instance().pack_ptzcontrol(handle, param);
    sendImgInfo::PTZCtrlParamMsg* payload =
        bytes.empty() ? nullptr : CPBForComProto::Instance().pack_ptzctrlparam(camcode, bytes, client_id());
    if (!payload) {
        CASCADE_LOG(5, kPtz, "package ptz control pb file faild!");
        return -1;
    }
    sendImgInfo::ProtocolMessage reply;
    const int result = IOCL_SendPTZControl(server->ip.c_str(), server->port, server, payload, &reply);
    if (result != 0) {
        CASCADE_LOG(5, kPtz, "IOCL_SendPTZControl faild! ip=%s,port=%d,cam=%s", server->ip.c_str(),
                    server->port, camcode.c_str());
        return -1;
    }
    const int error_code = reply.response().errorcode();
    if (error_code != 0) {
        CASCADE_LOG(5, kPtz, "IOCL_SendPTZControl faild! errcode=%d! ", error_code);
        return -1;
    }
    CASCADE_LOG(3, kPtz, "[Cascade PTZ]PTZControl out!");
    return 0;
}

// ---- keep-alive thread -----------------------------------------------------------------

int CTransferCtrl::StartThread() {
    CASCADE_LOG(3, kStartThread, "[Cascade Thread]StartThread in!");
    // A stop of an earlier thread must not end this one at once.
    {
        KRT_Guard guard(&stop_lock_);
        stop_requested_ = false;
    }
    if (!stop_event_) {
        stop_event_ = KRT_CreateEvent(0);
        if (!stop_event_) {
            CASCADE_LOG(5, kStartThread, "[Cascade Thread]Create event fail, err %d",
                        KRT_GetSystemLastError());
            return -1;
        }
    }
    if (!timer_thread_) {
        timer_thread_ = KRT_Thread_Create(&ThreadProc, this, 0, 0, 0, nullptr);
        if (!timer_thread_) {
            const int error = KRT_GetSystemLastError();
            KRT_CloseEvent(stop_event_);
            stop_event_ = nullptr;
            CASCADE_LOG(5, kStartThread, "[Cascade Thread]Create thread fail, err %d.", error);
            return -1;
        }
    }
    CASCADE_LOG(3, kStartThread, "[Cascade Thread]StartThread out!");
    return 0;
}

void CTransferCtrl::StopThread() {
    StopThreadImpl(false);
}

void CTransferCtrl::StopThreadImpl(bool quiet) {
    KRT_Guard guard(&init_lock_);
    if (!quiet) CASCADE_LOG(3, kStopThread, "[Cascade Thread]StopThread in!");
    {
        KRT_Guard stop(&stop_lock_);
        stop_requested_ = true;
    }
    if (stop_event_) {
        KRT_SetEvent(stop_event_);
        if (timer_thread_) KRT_Thread_Wait(timer_thread_);
        timer_thread_ = nullptr;
        KRT_CloseEvent(stop_event_);
        stop_event_ = nullptr;
    }
    if (!quiet) CASCADE_LOG(3, kStopThread, "[Cascade Thread]StopThread out!");
}

unsigned CTransferCtrl::ThreadProc(void* self) {
    if (self) static_cast<CTransferCtrl*>(self)->DOTimerTask();
    return 0;
}

void CTransferCtrl::DOTimerTask() {
    CASCADE_LOG(3, kTimer, "[Cascade Timer]Task in!");
    while (!stop_requested_) {
        const int wait = KRT_WaitForSingleObject(stop_event_, static_cast<unsigned>(GetTickMs()));
        if (wait != KRT_WAIT_TIMEOUT) continue;
        DoHeartBeat();
        ReloginClosed();
    }
    CASCADE_LOG(3, kTimer, "[Cascade Timer]Task out!");
}

void CTransferCtrl::DoHeartBeat() {
    const int period = GetHeartbeatTicks();
    std::vector<ServerEntry*> due;
    bool any_up = false;
    {
        KRT_Guard table(&table_lock_);
        for (auto& [handle, entry] : servers_) {
            if (!entry->up()) continue;
            any_up = true;
            if (++entry->ticks >= period) {
                entry->ticks = 0;
                due.push_back(entry.get());
            }
        }
    }
    if (!any_up) {
        CASCADE_LOG(3, kHeartBeat, "[Cascade Heartbeat]Never login!");
        return;
    }
    // Without the table lock: a server slow to answer does not hold up logins and requests.
    for (ServerEntry* entry : due) {
        if (IOCL_Heartbeat(entry->ip.c_str(), entry->port, entry) != 0)
            CASCADE_LOG(5, kHeartBeat, "[Cascade Heartbeat]Heart beat faild!");
        else
            CASCADE_LOG(3, kHeartBeat, "[Cascade Heartbeat]Heart beat good!");
    }
}

void CTransferCtrl::ReloginClosed() {
    std::vector<ServerEntry*> closed;
    {
        KRT_Guard table(&table_lock_);
        for (auto& [handle, entry] : servers_)
            if (entry->state.load() == ServerEntry::kDown) closed.push_back(entry.get());
    }
    for (ServerEntry* entry : closed) relogin(*entry, false);
}

void CTransferCtrl::relogin(ServerEntry& entry, bool wait) {
    std::unique_lock<std::mutex> one_at_a_time(entry.relogin_mutex, std::defer_lock);
    if (wait)
        one_at_a_time.lock();
    else if (!one_at_a_time.try_lock())
        return;              // another thread is logging in to it
    if (entry.up()) return;  // done by the thread that held it
    CASCADE_LOG(3, kRelogin, "[Cascade ReLogin]ReLogin in!");
    CASCADE_LOG(3, kRelogin, "[Cascade ReLogin]ReLogin param ip=%s, port=%d, handle=%d!", entry.ip.c_str(),
                entry.port, entry.handle);
    int result = IOCL_DisConnSer(entry.ip.c_str(), entry.port, &entry);
    if (result != 0) {
        CASCADE_LOG(5, kRelogin, "IOCL_DisConnSer faild! errcode = %d,ip=%s,port=%d", result,
                    entry.ip.c_str(), entry.port);
        return;
    }
    entry.state = ServerEntry::kConnecting;
    result = IOCL_ConnSer(entry.ip.c_str(), entry.port, &entry, &CommunMsgCallBack);
    if (result != 0) {
        entry.state = ServerEntry::kDown;
        CASCADE_LOG(5, kRelogin, "[Cascade ReLogin]ReLogin faild!ip = %s, port=%d errcode=%d",
                    entry.ip.c_str(), entry.port, result);
    } else {
        {
            // The heartbeat period counts from this login, not from ticks before the close.
            KRT_Guard table(&table_lock_);
            entry.ticks = 0;
        }
        entry.MarkConnected();
        CASCADE_LOG(3, kRelogin, "[Cascade ReLogin]ReLogin successful!ip=%s, port=%d, handle=%d!",
                    entry.ip.c_str(), entry.port, entry.handle);
    }
    CASCADE_LOG(3, kRelogin, "[Cascade ReLogin]ReLogin out!");
}

// ---- IO client events --------------------------------------------------------------------

int CTransferCtrl::CommunMsgCallBack(int code, int command, std::string* message, void* user) {
    if (!user) {
        CASCADE_LOG(5, kCallback, "Rec callback,user pointer is null!");
        return 0;
    }
    CASCADE_LOG(3, kCallback, "Rec callback,code=%d cmd=%d", code, command);
    auto* entry = static_cast<ServerEntry*>(user);
    return entry->owner->recbuf(*entry, code, command, message);
}

int CTransferCtrl::recbuf(ServerEntry& entry, int code, int /*command*/, std::string* /*message*/) {
    if (code == CLIENT_EVENT_NET_CLOSE) {
        CASCADE_LOG(3, kRecbuf, "Receive message callback,code = CLIENT_EVENT_NET_CLOSE");
        entry.state = ServerEntry::kDown;
    }
    return 0;
}

}  // namespace relaylink
