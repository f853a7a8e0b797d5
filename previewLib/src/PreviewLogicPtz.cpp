// CPreviewLogic: the PTZ queue and the PTZ thread that sends its requests one by one.
#include <cstring>

#include "PreviewLogLine.h"
#include "PreviewLogic.h"
#include "krt/krt.h"
#include "relaylink/relaylink_cascade.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"

namespace {

constexpr int kPtzQueueCapacity = 1024;
// How long requests still waiting at the stop may take to go out.
constexpr DWORD kPtzDrainMs = 1000;

}  // namespace

bool CPreviewLogic::PushPtz(const _tagPtzReq* request) {
    if (!request) return false;
    {
        // The queue and its thread are made for the first request: most tiles never move a
        // camera, and a wall of them would otherwise keep an idle thread and its queue each.
        std::lock_guard<std::mutex> lock(m_ptzStartLock);
        if (m_ptzStopped) return false;
        if (!m_ptzThread && !__StartMsgProcess()) return false;
    }
    return m_ptzQueue.Push(*request);
}

bool CPreviewLogic::__StartMsgProcess() {
    if (!m_ptzQueue.CreateMsgQueue(kPtzQueueCapacity)) return false;
    m_ptzQueue.ResetExit();
    m_ptzThread = KRT_Thread_Create(&CPreviewLogic::PtzThreadProc, this, 0, 0, 0, nullptr);
    if (m_ptzThread) return true;
    PREVIEW_LOG(5, "CPreviewLogic::__StartMsgProcess", "KRT_Thread_Create fail");
    m_ptzQueue.Clear();
    return false;
}

unsigned CPreviewLogic::PtzThreadProc(void* arg) {
    if (!arg) return 0;
    auto* logic = static_cast<CPreviewLogic*>(arg);
    const HANDLE events[2] = {logic->m_ptzQueue.GetExitEvent(), logic->m_ptzQueue.GetNotEmptyEvent()};
    for (;;) {
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
        _tagPtzReq request;
        if (logic->m_ptzQueue.Pop(request)) logic->__OperPtz(request);
        Sleep(1);
    }
    return 0;
}

void CPreviewLogic::StopPtzThread() {
    {
        // No thread is started after this; one already started is not replaced.
        std::lock_guard<std::mutex> lock(m_ptzStartLock);
        m_ptzStopped = true;
    }
    // Requests still waiting get up to a second to go out (a stop right behind its start
    // reaches the camera), then the rest are dropped; the one being sent is finished first.
    // The queue's empty event ends the wait as soon as nothing waits, so an idle thread
    // stops at once.
    WaitForSingleObject(m_ptzQueue.GetEmptyEvent(), kPtzDrainMs);
    m_ptzQueue.Clear();
    m_ptzQueue.SetExit();
    if (m_ptzThread) {
        KRT_Thread_Wait(static_cast<KRT_THREAD>(m_ptzThread));
        m_ptzThread = nullptr;
    }
}

void CPreviewLogic::__OperPtz(const _tagPtzReq& request) {
    // Each request goes to its own camera's gateway, with the handle of the login made for
    // it: a start on the tile may log in to another gateway meanwhile and replace the tile's
    // handle. A request without a gateway address uses the current login.
    char gatewayIp[sizeof request.gatewayIp + 1] = {};
    std::memcpy(gatewayIp, request.gatewayIp, sizeof request.gatewayIp);
    int handle = gatewayIp[0] == '\0' ? m_loginHandle.load() : -1;
    if (handle < 0) handle = EnsureLogin(gatewayIp, request.gatewayPort, "CPreviewLogic::__OperPtz");
    if (handle < 0) {
        RaiseBusinessMsg(BUSINES_MSG_PTZ_FAILED, nullptr, 0, 0);
        OutputDebugStringA("CASC_Login fail");
        return;
    }

    stPtz record{};
    std::strcpy(record.camCode, "11111111100000001");
    record.ptzCommand = 21;
    record.action = 0;
    record.speed = 4;
    record.priority = 3;
    record.reserved[0] = 1;
    record.reserved[1] = 1;
    std::memset(record.camCode, 0, sizeof record.camCode);
    std::memcpy(record.camCode, request.cameraIndexCode, strnlen(request.cameraIndexCode, 31));
    record.ptzCommand = request.command;
    record.action = request.action != 0 ? 1 : 0;
    record.priority = 50;
    if (request.speed >= 1 && request.speed <= 7) record.speed = request.speed;
    if (request.pointCount == 1 || request.pointCount == 2) {
        record.pointCount = request.pointCount;
        std::memcpy(record.points, request.points, sizeof record.points);
    }

    Sleep(50);
    if (CASC_PTZCtrl(handle, &record) < 0) {
        RaiseBusinessMsg(BUSINES_MSG_PTZ_FAILED, nullptr, 0, 0);
        PREVIEW_LOG(5, "CPreviewLogic::__OperPtz", "CASC_PTZCtrl fail");
        OutputDebugStringA("CASC_PTZCtrl fail");
    }
}
