// CWinItemMan: the tiles of the wall and which tile an operation reaches. It owns one layout
// unit (CPreviewItem) per tile, places the units through gridplan, keeps the selection, finds
// idle tiles, routes starts and stops, exchanges tiles, enlarges one tile and back, fans
// settings out to one tile, all tiles or the tiles showing a camera, lays out fisheye views
// and reads and writes the fisheye parameter document. It reports the tiles' events to the
// host's callbacks.
//
// Threads: one lock guards the manager's state (unit list, selection, main tile, callbacks,
// layout and flags). Every operation and the business path (tile worker threads) take it,
// only for reading or changing that state: no tile and no host callback is called while it
// is held, so tiles may report from their threads at any time. Units are shared pointers;
// an operation that raced Fini reaches a unit whose tile is gone and gets its "none" value.
// Operations that place windows (layout switch, exchange, enlarge, fisheye layout, Init,
// Fini) belong on the host window's thread; the exported facade carries them there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FishEyeDoc.h"
#include "PreviewImpl.h"
#include "gridplan/LayoutMan.h"

class CWinItemMan {
  public:
    CWinItemMan();
    ~CWinItemMan();
    CWinItemMan(const CWinItemMan&) = delete;
    CWinItemMan& operator=(const CWinItemMan&) = delete;

    // Life.
    void SetFishEyeMode(int on);
    int GetFishEyeMode() const;
    void Init(HWND host, unsigned count);
    // Destroys every tile (joining their threads) first, then deletes the units, the
    // direction images and the layout.
    void Fini();
    void CreateUnits(unsigned count);

    // Callbacks (a null function turns one off).
    void SetBusinessCB(BusinesMsgCB cb, long user);
    void SetBusinessCBEx(BusinessMsgCbfEx cb, long user);
    void SetWindowMsgCB(WindowMsgCB cb, long user);
    void SetToolBarCB(ToolBarMsgCB cb, void* user);
    void SetToolBarCBEx(ToolBarMsgCBEx cb, void* user);
    void SetDrawCB(WindowDrawCB cb, long user);
    void SetDrawCBEx(WindowDrawCBEx cb, long user);

    // Layout.
    int SetLayoutType(int type);
    int GetLayoutType() const;
    int GetWindowCount() const;
    void MoveLayout(int x, int y, int width, int height);
    void ReloadLayout();
    void SetAllowSwitchWnd(int value);
    void EnableSingleMode(int value);
    void SetAdptSplitNum(int count, bool on);
    void SetSubStreamChgMode(bool on);
    void SetDecodeMode(int mode);

    // Selection and look-ups.
    int HasSelWnd() const;
    void UnSelWnd();
    int SetSelWnd(int index);
    int GetSelWndIndex() const;
    int GetIdleIndex();
    int IndexAtPoint(const POINT& screen);
    int IsWndIdle(int index);
    int IsAllIdle();
    bool IsSelWndPlay();
    int IsSelWndInstPlay();
    int GetSelWndCameraIndexCode(char* buffer, unsigned size);
    int GetWndCameraIndexCodeByIndex(int index, char* buffer, unsigned size);
    void GetAllPreviewCameraIndexCode(std::string& out, bool playingOnly);
    void GetAllWndHwnds(std::vector<HWND>& out);
    int64_t GetPlayTimeByIndex(int index);

    // Live view.
    int StartByIndex(const _tagRealPlayParam& param, int index);
    int StartInIdle(const _tagRealPlayParam& param, int* outIndex);
    int StartByPoint(const _tagRealPlayParam& param, const POINT& screen, int* outIndex);
    int StartByUrl(const _tagRealPlayUrl& url, int index, const char* text1, const char* text2);
    void StopByIndex(int index);
    void StopAll(bool quiet);
    // Runs `done` once, on the thread of the tile that finishes last (the caller's when there
    // is none), after every tile has carried out the starts and stops it was given so far.
    void AfterQueuedWork(std::function<void()> done);

    // Recording, snapshots, sound, PTZ.
    void SetRecordParam(const _tagRecordCfgParam& param);
    void SetSnapParam(const _tagSnapParam& param);
    void SetInstancePbCfgParam(const _tagInstancePbCfgParam& param);
    int StartRecord();
    void StopRecord();
    int IsRecording();
    int SnapShot(bool continuous);
    int SnapShotByIndex(int index, const char* path);
    void CloseSound();
    bool StartPtz(int index, const _tagPtzReq* request);

    // Picture and decorations.
    void Set3DMode(int mode);
    int Get3DMode();
    int GetEagleMode();
    void SetVideoParam(long brightness, long contrast, long saturation, long hue);
    void GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue);
    void SetAutoSize(int value);
    int IsAutoSize() const;
    void SetSmartOn(bool on);
    void SetStatusBarVisible(int value);
    void SetCloseBtnVisible(int value);
    void SetToolBarAlwaysShow(int value);
    void SetToolBarAlwaysHide(int value);
    void SetToolBar(const std::vector<int>& ids, int index);
    void SetToolBarByCode(const std::vector<int>& ids, const char* code);
    void SetToolBarStatus(int index, int id, bool on);
    bool InsertToolBtns(const std::vector<BTN_ITEM>& buttons, int index);
    bool SetBtnStateImg(int id, int state, int index, const void* image, bool flag);
    bool SetBtnStateImgEx(int id, int state, int index, const std::string& pngPath, bool flag);
    void ConfigMenu(const std::vector<_tagMenuItemInfo>& items, int index);
    void ConfigMenuByCode(const std::vector<_tagMenuItemInfo>& items, const char* code);
    void SetWindowTextByCode(const char* code, const char* text);
    void SetAlarmMarkByCode(const char* code, int value);
    // Sets the flicker mark of the non-idle tiles showing `code`; true when some non-idle
    // tile's mark is set afterwards.
    bool SetFlickerByCode(const char* code, int on);

    // Decoding and buffers (index < 0: all tiles).
    void SetPlayBuff(int frames, int poolBytes, int index);
    void ThrowBFrameNum(unsigned long count, int index);
    void SetDecodeFrameType(unsigned long type, int index);

    // Fisheye views and their document.
    void AdjustFishEyeView(bool reopen);
    bool ExpandCorner(bool on, bool reopen);
    void StopAllFishEyeView(bool clearBoxes);
    void SetFishEyePlaceType(int type);
    bool SetFishEyeParam(const std::string& text);
    bool GetFishEyeParam(std::string& out);

    // Paints the frames into the host's DC; true when a flashing frame was drawn.
    bool Paint(HDC dc, HWND host, bool phase);
    // The window-message callback as the host window reports its own messages.
    void RaiseWindowMsg(int message, unsigned wParam, long lParam, const char* text);

  private:
    using Unit = std::shared_ptr<CPreviewItem>;
    struct BusinessCall;

    // Tile callbacks; `user` is the unit.
    static void CALLBACK OnTileBusiness(int code, const char* text, long p1, long p2, const char* text2,
                                        int windowGroup, void* user);
    static int CALLBACK OnTileWindowMsg(int message, unsigned wParam, long lParam, const char* code,
                                        void* user);
    static bool CALLBACK OnTileToolBar(int id, bool on, long value, const char* code, void* user);
    static void CALLBACK OnTileDraw(HDC hdc, const RECT& rect, const char* code, void* user);
    static void CALLBACK OnTileDrawEx(HDC hdc, const RECT& rect, const char* code, int covered, void* user);
    static void OnTileFishEye(CFishEyeViewMgr* mgr, int kind, int id, const float* data, int size,
                              void* user);

    void OnBusinessMsg(int code, const char* text, long p1, long p2, const char* text2, int windowGroup,
                       CPreviewItem* unit);
    bool OnToolBarMsg(int id, bool on, long value, const char* text, CPreviewItem* unit);
    void OnUnitMsg(int message, unsigned wParam, long lParam, const char* text, CPreviewItem* unit);
    void OnViewChange(int kind, int id, const float* data, int size, CPreviewItem* unit);

    // State helpers; the *Locked ones require m_lock.
    Unit FindLocked(const CPreviewItem* raw) const;
    Unit UnitAtLocked(int index) const;
    int IndexOfLocked(const CPreviewItem* unit) const;
    Unit UnitAt(int index) const;
    int IndexOf(const CPreviewItem* unit) const;
    std::vector<Unit> AllUnits() const;
    std::vector<Unit> UnitsInLayout() const;
    std::vector<Unit> UnitsByCode(const char* code, bool nonIdleOnly) const;
    Unit Selected() const;
    Unit MainTile() const;
    Unit UnitAtPoint(const POINT& screen);

    void Select(const Unit& unit);
    Unit FindIdle(bool select);
    void AfterStart(const Unit& unit);
    void Exchange(const Unit& a, const Unit& b);
    void ToggleEnlarge(const Unit& unit);
    void ReportSwap(const Unit& first, const Unit& second);
    void Repaint() const;
    void CloseFirstOpenSound(const CPreviewItem* except);

    // Fisheye helpers.
    bool StartFishEyeView(int index, int port, bool reopen, int correction);
    void StartMultiFishEyeView(int port, bool reopen, const int* views, const float* centres, unsigned count);
    void MoveMainTileTo(int index);
    bool SetFishEyeParamByIndex(int index, const VPLAY_FEC_PARAM& param);
    bool GetFishEyeParamByIndex(int index, VPLAY_FEC_PARAM* param);

    void LoadDirectionImages();
    void FreeDirectionImages();

    mutable std::recursive_mutex m_lock;
    std::vector<Unit> m_units;
    CPreviewItem* m_selected = nullptr;
    CPreviewItem* m_previous = nullptr;
    CPreviewItem* m_enlarged = nullptr;
    CPreviewItem* m_mainPre = nullptr;

    ToolBarMsgCB m_toolBarCB = nullptr;
    void* m_toolBarUser = nullptr;
    ToolBarMsgCBEx m_toolBarCBEx = nullptr;
    void* m_toolBarUserEx = nullptr;
    TileDirectionImages m_images{};
    HWND m_host = nullptr;
    BusinesMsgCB m_businessCB = nullptr;
    long m_businessUser = 0;
    BusinessMsgCbfEx m_businessCBEx = nullptr;
    long m_businessUserEx = 0;
    WindowMsgCB m_windowMsgCB = nullptr;
    long m_windowMsgUser = 0;
    WindowDrawCB m_drawCB = nullptr;
    long m_drawUser = 0;
    WindowDrawCBEx m_drawCBEx = nullptr;
    long m_drawUserEx = 0;
    int m_autoSize = 0;
    bool m_subStreamChgMode = false;
    bool m_wallEnlarged = false;
    LAYOUT_HANDLE m_layout = 0;
    int m_layoutType = 1;
    int m_singleMode = 1;
    int m_fishEyeMode = 0;
    int m_dragSwap = 1;
    int m_fishEyeViewsOn = 0;
    COLORREF m_selColor;
    COLORREF m_unselColor;
    COLORREF m_alarmColor;
    int m_adaptCount = 4;
    bool m_adaptOn = true;
    ULONG_PTR m_gdiplusToken = 0;
};
