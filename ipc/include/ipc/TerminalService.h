// The calling side of oc::MainFrameService used by both ends of the pipe: the generated stub
// whose channel is the object's own IRpcClient part. Each stub method is a synchronous call.
#pragma once

#include "ipc/RpcCore.h"
#include "mainframe.pb.h"

class TerminalService : public oc::MainFrameService_Stub, public ipc::IRpcClient {
  public:
    TerminalService() : oc::MainFrameService_Stub(static_cast<ipc::IRpcClient*>(this)) {}
    ~TerminalService() override = default;
};
