// One tile of the wall, reached through two small objects: CPreviewImpl, the facade that
// owns the tile's working object and forwards every call to it after checking that it
// exists (so a tile whose creation failed answers harmlessly, with the "none" value each
// operation names), and CPreviewItem, the layout unit that gridplan moves and shows and that
// knows its window-item manager.
//
// Threads: Create, Destroy and the window operations on the host's UI thread; every other
// forwarder from any thread. The tile object is held by a shared pointer read atomically,
// so a call racing Destroy reaches either the live tile or nothing.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "PreviewTile.h"
#include "gridplan/LayoutMan.h"

class CWinItemMan;

class CPreviewImpl {
  public:
    CPreviewImpl() = default;
    ~CPreviewImpl();
    CPreviewImpl(const CPreviewImpl&) = delete;
    CPreviewImpl& operator=(const CPreviewImpl&) = delete;

    // Makes and initialises the tile when there is none (the result of the tile's Init is
    // not looked at); true when a tile exists afterwards.
    bool Create(HWND parent, bool fisheyeMode, bool withCloseButton);
    // Destroys and frees the tile; nothing without one.
    void Destroy();
    bool HasTile() const;

    // Window. Without a tile: 0, nothing, nothing, 0, null.
    int Move(int x, int y, int width, int height);
    void GetWindowRect(RECT* out);
    void Show(int show);
    int IsWindowVisible();
    HWND GetHWND();

    // Live view. Without a tile: 0, 0, nothing, 0 (out untouched; else 1).
    int StartRealPlay(const _tagRealPlayParam& param, bool force, const char* text1, const char* text2);
    int StartRealPlayByUrl(const _tagRealPlayUrl& url, const char* text1, const char* text2);
    void Stop(bool quiet);
    // The tile's AfterQueuedWork; without a tile `done` runs at once.
    void AfterQueuedWork(std::function<void()> done);
    int GetRealPlayParam(_tagRealPlayParam* out);

    // Queries. Without a tile every one gives 0 (so a tile-less unit counts as busy), except
    // GetPlayPort, -1 (no play port), and GetCameraIndexCode, nothing.
    int IsIdle();
    int HasStream();
    int IsInstantPlayback();
    int IsMouseBusy();
    int IsRecording();
    int IsSoundOpen();
    int GetPlayPort();
    int64_t GetPlayTime();
    std::optional<std::string> GetCameraIndexCode();
    int Get3DMode();
    bool GetEagleMode();
    bool GetFlickerMark();
    void SetFlickerMark(bool on);

    // Settings: nothing without a tile.
    void SetSnapParam(const _tagSnapParam& param);
    void SetRecordParam(const _tagRecordCfgParam& param);
    void SetInstancePbCfgParam(const _tagInstancePbCfgParam& param);
    void SetDecodeFlag(bool on);
    void SetAutoSize(int value);
    void SetToolBarStatus(int id, bool on);
    void SetStatusBarVisible(int visible);
    void SetCloseBtnVisible(int visible);
    void SetToolBarAlwaysShow(int show);
    void SetToolBarAlwaysHide(int hide);
    void SetPlayBuff(int frames, int poolBytes);
    void ThrowBFrameNum(unsigned long count);
    void SetDecodeFrameType(unsigned long type);
    void ConfigMenu(const std::vector<_tagMenuItemInfo>& items);
    void SetToolBar(const std::vector<int>& ids);
    void SetSmartOn(bool on);
    void SetVideoParam(long brightness, long contrast, long saturation, long hue);
    void GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue);
    void SetPtzImages(const TileDirectionImages& images, int count);
    void SetStreamType(bool subStream);

    // Features. Without a tile: 0 / nothing; SnapShotEx -1.
    int SnapShot(unsigned long tick, bool continuous);
    int SnapShotEx(const char* path);
    int StartRecord();
    void StopRecord();
    void CloseSound();
    void SetWindowText(const char* text);
    void SetAlarmMark(bool on);
    void Set3DMode(int mode);
    int InsertToolBtns(const std::vector<BTN_ITEM>& buttons);
    int SetBtnStateImg(int id, int state, const void* image, bool flag);
    int SetBtnStateImgEx(int id, int state, const std::string& pngPath, bool flag);
    int StartPtz(const _tagPtzReq* request);

    // Fisheye. Without a tile: false / nothing; GetFishEyeViewId -1.
    void SetFishEyePlaceType(int type);
    bool OpenFishEyeView(int playPort, bool reopen, int correctType);
    void CloseFishEyeView();
    bool SetFishEyeParam(const VPLAY_FEC_PARAM& param);
    bool GetFishEyeParam(VPLAY_FEC_PARAM* param);
    bool MoveFishEyeView(int kind, int id, const float* data, int size);
    void SetFishEyeViewId(int id);
    int GetFishEyeViewId();
    void SetFishEyeSelBox(int id);
    void SetFishEyeBoxes(const std::map<int, FishEyeBox>& boxes);
    void GetFishEyeBoxes(std::map<int, FishEyeBox>* out);
    void ClearFishEyeBoxes();

    // Offered to the wall's users. Without a tile: null for GetPlayHWND; -1 for the four
    // overlay adders and GetFishEyeSelBox; 0 for the other queries; nothing otherwise.
    HWND GetPlayHWND();
    void SetMenuEnable(bool enable);
    int IsPtzMode();
    int EnterDigitalZoom();
    void LeaveDigitalZoom();
    int IsDigitalZoom();
    void StopSnapShot();
    int OpenSound();
    int AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& rect, int id);
    int AddRectOverlay(COLORREF colour, const RECT& screenRect, int id);
    int SetGridOverlay(const char* cells, int rows, COLORREF colour, int id);
    int AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour, int id);
    void GetDragBoxRegion(int out[4]);
    void GetGrid(char* out);
    void RemoveOverlay(int id);
    int EnterInstantPlayback();
    void LeaveInstantPlayback();
    void SetDragBoxMode(int mode, int kind, int keep, int clearOnPress);
    void ClearDragBox();
    int GetFishEyeSelBox();
    void SetBtnState(int id, bool on);

    // Callbacks: nothing without a tile.
    void SetBusinessCallBack(TileBusinessCB callback, void* user);
    void SetWindowMsgCallBack(TileWindowMsgCB callback, void* user);
    void SetToolBarCallBack(TileToolBarCB callback, void* user);
    void SetDrawCallBack(TileDrawCB callback, void* user);
    void SetDrawCallBackEx(TileDrawExCB callback, void* user);
    void SetFishEyeViewCallBack(FishEyeViewChangeCB callback, void* user);

  private:
    std::shared_ptr<CPreviewTile> Tile() const { return m_pOper.load(); }
    template <typename R, typename F>
    R Call(R none, F f) const {
        auto tile = Tile();
        return tile ? f(*tile) : none;
    }
    template <typename F>
    void Do(F f) const {
        if (auto tile = Tile()) f(*tile);
    }

    std::atomic<std::shared_ptr<CPreviewTile>> m_pOper;
};

// The layout unit of one tile. Move and Show forward to the facade and give 1.
class CPreviewItem : public CLayout_Interface {
  public:
    explicit CPreviewItem(CWinItemMan* owner) : m_owner(owner) {}
    CPreviewItem(const CPreviewItem&) = delete;
    CPreviewItem& operator=(const CPreviewItem&) = delete;

    int Move(int x, int y, int width, int height) override;
    int Show(int show) override;

    CPreviewImpl& Impl() { return m_impl; }
    CWinItemMan* Owner() const { return m_owner; }

  private:
    CPreviewImpl m_impl;
    CWinItemMan* m_owner;
};
