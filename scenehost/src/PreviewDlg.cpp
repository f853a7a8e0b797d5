#include "PreviewDlg.h"

#include <ctime>
#include <memory>

#include "HostLog.h"
#include "HostMessages.h"
#include "HostText.h"
#include "mainframe.pb.h"
#include "win32/paths.h"

namespace {

// Posted to the dialog itself: the UI thread shows a heap tip text / reports a start.
const UINT kShowTip = WM_APP + 0x0201;
const UINT kPreviewStarted = WM_APP + 0x0202;

}  // namespace

CPreviewDlg::CPreviewDlg() : CDialog(IDD_PREVIEW_DIALOG) {}

CPreviewDlg::~CPreviewDlg() {
    for (auto& entry : m_previewCache) delete entry.second;
}

int CPreviewDlg::OnCreate(LPCREATESTRUCT create) {
    if (CDialog::OnCreate(create) == -1) return -1;
    m_pParent = GetParent();
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    tmp_folder_ = std::string(folder) + "\\SnapShot\\tmp";
    return 0;
}

void CPreviewDlg::OnDestroy() {
    HOST_LOG(3, "CPreviewDlg::OnDestroy", "live view closed");
    CDialog::OnDestroy();
}

void CPreviewDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    HOST_LOG(3, "CPreviewDlg::OnSize", "live view %dx%d", cx, cy);
}

BOOL CPreviewDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == kShowTip) {
        std::unique_ptr<std::string> tip(reinterpret_cast<std::string*>(lParam));
        if (tip) {
            last_tip_ = *tip;
            HOST_LOG(3, "CPreviewDlg::ShowExceptionTip", "tip shown: %s", last_tip_.c_str());
        }
        if (result) *result = 0;
        return TRUE;
    }
    if (message == kPreviewStarted) {
        // The wall would report the start of the selected window; the placeholder reports
        // every start it handed on as a success of window 0.
        auto* block = new PreviewEventBlock;
        block->EvtType = oc::EVENT_PREVIEW_SUC;
        block->intParam = static_cast<int32_t>(wParam);
        if (!m_pParent || !m_pParent->PostMessage(WM_PREVIEW_EVENT, reinterpret_cast<WPARAM>(block), 0))
            delete block;
        if (result) *result = 0;
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

int CPreviewDlg::StartPreview(const PreviewParamBlock* block) {
    if (!block || !block->cameraCode[0] || !m_hWnd) return 0;
    {
        std::lock_guard<std::mutex> lock(cache_lock_);
        PreviewParamBlock*& cached = m_previewCache[block->cameraCode];
        if (!cached) cached = new PreviewParamBlock{};
        *cached = *block;
    }
    HOST_LOG(3, "CPreviewDlg::StartPreview", "camera %s gateway %s:%d media %s:%d handed on",
             block->cameraCode, block->gatewayIp, block->gatewayPort, block->mediaIp, block->mediaPort);
    PostMessage(kPreviewStarted, 0, 0);
    return 1;
}

void CPreviewDlg::Set3DMode(const std::string& cameraCode, int mode) {
    HOST_LOG(3, "CPreviewDlg::Set3DMode", "camera %s 3D mode %d", cameraCode.c_str(), mode);
}

void CPreviewDlg::SetPTZSpeed(const std::string& cameraCode, int speed) {
    std::lock_guard<std::mutex> lock(cache_lock_);
    auto it = m_previewCache.find(cameraCode);
    if (it != m_previewCache.end()) it->second->ptzSpeed = speed;
    HOST_LOG(3, "CPreviewDlg::SetPTZSpeed", "camera %s speed %d%s", cameraCode.c_str(), speed,
             it == m_previewCache.end() ? " (camera not started)" : "");
}

void CPreviewDlg::ShowExceptionTip(const std::string& cameraCode, const std::string& content) {
    HOST_LOG(3, "CPreviewDlg::ShowExceptionTip", "camera %s tip asked", cameraCode.c_str());
    auto* tip = new std::string(content);
    if (!m_hWnd || !PostMessage(kShowTip, 0, reinterpret_cast<LPARAM>(tip))) delete tip;
}

void CPreviewDlg::SetPTZPoint(const std::string& cameraCode, const PtzPointRecord* point, int kind) {
    if (!point) return;
    std::lock_guard<std::mutex> lock(cache_lock_);
    auto it = m_previewCache.find(cameraCode);
    bool stored = false;
    if (it != m_previewCache.end()) {
        if (kind == 1 && point->index >= 1 && point->index <= 254) {
            it->second->presets[point->index - 1] = *point;
            stored = true;
        } else if (kind == 2 && point->index >= 1 && point->index <= 15) {
            it->second->cruises[point->index - 1] = *point;
            stored = true;
        }
    }
    HOST_LOG(3, "CPreviewDlg::SetPTZPoint", "camera %s %s %d \"%s\"%s", cameraCode.c_str(),
             kind == 2 ? "cruise" : "preset", point->index, point->name, stored ? "" : " not stored");
}

void CPreviewDlg::SnapAndUpload(SnapUploadTask& task) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    task.requestTime = stamp;
    task.fileName = Fun_StripPathChars(task.monitorName) + "_" + stamp + ".jpg";
    task.filePath = tmp_folder_ + "\\" + task.fileName;
    HOST_LOG(3, "CPreviewDlg::SnapAndUpload", "snapshot %s for %s asked (no wall: not taken)",
             task.fileName.c_str(), Fun_HideUrlQueries(task.uploadUrl).c_str());
}

std::string CPreviewDlg::GetPTZErrReason(int) {
    return {};
}

bool CPreviewDlg::GetCachedParams(const std::string& cameraCode, PreviewParamBlock* block) const {
    std::lock_guard<std::mutex> lock(cache_lock_);
    auto it = m_previewCache.find(cameraCode);
    if (it == m_previewCache.end()) return false;
    if (block) *block = *it->second;
    return true;
}
