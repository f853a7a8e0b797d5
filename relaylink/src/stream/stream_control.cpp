#include "stream/stream_control.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cascade_log.h"
#include "flowpipe/flowpipe.h"
#include "relaylink/stream_settings.h"
#include "stream/stream_url.h"

namespace relaylink {
namespace {

// Data blocks are handed to the caller as the stream library gives them.
static_assert(sizeof(stStreamData) == sizeof(FlowPipeDataBlock) &&
              offsetof(stStreamData, data) == offsetof(FlowPipeDataBlock, data) &&
              offsetof(stStreamData, length) == offsetof(FlowPipeDataBlock, length));

constexpr const char* kStart = "CStreamControl::startrealstream";
constexpr const char* kStop = "CStreamControl::stoprealstream";

// Session handles are small integers; log lines print them as such.
int session_number(void* session) {
    return static_cast<int>(reinterpret_cast<intptr_t>(session));
}

}  // namespace

// Ends the sessions of the process's object when the process exits or the library unloads.
struct CStreamControl::EndAtExit {
    CStreamControl* control;
    ~EndAtExit() { control->EndAll(); }
};

CStreamControl& CStreamControl::Instance() {
    // Never destroyed: a start still connecting when the process exits comes back to it after
    // the static objects are gone. Its sessions are ended at exit instead; registered after
    // the stream library has loaded, this runs before that library's own teardown.
    static CStreamControl* const instance = new CStreamControl;
    static const EndAtExit end_at_exit{instance};
    return *instance;
}

CStreamControl::~CStreamControl() {
    EndAll();
}

void CStreamControl::EndAll() {
    // No log lines here: this runs in the process's exit.
    KRT_Guard guard(&lock_);
    closing_ = true;
    // A start still connecting ends at once and fails; it finds its session gone here.
    for (auto& [session, key] : starting_) FlowPipe_StopStream(session);
    starting_.clear();
    // Synchronous: no forwarder runs with these callback sets afterwards.
    for (auto& [key, entry] : sessions_) FlowPipe_StopStream(entry.session);
    sessions_.clear();
}

int CStreamControl::MsgForwarder(int session, int message, void* set) {
    if (!set) return -1;
    const auto* callbacks = static_cast<const StreamCallbackSet*>(set);
    callbacks->msg_callback(session, message, callbacks->user);
    return 0;
}

int CStreamControl::DataForwarder(int session, int data_type, void* data, void* set) {
    if (!set) return -1;
    const auto* callbacks = static_cast<const StreamCallbackSet*>(set);
    callbacks->data_callback(session, data_type, data, callbacks->user);
    return 0;
}

int CStreamControl::startrealstream(stStreamParam* param) {
    std::string camcode;
    std::string url;
    std::string password;
    void* session = nullptr;
    std::unique_ptr<StreamCallbackSet> callbacks;
    {
        KRT_Guard guard(&lock_);
        CASCADE_LOG(3, kStart, "[OCX Cascade Stream]startrealstream in!");
        if (!param) {
            CASCADE_LOG(5, kStart, "startrealstream faild! pstStreamParam is null! ");
            return -1;
        }
        if (closing_) {
            CASCADE_LOG(5, kStart, "[OCX Cascade Stream]the process is ending, no stream starts!");
            return -1;
        }
        if (!library_ready_) {
            const FlowPipeInitParam init{9000, 10, 9011, 10};
            library_ready_ = FlowPipe_InitLib(&init) == 0;
        }
        if (!library_ready_) {
            CASCADE_LOG(5, kStart, "startrealstream not been init!");
            return -1;
        }
        if (!param->user) {
            CASCADE_LOG(5, kStart, "[Cascade Param]User is null!");
            return -1;
        }
        if (!param->msg_callback) {
            CASCADE_LOG(5, kStart, "[Cascade Param]Msg Callback is null!");
            return -1;
        }
        if (!param->data_callback) {
            CASCADE_LOG(5, kStart, "[Cascade Param]Data Callback is null!");
            return -1;
        }
        if (!param->session_callback) {
            CASCADE_LOG(5, kStart, "[OCX Cascade Param]Session Callback is null!");
            return -1;
        }
        // The URL is checked before anything changes: a record that cannot make a sound URL
        // leaves the running sessions alone.
        password = GetStreamPassword();
        const StreamUrlProblem problem = BuildStreamUrl(*param, password, &url);
        if (problem != StreamUrlProblem::kNone) {
            CASCADE_LOG(5, kStart, "[Cascade Param]Stream URL refused: %s!", StreamUrlProblemText(problem));
            return -1;
        }

        camcode.assign(param->camcode, strnlen(param->camcode, sizeof param->camcode));
        const SessionKey key{camcode, param->user};
        if (auto running = sessions_.find(key); running != sessions_.end())
            stoprealstream(running->second.session);
        // An earlier start of the same key that still connects is given up as well.
        for (auto it = starting_.begin(); it != starting_.end();) {
            if (it->second == key) {
                FlowPipe_StopStream(it->first);
                it = starting_.erase(it);
            } else {
                ++it;
            }
        }

        // The fields are known to be plain text here (checked above).
        CASCADE_LOG(
            3, kStart,
            "[OCX Cascade Stream]Print param: camcode=%s,mts_ip=%.*s,mts_port=%d,media_ip=%.*s,media_port=%d",
            camcode.c_str(), static_cast<int>(strnlen(param->mts_ip, sizeof param->mts_ip)), param->mts_ip,
            param->mts_port, static_cast<int>(strnlen(param->media_ip, sizeof param->media_ip)),
            param->media_ip, param->media_port);

        session = FlowPipe_CreateSession();
        if (!session) {
            CASCADE_LOG(5, kStart, "FlowPipe_CreateSession return invalid session! ");
            return -1;
        }
        param->session_callback(session, param->user);
        callbacks = std::make_unique<StreamCallbackSet>(
            StreamCallbackSet{param->user, param->msg_callback, param->data_callback});
        starting_[session] = key;
    }

    FlowPipeStartParam start{};
    start.url = url.c_str();
    start.user_name = "admin";
    start.password = password.c_str();
    start.version = "2.3.6";
    start.mode = 0;
    start.transport = FLOWPIPE_TRANSPORT_TCP;
    start.msg_callback = &CStreamControl::MsgForwarder;
    start.data_callback = &CStreamControl::DataForwarder;
    start.user = callbacks.get();
    start.speed = 1.0;
    // The connect and the camera's answers may take the whole open time-out: no lock here.
    int result = FlowPipe_StartStream(session, &start);

    KRT_Guard guard(&lock_);
    auto pending = starting_.find(session);
    const bool stopped = pending == starting_.end();
    if (!stopped) starting_.erase(pending);
    if (result != 0) {
        // The stream library made no callback for a refused start and released the
        // session, so the callback set can go with it.
        CASCADE_LOG(5, kStart, "[OCX Cascade Stream]FlowPipe_StartStream return errcode=%d! ", result);
    } else if (stopped) {
        // Stopped while it connected: the stop has ended the session and its thread.
        CASCADE_LOG(4, kStart, "[OCX Cascade Stream]session stopped while it started! session=%d",
                    session_number(session));
    } else {
        const SessionKey key{camcode, callbacks->user};
        sessions_[key] = SessionEntry{session, std::move(callbacks)};
        CASCADE_LOG(
            3, kStart,
            "[OCX Cascade Stream]FlowPipe_StartStream successful!camcode=%s,session=%p,sessioncount=%d",
            camcode.c_str(), session, static_cast<int>(sessions_.size()));
    }
    CASCADE_LOG(3, kStart, "[OCX Cascade Stream]startrealstream out!");
    return result;
}

int CStreamControl::stoprealstream(void* session) {
    KRT_Guard guard(&lock_);
    CASCADE_LOG(3, kStop, "[OCX Cascade Stream]stoprealstream in!");
    if (auto pending = starting_.find(session); pending != starting_.end()) {
        // Ends the connect at once; its start then fails (or drops a session that made it).
        FlowPipe_StopStream(session);
        CASCADE_LOG(3, kStop, "[OCX Cascade Stream]start given up!camcode=%s,session=%d",
                    pending->second.first.c_str(), session_number(session));
        starting_.erase(pending);
        CASCADE_LOG(3, kStop, "[OCX Cascade Stream]stoprealstream out!");
        return 0;
    }
    auto it = sessions_.begin();
    while (it != sessions_.end() && it->second.session != session) ++it;
    if (it == sessions_.end()) {
        CASCADE_LOG(5, kStop, "[OCX Cascade Stream]Invalid session! session=%d", session_number(session));
        return 0;
    }
    // Synchronous: no forwarder runs with this session's callback set after it returns.
    FlowPipe_StopStream(session);
    CASCADE_LOG(3, kStop,
                "[OCX Cascade Stream]FlowPipe_StopStream successful!camcode=%s,session=%d,sessioncount=%d",
                it->first.first.c_str(), session_number(session), static_cast<int>(sessions_.size()));
    sessions_.erase(it);
    CASCADE_LOG(3, kStop, "[OCX Cascade Stream]stoprealstream out!");
    return 0;
}

}  // namespace relaylink
