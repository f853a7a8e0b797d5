// CPreviewLogic: operations on a playing tile's display port: snapshot and moving the
// picture into place, shared sound, digital zoom with its zoom window, colour, fisheye
// correction and the time of the shown picture.
//
// Calls that may wait for the port's thread (leaving zoom, stopping a snapshot, switching
// fisheye off) are made under the port-change lock only, never under the port lock, which the
// port's own callbacks may take through the accessors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "PathText.h"
#include "PreviewClock.h"
#include "PreviewLogLine.h"
#include "PreviewLogic.h"
#include "win32/files.h"
#include "win32/gdi.h"
#include "win32/window.h"

namespace {

// The temporary subfolder the play library writes snapshots into.
constexpr const char* kTempSubfolder = "\\tmp";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The folder above a trailing "\tmp" (or "/tmp", a separator after it allowed) of `folder`,
// or the text before the last "\tmp" part; "" when the folder has no such part.
std::string SnapshotFolderOf(const std::string& folder) {
    std::string text = folder;
    while (!text.empty() && IsSeparator(text.back())) text.pop_back();
    for (size_t at = text.size(); at >= 4; --at) {
        const size_t start = at - 4;
        if (!IsSeparator(text[start]) || text.compare(start + 1, 3, "tmp") != 0) continue;
        if (at != text.size() && !IsSeparator(text[at])) continue;
        return text.substr(0, start);
    }
    return {};
}

bool InPicture(const PreviewZoomRect& r) {
    return r.left >= 0 && r.left <= 1 && r.top >= 0 && r.top <= 1 && r.left + r.width <= 1 &&
           r.top + r.height <= 1;
}

}  // namespace

int CPreviewLogic::SnapShot(VPLAY_SNAPSHOT_PARAM* record, const char* path, int) {
    if (!record || !path) return 0;
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0) {
        // A start without a picture yet (connecting, or reconnecting after its stream went
        // silent) answers as a camera that sends nothing does: done, nothing saved. An idle
        // tile says nothing: a snapshot of the whole wall asks every tile.
        RaiseStartMsg(BUSINES_MSG_SNAP_DONE, nullptr, 0, 0);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_snapLock);
        if (m_snapshotFolder.empty()) {
            const std::string folder(record->folder, strnlen(record->folder, sizeof record->folder));
            m_snapshotFolder = SnapshotFolderOf(folder);
        }
    }
    if (VPLAY_StartSnapShot(port, record, &CPreviewLogic::gSnapShotCB, this) != 0)
        RaiseStartMsg(BUSINES_MSG_SNAP_DONE, nullptr, 0, 0);
    return 0;
}

void CPreviewLogic::StopSnapShot() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port >= 0) VPLAY_StopSnapShot(port);
}

std::string CPreviewLogic::GetSnapshotFolder() const {
    std::lock_guard<std::mutex> lock(m_snapLock);
    return m_snapshotFolder;
}

void CALLBACK CPreviewLogic::gSnapShotCB(int, const char* savedPath, int, VPLAY_SNAPSHOT_PARAM* record,
                                         void* user) {
    if (savedPath) PREVIEW_LOG(3, "CPreviewLogic::gSnapShotCB", "save path = %s", savedPath);
    if (!user || !record) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    std::string result;
    long kind = 0;
    if (savedPath) {
        const std::string folder = logic->GetSnapshotFolder();
        const std::string name(record->fileName, strnlen(record->fileName, sizeof record->fileName));
        if (!folder.empty()) result = MoveSnapshotFile(folder, folder + kTempSubfolder, name);
        kind = record->kind == 1 ? 2 : 1;
    }
    logic->RaiseStartMsg(BUSINES_MSG_SNAP_DONE, result.c_str(), kind, record->kind);
}

std::string CPreviewLogic::MoveSnapshotFile(const std::string& folder, const std::string& tempFolder,
                                            const std::string& name) {
    // The name becomes part of a path: it must stay a plain name inside the folder.
    if (!IsPlainFileName(name)) return {};
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA((tempFolder + "\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return {};
    bool found = false;
    do {
        if (entry.dwFileAttributes == FILE_ATTRIBUTE_ARCHIVE && std::strstr(entry.cFileName, name.c_str())) {
            found = true;
            break;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    if (!found) return {};
    const std::string target = folder + "\\" + name;
    if (!MoveFileA((tempFolder + "\\" + entry.cFileName).c_str(), target.c_str())) return {};
    // The owner opens the reported path as it stands: on this system only '/' separates.
    std::string reported = target;
    std::replace(reported.begin(), reported.end(), '\\', '/');
    return reported;
}

int CPreviewLogic::PlaySoundEx() {
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort < 0) return 0;
    if (VPLAY_PlaySoundShare(m_displayPort) == 0) {
        m_soundFlag.store(1);
        return 1;
    }
    PREVIEW_LOG(5, "CPreviewLogic::PlaySoundEx", "VPLAY_PlaySoundShare Error %d", VPLAY_GetLastError());
    return 0;
}

void CPreviewLogic::StopSound() {
    m_soundFlag.store(0);
    // The stop waits for the port thread to leave its callbacks, and the draw callback reads
    // the port through the port lock: only the port-change lock is held across the wait.
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port >= 0) VPLAY_StopSoundShare(port);
}

void CPreviewLogic::SetVolume(int volume) {
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort >= 0) VPLAY_SetVolume(m_displayPort, volume);
}

int CPreviewLogic::EnterDigitalZoom(HWND zoomWindow) {
    if (!zoomWindow) return 0;
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0) return 0;
    {
        std::lock_guard<std::mutex> lock(m_zoomLock);
        m_zoomWindow = zoomWindow;
        m_zoomA.left = m_zoomA.top = 0;
        m_zoomA.width = m_zoomA.height = 1;
    }
    return VPLAY_EnterDigitalZoom(port, zoomWindow, &CPreviewLogic::OnZoomDraw, this) == 0 ? 1 : 0;
}

void CPreviewLogic::LeaveDigitalZoom() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    {
        std::lock_guard<std::mutex> lock(m_zoomLock);
        if (port < 0 || !m_zoomWindow) return;
    }
    // Waits for the port thread to leave the zoom-draw callback, so no zoom lock here.
    VPLAY_LeaveDigitalZoom(port);
    std::lock_guard<std::mutex> lock(m_zoomLock);
    for (PreviewZoomRect* r : {&m_zoomA, &m_zoomB}) {
        r->left = r->top = 0;
        r->width = r->height = 1;
    }
    m_zoomBox = RECT{0, 0, 0, 0};
    m_zoomWindow = nullptr;
}

bool CPreviewLogic::SetZoomRect(const PreviewZoomRect& request) {
    PreviewZoomRect b;
    {
        std::lock_guard<std::mutex> lock(m_zoomLock);
        if (!m_zoomWindow) return false;
        b = m_zoomB;
    }
    PreviewZoomRect req = request;
    if (!(req.left >= 0 && req.left <= 1 && req.top >= 0 && req.top <= 1)) return false;
    if (req.width > 1) req.width = 1;
    if (req.height > 1) req.height = 1;
    if (req.left + req.width > 1 || req.top + req.height > 1) return false;
    if (req.left == 0 && req.top == 0 && req.width == 1 && req.height == 1) return false;

    PreviewZoomRect next = req;
    if (!req.absolute) {
        if (req.relative) {
            next.left = b.width * req.left + b.left;
            next.top = b.height * req.top + b.top;
            next.width = b.width * req.width;
            next.height = b.height * req.height;
        } else {
            if (req.width == 0 || req.height == 0) return false;
            next.width = b.width / req.width;
            next.height = b.height / req.height;
            next.left = b.left - next.width;
            next.top = b.top - next.height;
            if (next.left < 0) next.left = 0;
            if (next.top < 0) next.top = 0;
            if (next.width > 1) next.width = 1;
            if (next.height > 1) next.height = 1;
        }
    }
    if (!InPicture(next)) return false;

    std::lock_guard<std::mutex> lock(m_portLock);
    int width = 0, height = 0;
    if (m_displayPort >= 0 && VPLAY_GetPictureSize(m_displayPort, &width, &height) == 0) {
        if (std::lround(next.width * width) < 16 || std::lround(next.height * height) < 16) return false;
    }
    if (m_displayPort >= 0 && VPLAY_SetDisplayZoom(m_displayPort, &request) == -1) return false;
    std::lock_guard<std::mutex> zoom(m_zoomLock);
    m_zoomA = next;
    m_zoomB = next;
    return true;
}

PreviewZoomRect CPreviewLogic::GetZoomRect() const {
    std::lock_guard<std::mutex> lock(m_zoomLock);
    return m_zoomA;
}

void CPreviewLogic::GetZoomBox(RECT* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_zoomLock);
    *out = m_zoomBox;
}

void CALLBACK CPreviewLogic::OnZoomDraw(int, HDC hdc, void* user) {
    if (!user) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    std::lock_guard<std::mutex> lock(logic->m_zoomLock);
    RECT client{0, 0, 0, 0};
    GetClientRect(logic->m_zoomWindow, &client);
    HPEN pen = CreatePen(PS_SOLID, 1, logic->m_zoomPenColor);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, client.left, client.top, client.right, client.bottom);
    const PreviewZoomRect& a = logic->m_zoomA;
    if (a.width == 1 && a.height == 1) {
        logic->m_zoomBox = RECT{0, 0, 0, 0};
    } else {
        const double w = client.right - client.left, h = client.bottom - client.top;
        RECT box;
        box.left = std::lround(w * a.left);
        box.top = std::lround(h * a.top);
        box.right = std::lround(box.left + w * a.width);
        box.bottom = std::lround(box.top + h * a.height);
        if (box.left < box.right && box.top < box.bottom) {
            Rectangle(hdc, box.left, box.top, box.right, box.bottom);
            logic->m_zoomBox = box;
        }
    }
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

void CPreviewLogic::SetColorParam(int brightness, int contrast, int saturation, int hue) {
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort >= 0) VPLAY_SetColorParam(m_displayPort, brightness, contrast, saturation, hue);
}

void CPreviewLogic::GetColorParam(int* brightness, int* contrast, int* saturation, int* hue) {
    int values[4] = {0, 0, 0, 0};
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        if (m_displayPort < 0 ||
            VPLAY_GetColorParam(m_displayPort, &values[0], &values[1], &values[2], &values[3]) != 0)
            return;
    }
    int* outs[4] = {brightness, contrast, saturation, hue};
    for (int i = 0; i < 4; ++i)
        if (outs[i]) *outs[i] = values[i];
}

bool CPreviewLogic::EnableFishEye(int on) {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0) return false;
    const int result = on == 1 ? VPLAY_FEC_Enable(port) : VPLAY_FEC_Disable(port);
    if (result != 0)
        PREVIEW_LOG(5, "CPreviewLogic::EnableFishEye", "EnableFishEye error, code = %d",
                    VPLAY_GetLastError());
    return result == 0;
}

void CPreviewLogic::ApplyFishEye(int a, int b) {
    if (!m_fishEyeMode.load() || GetPlayPort() < 0) return;
    if (EnableFishEye(1)) RaiseBusinessMsg(BUSINES_MSG_FISHEYE, nullptr, b, a);
}

int64_t CPreviewLogic::GetStreamTime() {
    int64_t v = 0;
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        if (m_displayPort >= 0) v = VPLAY_GetSpecialDataEx(m_displayPort);
    }
    if (v == -1 || v == 0) return static_cast<int64_t>(PreviewNow());
    struct tm t {};
    t.tm_sec = static_cast<int>(v & 63);
    t.tm_min = static_cast<int>((v >> 6) & 63);
    t.tm_hour = static_cast<int>((v >> 12) & 31);
    t.tm_mday = static_cast<int>((v >> 17) & 31);
    t.tm_mon = static_cast<int>((v >> 22) & 15) - 1;
    t.tm_year = static_cast<int>(2000 + (v >> 26)) - 1900;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}
