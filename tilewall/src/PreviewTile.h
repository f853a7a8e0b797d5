// The tile as the wall sees it: the operations of one tile's working object that the
// wall's facade forwards to (see PreviewImpl.h). The working object of the preview library
// is adapted to it in PreviewOperTile.cpp; tests put their own tiles behind it.
//
// Threads: window and life operations on the host's UI thread; the queries (IsIdle,
// HasStream, GetCameraIndexCode, ...) may be called from any thread. A tile raises its
// callbacks without holding its own locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FishEyeViewMgr.h"
#include "playctrl/playctrl.h"
#include "tilewall/TilewallDefine.h"
#include "win32/types.h"

// The tile's callbacks to its owner; `user` comes back unchanged. A business message carries
// the window group of the start it is about, also after the stop that cleared the start.
typedef void(CALLBACK* TileBusinessCB)(int code, const char* text, long param1, long param2,
                                       const char* text2, int windowGroup, void* user);
typedef int(CALLBACK* TileWindowMsgCB)(int message, unsigned wParam, long lParam, const char* code,
                                       void* user);
typedef bool(CALLBACK* TileToolBarCB)(int buttonId, bool on, long value, const char* code, void* user);
typedef void(CALLBACK* TileDrawCB)(HDC hdc, const RECT& videoClient, const char* code, void* user);
typedef void(CALLBACK* TileDrawExCB)(HDC hdc, const RECT& videoClient, const char* code, int covered,
                                     void* user);

// The four sets of eight direction images (large, large pressed, normal, normal pressed),
// owned by the wall.
struct TileDirectionImages {
    HBITMAP large[8];
    HBITMAP largePressed[8];
    HBITMAP normal[8];
    HBITMAP normalPressed[8];
};

class CPreviewTile {
  public:
    virtual ~CPreviewTile() = default;

    // Life and window.
    virtual int Init(HWND parent, bool fisheyeMode, bool withCloseButton) = 0;
    virtual void Destroy() = 0;
    virtual int Move(int x, int y, int width, int height) = 0;
    virtual void GetWindowRect(RECT* out) = 0;
    virtual void ShowWindow(int show) = 0;
    virtual int IsWindowVisible() = 0;
    virtual HWND GetHWND() = 0;

    // Live view.
    virtual int StartRealPlay(const _tagRealPlayParam& param, bool force, const char* text1,
                              const char* text2) = 0;
    virtual int StartRealPlayByUrl(const _tagRealPlayUrl& url, const char* text1, const char* text2) = 0;
    virtual void StopRealPlay(bool clearText, bool quiet) = 0;
    // Runs `done`, on any thread, once the starts and stops the tile was given so far have been
    // carried out (a tile that carries them out at once runs it at once).
    virtual void AfterQueuedWork(std::function<void()> done) { done(); }
    virtual void GetRealPlayParam(_tagRealPlayParam* out) = 0;

    // Queries and the state kept for the wall.
    virtual int IsIdle() = 0;
    virtual int HasStream() = 0;
    virtual int IsInstantPlayback() = 0;
    virtual int IsMouseBusy() = 0;
    virtual int IsRecording() = 0;
    virtual int IsSoundOpen() = 0;
    virtual int GetPlayPort() = 0;
    virtual int64_t GetPlayTime() = 0;
    // A copy: the tile may change its code on another thread meanwhile.
    virtual std::string GetCameraIndexCode() = 0;
    virtual int Get3DMode() = 0;
    virtual bool GetEagleMode() = 0;
    virtual bool GetFlickerMark() = 0;
    virtual void SetFlickerMark(bool on) = 0;

    // Settings.
    virtual void SetSnapParam(const _tagSnapParam& param) = 0;
    virtual void SetRecordParam(const _tagRecordCfgParam& param) = 0;
    virtual void SetInstancePbCfgParam(const _tagInstancePbCfgParam& param) = 0;
    virtual void SetDecodeFlag(bool on) = 0;
    virtual void SetAutoSize(int value) = 0;
    virtual void SetToolBarStatus(int id, bool on) = 0;
    virtual void SetStatusBarVisible(int visible) = 0;
    virtual void SetCloseBtnVisible(int visible) = 0;
    virtual void SetToolBarAlwaysShow(int show) = 0;
    virtual void SetToolBarAlwaysHide(int hide) = 0;
    virtual void SetPlayBuff(int frames, int poolBytes) = 0;
    virtual void ThrowBFrameNum(unsigned long count) = 0;
    virtual void SetDecodeFrameType(unsigned long type) = 0;
    virtual void ConfigMenu(const std::vector<_tagMenuItemInfo>& items) = 0;
    virtual void SetToolBar(const std::vector<int>& ids) = 0;
    virtual void SetSmartOn(bool on) = 0;
    virtual void SetVideoParam(long brightness, long contrast, long saturation, long hue) = 0;
    virtual void GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue) = 0;
    virtual void SetPtzImages(const TileDirectionImages& images, int count) = 0;
    virtual void SetStreamType(bool subStream) = 0;

    // Features.
    virtual int SnapShot(unsigned long tick, bool continuous, bool ask) = 0;
    virtual int SnapShotEx(const char* path) = 0;
    virtual int StartRecord(bool ask) = 0;
    virtual void StopRecord() = 0;
    virtual void CloseSound() = 0;
    virtual void SetWindowText(const char* text) = 0;
    virtual void SetAlarmMark(bool on) = 0;
    virtual void Set3DMode(int mode) = 0;
    virtual int InsertToolBtns(const std::vector<BTN_ITEM>& buttons) = 0;
    virtual int SetBtnStateImg(int id, int state, const void* image, bool flag) = 0;
    virtual int SetBtnStateImgEx(int id, int state, const std::string& pngPath, bool flag) = 0;
    virtual int StartPtz(const _tagPtzReq* request) = 0;

    // Fisheye views.
    virtual void SetFishEyePlaceType(int type) = 0;
    virtual bool OpenFishEyeView(int playPort, bool reopen, int correctType) = 0;
    virtual void CloseFishEyeView() = 0;
    virtual bool SetFishEyeParam(const VPLAY_FEC_PARAM& param) = 0;
    virtual bool GetFishEyeParam(VPLAY_FEC_PARAM* param) = 0;
    virtual bool MoveFishEyeView(int kind, int id, const float* data, int size) = 0;
    virtual void SetFishEyeViewId(int id) = 0;
    virtual int GetFishEyeViewId() = 0;
    virtual void SetFishEyeSelBox(int id) = 0;
    virtual void SetFishEyeBoxes(const std::map<int, FishEyeBox>& boxes) = 0;
    virtual void GetFishEyeBoxes(std::map<int, FishEyeBox>* out) = 0;
    virtual void ClearFishEyeBoxes() = 0;

    // Offered to the wall's users; the wall itself does not call them.
    virtual HWND GetPlayHWND() = 0;
    virtual void SetMenuEnable(bool enable) = 0;
    virtual int IsPtzMode() = 0;
    virtual int EnterDigitalZoom() = 0;
    virtual void LeaveDigitalZoom() = 0;
    virtual int IsDigitalZoom() = 0;
    virtual void StopSnapShot() = 0;
    virtual int OpenSound() = 0;
    virtual int AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& rect,
                               int id) = 0;
    virtual int AddRectOverlay(COLORREF colour, const RECT& screenRect, int id) = 0;
    // A grid of `rows` rows of 22 cells.
    virtual int SetGridOverlay(const char* cells, int rows, COLORREF colour, int id) = 0;
    virtual int AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour,
                                   int id) = 0;
    // Left, top, right, bottom of the drag box in region units; `out` untouched without one.
    virtual void GetDragBoxRegion(int out[4]) = 0;
    // The tile's region grid, 18 rows of 22 cells, into `out` (18 * 22 bytes).
    virtual void GetGrid(char* out) = 0;
    virtual void RemoveOverlay(int id) = 0;
    virtual int EnterInstantPlayback() = 0;
    virtual void LeaveInstantPlayback() = 0;
    virtual void SetDragBoxMode(int mode, int kind, int keep, int clearOnPress) = 0;
    virtual void ClearDragBox() = 0;
    virtual int GetFishEyeSelBox() = 0;
    // The state of a toolbar button on the tile's play window.
    virtual void SetBtnState(int id, bool on) = 0;

    // Callbacks to the owner.
    virtual void SetBusinessCallBack(TileBusinessCB callback, void* user) = 0;
    virtual void SetWindowMsgCallBack(TileWindowMsgCB callback, void* user) = 0;
    virtual void SetToolBarCallBack(TileToolBarCB callback, void* user) = 0;
    virtual void SetDrawCallBack(TileDrawCB callback, void* user) = 0;
    virtual void SetDrawCallBackEx(TileDrawExCB callback, void* user) = 0;
    virtual void SetFishEyeViewCallBack(FishEyeViewChangeCB callback, void* user) = 0;
};

// Makes the working object of a new tile; null when it cannot be made.
using PreviewTileFactory = std::unique_ptr<CPreviewTile> (*)();
// The factory the facade uses: the preview library's tile unless replaced. Setting null
// restores it. Set before any wall is made (tests).
void SetPreviewTileFactory(PreviewTileFactory factory);
std::unique_ptr<CPreviewTile> MakePreviewTile();
