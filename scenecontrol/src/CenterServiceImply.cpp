/*
 * Passes the host's pipe calls on to the control and opens and closes the pipe they arrive on. The
 * constructor registers the two served methods by name; when one is called, its request is
 * checked, its contents are copied into a new heap record, and the record goes to the callback set
 * for it, which then owns it. Requests that lack a needed field or callback are dropped, and the
 * response does not say so.
 */
#include "CenterServiceImply.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr unsigned long kPipeBufferSize = 0x500000;

void CopyText(char (&target)[512], const std::string& text) {
    // One byte is kept for the terminator: a 600-byte text gives 511 bytes and a NUL at index 511.
    size_t length = std::min(text.size(), sizeof(target) - 1);
    memcpy(target, text.data(), length);
    target[length] = '\0';
}

}  // namespace

CenterService::CenterService() {
    using namespace std::placeholders;
    // The name is the key the host calls by. The bound functions hold a plain this, so they are
    // valid only while this object lives.
    RegisterMethod("PostFireEventInfo",
                   std::make_shared<ipc::MethodAdapterImp<oc::FireEventReq, oc::FireEventRsp>>(
                       std::bind(&CenterService::PostFireEventInfo, this, _1, _2, _3, _4)));
    RegisterMethod("PostExeWndInfo", std::make_shared<ipc::MethodAdapterImp<oc::ExeWndReq, oc::ExeWndRsp>>(
                                         std::bind(&CenterService::PostExeWndInfo, this, _1, _2, _3, _4)));
}

void CenterService::SetFireEventCallback(PFN_FIRE_EVENT_CALLBACK callback, CScenecontrolCtrl* owner) {
    fire_event_callback_ = callback;
    fire_event_owner_ = callback ? owner : nullptr;
}

void CenterService::SetExeWndCallback(PFN_EXE_WND_CALLBACK callback, CScenecontrolCtrl* owner) {
    exe_wnd_callback_ = callback;
    exe_wnd_owner_ = callback ? owner : nullptr;
}

void CenterService::PostFireEventInfo(google::protobuf::RpcController* /*controller*/,
                                      const oc::FireEventReq* request, oc::FireEventRsp* response,
                                      google::protobuf::Closure* /*done*/) {
    if (!request || !response || !request->has_evttype()) return;
    const oc::EventType type = request->evttype();
    switch (type) {
        case oc::EVENT_CREATE_OK:
        case oc::EVENT_OPERLOG:
        case oc::EVENT_INSERTLABLE:
        case oc::EVENT_PTZCTRL:
        case oc::EVENT_PTZSET:
        case oc::EVENT_VIDEOSET:
        case oc::EVENT_PTZLOG: {
            if (!fire_event_callback_) return;
            // When memory runs out the event is lost quietly instead of throwing on the pipe's
            // thread.
            auto* record = new (std::nothrow) FireEventRecord();
            if (!record) return;
            CopyText(record->text, request->xml());
            record->owner = fire_event_owner_;
            fire_event_callback_(static_cast<unsigned>(type), record);
            return;
        }
        case oc::EVENT_PREVIEW_SUC:
        case oc::EVENT_PREVIEW_FAIL:
        case oc::EVENT_UPLOADRESULT: {
            // Tested before the allocation, so no record is made that nobody would take over.
            if (!fire_event_callback_ || !request->has_intparam()) return;
            auto* record = new (std::nothrow) FireEventRecord();
            if (!record) return;
            record->intParam = request->intparam();
            // Without a text the record keeps its zero-filled, empty one.
            if (request->has_xml()) CopyText(record->text, request->xml());
            record->owner = fire_event_owner_;
            fire_event_callback_(static_cast<unsigned>(type), record);
            return;
        }
        default:
            return;
    }
}

void CenterService::PostExeWndInfo(google::protobuf::RpcController* /*controller*/,
                                   const oc::ExeWndReq* request, oc::ExeWndRsp* response,
                                   google::protobuf::Closure* /*done*/) {
    if (!request || !response || !exe_wnd_callback_) return;
    auto* record = new (std::nothrow) ExeWndRecord();
    if (!record) return;
    record->hWnd = request->exehwnd();
    record->owner = exe_wnd_owner_;
    exe_wnd_callback_(record);
}

bool CenterServiceImply::InitTransfer(const char* guid_text) {
    std::string pipe_name = std::string("\\\\.\\pipe\\") + (guid_text ? guid_text : "");
    if (!frame_.Init(static_cast<ipc::IRpcService*>(this), static_cast<ipc::IRpcClient*>(this), nullptr,
                     pipe_name.c_str(), kPipeBufferSize)) {
        return false;
    }
    frame_.SetConnectFunc(connect_);
    return true;
}

bool CenterServiceImply::FiniTransfer() {
    // Goes first: until it returns, the pipe's thread may still be calling the functions cleared
    // below.
    frame_.UnInit();
    connect_ = nullptr;
    frame_.SetAcceptFunc(nullptr);
    frame_.SetDisconnectFunc(nullptr);
    SetFireEventCallback(nullptr, nullptr);
    return true;
}
