// CStreamControl: the process's live stream sessions. It starts the stream library on first
// need, builds each session's RTSP URL, and routes each session's messages and data to the
// callbacks and user of the start that created it.
//
// Threads: startrealstream and stoprealstream may be called from any thread. One lock guards
// the session lists, but is not held while the stream library connects to a camera: a camera
// that accepts and never answers delays only the start that asked for it. A stop of a session
// still connecting ends its connect, and that start then fails. The forwarders run on the stream library's
// session threads without a lock: they read only the session's callback set, which does not change while the
// session lives and is freed only after the stream library's synchronous stop.
//
// Lifetime: the process's object (Instance) is never destroyed. When the process exits (or
// the library unloads) its sessions are stopped, starts still connecting are cut short, and
// later starts are refused; a start that comes back from its connect afterwards finds the
// object as it was left.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "krt/krt.h"
#include "relaylink/relaylink_stream.h"

namespace relaylink {

// The callbacks and user of one session's start. Its address is the user pointer the stream
// library hands back to the forwarders.
struct StreamCallbackSet {
    void* user;
    StreamMsgCallBack msg_callback;
    StreamDataCallBack data_callback;
};

class CStreamControl {
  public:
    CStreamControl() = default;
    // As EndAll.
    virtual ~CStreamControl();
    CStreamControl(const CStreamControl&) = delete;
    CStreamControl& operator=(const CStreamControl&) = delete;

    // 0 started; -1 refused before the stream library was asked (also after EndAll); else
    // the stream library's start result.
    int startrealstream(stStreamParam* param);
    // 0 in every case.
    int stoprealstream(void* session);

    // Given to the stream library as the session's callbacks; `set` is the session's
    // StreamCallbackSet. Null gives -1; otherwise the session's callback is called, and 0.
    static int MsgForwarder(int session, int message, void* set);
    static int DataForwarder(int session, int data_type, void* data, void* set);

    // The process's one object.
    static CStreamControl& Instance();

  private:
    struct EndAtExit;

    // Stops every session and cuts short every start still connecting, so no stream thread
    // calls a forwarder afterwards; refuses starts from then on.
    void EndAll();

    // Sessions are kept per camera code and user: one tile replaces its own session of a
    // camera, while two tiles may play the same camera.
    using SessionKey = std::pair<std::string, void*>;
    struct SessionEntry {
        void* session;
        std::unique_ptr<StreamCallbackSet> callbacks;
    };

    bool library_ready_ = false;
    bool closing_ = false;  // set by EndAll
    std::map<SessionKey, SessionEntry> sessions_;
    // Sessions whose connect runs (outside lock_), with their keys.
    std::map<void*, SessionKey> starting_;
    KRT_Mutex lock_;
};

}  // namespace relaylink
