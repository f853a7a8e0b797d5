// CTilewallImpl: the tile wall as a host program drives it. One object per wall: create it,
// optionally SetFishEyeMode, InitPreview on the host's UI thread, register callbacks and
// configure, start and stop live view, StopAllPrview, FiniPreview, destroy it.
//
// Without a wall window (before InitPreview, after FiniPreview, or when InitPreview failed)
// every operation does nothing and gives its "none" value (noted below as "none: x");
// HideluaMenus, Initlua and AddLuaBtnInfo work without it. "Index" is a tile's position in
// the current layout (0-based). Records, callback types and codes: TilewallDefine.h.
//
// Threads: InitPreview on the host's UI thread, which must keep pumping messages while the
// wall exists. Every other operation may be called from any thread: those that lay windows
// out (FiniPreview, MoveWindow, SetLayoutType, UpdateLayout, SetWindowFlick,
// AdjustFishEyeView, SetFishEyeParam) are carried to the UI thread and wait for it; the rest
// run on the caller's thread under the wall's lock. No callback is called while the wall's
// lock is held. Not copyable: the object owns its window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tilewall/TilewallDefine.h"
#include "win32/types.h"

class CTielwall;

class CTilewallImpl {
  public:
    CTilewallImpl();
    // Forgets the wall window; call FiniPreview first.
    ~CTilewallImpl();
    CTilewallImpl(const CTilewallImpl&) = delete;
    CTilewallImpl& operator=(const CTilewallImpl&) = delete;

    // ---- life, window, callbacks
    // Fisheye mode for the wall the next InitPreview creates (no effect on an existing one).
    void SetFishEyeMode();
    // Creates the wall window on `parent` with `count` tiles when there is none (a second
    // call's count is ignored), then loads the toolbar script (every call). 1 when the wall
    // exists, 0 when its window could not be made (nothing is left behind).
    int InitPreview(HWND parent, unsigned count);
    // Destroys every tile (joining its threads), the units, the layout and the window.
    void FiniPreview();
    HWND GetMultiHWND();  // none: null
    // Moves the wall window in its parent; the tiles are laid out again.
    void MoveWindow(int x, int y, int width, int height);
    void RegisterBusinesMsgCB(BusinesMsgCB callback, long user);
    void RegisterBusinessMsgCbfEx(BusinessMsgCbfEx callback, long user);
    void RegisterWindowMsgCB(WindowMsgCB callback, long user);
    void RegisterToolBarMsg(ToolBarMsgCB callback, void* user);
    void RegisterToolBarMsgEx(ToolBarMsgCBEx callback, void* user);
    void RegisterWindowDrawCB(WindowDrawCB callback, long user);
    void RegisterWindowDrawCBEx(WindowDrawCBEx callback, long user);

    // ---- layout
    int SetLayoutType(int type);  // 1 on success; none: 0
    int GetLayoutType();          // none: -1
    unsigned GetWindowCount();    // none: 0
    void UpdateLayout();
    void SetAllowSwitchWnd(int value);  // only 1 lets the user exchange tiles by dragging
    void EnableSingleMode(int value);   // 0 forbids enlarging a tile by double click
    void SetAdptSplitNum(int count, bool on);
    void SetSubStreamChgMode(bool on);
    void SetDecodeMode(int mode);

    // ---- selection and look-ups
    int HasSelWnd();  // none: 0
    void UnSelWnd();
    int SetSelWnd(int index);                  // none: 0
    int GetSelWndIndex();                      // none: -1
    int GetIdlePreviewWndIndex();              // none: -1
    int GetWndIndexByPt(const POINT& screen);  // none: -1
    int IsWndIdle(int index);                  // none: 0; 1 when no tile has the index
    int IsAllIdle();                           // none: 0
    bool IsSelWndPlay();                       // none: false
    int IsSelWndInstPlay();                    // none: 0
    // Copy at most size - 2 characters and a terminating zero; nothing is written beyond
    // `size`. none: 0.
    int GetSelWndCameraIndexCode(char* buffer, unsigned size);
    int GetWndCameraIndexCodeByIndex(int index, char* buffer, unsigned size);
    void GetAllPreviewCameraIndexCode(std::string& out, bool playingOnly);
    void GetAllWndHwnds(std::vector<HWND>& out);
    int64_t GetPlayTimeByWndIndex(int index);  // none: 0

    // ---- live view (the two texts of the record forms are not used)
    int StartPreviewByIndex(const _tagRealPlayParam& param, unsigned index, const char* text1,
                            const char* text2);  // none: 0
    int StartPreviewInIdle(const _tagRealPlayParam& param, int* index, const char* text1,
                           const char* text2);  // none: 0
    int StartPreviewByPt(const _tagRealPlayParam& param, const POINT& screen, int* index, const char* text1,
                         const char* text2);  // none: 0
    int StartPreviewByIndexEx(const _tagRealPlayUrl& url, unsigned index, const char* text1,
                              const char* text2);  // none: 0
    void StopPreviewByIndex(unsigned index);
    void StopAllPrview();
    void StopAllPrviewEx(bool quiet);

    // ---- recording, snapshots, sound, PTZ
    void SetRecordParam(const _tagRecordCfgParam& param);
    void SetSnapParam(const _tagSnapParam& param);
    void SetInstancePbCfgParam(const _tagInstancePbCfgParam& param);
    // Starts recording in every tile that plays (idle tiles are passed over). None: 0; 0 when
    // some tile refused (earlier tiles keep recording); otherwise 1 exactly when a tile records.
    int StartRecord();
    void StopRecord();
    int IsRecording();                                  // none: 0
    int SnapShot(bool continuous);                      // none: 0; else 1
    int SnapShotByWndIdx(int index, const char* path);  // none: -1
    void CloseSound();
    bool StartPtz(int index, _tagPtzReq* request);  // none: false

    // ---- picture and decorations
    void Set3DMode(int mode);
    int Get3DMode();     // none: 0
    int GetEagleMode();  // none: 0
    void SetVideoParam(long brightness, long contrast, long saturation, long hue);
    void GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue);
    void SetAutoSize(int value);
    int IsAutoSize();  // none: 0
    void SetSmartOn(bool on);
    void SetStatusBarVisible(int value);
    void SetCloseBtnVisible(int value);
    void SetToolBarAlwaysShow(int value);
    void SetToolBarAlwaysHide(int value);
    void SetToolBar(const std::vector<int>& ids, int index);
    void SetToolBarByIndexCode(const std::vector<int>& ids, const char* code);
    void SetToolBarStatusByIndex(unsigned index, int id, bool on);
    bool InsertNewToolBtn(const std::vector<BTN_ITEM>& buttons, int index);               // none: false
    bool SetBtnStateImg(int id, int state, int index, const void* image, bool flag);      // none: false
    bool SetBtnStateImgEx(int id, int state, int index, std::string pngPath, bool flag);  // none: false
    // The menu of one tile (or all for index < 0), with the script's items appended unless
    // hidden.
    void ConfigMenu(const std::vector<_tagMenuItemInfo>& items, int index);
    void ConfigMenuByInexCode(const std::vector<_tagMenuItemInfo>& items, const char* code);
    void HideluaMenus(bool hide);
    // Loads "scripts\ToolBarMenus.lua" once per process; a failure is tried again next time.
    bool Initlua();
    // Appends the script's Menus entries (id, text, checked text = text).
    void AddLuaBtnInfo(std::vector<_tagMenuItemInfo>& items);
    void SetWindowFlick(const char* code, int on);
    void SetWindowAlrFlag(const char* code, int value);
    void SetWindowTextA(const char* code, const char* text);

    // ---- decoding and buffers (index < 0: every tile)
    void SetPlayBuff(int frames, int poolBytes, int index);
    void ThrowBFrameNum(unsigned long count, int index);
    void SetDecodeFrameType(unsigned long type, int index);

    // ---- fisheye
    void SetFishEyePlaceType(int type);
    void AdjustFishEyeView(bool reopen);
    void StopAllFishEyeView(bool clearBoxes);
    // Restores the views from a document of GetFishEyeParam; 1 on success. none: 0. 0 for a
    // refused document or a layout the wall cannot take.
    int SetFishEyeParam(const std::string& xml);
    int GetFishEyeParam(std::string& xml);  // appends the document; 1 on success; none: 0

  private:
    CTielwall* m_wall = nullptr;
    int m_fishEye = 0;
    bool m_hideScriptMenus = false;
};
