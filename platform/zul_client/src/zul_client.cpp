/*
 * Answers the client calls from an in-memory table of sessions and opens no connection to a
 * gateway. The C functions and the test hooks share one state under one mutex: the hooks choose
 * results in advance and read back what was called. A login needs a successful ZUL_Init first, and
 * ZUL_Fini or Reset drops the open sessions.
 */
#include "zul_client/zul_client.h"

#include <map>
#include <mutex>

#include "qlog/qlog.h"
#include "zul_client/zul_client_test.h"

namespace {

constexpr const char* kModule = "zul_client";

struct Session {
    std::string address;
    int port;
    std::string user;
};

struct State {
    // Not recursive: a function holding it must not call another one here that locks it.
    std::mutex mutex;
    bool inited = false;
    int init_result = 0;
    std::vector<int> queued_logins;
    int next_handle = 1;
    std::map<int, Session> sessions;
    zul_client_test::Calls calls;
};

State& TheState() {
    static State state;
    return state;
}

// Copies a record text that may lack its terminator.
std::string Text(const char* field, size_t size) {
    // The bound is tested before the byte, so a 64-byte field with no zero gives 64 characters and
    // nothing past it is read.
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

}  // namespace

extern "C" {

int ZUL_Init() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    ++s.calls.init;
    // A failing result leaves `inited` alone, so an earlier successful call stays in force.
    if (s.init_result != 0) {
        qlog::log(4, kModule, "ZUL_Init failed, code %d", s.init_result);
        return s.init_result;
    }
    s.inited = true;
    return 0;
}

int ZUL_Fini() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    ++s.calls.fini;
    if (!s.inited) return ZUL_ERR_NOT_INITED;
    // `next_handle` is kept, so automatic handles go on counting after a new ZUL_Init.
    s.sessions.clear();
    s.inited = false;
    return 0;
}

int ZUL_Login(void* login_info, int) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    if (!login_info) return ZUL_ERR_BAD_PARAM;
    const auto* info = static_cast<const ZUL_LOGIN_INFO*>(login_info);
    Session session{Text(info->szAddress, sizeof(info->szAddress)), info->nPort,
                    Text(info->szUserName, sizeof(info->szUserName))};
    // Recorded before the `inited` check, so refused logins are listed too; a null record is not.
    s.calls.logins.push_back(session.address + ":" + std::to_string(session.port) + "/" + session.user);
    if (!s.inited) {
        qlog::log(4, kModule, "login to %s:%d refused: not initialised", session.address.c_str(),
                  session.port);
        return ZUL_ERR_NOT_INITED;
    }
    int result = 0;
    // A queued handle may run ahead of the counter: with 1 queued and `next_handle` 1, the next
    // automatic login skips the open 1 and returns 2.
    if (!s.queued_logins.empty()) {
        result = s.queued_logins.front();
        s.queued_logins.erase(s.queued_logins.begin());
    } else {
        while (s.sessions.count(s.next_handle)) ++s.next_handle;
        result = s.next_handle++;
    }
    if (result <= 0) {
        qlog::log(4, kModule, "login to %s:%d as %s refused, code %d", session.address.c_str(), session.port,
                  session.user.c_str(), result);
        return result;
    }
    // A queued handle that is already open replaces that session.
    s.sessions[result] = session;
    qlog::log(3, kModule, "logged in to %s:%d as %s, handle %d", session.address.c_str(), session.port,
              session.user.c_str(), result);
    return result;
}

int ZUL_Logout(int handle) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.calls.logouts.push_back(handle);
    if (!s.inited) return ZUL_ERR_NOT_INITED;
    // Nothing erased means the handle was unknown or already logged out.
    if (!s.sessions.erase(handle)) return ZUL_ERR_BAD_HANDLE;
    qlog::log(3, kModule, "logged out handle %d", handle);
    return 0;
}

}  // extern "C"

namespace zul_client_test {

void Reset() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.inited = false;
    s.init_result = 0;
    s.queued_logins.clear();
    s.next_handle = 1;
    s.sessions.clear();
    s.calls = Calls{};
}

void SetInitResult(int result) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.init_result = result;
}

void QueueLoginResults(const std::vector<int>& results) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.queued_logins.insert(s.queued_logins.end(), results.begin(), results.end());
}

Calls GetCalls() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    return s.calls;
}

std::vector<int> OpenSessions() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    std::vector<int> handles;
    // Ascending by handle, which need not be login order.
    for (const auto& entry : s.sessions) handles.push_back(entry.first);
    return handles;
}

}  // namespace zul_client_test
