/*
 * Runs the live-view dialog around the tile wall. Starts, tips, 3D modes and snapshot requests are
 * copied to the heap and posted to the dialog, so that the wall is worked from its UI thread. A
 * snapshot task is listed by SnapAndUpload, photographed one at a time by TakeNextSnapshot,
 * matched to its written file by HandOverSnapshot and sent by the upload worker, which posts the
 * result to the parent. m_cacheLock guards the camera cache with its start numbers, and
 * m_pendingLock the listed tasks. A second thread watches the free disk space.
 */
#include "PreviewDlg.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <set>

#include "HostLog.h"
#include "HostMessages.h"
#include "HostText.h"
#include "HostUtil.h"
#include "MultiLanHelper.h"
#include "PreviewDlgShared.h"
#include "gatemap/gatemap.h"
#include "mainframe.pb.h"
#include "win32/files.h"
#include "win32/sysinfo.h"

using namespace previewdlg;

namespace {

// The longest time one picture may stay unreported. TakeNextSnapshot tests it only when it is
// called, so an overdue picture is given up at the next request or report.
const DWORD kSnapReportWaitMs = 5000;

}  // namespace

CPreviewDlg* CPreviewDlg::s_dialog = nullptr;

CPreviewDlg::CPreviewDlg() : CDialog(IDD_PREVIEW_DIALOG) {}

// The disk thread has to be joined before its std::thread member is destroyed, or the program
// would terminate. After OnDestroy the cache is already empty, so no block is deleted twice.
CPreviewDlg::~CPreviewDlg() {
    StopDiskThread();
    for (auto& entry : m_previewCache) delete entry.second;
}

// Returning -1 makes the window creation fail. A missing skin or toolbar is only logged, while a
// tile wall or tip manager that cannot be made ends the creation.
int CPreviewDlg::OnCreate(LPCREATESTRUCT create) {
    static const char kFunction[] = "CPreviewDlg::OnCreate";
    if (CDialog::OnCreate(create) == -1) return -1;
    m_pParent = GetParent();
    RECT client;
    GetClientRect(&client);
    // The skin of the toolbar, its layout panel and the tips, read from the working folder
    // (the main dialog makes it the program's folder while this dialog is created). Without
    // it the live view still runs, with no toolbar.
    m_pSkin =
        OpenSkinW(L".\\skin\\Preview\\SkinPreview.dui", L".\\skin\\Preview\\PreviewRed.skn", nullptr, 1, 0);
    if (!m_pSkin) HOST_LOG(5, kFunction, "OpenSkin fail: %ld", DUIGetLastError());
    if (m_pSkin && m_toolBar.Create(GetSafeHwnd(), m_pSkin)) {
        m_toolBar.ShowWindow(SW_SHOW);
        m_toolBar.MoveWindow(client.left, client.bottom - CPreviewToolBar::kHeight,
                             client.right - client.left, CPreviewToolBar::kHeight);
    } else {
        HOST_LOG(5, kFunction, "toolbar not made");
    }
    RECT none{};
    // Made without WS_VISIBLE, so it stays hidden for now, and without an owner. It starts with an
    // empty rectangle and is then given the size of the desktop.
    if (m_fullScreenWnd.CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, nullptr, "", WS_POPUP, none,
                                 static_cast<HWND>(nullptr), 0)) {
        RECT desktop;
        ::GetClientRect(GetDesktopWindow(), &desktop);
        m_fullScreenWnd.MoveWindow(&desktop, FALSE);
    }
    if (!__CreatePreviewModel()) {
        HOST_LOG(5, kFunction, "__CreatePreviewModel fail");
        return -1;
    }
    // Read before the upload worker starts, because the worker uses these settings without a lock.
    m_uploadSettings = ReadUploadSettings();
    __StartMsgProcess();
    // The process-wide gateway logins live while the live view does; the result is not
    // looked at: a client that failed to start refuses logins by itself.
    ZULOPerInit();
    // Remembers that ZULOPerInit was called, so that OnDestroy pairs it with one ZULOPerFini and
    // skips that call when the creation failed earlier.
    m_gatemapUser = true;
    m_pMsgTip = new (std::nothrow) CTipWndManager(m_pSkin);
    if (!m_pMsgTip) return -1;
    s_dialog = this;
    HOST_LOG(3, kFunction, "SetLocalParam");
    SetLocalParam();
    // Has to follow SetLocalParam, which fills m_snapShotFolder. SnapAndUpload does nothing while
    // m_tmpFolder is empty.
    m_tmpFolder = m_snapShotFolder + "/tmp";
    HOST_LOG(3, kFunction, "OnCreate success");
    return 0;
}

// Returns what InitPreview gave, and 0 makes OnCreate fail. The window count is read after the
// layout is set, since SelectNextIdle uses it as its upper bound.
int CPreviewDlg::__CreatePreviewModel() {
    m_wall.SetFishEyeMode();
    m_wall.SetAllowSwitchWnd(1);
    int made = m_wall.InitPreview(m_hWnd, 1);
    if (!made) return 0;
    m_wall.SetLayoutType(1);
    m_windowCount = static_cast<int>(m_wall.GetWindowCount());
    m_wall.SetSelWnd(0);
    m_wall.SetStatusBarVisible(1);
    m_wall.SetToolBarAlwaysShow(0);
    m_normalToolbar = {12, 9};
    m_fishEyeToolbar.clear();
    // The fish-eye toolbar is the normal one without id 8. With {12, 9} nothing is left out, so
    // both lists start equal; the test matters once 8 is added to the normal list.
    for (int id : m_normalToolbar)
        if (id != 8) m_fishEyeToolbar.push_back(id);
    m_wall.SetToolBar(m_normalToolbar, -1);
    m_menu = {
        {12, LanText("LAN_ZEB_PREVIEW_ALL_CAPPHOTO"), LanText("LAN_ZEB_PREVIEW_ALL_CAPPHOTO")},
        {9, LanText("LAN_ZEB_PREVIEW_WNDINIT_OPENRPTZ"), LanText("LAN_ZEB_PREVIEW_WNDINIT_CLOSEPTZCTRL")},
        {13, LanText("LAN_ZEB_ALL_TXT_CLOSE"), LanText("LAN_ZEB_ALL_TXT_CLOSE")}};
    m_wall.ConfigMenu(m_menu, -1);
    m_fishEyeMenu = m_menu;
    m_wall.SetInstancePbCfgParam(_tagInstancePbCfgParam{120});
    // Static functions have no object of their own, so the dialog's address is handed over with
    // each registration.
    m_wall.RegisterBusinessMsgCbfEx(&CPreviewDlg::BusinessMsgExFunc, reinterpret_cast<long>(this));
    m_wall.RegisterWindowMsgCB(&CPreviewDlg::WindowMsgFunc, reinterpret_cast<long>(this));
    m_wall.RegisterToolBarMsgEx(&CPreviewDlg::ToolBarMsgExFunc, this);
    RECT client;
    GetClientRect(&client);
    m_wall.MoveWindow(client.left, client.top, client.right - client.left,
                      client.bottom - client.top - CPreviewToolBar::kHeight);
    m_wall.SetAdptSplitNum(4, false);
    return made;
}

// Reads both folders, passes them to the wall and restarts the disk thread on the record folder.
// It may run again later, since the old thread is stopped first.
void CPreviewDlg::SetLocalParam() {
    m_snapShotFolder = GetSnapShotFolder();
    m_recordFolder = GetRecordFolder();
    _tagRecordCfgParam record{};
    record.PackType = 1;
    CopyField(record.SaveFolder, m_recordFolder);
    record.PackSize = 1073741824LL;
    m_wall.SetRecordParam(record);
    _tagSnapParam snap{};
    snap.TimeSpan = 200;
    snap.SnapTimes = 3;
    CopyField(snap.SaveFolder, m_snapShotFolder + "/tmp");
    m_wall.SetSnapParam(snap);
    // The old thread is joined before m_watchedFolder changes, because a thread copies that string
    // at its start without a lock. The join can take about a second, the length of one sleep step.
    StopDiskThread();
    m_watchedFolder = m_recordFolder;
    StartDiskThread();
}

void CPreviewDlg::OnDestroy() {
    CDialog::OnDestroy();
    // A full screen still on is left, so that its hook and timers go with it.
    if (m_fullScreen || m_keyboardHook) LeaveFullScreen();
    // The wall stops first: no written snapshot can reach the queue after it is cleared.
    m_wall.StopAllPrview();
    m_wall.FiniPreview();
    __StopMsgProcess();
    m_toolBar.DestroyWindow();
    if (m_pMsgTip) m_pMsgTip->DestroyAll();
    delete m_pMsgTip;
    m_pMsgTip = nullptr;
    // Closed only after the toolbar and the tips are gone, as both were made with this skin.
    if (m_pSkin) m_pSkin->CloseSkin();
    m_pSkin = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        for (auto& entry : m_previewCache) delete entry.second;
        m_previewCache.clear();
        m_cacheStarts.clear();
    }
    // The thread posts to this window, so it is ended here and does not wait for the destructor. A
    // later StopDiskThread finds nothing to join.
    StopDiskThread();
    // The last user's end logs the gateway logins out.
    if (m_gatemapUser) ZULOPerFini();
    m_gatemapUser = false;
    m_fullScreenWnd.DestroyWindow();
    // Cleared only if it still points here, so the pointer of a dialog made since is kept.
    if (s_dialog == this) s_dialog = nullptr;
    HOST_LOG(3, "CPreviewDlg::OnDestroy", "live view closed");
}

void CPreviewDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    HOST_LOG(3, "CPreviewDlg::OnSize", "live view %dx%d", cx, cy);
    // In full screen the wall gets the whole area. Otherwise a strip of the toolbar's height stays
    // free at the bottom, even when the toolbar could not be made.
    if (m_fullScreen) {
        m_wall.MoveWindow(0, 0, cx, cy);
        return;
    }
    m_wall.MoveWindow(0, 0, cx, cy - CPreviewToolBar::kHeight);
    if (m_toolBar.GetSafeHwnd())
        m_toolBar.MoveWindow(0, cy - CPreviewToolBar::kHeight, cx, CPreviewToolBar::kHeight);
}

// ---- operations of the command handlers

int CPreviewDlg::StartPreview(const PreviewParamBlock* block) {
    // A result of 1 means only that the request was posted. The camera may still not start, for
    // instance when StartOnUiThread finds no idle window.
    if (!block || !block->cameraCode[0] || !m_hWnd || !m_pMsgTip) return 0;
    if (m_fishEyeMode) {
        auto* tip = new (std::nothrow) std::string(LanText("LAN_PTZ_CLOSE_FISHEYE_CORRECTION"));
        // The posted message carries the string away; it is deleted here only when the post fails.
        if (tip && !PostMessage(kTipOnUi, 2, reinterpret_cast<LPARAM>(tip))) delete tip;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        // The [] inserts a null pointer for a new camera. If the allocation fails, that entry has
        // to go again, because the other methods use the stored pointer without testing it. A
        // repeated start overwrites the whole block, including a speed or presets stored since the
        // last one.
        PreviewParamBlock*& cached = m_previewCache[block->cameraCode];
        if (!cached) cached = new (std::nothrow) PreviewParamBlock{};
        if (!cached) {
            m_previewCache.erase(block->cameraCode);
            return 0;
        }
        *cached = *block;
        // A higher number means a later start. Starting A, B and A again gives A 3 and B 2, so
        // TrimPreviewCache drops B first.
        m_cacheStarts[block->cameraCode] = ++m_startCount;
    }
    // The message runs later, when the caller's block may be gone, so it gets a copy of its own.
    auto* copy = new (std::nothrow) PreviewParamBlock(*block);
    if (!copy) return 0;
    if (!PostMessage(kStartOnUi, 0, reinterpret_cast<LPARAM>(copy))) {
        delete copy;
        return 0;
    }
    HOST_LOG(3, "CPreviewDlg::StartPreview", "camera %s gateway %s:%d media %s:%d handed on",
             block->cameraCode, block->gatewayIp, block->gatewayPort, block->mediaIp, block->mediaPort);
    return 1;
}

// Uses the selected window when it is idle, else an idle one the wall names. A negative index
// means that there is none, and the start is dropped without a tip.
void CPreviewDlg::StartOnUiThread(const PreviewParamBlock& block) {
    TrimPreviewCache();
    int window = m_wall.GetSelWndIndex();
    if (!m_wall.IsWndIdle(window)) window = m_wall.GetIdlePreviewWndIndex();
    if (window < 0) return;
    // The new token is stored for the tile before the old view is stopped, so whatever is reported
    // during the stop already finds the new number there. The same number goes out in
    // reportValue1.
    const int token = NextStartToken(window);
    m_wall.StopPreviewByIndex(static_cast<unsigned>(window));
    _tagRealPlayParam param{};
    param.reportValue1 = token;
    param.gatewayPort = block.gatewayPort;
    param.mediaPort = block.mediaPort;
    // The block's arrays may be full with no closing zero, so every length is bounded before a
    // string is made from them. The camera name is cut at 127 characters.
    CopyField(param.cameraName, std::string(block.cameraName, strnlen(block.cameraName, 127)));
    CopyField(param.cameraIndexCode,
              std::string(block.cameraCode, strnlen(block.cameraCode, sizeof block.cameraCode)));
    CopyField(param.gatewayIp,
              std::string(block.gatewayIp, strnlen(block.gatewayIp, sizeof block.gatewayIp)));
    CopyField(param.mediaIp, std::string(block.mediaIp, strnlen(block.mediaIp, sizeof block.mediaIp)));
    HOST_LOG(3, "CPreviewDlg::StartPreview", "camera %s in window %d", param.cameraIndexCode, window);
    m_wall.StartPreviewByIndex(param, static_cast<unsigned>(window), block.startTextA, block.startTextB);
    m_toolBar.EnableCloseAll(TRUE);
    SelectNextIdle();
}

int CPreviewDlg::NextStartToken(int window) {
    // Counts up to INT_MAX and then goes on at 1, which avoids a signed overflow. The token is
    // kept under the tile's window handle; without a handle it is returned but not recorded.
    m_lastStartToken = m_lastStartToken == INT_MAX ? 1 : m_lastStartToken + 1;
    if (HWND tile = TileWindow(window)) m_tileStarts[tile] = m_lastStartToken;
    return m_lastStartToken;
}

HWND CPreviewDlg::TileWindow(int window) {
    std::vector<HWND> tiles;
    m_wall.GetAllWndHwnds(tiles);
    // An index outside the wall's list gives null, which callers have to expect.
    if (window < 0 || static_cast<size_t>(window) >= tiles.size()) return nullptr;
    return tiles[static_cast<size_t>(window)];
}

// Asks the wall which cameras are on a window before it takes m_cacheLock, so no wall call is made
// while the lock is held.
void CPreviewDlg::TrimPreviewCache() {
    std::set<std::string> shown;
    const unsigned windows = m_wall.GetWindowCount();
    for (unsigned i = 0; i < windows; ++i) {
        char code[sizeof PreviewParamBlock{}.cameraCode] = {};
        if (m_wall.GetWndCameraIndexCodeByIndex(static_cast<int>(i), code, sizeof code)) shown.insert(code);
    }
    std::lock_guard<std::mutex> lock(m_cacheLock);
    // Each round removes the camera with the lowest start number that is on no window. With A 5, B
    // 2 and C 9 and B on a window, A goes first. The camera just started has a high number and is
    // among the last to go.
    while (m_previewCache.size() > kMaxCachedCameras) {
        auto oldest = m_cacheStarts.end();
        for (auto it = m_cacheStarts.begin(); it != m_cacheStarts.end(); ++it) {
            if (!shown.count(it->first) && (oldest == m_cacheStarts.end() || it->second < oldest->second))
                oldest = it;
        }
        if (oldest == m_cacheStarts.end()) return;  // every cached camera is on a window
        auto entry = m_previewCache.find(oldest->first);
        if (entry != m_previewCache.end()) {
            delete entry->second;
            m_previewCache.erase(entry);
        }
        // Removed even when the cache had no such entry, so every round shortens the list and the
        // loop comes to an end.
        m_cacheStarts.erase(oldest);
    }
}

size_t CPreviewDlg::cachedCameras() const {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_previewCache.size();
}

// Searches from the selected window to the last one and does not wrap round. With window 2 of four
// selected it looks at 2 and 3; if neither is idle, the selection stays.
void CPreviewDlg::SelectNextIdle() {
    for (int i = m_wall.GetSelWndIndex(); i >= 0 && i < m_windowCount; ++i) {
        if (m_wall.IsWndIdle(i)) {
            m_wall.SetSelWnd(i);
            return;
        }
    }
}

void CPreviewDlg::Set3DMode(const std::string& cameraCode, int mode) {
    // One character more than the code's length, for the closing zero. OnSet3DModeMsg frees the
    // array, or this method does when the post fails.
    auto* code = new (std::nothrow) char[cameraCode.size() + 1];
    if (!code) return;
    std::memcpy(code, cameraCode.c_str(), cameraCode.size() + 1);
    if (!m_hWnd || !PostMessage(WM_PREVIEW_SET3DMODE, reinterpret_cast<WPARAM>(code), mode)) delete[] code;
}

LRESULT CPreviewDlg::OnSet3DModeMsg(WPARAM code, LPARAM mode) {
    // Takes over the array from Set3DMode, so it is freed on every return.
    std::unique_ptr<char[]> camera(reinterpret_cast<char*>(code));
    if (!camera) return 0;
    char selected[128] = {};
    m_wall.GetSelWndCameraIndexCode(selected, sizeof selected);
    // The selection may have changed since the message was posted, so the mode is set only if the
    // selected window still plays this camera. The log line is written in either case.
    if (std::strcmp(selected, camera.get()) == 0 && m_wall.IsSelWndPlay())
        m_wall.Set3DMode(static_cast<int>(mode));
    HOST_LOG(3, "CPreviewDlg::Set3DMode", "camera %s 3D mode %d", camera.get(), static_cast<int>(mode));
    return 0;
}

void CPreviewDlg::SetPTZSpeed(const std::string& cameraCode, int speed) {
    // Speeds 1 to 7 are kept and anything else becomes 4, so 0 and 8 are both stored as 4. Only
    // the cached block changes; a camera that is not in the cache stores nothing.
    const int stored = speed < 1 || speed > 7 ? 4 : speed;
    std::lock_guard<std::mutex> lock(m_cacheLock);
    auto it = m_previewCache.find(cameraCode);
    if (it != m_previewCache.end()) it->second->ptzSpeed = stored;
    HOST_LOG(3, "CPreviewDlg::SetPTZSpeed", "camera %s speed %d%s%s", cameraCode.c_str(), speed,
             stored != speed ? " stored as 4" : "",
             it == m_previewCache.end() ? " (camera not started)" : "");
}

void CPreviewDlg::ShowExceptionTip(const std::string& cameraCode, const std::string& content) {
    HOST_LOG(3, "CPreviewDlg::ShowExceptionTip", "camera %s tip asked", cameraCode.c_str());
    auto* tip = new (std::nothrow) std::string(content);
    if (tip && (!m_hWnd || !PostMessage(kTipOnUi, 2, reinterpret_cast<LPARAM>(tip)))) delete tip;
}

void CPreviewDlg::SetPTZPoint(const std::string& cameraCode, const PtzPointRecord* point, int kind) {
    if (!point) return;
    std::lock_guard<std::mutex> lock(m_cacheLock);
    auto it = m_previewCache.find(cameraCode);
    bool stored = false;
    if (it != m_previewCache.end()) {
        PtzPointRecord entry{point->index, {}};
        CopyField(entry.name, std::string(point->name, strnlen(point->name, 127)));
        // Indexes count from 1 and slots from 0, so preset 1 goes to slot 0 and preset 254 to slot
        // 253. Kind 1 stores presets and kind 2 cruises up to 15. An index or kind outside these
        // is only logged, as it would write past the arrays.
        if (kind == 1 && point->index >= 1 && point->index <= 254) {
            it->second->presets[point->index - 1] = entry;
            stored = true;
        } else if (kind == 2 && point->index >= 1 && point->index <= 15) {
            it->second->cruises[point->index - 1] = entry;
            stored = true;
        }
    }
    HOST_LOG(3, "CPreviewDlg::SetPTZPoint", "camera %s %s %d \"%.127s\"%s", cameraCode.c_str(),
             kind == 2 ? "cruise" : "preset", point->index, point->name, stored ? "" : " not stored");
}

bool CPreviewDlg::IsNationalCamera(const std::string& cameraCode) const {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    auto it = m_previewCache.find(cameraCode);
    // The comparison includes the closing zero, so "db33" matches and "db331" does not. A camera
    // that is not in the cache counts as not national.
    return it != m_previewCache.end() &&
           (it->second->cascade == 1 ||
            std::strncmp(it->second->protocol, "db33", sizeof it->second->protocol) == 0);
}

std::string CPreviewDlg::GetPTZErrReason(int code) {
    static const std::map<int, const char*> keys = {{1, "LAN_ZEB_PTZCTRL_ERRREASON_IDEVNOVPARAMSUPPORT"},
                                                    {1005, "LAN_ZEB_PTZCTRL_ERRREASON_CONNDEVGATEFAIL"},
                                                    {1012, "LAN_ZEB_PTZCTRL_ERRREASON_DEVNOSPPT"},
                                                    {1201, "LAN_ZEB_PTZCTRL_ERRREASON_CLDCMDNOANLYS"},
                                                    {1202, "LAN_ZEB_PTZCTRL_ERRREASON_PERMTOOLOW"},
                                                    {1203, "LAN_ZEB_PTZCTRL_ERRREASON_PATHLOCK"},
                                                    {1204, "LAN_ZEB_PTZCTRL_ERRREASON_NOPATHNUM"},
                                                    {1205, "LAN_ZEB_PTZCTRL_ERRREASON_LGDEVFAIL"},
                                                    {1206, "LAN_ZEB_PTZCTRL_ERRREASON_CALLDEVRETFAIL"},
                                                    {4128, "LAN_ZEB_PTZCTRL_ERRREASON_REASONUNKOWN"},
                                                    {5011, "LAN_ZEB_PTZCTRL_ERRREASON_DATAERR"},
                                                    {5023, "LAN_ZEB_PTZCTRL_ERRREASON_SVRNOSUPPORT"},
                                                    {5029, "LAN_ZEB_PTZCTRL_ERRREASON_DVRFAIL"}};
    // A code without a text is given back as its digits, so 1300 gives "1300".
    auto it = keys.find(code);
    return it == keys.end() ? std::to_string(code) : LanText(it->second);
}

bool CPreviewDlg::GetCachedParams(const std::string& cameraCode, PreviewParamBlock* block) const {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    auto it = m_previewCache.find(cameraCode);
    if (it == m_previewCache.end()) return false;
    // Copied under the lock, because TrimPreviewCache may delete the cached block at any later
    // moment. With a null `block` the method only tells whether the camera is cached.
    if (block) *block = *it->second;
    return true;
}

size_t CPreviewDlg::pendingSnapshots() const {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return m_pendingTasks.size();
}

// ---- folders, checks and disk space

std::string CPreviewDlg::GetSnapShotFolder() const {
    return Fun_GetSnapShotFolder();
}

std::string CPreviewDlg::GetRecordFolder() const {
    return Fun_GetRecordFolder();
}

namespace {

// The test file can be made in `folder` and its file system has room for `mode`.
bool CheckFolder(const std::string& folder, int mode, const char* failedKey, const char* spaceKey,
                 std::string& message) {
    const std::string testFile = folder + "/t.tmp";
    const bool existed = GetFileAttributesA(testFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!Fun_CreateFileWithFolders(testFile.c_str())) {
        message = LanText(failedKey);
        return false;
    }
    // A file of that name that was there before is not ours to delete.
    if (!existed) DeleteFileA(testFile.c_str());
    if (Fun_CheckDirSpace(folder.c_str(), mode)) return true;
    // Names the place that is full: "D:/video" gives "D:" before the text, and a path without a
    // drive letter is shown whole. The message is left as it was when the check succeeds.
    const bool drive = folder.size() >= 2 && folder[1] == ':';
    message = (drive ? folder.substr(0, 2) : folder) + LanText(spaceKey);
    return false;
}

}  // namespace

bool CPreviewDlg::CheckRecordFolder(std::string& message) {
    // Checks the folder the disk thread watches; the setting is read only while none is known.
    if (m_watchedFolder.empty()) m_watchedFolder = GetRecordFolder();
    return CheckFolder(m_watchedFolder, 1, "LAN_ZEB_PLAYBACK_FAILED_CHANGE_FOLDER", "LAN_PTZ_NOT_ENOUHT_1G",
                       message);
}

bool CPreviewDlg::CheckSnapFolder(std::string& message) {
    if (m_snapShotFolder.empty()) m_snapShotFolder = GetSnapShotFolder();
    return CheckFolder(m_snapShotFolder, 0, "LAN_SNAP_FAILED_CHANGE_FOLDER", "LAN_PTZ_NOT_ENOUHT_512M",
                       message);
}

void CPreviewDlg::StartDiskThread() {
    // Set before the thread starts, or its loop could end before the first check.
    m_diskRun = true;
    m_diskThread = std::thread([this] { DiskSpaceThreadProc(); });
}

void CPreviewDlg::StopDiskThread() {
    m_diskRun = false;
    // The joinable test lets this be called again with no thread running, as SetLocalParam does on
    // its first call.
    if (m_diskThread.joinable()) m_diskThread.join();
}

void CPreviewDlg::DiskSpaceThreadProc() {
    const std::string folder = m_watchedFolder;
    while (m_diskRun) {
        if (!Fun_CheckDirSpace(folder.c_str(), 1)) PostMessage(WM_PREVIEW_DISKLOW, 0, 0);
        // Ten sleeps of one second instead of one long one, so that StopDiskThread waits for about
        // one second and not ten.
        for (int i = 0; i < 10 && m_diskRun; ++i) Sleep(1000);
    }
}

LRESULT CPreviewDlg::OnDiskLow() {
    std::string message;
    // A running recording is stopped at every low-space message, even if the new check finds room
    // again; the tip and the toolbar change appear only when that check fails.
    if (m_wall.IsRecording()) {
        if (!CheckRecordFolder(message) && m_pMsgTip) {
            m_pMsgTip->AddRecordTip(0, message);
            m_toolBar.SetRecordState(0);
        }
        m_wall.StopRecord();
    }
    // Each message stands for the ten seconds between two checks. The sixth brings the count to
    // 60, which repeats the check, shows the tip if it still fails and starts the count again.
    m_diskLowTicks += 10;
    if (m_diskLowTicks < 60) return 0;
    if (!CheckRecordFolder(message) && m_pMsgTip) m_pMsgTip->AddRecordTip(0, message);
    m_diskLowTicks = 0;
    return 0;
}

// ---- snapshot upload

void CPreviewDlg::SnapAndUpload(SnapUploadTask& task) {
    static const char kFunction[] = "CPreviewDlg::SnapAndUpload";
    // Fills in the caller's task as well, so requestTime, fileName, token and filePath are set
    // there on return.
    const std::string tmp = m_tmpFolder;
    if (tmp.empty() || !m_hWnd) return;
    if (GetFileAttributesA(tmp.c_str()) == INVALID_FILE_ATTRIBUTES) {
        CreateDirectoryA(tmp.c_str(), nullptr);
        SetFileAttributesA(tmp.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    int64_t now = 0;
    int counter = 0;
    {
        // The clock and the counter are read in one step, so two requests in the same second get
        // different numbers. At second 1700000000 the first gets requestTime "17000000000" and the
        // next "17000000001".
        std::lock_guard<std::mutex> lock(m_snapClockLock);
        now = static_cast<int64_t>(std::time(nullptr));
        m_sameSecondCount = now == m_lastSnapSecond ? m_sameSecondCount + 1 : 0;
        m_lastSnapSecond = now;
        counter = m_sameSecondCount;
    }
    task.requestTime = std::to_string(now) + std::to_string(counter);
    char stamp[32] = {};
    std::time_t seconds = static_cast<std::time_t>(now);
    std::tm local{};
    // If the local time cannot be found, the stamp stays empty and the file name goes without it.
    if (localtime_r(&seconds, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    // The name comes from the page: it must stay a plain file name inside the tmp folder.
    std::string name = Fun_StripPathChars(task.monitorName);
    while (name.find("..") != std::string::npos) name = Fun_ReplaceAll(name, "..", ".");
    task.fileName = name + "_" + stamp + std::to_string(counter) + ".jpg";
    // MakeUploadToken gets a task whose requestTime and fileName are already filled in, so keep
    // this call after them.
    task.token = MakeUploadToken(task, m_uploadSettings.salt);
    task.filePath = tmp + "/" + task.fileName;
    {
        // Listed before the message is posted, so the task can already be found when the UI thread
        // takes the picture or fails it.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pendingTasks.push_back(task);
    }
    HOST_LOG(3, kFunction, "snapshot %s for %s", task.fileName.c_str(),
             qlog::WithoutUrlQueries(task.uploadUrl).c_str());
    auto* path = new (std::nothrow) std::string(task.filePath);
    if (path && !PostMessage(kSnapOnUi, 0, reinterpret_cast<LPARAM>(path))) delete path;
}

LRESULT CPreviewDlg::OnSnapOnUiThread(LPARAM pathParam) {
    std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(pathParam));
    if (!path) return 0;
    // m_snapWaiting and m_snapTaking have no lock, so they must be used on the UI thread only.
    m_snapWaiting.push_back(*path);
    TakeNextSnapshot();
    return 0;
}

// m_snapTaking holds the path of the picture under way, and empty means that the next may start.
// The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
// 0x200, or 512 ms.
void CPreviewDlg::TakeNextSnapshot() {
    // A picture that was never reported does not hold the others for ever.
    if (!m_snapTaking.empty() && GetTickCount() - m_snapTakingSince < kSnapReportWaitMs) return;
    if (!m_snapTaking.empty()) FailSnapshotTask(m_snapTaking);
    m_snapTaking.clear();
    while (!m_snapWaiting.empty()) {
        std::string path = std::move(m_snapWaiting.front());
        m_snapWaiting.pop_front();
        // Only a window that plays live view can take the picture.
        if (m_wall.IsSelWndPlay() && m_wall.SnapShotByWndIdx(m_wall.GetSelWndIndex(), path.c_str()) >= 0) {
            m_snapTaking = path;
            m_snapTakingSince = GetTickCount();
            return;
        }
        // A picture that cannot be taken fails its own task only, and the loop goes on with the
        // next path.
        FailSnapshotTask(path);
    }
}

void CPreviewDlg::OnSnapshotReported(bool written) {
    // A report that comes while no picture of this queue is under way is ignored. A written
    // picture leaves its task listed, for HandOverSnapshot to find.
    if (m_snapTaking.empty()) return;
    if (!written) FailSnapshotTask(m_snapTaking);
    m_snapTaking.clear();
    TakeNextSnapshot();
}

void CPreviewDlg::FailSnapshotTask(const std::string& path) {
    // No picture will come for this task: it leaves the list and the page learns it failed.
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        for (auto it = m_pendingTasks.begin(); it != m_pendingTasks.end(); ++it) {
            if (it->filePath == path) {
                m_pendingTasks.erase(it);
                pending = true;
                break;
            }
        }
    }
    // A task that has already left the list is not reported again. The event is posted after the
    // lock is released.
    if (!pending) return;
    HOST_LOG(4, "CPreviewDlg::SnapAndUpload", "no picture taken for %s", path.c_str());
    PostPreviewEvent(oc::EVENT_UPLOADRESULT, 0);
}

void CPreviewDlg::HandOverSnapshot(int window, const char* path) {
    if (!path || !*path) return;
    char code[128] = {};
    // Given up only if the call reports nothing and the buffer is empty too; a code that was
    // filled in is used whatever the result.
    if (m_wall.GetWndCameraIndexCodeByIndex(window, code, sizeof code) <= 0 && !code[0]) return;
    // Compared by file name alone, so the wall may write the folder part differently. A picture
    // that belongs to no listed task is left alone.
    const std::string written = Fun_FileNameOfPath(path);
    SnapUploadTask task;
    {
        // The task whose picture this is: the one that named the written file.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        auto it = m_pendingTasks.begin();
        while (it != m_pendingTasks.end() && it->fileName != written) ++it;
        if (it == m_pendingTasks.end()) return;
        // Taken out of the list under the same lock, so a second report of this file or a late
        // failure no longer finds the task.
        task = std::move(*it);
        m_pendingTasks.erase(it);
    }
    task.windowIndex = window;
    task.filePath = path;
    task.monitorNo = code;
    if (!m_uploadQueue.Push(task))
        HOST_LOG(4, "CPreviewDlg::BusinessMsgExFunc", "upload of %s dropped: queue full", written.c_str());
}

void CPreviewDlg::__StartMsgProcess() {
    if (!m_uploadQueue.CreateMsgQueue(1024)) {
        HOST_LOG(5, "CPreviewDlg::__StartMsgProcess", "CreateMsgQueue fail");
        return;
    }
    // An exit signal or abort flag left from an earlier run would end the new worker or its first
    // upload, so both are cleared before the thread starts.
    m_uploadQueue.ResetExit();
    m_uploadAbort = false;
    m_uploadWorker = std::thread([this] { UploadThreadProc(); });
}

void CPreviewDlg::__StopMsgProcess() {
    // Queued uploads are dropped; a running one is given up, so a server that does not
    // answer cannot hold the shutdown.
    m_uploadQueue.Clear();
    // The abort flag comes before the join, because Fun_UploadSnapshot is given its address and
    // the worker may be in the middle of an upload.
    m_uploadAbort = true;
    m_uploadQueue.SetExit();
    if (m_uploadWorker.joinable()) m_uploadWorker.join();
}

void CPreviewDlg::UploadThreadProc() {
    HANDLE events[2] = {m_uploadQueue.GetExitEvent(), m_uploadQueue.GetNotEmptyEvent()};
    for (;;) {
        // When both events are set, the lower index is returned, so the exit wins over waiting
        // uploads. Any result other than the second event, a failed wait included, ends the
        // worker.
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1) return;
        SnapUploadTask task;
        if (m_uploadQueue.Pop(task)) __UploadFile(task);
        Sleep(1);
    }
}

void CPreviewDlg::__UploadFile(const SnapUploadTask& task) {
    // Runs on the upload worker. A task without an address is dropped with no event.
    if (task.uploadUrl.empty()) return;
    std::string header, body;
    long status = 0;
    int result = Fun_UploadSnapshot(task, m_uploadSettings, &header, &body, &status, &m_uploadAbort);
    // An upload given up at shutdown is not reported: the main window is going away.
    if (m_uploadAbort) return;
    const bool ok = UploadSucceeded(result, status);
    HOST_LOG(3, "CPreviewDlg::__UploadFile", "iError = %d  status = %ld  szResponse = %s", result, status,
             Fun_Utf8ToAnsi(body.c_str()).c_str());
    // A failed upload keeps its picture: only a success names the file the main dialog deletes.
    PostPreviewEvent(oc::EVENT_UPLOADRESULT, ok ? 1 : 0, body, ok ? task.filePath : std::string());
}

// Only posts, so the upload worker and the UI thread can both call it. The parent takes over the
// block with the message; it is deleted here when the post fails.
void CPreviewDlg::PostPreviewEvent(int type, int intParam, const std::string& xml, const std::string& path) {
    if (!m_pParent) return;
    auto* block = new (std::nothrow) PreviewEventBlock;
    if (!block) return;
    block->EvtType = type;
    block->intParam = intParam;
    block->xml = xml;
    block->filePath = path;
    if (!m_pParent->PostMessage(WM_PREVIEW_EVENT, reinterpret_cast<WPARAM>(block), 0)) delete block;
}
