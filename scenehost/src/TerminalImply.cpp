/*
 * Receives the control's calls from the pipe and passes them to the main dialog. The constructor
 * ties three method names to handlers: commands call the dialog's PVX_ operations directly, while
 * the window handle and the size travel as posted messages. InitTransfer then connects the frame
 * with this object as both server and client, and the destructor shuts the frame down. The owner
 * pointer is used by the handlers and by the disconnect callback, so the dialog must outlive the
 * connection.
 */
#include "TerminalImply.h"

#include <memory>

#include "HostLog.h"
#include "HostMessages.h"
#include "PreviewRecords.h"
#include "PreviewXml.h"
#include "ScenehostDlg.h"
#include "win32/codepage.h"

CenterService::CenterService(CScenehostDlg* owner) : m_pDlg(owner) {
    // The name must match the one the caller sends, and the adapter's two types fix how request
    // and response are parsed. The lambda captures this, so the service must outlive calls made
    // through it.
    RegisterMethod("PostPreviewInfo",
                   std::make_shared<ipc::MethodAdapterImp<oc::PreviewInfoReq, oc::PreviewInfoRsp>>(
                       [this](auto* c, auto* q, auto* r, auto* d) { PostPreviewInfo(c, q, r, d); }));
    RegisterMethod("PostScenecontrolWndInfo",
                   std::make_shared<ipc::MethodAdapterImp<oc::ScenecontrolWndReq, oc::OCXWndRsp>>(
                       [this](auto* c, auto* q, auto* r, auto* d) { PostScenecontrolWndInfo(c, q, r, d); }));
    RegisterMethod("PostPreviewOnsizeInfo",
                   std::make_shared<ipc::MethodAdapterImp<oc::PreviewOnsizeReq, oc::OnsizeRsp>>(
                       [this](auto* c, auto* q, auto* r, auto* d) { PostPreviewOnsizeInfo(c, q, r, d); }));
}

void CenterService::PostPreviewInfo(google::protobuf::RpcController*, const oc::PreviewInfoReq* request,
                                    oc::PreviewInfoRsp* response, google::protobuf::Closure*) {
    if (!request || !response) return;
    if (!m_pDlg) {
        response->set_type(oc::ERROR_UNKNOWN);
        response->set_errorreson("m_pDlg is null");
        return;
    }
    // The XML commands' texts come from the page: one nested deeper than the parser goes gets
    // an answer of its own, so the page can tell it from a text that is merely not well-formed.
    if (request->cmd() >= 2 && request->cmd() <= 5 && !XmlNestingWithin(request->xml())) {
        HOST_LOG(4, "CenterService::PostPreviewInfo", "command %d refused: text nested deeper than %d levels",
                 static_cast<int>(request->cmd()), kMaxXmlNesting);
        response->set_type(oc::ERROR_FAIL);
        response->set_errorreson("text nested too deeply");
        return;
    }
    std::wstring text = win32::AnsiToWide(request->xml());
    // Only command 1 assigns this. Starting at -1, it counts as a failure unless PVX_StartPreview
    // returns exactly 1.
    int started = -1;
    switch (request->cmd()) {
        case 1:
            started = m_pDlg->PVX_StartPreview(text.c_str());
            break;
        case 2:
            m_pDlg->PVX_Set3DMode(text.c_str());
            break;
        case 3:
            m_pDlg->PVX_SetSpeed(text.c_str());
            break;
        case 4:
            m_pDlg->PVX_ShowExceptionMsg(text.c_str());
            break;
        case 5:
            m_pDlg->PVX_SetPTZPoint(text.c_str());
            break;
        case 7:
            m_pDlg->PVX_SetLanguageType(text.c_str());
            break;
        case 8:
            m_pDlg->PVX_Snap(text.c_str());
            break;
        default:
            break;  // 0 (local parameters), 6 and unknown numbers: nothing to do
    }
    // Other commands leave the response untouched, so their callers see the message's default
    // values whether or not the operation worked.
    if (request->cmd() == 1) {
        if (started == 1) {
            response->set_type(oc::ERROR_SUCC);
        } else {
            response->set_type(oc::ERROR_FAIL);
            response->set_errorreson("call SetRealPlayInfo fails");
        }
    }
}

void CenterService::PostScenecontrolWndInfo(google::protobuf::RpcController*,
                                            const oc::ScenecontrolWndReq* request, oc::OCXWndRsp*,
                                            google::protobuf::Closure*) {
    // A request without its window field is not a window of the control.
    if (!m_pDlg || !::IsWindow(m_pDlg->GetSafeHwnd()) || !request || !request->IsInitialized()) return;
    // The cast through uint32_t keeps the upper half of a 64-bit WPARAM zero: 0x80000001 arrives
    // as that value and not sign-extended to 0xFFFFFFFF80000001.
    m_pDlg->PostMessage(WM_PREVIEW_SETPARENT, static_cast<WPARAM>(static_cast<uint32_t>(request->hwnd())), 0);
}

void CenterService::PostPreviewOnsizeInfo(google::protobuf::RpcController*,
                                          const oc::PreviewOnsizeReq* request, oc::OnsizeRsp*,
                                          google::protobuf::Closure*) {
    // A rectangle with missing fields would shrink the host to nothing.
    if (!m_pDlg || !::IsWindow(m_pDlg->GetSafeHwnd()) || !request || !request->IsInitialized()) return;
    // Allocated on the heap because the message is handled after this method has returned, when a
    // local rectangle would be gone.
    auto* rect =
        new (std::nothrow) PreviewRect{request->left(), request->top(), request->width(), request->height()};
    if (!rect) return;
    // A successful post hands the rectangle to the message's receiver, which must delete it. If
    // posting fails nobody else knows the pointer, so it is deleted here.
    if (!m_pDlg->PostMessage(WM_PREVIEW_ONSIZE, reinterpret_cast<WPARAM>(rect), 0)) delete rect;
}

TerminalImply::TerminalImply(CScenehostDlg* owner) : CenterService(owner) {}

TerminalImply::~TerminalImply() {
    // Runs before the base classes are destroyed. The frame was given this object as server and
    // client, so it has to stop while both are still whole.
    m_frame.UnInit();
}

bool TerminalImply::InitTransfer(std::string suffix) {
    std::string name = "\\\\.\\pipe\\" + suffix;
    // The callback captures a copy of the owner pointer instead of this, so it does not touch the
    // TerminalImply object when the pipe closes.
    CScenehostDlg* owner = m_pDlg;
    // Set before Init, so a pipe that closes right after connecting is still reported. The
    // callback only posts, leaving the reaction to the window's own thread.
    m_frame.SetDisconnectFunc([owner] {
        if (owner) owner->PostMessage(WM_HOST_PIPE_CLOSED, 0, 0);
    });
    return m_frame.Init(static_cast<ipc::IRpcService*>(this), static_cast<ipc::IRpcClient*>(this), nullptr,
                        name.c_str(), 0x500000);
}
