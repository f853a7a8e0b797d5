// A host-side endpoint for tests: serves the three methods the host serves over the real
// client frame and calls the control through TerminalService. Used in-process and by the
// peer program of the two-process tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ipc/RpcTerminalFrame.h"
#include "ipc/TerminalService.h"
#include "mainframe.pb.h"

// One object is both ends of the connection: the constructor registers handlers for incoming
// calls, and the inherited Post methods send outgoing ones through the same frame. The handlers
// capture this, so the object must stay where it is while connected. Nothing guards on_preview;
// set it before Connect.
class HostEndpoint : public ipc::IRpcService, public TerminalService {
  public:
    using PreviewHandler = std::function<void(const oc::PreviewInfoReq&, oc::PreviewInfoRsp*)>;

    HostEndpoint() {
        RegisterMethod("PostPreviewInfo",
                       std::make_shared<ipc::MethodAdapterImp<oc::PreviewInfoReq, oc::PreviewInfoRsp>>(
                           [this](google::protobuf::RpcController*, const oc::PreviewInfoReq* request,
                                  oc::PreviewInfoRsp* response, google::protobuf::Closure*) {
                               if (on_preview) {
                                   // The handler fills the whole response; a type it leaves unset
                                   // reads as ERROR_UNKNOWN at the caller.
                                   on_preview(*request, response);
                               } else {
                                   response->set_type(oc::ERROR_SUCC);
                                   response->set_errorreson(request->xml());
                               }
                           }));
        RegisterMethod(
            "PostScenecontrolWndInfo",
            std::make_shared<ipc::MethodAdapterImp<oc::ScenecontrolWndReq, oc::OCXWndRsp>>(
                [this](google::protobuf::RpcController*, const oc::ScenecontrolWndReq* request,
                       oc::OCXWndRsp*, google::protobuf::Closure*) { control_hwnd = request->hwnd(); }));
        RegisterMethod("PostPreviewOnsizeInfo",
                       std::make_shared<ipc::MethodAdapterImp<oc::PreviewOnsizeReq, oc::OnsizeRsp>>(
                           [this](google::protobuf::RpcController*, const oc::PreviewOnsizeReq* request,
                                  oc::OnsizeRsp*, google::protobuf::Closure*) {
                               // Packs four numbers into one so that a single atomic store
                               // publishes them together: 1, 2, 3, 4 become 1020304. The parts
                               // stay readable only while top, width and height are within 0 to
                               // 99, and left above 2146 can overflow the int.
                               onsize = request->left() * 1000000 + request->top() * 10000 +
                                        request->width() * 100 + request->height();
                           }));
    }
    // Closes the frame while on_preview, the atomics and both bases still exist, because the
    // handlers use them.
    ~HostEndpoint() override { frame.UnInit(); }

    bool Connect(const std::string& guid) {
        std::string name = "\\\\.\\pipe\\" + guid;
        return frame.Init(this, static_cast<ipc::IRpcClient*>(this), nullptr, name.c_str(), 0x500000);
    }

    // A synchronous PostFireEventInfo; true when the call succeeded.
    bool FireEvent(int type, const char* xml, const int* int_param) {
        oc::FireEventReq request;
        // The type must be a value of EventType. Null xml or int_param leaves its field absent,
        // which the receiver can tell from an empty text or a 0.
        request.set_evttype(static_cast<oc::EventType>(type));
        if (xml) request.set_xml(xml);
        if (int_param) request.set_intparam(*int_param);
        oc::FireEventRsp response;
        ipc::CRpcControllerEx controller;
        PostFireEventInfo(&controller, &request, &response, nullptr);
        return !controller.Failed();
    }

    bool AnnounceWindow(int hwnd) {
        oc::ExeWndReq request;
        request.set_exehwnd(hwnd);
        oc::ExeWndRsp response;
        ipc::CRpcControllerEx controller;
        PostExeWndInfo(&controller, &request, &response, nullptr);
        // ExeWndRsp has no fields, so the controller is the sole sign of the outcome.
        return !controller.Failed();
    }

    PreviewHandler on_preview;
    std::atomic<int> control_hwnd{0};
    std::atomic<int> onsize{0};
    ipc::CRpcTerminalFrame frame;
};
