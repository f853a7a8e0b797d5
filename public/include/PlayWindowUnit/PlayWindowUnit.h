// CPlayWindowUnit: the window of one tile of the wall. It owns the video window the play
// library renders into, a fisheye video window, the digital-zoom overview, the tip overlay,
// the status bar, the toolbar holder (common and replay toolbars, close button) and the
// cell's toolbar button manager, and reports window events to its owner through
// PlayUnitMsgCB (codes below) and button clicks through PlayUnitBtnCB.
//
// Threads: the window and its children live on the thread that called Create (the host's
// UI thread); owner callbacks run there. Operations that only post (SetPlayState,
// ShowFishEyeWnd, DestroyDigiWnd, SetReplayMode, SetReplayPlayState, SetReplayTime,
// SetWndText, SetPlayWndText from another thread), the button operations (the manager guards
// itself) may be called from any thread; every other operation belongs on the UI thread.
//
// Owner callback codes (message, wParam, lParam): 256/257 key down (once per press) and up
// (virtual key, cursor); 512 mouse move, 513-517 left down/up/double click, right down/up,
// 522 wheel (wheel wParam) over the video or tip window (0, cursor) or on the cell itself
// (key state, click point in screen coordinates); 1027 zoom drag (corner at the press x|y<<16,
// offset dx|dy<<16); 1028 video painted; 1029 replay tick every 300 ms; 1897 the pointer
// left a video window (PLAYUNIT_MSG_CURSOR_LEFT, 0, 0: sent once per leave, never on hover;
// the tile wall hands it on as "the cursor left the tile"); 5152, 11024 (tip replay button),
// 11025 (tip close button). Cursor positions are screen coordinates packed x low, y high.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "plainwin/wndbase.h"

// Owner callback code: the pointer left the cell's video (or fisheye) window.
constexpr unsigned PLAYUNIT_MSG_CURSOR_LEFT = 1897;

class CRealPlayWnd;
class CPlayTipWnd;
class CThumbnailWnd;
class CWindowStatusBar;
class CWindowToolBar;
class CToolBtnMgr;

class CPlayWindowUnit : public CWndBase {
  public:
    CPlayWindowUnit();
    ~CPlayWindowUnit() override;
    LPCSTR GetWindowClassName() const override { return "CPlayWindowUnit"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    // Creates the cell (visible child of `parent`, empty rectangle) and its video window.
    // False, with nothing left behind, when either cannot be made.
    bool Create(HWND parent, bool withCloseBtn = true, bool withPlayback = false);

    int GetToolBarHeight() const;
    int GetStatusBarHeight() const;
    bool IsToolBarVisible() const;

    bool SetBtnCallBack(void* owner, PlayUnitBtnCB fn);
    bool SetBtnIdCallBack(int id, void* owner, PlayUnitBtnCB fn);
    void RemoveBtnCallBack(void* owner);
    void SetMsgCallBack(PlayUnitMsgCB fn, void* user);

    void ShowFishEyeWnd(bool fisheye);
    void ShowTipWithBtns(const char* text, bool show, bool withReplayBtn);
    void ShowTip(bool show, const char* text);
    // The text of the video (and fisheye) window. On the UI thread, with no text of another
    // thread still on its way, it is set at once; otherwise it is queued and posted to the UI
    // thread, so texts land in the order they were set and only the UI thread touches the
    // windows.
    void SetPlayWndText(const char* text);
    void SetWndText(const char* text);
    HWND GetPlayHWND() const;
    HWND GetFishEyePlayHWND();
    void GetPlayWndClientRect(RECT* rect) const;
    void GetPlayWndWindowRect(RECT* rect) const;
    bool PtInPlayWnd(const POINT* screen) const;
    void SetPictureSize(bool keepRatio, int width, int height);
    HWND CreateDigiWnd();
    void DestroyDigiWnd();
    void SetDigiZoomRect(float left, float top, float width, float height);
    void GetDigiWndClientRect(RECT* rect) const;

    bool SetToolBarBtns(const std::vector<int>& ids);
    bool InsertToolBtns(const std::vector<BTN_ITEM>& items);
    bool SetMenuBtns(const std::vector<int>& ids);
    // 0 never, 1 always while playing, 2 while the pointer is over the cell.
    void SetToolBarShowMode(int mode);
    void ShowPbToolbar(bool show);
    void SetPbState(const PbToolbarState* state);
    bool SetBtnShow(int id, bool show);
    bool SetBtnEnable(int id, bool enable);
    void SetPlayState(bool playing, bool important);
    bool SetBtnStateImgEx(int id, int state, const std::string& base, bool checked);
    bool SetBtnStateImg(int id, int state, const void* image, bool checked);
    // 2 shows the status bar while playing, 0 never; takes effect at the next play state.
    void SetStatusBarMode(int mode);
    void SetCloseBtnVisible(int visible);
    void SetBtnState(int id, bool on);
    void SetAlarmMark(bool on);
    void SetImportantMark(bool on);
    void SetBtnValue(int value);
    void SetReplayMode(bool on);
    void SetReplayPlayState(int stateId);
    void SetReplayTime(int current, int total);

    // Parts, for the owner's layout and for tests.
    CToolBtnMgr* BtnMgr() const { return m_pBtnMgr; }
    CWindowToolBar* ToolBar() const { return m_pToolBar; }
    CWindowStatusBar* StatusBar() const { return m_pStatusBar; }
    CRealPlayWnd* PlayWnd() const { return m_pPlayWnd; }
    CRealPlayWnd* FishEyeWnd() const { return m_pFishEyeWnd; }
    CPlayTipWnd* TipWnd() const { return m_pTipWnd; }
    CThumbnailWnd* DigiWnd() const { return m_pDigiWnd; }

  private:
    void DestroyChildren();
    bool CreateFishEyePlayWnd();
    bool CreatePlayTipWnd();
    void CreateToolBar();
    void CreateStatusBar();
    void PlaceDigiWnd();
    void UpdateToolBarVisibility();
    void OnPlayState(bool playing, bool important);
    void OnLayout(int width, int height);
    void OnStatusMirror(int id, bool on);
    void OnReplayMode(bool on);
    void OnFishEye(bool fisheye);
    void OnTip(bool show, bool withButtons, bool withReplayBtn);
    void OnPlayText();
    void ShowCellMenu();
    void OnHover();
    LRESULT OnPrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void Notify(UINT code, WPARAM wParam, LPARAM lParam);
    LPARAM CursorParam() const;
    void ReleaseSkinRef();

    CRealPlayWnd* m_pPlayWnd = nullptr;
    CRealPlayWnd* m_pFishEyeWnd = nullptr;
    CPlayTipWnd* m_pTipWnd = nullptr;
    CThumbnailWnd* m_pDigiWnd = nullptr;
    CWindowStatusBar* m_pStatusBar = nullptr;
    CWindowToolBar* m_pToolBar = nullptr;
    CToolBtnMgr* m_pBtnMgr = nullptr;
    std::vector<int> m_menuBtns;
    int m_toolBarMode = 2;
    int m_statusBarMode = 2;
    bool m_trackArmed = true;
    bool m_keepRatio = false;
    bool m_playing = false;
    int m_picWidth = 0, m_picHeight = 0;
    bool m_hoverTimer = false;
    bool m_withCloseBtn = true;
    bool m_withPlayback = false;
    std::string m_tipText;
    std::string m_wndText;
    std::deque<std::string> m_playTexts;  // posted video-window texts, oldest first
    PlayUnitMsgCB m_msgCB = nullptr;
    void* m_user = nullptr;

    // Guards the video window pointers against SetPlayWndText from engine threads while the
    // UI thread creates or destroys them, and the texts the posted handlers read.
    mutable std::mutex m_childLock;
    bool m_skinRefHeld = false;
    // Each CreateDigiWnd starts a new zoom window generation; a destroy posted for an older
    // generation leaves the current window alone.
    unsigned m_digiGeneration = 0;
};
