// The control's end of the pipe to the host. CenterService serves the two methods the host
// calls on the control (PostFireEventInfo, PostExeWndInfo) by handing their contents to
// callbacks of the control; TerminalService is the calling side (PostPreviewInfo,
// PostScenecontrolWndInfo, PostPreviewOnsizeInfo); CenterServiceImply joins both to the pipe
// server frame.
//
// Threads: the served methods and the connect function run on the pipe's thread. The control's
// callbacks must only store, signal or post and return: they must never wait for the control's
// UI thread, which may itself be waiting in a call to the host. Callbacks and the connect
// function are set before InitTransfer and cleared only after FiniTransfer, so the pipe thread
// never sees them change.
#pragma once

#include <cstdint>
#include <functional>

#include "ipc/RpcCentreFrame.h"
#include "ipc/RpcCore.h"
#include "ipc/TerminalService.h"
#include "mainframe.pb.h"

class CScenecontrolCtrl;  // the control; only carried through the records

// One event for the page, made on the pipe thread; owned by the fire-event callback, which
// frees it (delete) or passes it on to whoever consumes it last.
struct FireEventRecord {
    CScenecontrolCtrl* owner = nullptr;
    int32_t intParam = -100;
    char text[512] = {};  // zero-terminated; longer texts are cut to their first 511 bytes
};

// The host's main window, made on the pipe thread; owned by the exe-window callback.
struct ExeWndRecord {
    int32_t hWnd = 0;  // ExeHwnd of the request
    CScenecontrolCtrl* owner = nullptr;
};

// The hand-off to the control's window: these callbacks typically post the record to the
// control's window and return.
using PFN_FIRE_EVENT_CALLBACK = void (*)(unsigned event_type, FireEventRecord* record);
using PFN_EXE_WND_CALLBACK = void (*)(ExeWndRecord* record);

class CenterService : public oc::MainFrameService, public ipc::IRpcService {
  public:
    CenterService();
    ~CenterService() override = default;

    // A null callback clears it (and its owner).
    void SetFireEventCallback(PFN_FIRE_EVENT_CALLBACK callback, CScenecontrolCtrl* owner);
    void SetExeWndCallback(PFN_EXE_WND_CALLBACK callback, CScenecontrolCtrl* owner);

    // EvtType 0-6 hand the text on; 7, 8 and 10 only when the request carries intParam;
    // the others nothing. The response stays empty.
    void PostFireEventInfo(google::protobuf::RpcController* controller, const oc::FireEventReq* request,
                           oc::FireEventRsp* response, google::protobuf::Closure* done) override;
    // Hands the host's window handle on; the response stays empty.
    void PostExeWndInfo(google::protobuf::RpcController* controller, const oc::ExeWndReq* request,
                        oc::ExeWndRsp* response, google::protobuf::Closure* done) override;

  protected:
    PFN_FIRE_EVENT_CALLBACK fire_event_callback_ = nullptr;
    PFN_EXE_WND_CALLBACK exe_wnd_callback_ = nullptr;
    CScenecontrolCtrl* fire_event_owner_ = nullptr;
    CScenecontrolCtrl* exe_wnd_owner_ = nullptr;
};

class CenterServiceImply : public CenterService, public TerminalService {
  public:
    using ConnectFunc = std::function<void(void* connection)>;

    CenterServiceImply() = default;
    ~CenterServiceImply() override = default;

    // Listens on "\\.\pipe\" + guid_text. False when the name is refused or the pipe cannot be
    // created.
    bool InitTransfer(const char* guid_text);
    // Stops listening (no callback of the control runs after this returns) and clears the
    // connect function and the fire-event callback. Always true.
    bool FiniTransfer();
    // Called with the connection handle of each client that connects; set before InitTransfer.
    void SetConnectFunc(ConnectFunc function) { connect_ = std::move(function); }
    // Asked about each new client before it is served (false refuses it), and told when a
    // served client's pipe closes; both run on the pipe's thread; set before InitTransfer.
    void SetAcceptFunc(std::function<bool(void* connection)> function) {
        frame_.SetAcceptFunc(std::move(function));
    }
    void SetDisconnectFunc(ConnectFunc function) { frame_.SetDisconnectFunc(std::move(function)); }

    ipc::CRpcCentreFrame& frame() { return frame_; }

  private:
    ipc::CRpcCentreFrame frame_;
    ConnectFunc connect_;
};
