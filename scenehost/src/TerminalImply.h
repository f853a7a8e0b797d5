// The host's end of the pipe: CenterService serves the control's calls (commands, the
// control's window, its size), TerminalService calls the control (the host's window, events),
// and TerminalImply joins both to the client pipe frame.
//
// Threads: the served methods run on the pipe's receive thread. They never wait for the UI
// thread: window work is posted to the main dialog, and commands call the live-view dialog's
// operations, which do not wait for it either. Calls through TerminalService block their
// caller until the answer, the channel's time-out or the pipe's close.
#pragma once

#include <string>

#include "ipc/RpcCore.h"
#include "ipc/RpcTerminalFrame.h"
#include "ipc/TerminalService.h"
#include "mainframe.pb.h"

class CScenehostDlg;

class CenterService : public oc::MainFrameService, public ipc::IRpcService {
  public:
    explicit CenterService(CScenehostDlg* owner);
    ~CenterService() override = default;

    // The numbered commands: answers as described in ScenehostDlg.h.
    void PostPreviewInfo(google::protobuf::RpcController* controller, const oc::PreviewInfoReq* request,
                         oc::PreviewInfoRsp* response, google::protobuf::Closure* done) override;
    // Posts WM_PREVIEW_SETPARENT with the control's window to the owner.
    void PostScenecontrolWndInfo(google::protobuf::RpcController* controller,
                                 const oc::ScenecontrolWndReq* request, oc::OCXWndRsp* response,
                                 google::protobuf::Closure* done) override;
    // Posts WM_PREVIEW_ONSIZE with a heap rectangle {left, top, width, height} to the owner.
    void PostPreviewOnsizeInfo(google::protobuf::RpcController* controller,
                               const oc::PreviewOnsizeReq* request, oc::OnsizeRsp* response,
                               google::protobuf::Closure* done) override;

  protected:
    CScenehostDlg* m_pDlg;
};

class TerminalImply : public CenterService, public TerminalService {
  public:
    explicit TerminalImply(CScenehostDlg* owner);
    ~TerminalImply() override;

    // Connects to "\\.\pipe\" + suffix; true once connected.
    bool InitTransfer(std::string suffix);

  private:
    ipc::CRpcTerminalFrame m_frame;
};
