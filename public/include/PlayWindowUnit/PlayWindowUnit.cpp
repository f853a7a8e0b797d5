// The window of one tile of the wall.
#include "PlayWindowUnit/PlayWindowUnit.h"

#include <new>

#include "PlayWindowUnit/CellMenu.h"
#include "PlayWindowUnit/CellWnd.h"
#include "PlayWindowUnit/PlayTipWnd.h"
#include "PlayWindowUnit/RealPlayWnd.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "PlayWindowUnit/WindowStatusBar.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "win32/sysinfo.h"
#include "win32/window.h"

namespace {

// The cell's private messages (posted by its operations, sent by its children).
enum : UINT {
    // Runs one cell of the wall: it owns the video, fisheye, tip, thumbnail, status bar and
    // toolbar objects and reports input to its owner through one callback. Many setters store
    // their data and post a private message, and OnPrivateMessage then does the work on the
    // window's own thread. The texts and the two video window pointers are shared through
    // m_childLock. Create must come first, as it makes the video window; the toolbar and status
    // bar follow when a play state of true is handled. Button states live in the button manager,
    // from which the toolbar is rebuilt.
    UM_PICTURE_SIZE = 1025,
    UM_PLAY_STATE = 1026,
    UM_DESTROY_DIGI = 1030,
    UM_TOOLBAR_VISIBLE = 1031,
    UM_UPDATE_BUTTONS = 1032,
    UM_STATUS_MIRROR = 1033,
    UM_REPLAY_MODE = 1034,
    UM_REPLAY_STATE = 1035,
    UM_REPLAY_TIME = 1036,
    UM_LAYOUT = 1037,
    UM_FISHEYE = 1038,
    UM_TIP_WITH_BTNS = 1039,
    UM_TIP = 1040,
    UM_WND_TEXT = 1041,
    UM_PLAY_TEXT = 1042,
    UM_PASS_5152 = 5152,
    UM_CURSOR_LEFT = PLAYUNIT_MSG_CURSOR_LEFT,
};

// The hover timer rechecks the cursor every 700 ms in toolbar mode 2; the replay timer ticks every
// 300 ms while replay mode is on.
constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT_PTR kReplayTimer = 2;

void LogNewFailed(int line, const char* function, const char* text, int level = 5) {
    qlog::log(level, "", "<%d>\t<%s>,%s", line, function, text);
}

}  // namespace

// The skin reference is taken before any child exists, and m_skinRefHeld pairs it with one
// release. If the manager cannot be allocated, the button setters that return a result return
// false.
CPlayWindowUnit::CPlayWindowUnit() {
    SharedCellSkin::Instance().AddRef();
    m_skinRefHeld = true;
    m_pBtnMgr = new (std::nothrow) CToolBtnMgr;
    if (!m_pBtnMgr) LogNewFailed(__LINE__, "CPlayWindowUnit::CreateBtnMgr", "new CToolBtnMgr FAILED");
}

// The children go first because the toolbar was given the manager's pointer. The callback is
// cleared before the window is destroyed, so that the teardown from there on reports nothing to
// the owner.
CPlayWindowUnit::~CPlayWindowUnit() {
    DestroyChildren();
    delete m_pBtnMgr;
    m_pBtnMgr = nullptr;
    m_msgCB = nullptr;
    // A unit whose window never existed (or still exists) gives its skin reference back here.
    if (GetHWND()) ::DestroyWindow(GetHWND());
    ReleaseSkinRef();
}

void CPlayWindowUnit::ReleaseSkinRef() {
    // The final window message and the destructor both come here; the flag makes the second call
    // do nothing, so the shared count drops once per AddRef.
    if (!m_skinRefHeld) return;
    m_skinRefHeld = false;
    SharedCellSkin::Instance().Release();
}

void CPlayWindowUnit::OnFinalMessage(HWND) {
    ReleaseSkinRef();
}

bool CPlayWindowUnit::Create(HWND parent, bool withCloseBtn, bool withPlayback) {
    m_withCloseBtn = withCloseBtn;
    m_withPlayback = withPlayback;
    // A unit whose earlier window has ended gave its reference back in OnFinalMessage, so a new
    // window has to take one again.
    if (!m_skinRefHeld) {
        SharedCellSkin::Instance().AddRef();
        m_skinRefHeld = true;
    }
    // The window starts with no size. Its contents are placed when WM_SIZE arrives.
    if (!CWndBase::Create(parent, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                          0)) {
        return false;
    }
    auto* video = new (std::nothrow) CRealPlayWnd;
    if (!video) LogNewFailed(__LINE__, "CPlayWindowUnit::CreatePlayWnd", "new CRealPlayWnd FAILED");
    if (!video || !video->Create(GetHWND())) {
        // Without a video window the play library has nowhere to draw: no cell at all.
        delete video;
        DestroyWindow();
        return false;
    }
    // The pointer is published under the lock because GetPlayHWND reads it under the same lock.
    std::lock_guard<std::mutex> lock(m_childLock);
    m_pPlayWnd = video;
    return true;
}

void CPlayWindowUnit::DestroyChildren() {
    CRealPlayWnd* video = nullptr;
    CRealPlayWnd* fisheye = nullptr;
    {
        // The pointers are taken out under the lock but the windows are destroyed after it is
        // released. Destroying a window runs message handlers, and one that asked for this
        // non-recursive mutex on the same thread would hang.
        std::lock_guard<std::mutex> lock(m_childLock);
        video = m_pPlayWnd;
        fisheye = m_pFishEyeWnd;
        m_pPlayWnd = m_pFishEyeWnd = nullptr;
        m_playTexts.clear();  // their messages die with the window
    }
    DestroyOwnedWnd(video);
    DestroyOwnedWnd(fisheye);
    DestroyOwnedWnd(m_pTipWnd);
    DestroyOwnedWnd(m_pDigiWnd);
    DestroyOwnedWnd(m_pStatusBar);
    if (m_pToolBar) {
        m_pToolBar->DestroyToolbars();
        delete m_pToolBar;
        m_pToolBar = nullptr;
    }
}

// ---- Queries ----

int CPlayWindowUnit::GetToolBarHeight() const {
    // Zero until the first play state of true has created the toolbar, so layout code can subtract
    // the height without a check of its own.
    return m_pToolBar ? m_pToolBar->GetHeight() : 0;
}

int CPlayWindowUnit::GetStatusBarHeight() const {
    return m_pStatusBar ? m_pStatusBar->GetHeight() : 0;
}

bool CPlayWindowUnit::IsToolBarVisible() const {
    return m_pToolBar && m_pToolBar->IsVisible();
}

HWND CPlayWindowUnit::GetPlayHWND() const {
    std::lock_guard<std::mutex> lock(m_childLock);
    return m_pPlayWnd ? m_pPlayWnd->GetHWND() : nullptr;
}

HWND CPlayWindowUnit::GetFishEyePlayHWND() {
    // The creation takes m_childLock itself, so the lock must not be held yet at this point.
    if (!m_pFishEyeWnd) CreateFishEyePlayWnd();
    std::lock_guard<std::mutex> lock(m_childLock);
    return m_pFishEyeWnd ? m_pFishEyeWnd->GetHWND() : nullptr;
}

void CPlayWindowUnit::GetPlayWndClientRect(RECT* rect) const {
    // Without a video window the rectangle is left as it was, so the caller should fill it
    // beforehand.
    if (rect && m_pPlayWnd && m_pPlayWnd->GetHWND()) m_pPlayWnd->GetClientRect(rect);
}

void CPlayWindowUnit::GetPlayWndWindowRect(RECT* rect) const {
    if (rect && m_pPlayWnd && m_pPlayWnd->GetHWND()) m_pPlayWnd->GetWindowRect(rect);
}

bool CPlayWindowUnit::PtInPlayWnd(const POINT* screen) const {
    if (!screen || !m_pPlayWnd || !m_pPlayWnd->GetHWND()) return false;
    RECT rect{};
    m_pPlayWnd->GetWindowRect(&rect);
    return PtInRect(&rect, *screen) == TRUE;
}

void CPlayWindowUnit::GetDigiWndClientRect(RECT* rect) const {
    if (rect && m_pDigiWnd && m_pDigiWnd->GetHWND()) m_pDigiWnd->GetClientRect(rect);
}

// ---- Callbacks ----

bool CPlayWindowUnit::SetBtnCallBack(void* owner, PlayUnitBtnCB fn) {
    return m_pBtnMgr && m_pBtnMgr->SetBtnCallBack(owner, fn);
}

bool CPlayWindowUnit::SetBtnIdCallBack(int id, void* owner, PlayUnitBtnCB fn) {
    return m_pBtnMgr && m_pBtnMgr->SetBtnIdCallBack(id, owner, fn);
}

void CPlayWindowUnit::RemoveBtnCallBack(void* owner) {
    if (m_pBtnMgr) m_pBtnMgr->RemoveBtnCallBack(owner);
}

void CPlayWindowUnit::SetMsgCallBack(PlayUnitMsgCB fn, void* user) {
    m_msgCB = fn;
    m_user = user;
}

void CPlayWindowUnit::Notify(UINT code, WPARAM wParam, LPARAM lParam) {
    // The callback runs at once, on the thread that handles the message, and both parameters are
    // cut to int. Without a callback the event is dropped.
    if (m_msgCB) m_msgCB(code, static_cast<int>(wParam), static_cast<int>(lParam), m_user);
}

LPARAM CPlayWindowUnit::CursorParam() const {
    POINT cursor{};
    GetCursorPos(&cursor);
    // Screen x goes into the low word and y into the high word. On a monitor left of the primary
    // one, x = -10 is stored as 0xFFF6, which GET_X_LPARAM turns back into -10.
    return MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y));
}

// ---- Posting operations ----

void CPlayWindowUnit::ShowFishEyeWnd(bool fisheye) {
    PostMessageA(UM_FISHEYE, fisheye ? 1 : 0, 0);
}

void CPlayWindowUnit::ShowTipWithBtns(const char* text, bool show, bool withReplayBtn) {
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        // The message carries the flags but not the text. If two tips are requested before the
        // first is handled, both messages show the later text.
        m_tipText = text ? text : "";
    }
    PostMessageA(UM_TIP_WITH_BTNS, show, withReplayBtn);
}

void CPlayWindowUnit::ShowTip(bool show, const char* text) {
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        m_tipText = text ? text : "";
    }
    PostMessageA(UM_TIP, show, 0);
}

void CPlayWindowUnit::SetPlayWndText(const char* text) {
    const HWND window = GetHWND();
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        // A direct write is allowed on the window's own thread only while no text is queued.
        // Otherwise an older queued text would be handled afterwards and overwrite the newer one.
        // Before the window exists there is no queue to wait for, so the text goes straight to the
        // children that are there.
        const bool uiThread = window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
        if (!window || (uiThread && m_playTexts.empty())) {
            if (m_pPlayWnd) m_pPlayWnd->SetText(text);
            if (m_pFishEyeWnd) m_pFishEyeWnd->SetText(text);
            return;
        }
        // Each queued text is matched by one UM_PLAY_TEXT, so texts are applied in the order they
        // were queued and none is merged with another.
        m_playTexts.emplace_back(text ? text : "");
    }
    PostMessageA(UM_PLAY_TEXT, 0, 0);
}

void CPlayWindowUnit::OnPlayText() {
    std::lock_guard<std::mutex> lock(m_childLock);
    // The queue can be empty here when DestroyChildren cleared it while a message was still
    // waiting.
    if (m_playTexts.empty()) return;
    const std::string text = std::move(m_playTexts.front());
    m_playTexts.pop_front();
    if (m_pPlayWnd) m_pPlayWnd->SetText(text.c_str());
    if (m_pFishEyeWnd) m_pFishEyeWnd->SetText(text.c_str());
}

void CPlayWindowUnit::SetWndText(const char* text) {
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        // Unlike the queue for play texts, this is a single slot: a later call replaces a text
        // that has not been handled yet. The handler passes it on to SetPlayWndText.
        m_wndText = text ? text : "";
    }
    PostMessageA(UM_WND_TEXT, 0, 0);
}

void CPlayWindowUnit::SetPictureSize(bool keepRatio, int width, int height) {
    // The values are stored at once, so a WM_SIZE handled before the posted layout already uses
    // the new picture size.
    m_keepRatio = keepRatio;
    m_picWidth = width;
    m_picHeight = height;
    PostMessageA(UM_LAYOUT, width, height);
}

void CPlayWindowUnit::DestroyDigiWnd() {
    // The message carries the current generation. If it was posted with 3 and CreateDigiWnd then
    // raises the counter to 4, the handler finds 3 and 4 unequal and leaves the thumbnail alone.
    PostMessageA(UM_DESTROY_DIGI, m_digiGeneration, 0);
}

void CPlayWindowUnit::SetPlayState(bool playing, bool important) {
    // m_playing changes when the message is handled, not here.
    PostMessageA(UM_PLAY_STATE, playing, important);
}

void CPlayWindowUnit::SetReplayMode(bool on) {
    PostMessageA(UM_REPLAY_MODE, on, 0);
}

void CPlayWindowUnit::SetReplayPlayState(int stateId) {
    PostMessageA(UM_REPLAY_STATE, static_cast<WPARAM>(stateId), 0);
}

void CPlayWindowUnit::SetReplayTime(int current, int total) {
    PostMessageA(UM_REPLAY_TIME, static_cast<WPARAM>(current), static_cast<LPARAM>(total));
}

// ---- Windows made on demand ----

bool CPlayWindowUnit::CreateFishEyePlayWnd() {
    if (m_pFishEyeWnd) return true;
    auto* fisheye = new (std::nothrow) CRealPlayWnd;
    if (!fisheye) {
        LogNewFailed(__LINE__, "CPlayWindowUnit::CreateFishEyePlayWnd", "new CRealPlayWnd FAILED");
        return false;
    }
    fisheye->Create(GetHWND());
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        // The fisheye window shows the same text as the video window from its first paint.
        if (m_pPlayWnd) fisheye->SetText(m_pPlayWnd->GetText().c_str());
        m_pFishEyeWnd = fisheye;
    }
    // The new window gets its place from the same layout pass as the video window, so both cover
    // the same rectangle.
    PostMessageA(UM_LAYOUT, m_picWidth, m_picHeight);
    return true;
}

// The overlay is made on the first tip and then reused. It is sized here because the next WM_SIZE
// may be far off.
bool CPlayWindowUnit::CreatePlayTipWnd() {
    if (m_pTipWnd) return true;
    m_pTipWnd = new (std::nothrow) CPlayTipWnd;
    if (!m_pTipWnd) {
        LogNewFailed(__LINE__, "CPlayWindowUnit::CreatePlayTipWnd", "new CPlayTipWnd FAILED");
        return false;
    }
    m_pTipWnd->Create(GetHWND());
    m_pTipWnd->FillParent();
    return true;
}

void CPlayWindowUnit::CreateToolBar() {
    if (m_pToolBar) return;
    m_pToolBar = new (std::nothrow) CWindowToolBar;
    if (!m_pToolBar) {
        LogNewFailed(__LINE__, "CPlayWindowUnit::CreateToolBar", "new CWindowToolBar FAILED");
        return;
    }
    m_pToolBar->Create(GetHWND(), m_pBtnMgr, m_withCloseBtn, m_withPlayback);
    // The toolbar starts hidden; UpdateToolBarVisibility decides when it appears.
    m_pToolBar->Show(false);
}

void CPlayWindowUnit::CreateStatusBar() {
    if (m_pStatusBar) return;
    m_pStatusBar = new (std::nothrow) CWindowStatusBar;
    if (!m_pStatusBar) {
        LogNewFailed(__LINE__, "CPlayWindowUnit::CreateStatusBar", "new m_pStatusBar FAILED");
        return;
    }
    m_pStatusBar->Create(GetHWND());
}

HWND CPlayWindowUnit::CreateDigiWnd() {
    ++m_digiGeneration;  // a destroy still queued for an earlier window must not take this one
    if (!m_pDigiWnd) {
        m_pDigiWnd = new (std::nothrow) CThumbnailWnd;
        if (!m_pDigiWnd) {
            LogNewFailed(__LINE__, "CPlayWindowUnit::CreateDigiWnd", "FAILED to new CThumbnailWnd", 4);
            return nullptr;
        }
        // The style has no WS_VISIBLE, so the thumbnail starts hidden, and this method does not
        // show it. An existing thumbnail is reused and only placed again.
        m_pDigiWnd->Create(GetHWND(), "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    }
    PlaceDigiWnd();
    return m_pDigiWnd->GetHWND();
}

void CPlayWindowUnit::SetDigiZoomRect(float left, float top, float width, float height) {
    if (m_pDigiWnd) m_pDigiWnd->SetZoomRect(left, top, width, height);
}

void CPlayWindowUnit::PlaceDigiWnd() {
    if (!m_pDigiWnd || !m_pDigiWnd->GetHWND()) return;
    RECT client{};
    GetClientRect(&client);
    int cw = client.right - client.left;
    int ch = client.bottom - client.top;
    // The thumbnail takes two ninths of the cell's width, at least 35 pixels, in a 4:3 shape at
    // the bottom right above the toolbar. A 900 by 600 cell with a toolbar height of 26 gives 200
    // by 150 at (700, 424). A cell 90 wide would give 20, which is raised to 35, with a height of
    // 26.
    int w = cw * 2 / 9;
    if (w < 35) w = 35;
    int h = w * 3 / 4;
    m_pDigiWnd->MoveWindow(cw - w, ch - h - GetToolBarHeight(), w, h, TRUE);
}

// ---- Toolbar and buttons ----

bool CPlayWindowUnit::SetToolBarBtns(const std::vector<int>& ids) {
    if (!m_pBtnMgr) return false;
    // The manager works on a local copy, so the caller's list stays as it is.
    std::vector<int> copy = ids;
    if (!m_pBtnMgr->SetToolBarBtns(copy)) return false;
    // Posted messages are handled in order: the buttons are rebuilt first, and then the toolbar is
    // shown or hidden.
    PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    PostMessageA(UM_TOOLBAR_VISIBLE, 0, 0);
    return true;
}

bool CPlayWindowUnit::InsertToolBtns(const std::vector<BTN_ITEM>& items) {
    if (items.empty() || !m_pBtnMgr) return false;
    if (!m_pBtnMgr->InsertToolBtns(items)) return false;
    PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    PostMessageA(UM_TOOLBAR_VISIBLE, 0, 0);
    return true;
}

bool CPlayWindowUnit::SetMenuBtns(const std::vector<int>& ids) {
    // An empty list is refused and the former menu entries stay in force.
    if (ids.empty()) return false;
    m_menuBtns = ids;
    return true;
}

// Mode 1 shows the toolbar throughout play, and mode 2 shows it while the cursor is over the cell
// or the overflow pop-up. In mode 0 it stays hidden. Without a window no timer can start yet;
// OnPlayState starts it later, which is why m_hoverTimer records whether it runs.
void CPlayWindowUnit::SetToolBarShowMode(int mode) {
    m_toolBarMode = mode;
    if (GetHWND()) {
        KillTimer(kHoverTimer);
        m_hoverTimer = false;
        if (mode == 2) {
            SetTimer(kHoverTimer, 700);
            m_hoverTimer = true;
        }
    }
    if (m_pToolBar) PostMessageA(UM_TOOLBAR_VISIBLE, 0, 0);
}

void CPlayWindowUnit::ShowPbToolbar(bool show) {
    if (m_pToolBar) m_pToolBar->ShowPbToolbar(show);
}

void CPlayWindowUnit::SetPbState(const PbToolbarState* state) {
    if (m_pToolBar) m_pToolBar->SetPbState(state);
}

bool CPlayWindowUnit::SetBtnShow(int id, bool show) {
    if (!m_pBtnMgr) return false;
    bool ok = m_pBtnMgr->SetBtnShow(id, show);
    // A change the manager refuses posts nothing, so the toolbar is not rebuilt for it.
    if (ok) PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    return ok;
}

bool CPlayWindowUnit::SetBtnEnable(int id, bool enable) {
    if (!m_pBtnMgr) return false;
    bool ok = m_pBtnMgr->SetBtnEnable(id, enable);
    if (ok) PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    return ok;
}

bool CPlayWindowUnit::SetBtnStateImgEx(int id, int state, const std::string& base, bool checked) {
    if (!m_pBtnMgr || !m_pBtnMgr->SetBtnStateImgEx(id, state, base, checked)) return false;
    PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    PostMessageA(UM_TOOLBAR_VISIBLE, 0, 0);
    return true;
}

bool CPlayWindowUnit::SetBtnStateImg(int id, int state, const void* image, bool checked) {
    if (!image || !m_pBtnMgr || !m_pBtnMgr->SetBtnStateImg(id, state, image, checked)) return false;
    PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    PostMessageA(UM_TOOLBAR_VISIBLE, 0, 0);
    return true;
}

void CPlayWindowUnit::SetStatusBarMode(int mode) {
    // The mode is only stored here; OnPlayState reads it the next time a play state is handled.
    m_statusBarMode = mode;
}

void CPlayWindowUnit::SetCloseBtnVisible(int visible) {
    // Only the value 1 shows the button. A call made before the status bar exists has no effect
    // and is not remembered.
    if (m_pStatusBar) m_pStatusBar->SetCloseVisible(visible == 1);
}

void CPlayWindowUnit::SetBtnState(int id, bool on) {
    if (!m_pBtnMgr) return;
    m_pBtnMgr->SetBtnState(id, on);
    // Switching the sound off, alone or through TBTN_ALL, also sets its value to 0. Switching it
    // on leaves the value unchanged.
    if (!on && (id == TBTN_SOUND || id == TBTN_ALL)) m_pBtnMgr->SetBtnValue(TBTN_SOUND, 0);
    PostMessageA(UM_UPDATE_BUTTONS, 0, 0);
    // The status bar marks follow through a message of their own. An id of -1 survives the cast to
    // WPARAM and back, so TBTN_ALL still matches in OnStatusMirror.
    PostMessageA(UM_STATUS_MIRROR, static_cast<WPARAM>(id), on);
}

void CPlayWindowUnit::SetAlarmMark(bool on) {
    if (m_pStatusBar) m_pStatusBar->SetAlarmMark(on);
}

void CPlayWindowUnit::SetImportantMark(bool on) {
    if (m_pStatusBar) m_pStatusBar->SetImportantMark(on);
}

void CPlayWindowUnit::SetBtnValue(int value) {
    if (m_pBtnMgr) m_pBtnMgr->SetBtnValue(TBTN_SOUND, value);
}

// ---- Handlers ----

void CPlayWindowUnit::UpdateToolBarVisibility() {
    if (!m_pToolBar) return;
    bool visible = false;
    if (m_playing && IsWindowVisible()) {
        if (m_toolBarMode == 1) {
            visible = true;
        } else if (m_toolBarMode == 2) {
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(&cursor);
            RECT client{};
            GetClientRect(&client);
            // The overflow pop-up is a top-level window that can reach outside the cell, so the
            // cursor counts as inside while it is over that pop-up too. Otherwise the toolbar
            // would vanish while the pop-up is in use.
            visible = PtInRect(&client, cursor) || m_pToolBar->IsHiddenToolbarHovered();
        }
    }
    m_pToolBar->Show(visible);
    // The thumbnail sits on top of the toolbar's height, so it is placed again after each change
    // of visibility.
    PlaceDigiWnd();
}

void CPlayWindowUnit::OnPlayState(bool playing, bool important) {
    m_playing = playing;
    if (playing) {
        // Both bars must exist before the visibility and mark calls below, which skip a missing
        // bar. Later starts reuse them, and a stop hides them without destroying them.
        CreateToolBar();
        CreateStatusBar();
    }
    UpdateToolBarVisibility();
    if (m_pStatusBar) m_pStatusBar->Show(m_playing && m_statusBarMode != 0);
    if (!playing) {
        std::lock_guard<std::mutex> lock(m_childLock);
        // The video area is repainted after a stop.
        if (m_pPlayWnd) m_pPlayWnd->Invalidate(TRUE);
    } else if (!m_hoverTimer && m_toolBarMode == 2) {
        // This covers mode 2 having been set before the window existed, when SetToolBarShowMode
        // could not start the timer.
        SetTimer(kHoverTimer, 700);
        m_hoverTimer = true;
    }
    Invalidate(TRUE);
    SetImportantMark(important);
}

void CPlayWindowUnit::OnLayout(int width, int height) {
    RECT client{};
    GetClientRect(&client);
    int x = client.left, y = client.top;
    int W = client.right - client.left, H = client.bottom - client.top;
    // A zero width or height means the picture size is not known; the video then fills the cell,
    // and the divisions are skipped.
    if (m_keepRatio && width != 0 && height != 0) {
        double ratio = static_cast<double>(width) / height;
        // The full width is tried first, then the full height. A 1000 by 500 picture has ratio 2:
        // in a 400 by 300 cell it becomes 400 by 200 at y = 50. In an 800 by 300 cell the full
        // width would need a height of 400, so it becomes 600 by 300 at x = 100.
        int fitH = static_cast<int>(W / ratio);
        if (fitH < H) {
            y += (H - fitH) / 2;
            H = fitH;
        } else {
            int fitW = static_cast<int>(H * ratio);
            if (fitW < W) {
                x = (W - fitW) / 2;
                W = fitW;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_childLock);
        if (m_pPlayWnd && m_pPlayWnd->GetHWND()) m_pPlayWnd->MoveWindow(x, y, W, H, TRUE);
        if (m_pFishEyeWnd && m_pFishEyeWnd->GetHWND()) m_pFishEyeWnd->MoveWindow(x, y, W, H, TRUE);
    }
    Invalidate(TRUE);
}

void CPlayWindowUnit::OnStatusMirror(int id, bool on) {
    if (!m_pStatusBar) return;
    switch (id) {
        case TBTN_SOUND:
            m_pStatusBar->SetSoundMark(on);
            break;
        case TBTN_URGENT_RECORD:
            m_pStatusBar->SetRecordMark(on);
            break;
        case TBTN_CLIP:
            m_pStatusBar->SetClipMark(on);
            break;
        // TBTN_ALL also sets the alarm mark, which no single button id reaches here; SetAlarmMark
        // sets it directly.
        case TBTN_ALL:
            m_pStatusBar->SetAlarmMark(on);
            m_pStatusBar->SetSoundMark(on);
            m_pStatusBar->SetRecordMark(on);
            m_pStatusBar->SetClipMark(on);
            break;
        default:
            break;
    }
}

void CPlayWindowUnit::OnReplayMode(bool on) {
    // Without a toolbar the request is dropped, and the replay timer is left as it is.
    if (!m_pToolBar) return;
    m_pToolBar->SetReplayMode(on);
    // The timer is stopped in both cases, so switching on twice restarts it and switching off
    // leaves it stopped. Its ticks reach the owner as code 1029.
    KillTimer(kReplayTimer);
    if (on) SetTimer(kReplayTimer, 300);
}

void CPlayWindowUnit::OnFishEye(bool fisheye) {
    if (fisheye && !m_pFishEyeWnd) CreateFishEyePlayWnd();
    if (!m_pPlayWnd || !m_pFishEyeWnd) return;
    if (fisheye) {
        // The new window is shown before the old one is hidden, so the cell's background does not
        // show through between the two steps.
        m_pFishEyeWnd->ShowWindow(SW_SHOW);
        m_pPlayWnd->ShowWindow(SW_HIDE);
    } else {
        m_pPlayWnd->ShowWindow(SW_SHOW);
        m_pFishEyeWnd->ShowWindow(SW_HIDE);
    }
}

void CPlayWindowUnit::OnTip(bool show, bool withButtons, bool withReplayBtn) {
    if (show) {
        if (!m_pTipWnd) CreatePlayTipWnd();
        if (!m_pTipWnd || !m_pPlayWnd) return;
        std::string text;
        {
            // The text is copied under the lock and applied after its release, so the lock is not
            // held during the calls into the tip window.
            std::lock_guard<std::mutex> lock(m_childLock);
            text = m_tipText;
        }
        m_pTipWnd->SetTipText(text.c_str());
        m_pTipWnd->ShowCloseBtn(withButtons);
        // The replay button needs both flags, so a plain tip from ShowTip has neither button.
        m_pTipWnd->ShowReplayBtn(withButtons && withReplayBtn);
        m_pTipWnd->ShowWindow(SW_SHOW);
        m_pPlayWnd->ShowWindow(SW_HIDE);
    } else if (m_pTipWnd && m_pPlayWnd) {
        m_pTipWnd->ShowWindow(SW_HIDE);
        m_pPlayWnd->ShowWindow(SW_SHOW);
    }
}

void CPlayWindowUnit::ShowCellMenu() {
    if (!m_pBtnMgr || m_menuBtns.empty()) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    std::vector<CellMenuItem> items;
    for (int id : m_menuBtns) {
        BTN_ITEM item;
        // Ids the manager does not know are left out, as are skip entries. The text follows the
        // check state, so a checked entry shows its checked wording.
        if (m_pBtnMgr->GetMenuBtnInfo(id, &item) && item.id != TBTN_SKIP) {
            items.push_back({item.id, item.CurrentTip()});
        }
    }
    // The close entry is added after the configured ones, so the menu has at least this entry even
    // if the loop added nothing.
    items.push_back({TBTN_CLOSE, Polyglot_GetValue("LAN_SPB_MI_CLOSE")});
    int chosen = 0;
    // A chosen entry takes the manager's click path, so the callbacks registered there handle it.
    // When nothing is chosen, no click is reported.
    if (::ShowCellMenu(GetHWND(), cursor, items, &chosen)) m_pBtnMgr->OnBtnClick(chosen, 0);
}

void CPlayWindowUnit::OnHover() {
    // A hover shows the toolbar at once instead of waiting for the next timer tick. In mode 2 the
    // tick hides it again after the cursor has left.
    if (m_pToolBar && m_playing && m_toolBarMode != 0) {
        m_pToolBar->Show(true);
        PlaceDigiWnd();
    }
}

LRESULT CPlayWindowUnit::OnPrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case UM_PICTURE_SIZE:
            // This goes through the public setter, so the size is stored for later WM_SIZE passes
            // and the layout itself arrives as another posted message.
            SetPictureSize(m_keepRatio, static_cast<int>(wParam), static_cast<int>(lParam));
            break;
        case UM_PLAY_STATE:
            OnPlayState(wParam != 0, lParam != 0);
            break;
        case PWM_ZOOM_DRAG:
            Notify(PWM_ZOOM_DRAG, wParam, lParam);
            break;
        case PWM_VIDEO_PAINTED:
            Notify(PWM_VIDEO_PAINTED, 0, 0);
            break;
        case UM_DESTROY_DIGI:
            // A destroy request from before the latest CreateDigiWnd carries an older generation
            // and is ignored.
            if (static_cast<unsigned>(wParam) == m_digiGeneration) DestroyOwnedWnd(m_pDigiWnd);
            break;
        case UM_TOOLBAR_VISIBLE:
            UpdateToolBarVisibility();
            break;
        case UM_UPDATE_BUTTONS:
            if (m_pToolBar) m_pToolBar->UpdateButtons();
            break;
        case UM_STATUS_MIRROR:
            OnStatusMirror(static_cast<int>(wParam), lParam != 0);
            break;
        case UM_REPLAY_MODE:
            OnReplayMode(wParam != 0);
            break;
        case UM_REPLAY_STATE:
            if (m_pToolBar) m_pToolBar->SetReplayPlayState(static_cast<int>(wParam));
            break;
        case UM_REPLAY_TIME:
            if (m_pToolBar) m_pToolBar->SetReplayTime(static_cast<int>(wParam), static_cast<int>(lParam));
            break;
        case UM_LAYOUT:
            OnLayout(static_cast<int>(wParam), static_cast<int>(lParam));
            break;
        case UM_FISHEYE:
            OnFishEye(wParam == 1);
            break;
        case UM_TIP_WITH_BTNS:
            OnTip(wParam != 0, true, lParam != 0);
            break;
        case UM_TIP:
            OnTip(wParam != 0, false, false);
            break;
        case UM_PLAY_TEXT:
            OnPlayText();
            break;
        case UM_WND_TEXT: {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(m_childLock);
                text = m_wndText;
            }
            // If play texts are still queued, this text joins the end of the queue instead of
            // overtaking them.
            SetPlayWndText(text.c_str());
            break;
        }
        case PWM_KEYDOWN:
            // The owner gets the standard key message, but its lParam holds the cursor's screen
            // position instead of the usual key data.
            Notify(WM_KEYDOWN, wParam, CursorParam());
            break;
        case PWM_KEYUP:
            Notify(WM_KEYUP, wParam, CursorParam());
            break;
        case PWM_MOUSEMOVE:
        case PWM_LBUTTONDOWN:
        case PWM_LBUTTONUP:
        case PWM_LBUTTONDBLCLK:
        case PWM_RBUTTONDOWN:
        case PWM_RBUTTONUP:
        case PWM_MOUSEWHEEL:
            // The children's mouse messages are the standard codes plus 1024, so 1538 becomes 514,
            // WM_LBUTTONUP. The owner hears of a right button release before the cell menu opens.
            Notify(uMsg - 1024, wParam, CursorParam());
            if (uMsg == PWM_RBUTTONUP) ShowCellMenu();
            break;
        case PWM_MOUSEHOVER:
            OnHover();
            break;
        case PWM_MOUSELEAVE:
            Notify(UM_CURSOR_LEFT, 0, 0);
            break;
        case UM_CURSOR_LEFT:
        case UM_PASS_5152:
        case PWM_TIP_REPLAY:
        case PWM_TIP_CLOSE:
            Notify(uMsg, wParam, lParam);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CPlayWindowUnit::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_DESTROY:
            DestroyChildren();
            break;
        case WM_SIZE: {
            if (m_pStatusBar) m_pStatusBar->Place();
            // The toolbar is laid out before PlaceDigiWnd, which reads its height.
            if (m_pToolBar) m_pToolBar->Layout();
            if (m_pTipWnd) m_pTipWnd->FillParent();
            // The video windows are moved by a posted message with the stored picture size, so the
            // ratio is kept when the cell changes size.
            PostMessageA(UM_LAYOUT, m_picWidth, m_picHeight);
            PlaceDigiWnd();
            break;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(GetHWND(), &ps);
            RECT client{};
            GetClientRect(&client);
            HBRUSH brush = CreateBrushByColor(0x262626);
            FillRect(dc, &client, brush);
            // The brush is made for each paint, so it must be deleted here or every repaint would
            // leak a GDI object.
            DeleteObject(brush);
            EndPaint(GetHWND(), &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // The background is not erased separately, because WM_PAINT fills the client area;
            // erasing first would cause flicker.
            return 0;
        case WM_TIMER:
            if (wParam == kHoverTimer) UpdateToolBarVisibility();
            if (wParam == kReplayTimer) Notify(1029, 0, 0);
            break;
        case WM_MOUSEMOVE:
            ArmHoverLeave(GetHWND(), m_trackArmed);
            break;
        case WM_MOUSEHOVER:
            m_trackArmed = false;
            OnHover();
            break;
        case WM_MOUSELEAVE:
            m_trackArmed = true;
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK: {
            // With the capture held, the button release reaches this window even when the pointer
            // has left the cell.
            if (uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN) SetCapture(GetHWND());
            if (uMsg == WM_LBUTTONUP || uMsg == WM_RBUTTONUP) ReleaseCapture();
            // During a capture the client coordinates can be negative, so they are read as signed
            // values. They are then turned into screen coordinates, the same form that CursorParam
            // gives for the children's messages.
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(&point);
            Notify(uMsg, wParam, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
            break;
        }
        default:
            // Messages above WM_USER are treated as private ones. The result of OnPrivateMessage
            // is not used, and the message still goes on to the base class.
            if (uMsg > WM_USER) OnPrivateMessage(uMsg, wParam, lParam);
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
