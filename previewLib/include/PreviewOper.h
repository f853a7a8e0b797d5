// CPreviewOper: the working object behind one tile of the wall. It joins the tile's window
// side (an embedded CPlayWindowUnit: cell, video window, toolbar, status bar, zoom
// thumbnail), its stream side (an embedded CPreviewLogic) and one task loop on which the
// slow stream starts and stops run, so the host's UI thread never waits for the network.
//
// It turns the logic's business messages into texts and button states on the tile and
// passes them on to the owner; it turns the unit's mouse, key and button events into tile
// actions (drag boxes, digital zoom, PTZ on the video, the right-click menu, the toolbar
// buttons, instant playback); it draws its additions over the picture (information lines,
// direction images, the fisheye box) and keeps the fisheye view of a fisheye wall.
//
// Threads:
// - the host's UI thread runs every operation, the unit's owner messages and the button
//   dispatch;
// - the task loop runs the start, URL start, stop, stop-record and file-end tasks, one at a
//   time in posting order; tasks own copies of their arguments;
// - the logic's threads (stream, PTZ, recording) and the play library's threads run
//   OnBusinessMsg, which only sets texts, posts to the cell window or posts tasks, and never
//   waits for the UI thread (Destroy joins those threads on the UI thread);
// - the play library's render thread runs OnDraw; it reads each flag once per frame.
// The tile holds no lock of its own; its flags are atomic words.
//
// Not copyable. Construct, Init, use, Destroy, delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FishEyeViewMgr.h"
#include "PlayWindowUnit/PlayWindowUnit.h"
#include "PreviewLogic.h"
#include "taskrun/taskrun.h"
#include "tilewall/TilewallDefine.h"
#include "win32/types.h"

// The owner's callbacks; each gets back the user value it was registered with, and the
// camera index code of the tile (empty while idle). A business message also carries the
// window group of the start it is about (`windowGroup` of its start record), also when it
// comes after the stop that cleared the tile's copy of that record.
typedef void(CALLBACK* PreviewOperBusinessCB)(int code, const char* text, int p1, int p2, const char* text2,
                                              int windowGroup, void* user);
// lParam may carry a pointer (the 3D box record), so it is pointer-sized.
typedef int(CALLBACK* PreviewOperWndMsgCB)(int message, int wParam, long lParam, const char* code,
                                           void* user);
typedef void(CALLBACK* PreviewOperDrawCB)(HDC hdc, RECT* videoClient, const char* code, void* user);
typedef void(CALLBACK* PreviewOperDrawExCB)(HDC hdc, RECT* videoClient, const char* code, int toolbarOverlap,
                                            void* user);
// Asked before a button's action: true lets it go ahead.
typedef bool(CALLBACK* PreviewOperToolBarCB)(int id, bool state, int value, const char* code, void* user);

// The region grid that a grid drag box marks: 18 rows of 22 cells.
constexpr int kRegionGridRows = 18;
constexpr int kRegionGridColumns = 22;

class CPreviewOper {
  public:
    CPreviewOper();
    ~CPreviewOper();
    CPreviewOper(const CPreviewOper&) = delete;
    CPreviewOper& operator=(const CPreviewOper&) = delete;

    // ---- owner's callbacks (UI thread, before Init or while idle) ----
    void SetBusinessCallBack(PreviewOperBusinessCB callback, void* user);
    void SetWndMsgCallBack(PreviewOperWndMsgCB callback, void* user);
    void SetDrawCallBack(PreviewOperDrawCB callback, void* user);
    void SetDrawExCallBack(PreviewOperDrawExCB callback, void* user);
    void SetToolBarCallBack(PreviewOperToolBarCB callback, void* user);

    // ---- life and window ----
    // Starts the play library and the task loop, creates the cell window in `parent` and, on
    // a fisheye wall, the fisheye view manager. 0 when the cell window cannot be made (what
    // was started stays), else 1.
    int Init(HWND parent, bool fishEyeMode, bool withCloseBtn);
    // Ends the task loop, stops the logic, destroys the windows. The object is deleted
    // afterwards and never reused.
    void Destroy();
    int Move(int x, int y, int width, int height);
    void GetWindowRect(RECT* out) const;
    void ShowWindow(int show);
    int IsWindowVisible() const;
    HWND GetHWND() const;
    HWND GetPlayHWND() const;
    CPlayWindowUnit& Unit() { return m_unit; }
    CPreviewLogic& Logic() { return m_logic; }

    // ---- live view ----
    // Prepares the tile (START_REQ, waiting text) and posts the start; 1 when posted. The two
    // texts are not used.
    int StartRealPlay(const _tagRealPlayParam& block, bool force, const char* text1 = nullptr,
                      const char* text2 = nullptr);
    int StartRealPlayByUrl(const _tagRealPlayUrl& record, const char* text1, const char* text2);
    // Resets the tile at once and posts the stop.
    void StopRealPlay(bool clearText, bool quiet);
    // Runs `done` on the task loop once the starts and stops posted so far have run.
    void AfterQueuedWork(std::function<void()> done) { PostTask(std::move(done)); }
    // Any thread: a copy taken under the tile's name lock.
    void GetRealPlayParam(_tagRealPlayParam* out) const;
    int IsIdle() const { return m_idle; }
    int IsPlaying() const { return m_playing; }
    int HasStream() const;
    // Any thread: a copy taken under the tile's name lock.
    std::string GetCameraIndexCode() const { return CameraCode(); }
    int IsMouseBusy() const;
    int64_t GetPlayTime();
    int GetPlayPort() const;

    // ---- settings handed down ----
    void SetSnapParam(const _tagSnapParam& param);
    void SetRecordParam(const _tagRecordCfgParam& param);
    void SetInstancePbCfgParam(const _tagInstancePbCfgParam& param);
    void SetAutoSize(int value);
    void SetStatusBarVisible(bool visible);
    void SetCloseBtnVisible(int visible);
    void SetToolBarAlwaysShow(bool always);
    void SetToolBarAlwaysHide(int hide);
    bool SetToolBar(const std::vector<int>& ids);
    bool InsertToolBtns(const std::vector<BTN_ITEM>& items);
    bool SetBtnStateImg(int id, int state, const void* image, bool checked);
    bool SetBtnStateImgEx(int id, int state, const std::string& base, bool checked);
    void SetToolBarStatus(int id, bool on);
    void ConfigMenu(const std::vector<_tagMenuItemInfo>& items);
    void SetMenuEnable(bool enable) { m_menuEnabled = enable; }
    void SetPlayBuff(int frames, int bytes);
    void ThrowBFrameNum(int n);
    void SetDecodeFrameType(int type);
    void SetVideoParam(int brightness, int contrast, int saturation, int hue);
    void GetVideoParam(int* brightness, int* contrast, int* saturation, int* hue);
    void SetSmartOn(bool on);
    bool StartPtz(const _tagPtzReq* request);
    void SetAlarmMark(bool on);
    void SetImportantMark(bool on);
    void SetFlickerMark(bool on) { m_flicker = on; }
    bool GetFlickerMark() const { return m_flicker; }

    // ---- sound, recording, snapshot, zoom and modes ----
    int OpenSound();
    void CloseSound();
    void ToggleSound();
    int IsSoundOpen() const;
    // 1 when the tile records afterwards; 0 when the owner refused or the logic could not
    // start the recording (no stream, or the recorder refused).
    int StartRecord(bool ask);
    void StopRecord();
    void ToggleRecord();
    int IsRecording() const { return m_recording; }
    int SnapShot(int tick, bool continuous, bool ask);
    // A snapshot to `path` ("folder\name"); -1 for a null path, a path without a folder, or
    // a file name that leaves its folder.
    int SnapShotEx(const char* path);
    void StopSnapShot();
    int EnterDigitalZoom();
    void LeaveDigitalZoom();
    int ToggleDigitalZoom();
    int IsDigitalZoom() const { return m_digitalZoom; }
    void Set3DMode(int value);
    int Get3DMode() const { return m_3dMode; }
    void SetPtzMode(int value);
    int IsPtzMode() const { return m_ptzMode; }
    void SetStreamType(bool sub);
    void SwitchStream();
    void SetSubStreamFlag(bool sub);
    bool IsSubStream() const { return m_subStream; }
    void ToggleSmart();
    void ShowCameraInfo();
    void HideCameraInfo();
    void ToggleCameraInfo();
    bool IsCameraInfoShown() const { return m_cameraInfo; }
    void ToggleDrawEx();
    void UpdateEagleButton();
    bool IsEagleEyeOn() const { return m_eagleEye; }
    bool IsTalkOn() const { return m_talk; }

    // ---- mouse, keys, zones and menu ----
    // An owner message of the play-window unit.
    void OnPlayUnitMsg(int message, int wParam, int lParam);
    void SetDragBoxMode(int mode, int kind, int keep, int clearOnPress);
    // Removes the drawn drag box and its overlay.
    void ClearDragBox();
    void ShowContextMenu();
    void RaiseWindowMsg(int message, int wParam, long lParam);
    int PtzZoneAt(int x, int y, const RECT& rect) const;
    RECT PtzZoneRect(int index, const RECT& rect) const;

    // ---- toolbar dispatch ----
    void OnToolBtn(int id, int value);
    bool AskToolbar(int id, bool state, int value);

    // ---- instant playback ----
    int EnterInstantPlayback();
    void LeaveInstantPlayback();
    void ToggleInstantPlayback();
    int IsInstantPlayback() const { return m_instantPlayback; }
    void ResumePlayback();
    void PausePlayback();
    void StepForward();
    void StepBack();
    void SeekPlayback(int value);
    void SetPlaybackVolume(int volume);
    void SaveInstantPlayback();
    // At least 500 MB free on the file system of `path`'s folder.
    bool HasFreeSpace(const char* path);

    // ---- drawing ----
    void OnDraw(HDC dc, RECT* rect);
    void SetWindowText(const char* text);
    int AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& rect, int id);
    int AddRectOverlay(COLORREF colour, const RECT& screenRect, int id);
    int AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour, int id);
    // A cell matrix of `rows` rows of 22 cells from `cells`; the tile's grid takes the rows
    // given (at most 18) and clears the rest.
    int SetGridOverlay(const char* cells, int rows, COLORREF colour, int id);
    int AddGridOverlay(const std::vector<std::vector<uint8_t>>& grid, COLORREF colour, int id);
    void GetGrid(char* out) const;
    void GetDragBoxRegion(int out[4]);
    void RemoveOverlay(int id);
    void LoadPtzImages();
    // Shared images of the wall (not owned): the first min(count, 8) of each set.
    void SetPtzImages(const HBITMAP* large, const HBITMAP* largeSel, const HBITMAP* normal,
                      const HBITMAP* normalSel, int count);
    void FreePtzImages();
    // Pixels by which the toolbar covers the picture's bottom and the status bar its top,
    // never negative (UI thread).
    int ToolbarOverlap() const;
    int StatusBarOverlap() const;

    // ---- fisheye views ----
    void CreateFishEyeViewMgr();
    void DestroyFishEyeViewMgr();
    void SetFishEyePlaceType(int type) { m_fishEyePlaceType = type; }
    int GetFishEyePlaceType() const { return m_fishEyePlaceType; }
    bool OpenFishEyeView(int playport, bool reopen, int correcttype);
    void CloseFishEyeView();
    bool SetFishEyeParam(const VPLAY_FEC_PARAM& param);
    bool GetFishEyeParam(VPLAY_FEC_PARAM* out);
    bool MoveFishEyeView(int kind, int id, const float* data, int size);
    void SetFishEyeViewId(int id);
    int GetFishEyeViewId() const;
    void SetFishEyeSelBox(int id);
    int GetFishEyeSelBox() const;
    void SetFishEyeBoxes(const std::vector<std::pair<int, FishEyeBox>>& boxes);
    void GetFishEyeBoxes(std::map<int, FishEyeBox>* out) const;
    void ClearFishEyeBoxes();
    void ExpandFishEye(bool expand);
    void CollapseFishEye();
    bool IsFishEyeExpanded() const { return m_fishEyeExpanded; }
    void SetFishEyeViewCallBack(FishEyeViewChangeCB callback, void* user);
    CFishEyeViewMgr* FishEyeViewMgr() const { return m_fishEyeMgr.get(); }

  private:
    // Life.
    // 1 always; `alreadyPlaying` (may be null) tells that the tile already plays this very
    // block and nothing was changed.
    int PrepareStart(const _tagRealPlayParam& block, bool force, bool* alreadyPlaying);
    void StartTask(const _tagRealPlayParam& block);
    void StartUrlTask(const _tagRealPlayParam& block, const std::string& url, const std::string& text1,
                      const std::string& text2);
    void StopTask();
    void ResetPlayView(bool stopLogic);
    void ResetView(bool stopLogic, bool quiet);
    std::string CameraName() const;
    std::string CameraCode() const;
    void ShowWaitingText(const char* cameraName);
    // The window group of the tile's start record.
    int WindowGroup() const;
    void RaiseBusinessMsg(int code, const char* text, const char* text2, int p1, int p2, int windowGroup);
    void OnBusinessMsg(int code, const char* text, long p1, long p2, const char* text2);
    void OnNoData();
    void ShowDatedText(const char* key);
    void ReadCameraInfoSwitches();
    void PostTask(std::function<void()> body);
    static void CALLBACK BusinessEntry(int code, const char* text, long p1, long p2, const char* text2,
                                       void* user);
    static int PlayUnitMsgEntry(unsigned message, int wParam, int lParam, void* user);
    static int ToolBtnEntry(void* owner, int id, int value);
    static void CALLBACK DrawEntry(HDC dc, RECT* rect, void* user);
    static int LuaGetPlayPort(struct lua_State* L);

    // Input.
    void On3DBox(POINT release);
    void OnZoomBox(POINT release);
    void OnZoomThumbMove(int wParam, int lParam);
    void MarkGridCells(const RECT& box, const RECT& window);
    void ShowZoomRectInThumb();
    void ReplayTick();
    RECT VideoScreenRect() const;
    int ZoneSide(const RECT& rect) const;

    // Drawing.
    void DrawCameraInfo(HDC dc, const RECT& rect);
    void DrawPtzImages(HDC dc, const RECT& rect);
    int AddOrModifyBoxOverlay(const OverlayItem& item, int id);
    void ShowReplayFrames();
    void UpdateOverlaps();

    // Owner's callbacks.
    PreviewOperBusinessCB m_businessCB = nullptr;
    void* m_businessUser = nullptr;
    PreviewOperWndMsgCB m_wndMsgCB = nullptr;
    void* m_wndMsgUser = nullptr;
    std::atomic<PreviewOperDrawCB> m_drawCB{nullptr};
    std::atomic<void*> m_drawUser{nullptr};
    std::atomic<PreviewOperDrawExCB> m_drawExCB{nullptr};
    std::atomic<void*> m_drawExUser{nullptr};
    std::atomic<bool> m_drawExEnabled{false};
    // The overlaps as the UI thread last measured them, for the render thread.
    std::atomic<int> m_toolbarOverlap{0};
    std::atomic<int> m_statusOverlap{0};
    RECT m_cellRect{0, 0, 0, 0};

    CPlayWindowUnit m_unit;
    CPreviewLogic m_logic;

    std::atomic<bool> m_subStream{false};
    bool m_fishEyeMode = false;
    std::atomic<bool> m_fishEyeExpanded{false};
    int m_fishEyePlaceType = 3;
    std::unique_ptr<CFishEyeViewMgr> m_fishEyeMgr;
    _tagRealPlayParam m_block{};  // written on the UI thread under m_nameLock
    std::atomic<int> m_instantSeconds{0};
    VPLAY_SNAPSHOT_PARAM m_snapTemplate{};
    _tagRecordCfgParam m_recordCfg{};
    // The names and the start record are written on the UI thread under this lock; other
    // threads (the logic's, the render thread, the wall's callers) read them under it.
    mutable std::mutex m_nameLock;
    char m_cameraName[256] = {0};
    char m_cameraIndexCode[128] = {0};

    // The drag box of digital zoom, 3D positioning and region grids.
    struct DragBox {
        int mode = 0;
        int held = 0;
        int kind = 0;
        int keep = 0;
        int clearOnPress = 1;
        std::atomic<int> overlayId{-1};
        POINT press{0, 0};
    } m_dragBox;

    std::atomic<int> m_idle{1};
    std::atomic<int> m_playing{0};
    int m_textOverlayId = -1;
    std::atomic<int> m_3dMode{0};
    std::atomic<int> m_ptzMode{0};
    std::atomic<int> m_digitalZoom{0};
    std::atomic<int> m_recording{0};
    std::atomic<int> m_instantPlayback{0};
    std::atomic<bool> m_cameraInfo{false};
    std::atomic<bool> m_talk{false};
    std::atomic<bool> m_eagleEye{false};

    taskrun::ThreadLoop m_taskLoop;

    // Direction images: large, large pressed, normal, normal pressed; zone order.
    HBITMAP m_ptzImages[4][8] = {};
    bool m_ptzImagesOwned = false;
    std::atomic<int> m_largeWidth{0}, m_largeHeight{0}, m_normalWidth{0}, m_normalHeight{0};
    std::atomic<int> m_pressZone{-1};
    std::atomic<bool> m_pressWasDown{false};
    std::atomic<int> m_zoneHeld{0};

    uint8_t m_grid[kRegionGridRows][kRegionGridColumns] = {};

    PreviewOperToolBarCB m_toolBarCB = nullptr;
    void* m_toolBarUser = nullptr;
    bool m_menuEnabled = true;
    _tagSnapParam m_snapParam{};
    std::vector<_tagMenuItemInfo> m_menuItems;
    bool m_flicker = false;
    std::atomic<bool> m_important{false};
    int64_t m_lastSnapSecond = 0;
    int m_snapCounter = 0;
    // Name, Decode, Transf, FrameRate, Pix, BitRate, SubStream.
    std::atomic<bool> m_infoSwitch[7] = {};
    bool m_vplayStarted = false;
};
