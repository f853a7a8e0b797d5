// CPreviewDlg: the live-view dialog, the child that fills the main dialog (template 129).
//
// It owns the tile wall in its upper part and the bottom toolbar in a 51-pixel strip, the
// tips, the snapshot upload queue and its worker, the disk-space thread and a cache of the
// preview parameters of every camera started so far. The wall's reports reach it through
// three callbacks and become messages to the dialog; the dialog turns them into events for
// the page, posted to the main dialog with WM_PREVIEW_EVENT.
//
// Threads: the window, the wall and every message handler live on the UI thread. The
// operations the command handlers call (StartPreview ... SnapAndUpload) run on the pipe's
// receive thread: they touch only the preview cache and the pending snapshot tasks (each under
// its own lock) and post the window work to the UI thread, never waiting for it. The wall's
// business callback runs on the wall's threads and only posts, except the hand-over of a
// written snapshot to the upload queue. The upload worker and the disk-space thread are the
// dialog's own.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MsgQueue.h"
#include "PreviewRecords.h"
#include "PreviewToolBar.h"
#include "SnapUpload.h"
#include "TipWndManager.h"
#include "mfc/afxwin.h"
#include "tilewall/TilewallImpl.h"

// Messages of the live-view dialog.
#define WM_PREVIEW_STOPALL 0x0BDF    // toolbar: close every window
#define WM_PREVIEW_RECORDALL 0x0BE0  // wParam 1 start, 0 stop
#define WM_PREVIEW_SNAPALL 0x0BE1    // wParam 1 multi-shot
#define WM_PREVIEW_AUTOSIZE 0x0BE2
#define WM_PREVIEW_LAYOUT 0x0BE3      // wParam the layout code
#define WM_PREVIEW_FULLSCREEN 0x0BE4  // wParam 1 enter, 0 leave
#define WM_PREVIEW_STARTED 0x0BE6     // wParam the window that started
#define WM_PREVIEW_SNAPDONE 0x0BE7    // wParam param2, lParam heap std::string or 0
#define WM_PREVIEW_RECORDMSG 0x0BE8   // wParam window, lParam heap std::string or 0
#define WM_PREVIEW_CLOSEONE 0x0BE9    // wParam window, lParam non-zero: stop it
#define WM_PREVIEW_WNDCLICK 0x0BEA
#define WM_PREVIEW_PTZMSG 0x0BEB   // wParam heap char[] camera code, lParam PTZ code
#define WM_PREVIEW_SHOWTIP 0x0BEC  // wParam kind 0..4, lParam heap std::string
#define WM_PREVIEW_DISKLOW 0x0BED
#define WM_PREVIEW_ADDLABEL 0x0BEE
#define WM_PREVIEW_FISHEYE 0x0BEF  // wParam window, lParam heap char[] camera code
#define WM_PREVIEW_ADDLABELEX 0x0BF0
#define WM_PREVIEW_EXITFISHEYE 0x0BF1
#define WM_PREVIEW_REPORTSEL 0x0BF2
#define WM_PREVIEW_3DZOOM 0x0BF3
#define WM_PREVIEW_PTZFAILED 0x0BF4
#define WM_PREVIEW_SELWNDINFO 0x0C34  // wParam heap PreviewParamBlock
#define WM_PREVIEW_SET3DMODE 0x07EB   // wParam heap char[] camera code, lParam the mode

class CPreviewDlg : public CDialog {
  public:
    CPreviewDlg();
    ~CPreviewDlg() override;

    // ---- operations of the command handlers (pipe thread)
    // Caches the block and hands the start to the UI thread: 1, or 0 when refused (no block
    // or camera code, no window yet, fisheye mode on).
    int StartPreview(const PreviewParamBlock* block);
    // 3D positioning on (non-zero) or off, when the selected window plays this camera.
    void Set3DMode(const std::string& cameraCode, int mode);
    // Stores the PTZ speed (1 to 7, anything else as 4) in the camera's cached parameters.
    void SetPTZSpeed(const std::string& cameraCode, int speed);
    // Shows `content` as a PTZ tip.
    void ShowExceptionTip(const std::string& cameraCode, const std::string& content);
    // Stores a preset (kind 1, index 1..254) or cruise (kind 2, index 1..15) name.
    void SetPTZPoint(const std::string& cameraCode, const PtzPointRecord* point, int kind);
    // Completes the task (request time, token, file name in the tmp folder), keeps it pending
    // and has the selected window take the snapshot; the written picture is then uploaded.
    void SnapAndUpload(SnapUploadTask& task);
    // The text of a PTZ error code (UI thread).
    std::string GetPTZErrReason(int code);

    // ---- folders and checks (UI thread)
    std::string GetSnapShotFolder() const;
    std::string GetRecordFolder() const;
    bool CheckRecordFolder(std::string& message);
    bool CheckSnapFolder(std::string& message);

    // ---- what the tests and the main dialog read
    bool GetCachedParams(const std::string& cameraCode, PreviewParamBlock* block) const;
    CTilewallImpl& wall() { return m_wall; }
    CPreviewToolBar& toolbar() { return m_toolBar; }
    CTipWndManager* tips() { return m_pMsgTip; }
    bool isFullScreen() const { return m_fullScreen != 0; }
    HWND fullScreenWindow() const { return m_fullScreenWnd.GetSafeHwnd(); }
    size_t pendingSnapshots() const;
    size_t cachedCameras() const;

    // The most cameras whose preview parameters are kept (the codes come from the page); beyond
    // it the camera started longest ago that no window shows is dropped.
    static constexpr size_t kMaxCachedCameras = 128;

    // The wall's callbacks (the user value is the dialog).
    static void CALLBACK BusinessMsgExFunc(int window, int code, const char* text, long param1, long param2,
                                           const char* text2, long user);
    static int CALLBACK WindowMsgFunc(int message, unsigned wParam, long lParam, const char* text, long user);
    static bool CALLBACK ToolBarMsgExFunc(int buttonId, bool on, long value, const char* text, int window,
                                          void* user);

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int OnCreate(LPCREATESTRUCT create) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT_PTR id) override;

  private:
    int __CreatePreviewModel();
    void SetLocalParam();
    void StartOnUiThread(const PreviewParamBlock& block);
    // The token of a new start of the page into `window` (1 and up), kept as that tile's
    // latest start.
    int NextStartToken(int window);
    // The tile window at wall index `window`; null when there is none.
    HWND TileWindow(int window);
    void TrimPreviewCache();
    void SelectNextIdle();
    bool IsNationalCamera(const std::string& cameraCode) const;
    void ReportSelWnd();
    // Posts an event for the page to the main dialog (dropped without one).
    void PostPreviewEvent(int type, int intParam, const std::string& xml = {}, const std::string& path = {});
    void LeaveFishEye();
    // Close-all, record, snapshot and label off: no window plays.
    void DisableWallButtons();
    void HandOverSnapshot(int window, const char* path);

    LRESULT OnStopAll();
    LRESULT OnRecordAll(WPARAM start);
    LRESULT OnSnapAll(WPARAM multi);
    LRESULT OnLayoutChange(WPARAM layout);
    LRESULT OnStartPreviewResult(WPARAM window);
    LRESULT OnCloseOne(WPARAM window, LPARAM stop);
    // The end of the play started with `token` (its report value) in `window`: reported as
    // OnCloseOne does, unless a later start of the page has replaced that play.
    void OnPlayEnded(int window, int token);
    LRESULT OnPTZMsg(WPARAM code, LPARAM ptzCode);
    void OnWndClick();
    // The last click in 3D or eagle-eye mode, scaled to 0..scale of the selected cell.
    bool ClickInSelectedCell(int scale, int* x, int* y);
    LRESULT OnShowTip(WPARAM kind, LPARAM text);
    LRESULT OnDiskLow();
    LRESULT OnFishEye(WPARAM window, LPARAM code);
    // The label dialog for the selected window: from the toolbar (3054) or a tile's own label
    // button (3056, which needs the camera's cached parameters).
    LRESULT OnAddLabel(bool fromTile);
    LRESULT OnSelWndInfo(WPARAM block);
    LRESULT OnSet3DModeMsg(WPARAM code, LPARAM mode);
    LRESULT OnSnapOnUiThread(LPARAM path);
    // Takes the next waiting snapshot unless one is being taken; the play library takes one
    // picture at a time.
    void TakeNextSnapshot();
    // The snapshot being taken was reported (written or not).
    void OnSnapshotReported(bool written);
    void FailSnapshotTask(const std::string& path);

    // upload
    void __StartMsgProcess();
    void __StopMsgProcess();
    void UploadThreadProc();
    void __UploadFile(const SnapUploadTask& task);

    // disk space
    void StartDiskThread();
    void StopDiskThread();
    void DiskSpaceThreadProc();

    // full screen
    LRESULT OnFullScreen(WPARAM enter);
    void EnterFullScreen();
    void LeaveFullScreen();
    static LRESULT CALLBACK KeyboardHookProc(int code, WPARAM key, LPARAM flags);

    CTilewallImpl m_wall;
    CPreviewToolBar m_toolBar;
    CTipWndManager* m_pMsgTip = nullptr;
    IDUIRes* m_pSkin = nullptr;
    CWnd m_fullScreenWnd;
    CWnd* m_pParent = nullptr;  // set at creation, before the upload worker starts; then only read
    int m_windowCount = 0;

    std::atomic<bool> m_fishEyeMode{false};  // written on the UI thread, read on the pipe thread too
    std::vector<_tagMenuItemInfo> m_menu, m_fishEyeMenu;
    std::vector<int> m_normalToolbar, m_fishEyeToolbar;

    mutable std::mutex m_cacheLock;
    std::map<std::string, PreviewParamBlock*> m_previewCache;
    std::map<std::string, uint64_t> m_cacheStarts;  // each cached camera's latest start
    uint64_t m_startCount = 0;

    // The page's starts (UI thread). Each carries a token of its own as its report value, which
    // comes back with the end of its play; the latest start's token per tile (keyed by the
    // tile's window, which stays with the tile when tiles change places). The end of a play
    // whose tile has had a later start since is no news of anything the page asked since.
    int m_lastStartToken = 0;
    std::map<HWND, int> m_tileStarts;

    std::string m_snapShotFolder, m_recordFolder, m_tmpFolder;

    // snapshot upload
    UploadSettings m_uploadSettings;
    CMsgQueue<SnapUploadTask> m_uploadQueue;
    std::thread m_uploadWorker;
    std::atomic<bool> m_uploadAbort{false};
    mutable std::mutex m_pendingLock;
    std::vector<SnapUploadTask> m_pendingTasks;
    std::deque<std::string> m_snapWaiting;  // UI thread: paths of snapshots still to take
    std::string m_snapTaking;               // UI thread: the path being taken, or empty
    DWORD m_snapTakingSince = 0;
    std::mutex m_snapClockLock;
    int64_t m_lastSnapSecond = 0;
    int m_sameSecondCount = 0;

    // disk space
    std::thread m_diskThread;
    std::atomic<bool> m_diskRun{false};
    std::string m_watchedFolder;
    int m_diskLowTicks = 0;

    bool m_gatemapUser = false;  // one share of the gateway logins, taken at creation

    // PTZ aimed at the video (UI thread): the last click in 3D or eagle-eye mode (screen
    // coordinates), and the 3D boxes whose codes are still posted.
    POINT m_clickPoint{};
    bool m_clickValid = false;
    std::deque<std::array<int, 4>> m_ptzBoxes;

    // full screen
    int m_fullScreen = 0;
    RECT m_normalRect{};
    RECT m_toolbarArea{};
    int m_toolbarHideMs = 0;
    int m_cursorIdleTicks = 0;
    POINT m_lastCursor{};
    HHOOK m_keyboardHook = nullptr;
    static CPreviewDlg* s_dialog;
};
