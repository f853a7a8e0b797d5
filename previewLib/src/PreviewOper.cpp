// One tile: its life, the start and stop of live view, the business messages and the
// settings the owner hands down.
#include "PreviewOper.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "FrameLostRate.h"
#include "PreviewOperText.h"
#include "lua.h"
#include "polyglot/polyglot.h"
#include "tilewall/TileWallCommon.h"
#include "win32/window.h"

namespace {

// The tile that registered the script function last; the function answers for it.
std::atomic<CPreviewOper*> g_luaPlayPortOwner{nullptr};

// The order is fixed: key i fills m_infoSwitch[i] in ReadCameraInfoSwitches, so moving a name here
// moves its switch as well.
const char* const kInfoKeys[7] = {"Name", "Decode", "Transf", "FrameRate", "Pix", "BitRate", "SubStream"};

}  // namespace

// Sets the defaults used until the owner hands down its own: recordings split by time every 300
// seconds, and KeyWords 1, which is neither 2 nor 3 and so puts the camera name before the time
// stamp. The sinks are hooked here, before any start can raise a message.
CPreviewOper::CPreviewOper() {
    m_recordCfg.PackType = 0;
    m_recordCfg.MaxRecTime = 0;
    m_recordCfg.PackTime = 300;
    m_recordCfg.PackSize = 0;
    m_recordCfg.KeyWords = 1;
    m_snapTemplate.quality = 80;
    m_logic.SetBusinessSink(&CPreviewOper::BusinessEntry, this);
    m_unit.SetMsgCallBack(&CPreviewOper::PlayUnitMsgEntry, this);
    m_unit.SetBtnCallBack(this, &CPreviewOper::ToolBtnEntry);
}

CPreviewOper::~CPreviewOper() {
    // Destroy normally ran; a tile deleted without it still ends its threads first.
    m_logic.StopPtzThread();
    m_taskLoop.Wait(false);
    // The sink is removed before the last stop, so that whatever the stop reports does not run
    // into a tile that is being destroyed.
    m_logic.SetBusinessSink(nullptr, nullptr);
    m_logic.StopRealPlay(true);
    m_unit.SetMsgCallBack(nullptr, nullptr);
    m_unit.RemoveBtnCallBack(this);
    FreePtzImages();
}

void CPreviewOper::SetBusinessCallBack(PreviewOperBusinessCB callback, void* user) {
    m_businessCB = callback;
    m_businessUser = user;
}

void CPreviewOper::SetWndMsgCallBack(PreviewOperWndMsgCB callback, void* user) {
    m_wndMsgCB = callback;
    m_wndMsgUser = user;
}

void CPreviewOper::SetDrawCallBack(PreviewOperDrawCB callback, void* user) {
    // The callback is cleared before the user pointer changes, so that the old function is not
    // left paired with the new user.
    m_drawCB = nullptr;
    m_drawUser = user;
    m_drawCB = callback;
}

void CPreviewOper::SetDrawExCallBack(PreviewOperDrawExCB callback, void* user) {
    // Same order as in SetDrawCallBack, for the same reason.
    m_drawExCB = nullptr;
    m_drawExUser = user;
    m_drawExCB = callback;
}

void CPreviewOper::SetToolBarCallBack(PreviewOperToolBarCB callback, void* user) {
    m_toolBarCB = callback;
    m_toolBarUser = user;
}

// ---- Entries of the callbacks the tile registers ----

void CALLBACK CPreviewOper::BusinessEntry(int code, const char* text, long p1, long p2, const char* text2,
                                          void* user) {
    if (user) static_cast<CPreviewOper*>(user)->OnBusinessMsg(code, text, p1, p2, text2);
}

// Returns 1 whether or not a tile is attached.
int CPreviewOper::PlayUnitMsgEntry(unsigned message, int wParam, int lParam, void* user) {
    if (user) static_cast<CPreviewOper*>(user)->OnPlayUnitMsg(static_cast<int>(message), wParam, lParam);
    return 1;
}

int CPreviewOper::ToolBtnEntry(void* owner, int id, int value) {
    if (owner) static_cast<CPreviewOper*>(owner)->OnToolBtn(id, value);
    return 0;
}

void CALLBACK CPreviewOper::DrawEntry(HDC dc, RECT* rect, void* user) {
    if (user) static_cast<CPreviewOper*>(user)->OnDraw(dc, rect);
}

int CPreviewOper::LuaGetPlayPort(lua_State* L) {
    // Scripts get the play port of the tile that registered the function last (-1 none).
    CPreviewOper* owner = g_luaPlayPortOwner.load();
    lua_pushinteger(L, owner ? owner->GetPlayPort() : -1);
    // Tells Lua that one result is on the stack.
    return 1;
}

// ---- Life and window ----

int CPreviewOper::Init(HWND parent, bool fishEyeMode, bool withCloseBtn) {
    VPLAY_Init();
    // Remembers that VPLAY_Init ran, so that Destroy calls VPLAY_Fini once for it.
    m_vplayStarted = true;
    m_taskLoop.Start();
    m_logic.SetFishEyeMode(fishEyeMode);
    m_logic.SetDrawCallback(&CPreviewOper::DrawEntry, this);
    // On failure the play library and the task loop are already running; Destroy is what takes
    // them down again.
    if (!m_unit.Create(parent, withCloseBtn, false)) return 0;
    // Possible only now, because the window handle does not exist before Create.
    m_logic.SetNotifyWindow(m_unit.GetHWND());
    if (fishEyeMode) {
        m_fishEyeMode = true;
        CreateFishEyeViewMgr();
    }
    {
        // The Lua state is shared, so it is used under its lock. A missing state or globals table
        // only leaves the script function unregistered; Init still succeeds.
        KRT_Guard guard(GetLuaLock());
        if (LuaPlus::LuaState* state = GetLuaState()) {
            LuaPlus::LuaObject globals = state->GetGlobals();
            if (!globals.IsNil()) {
                globals.Register("ZUL_GETPLAYPORT", &CPreviewOper::LuaGetPlayPort);
                g_luaPlayPortOwner = this;
            }
        }
    }
    return 1;
}

void CPreviewOper::Destroy() {
    // The PTZ thread reports through this tile to its owner: it ends (its waiting requests
    // sent or dropped) while both are whole, and sends nothing once Destroy has returned.
    m_logic.StopPtzThread();
    // The task loop ends before the stop below, so that no queued start can bring the stream up
    // again behind it.
    m_taskLoop.Wait(false);
    m_logic.StopRealPlay(false);
    if (m_fishEyeMode) DestroyFishEyeViewMgr();
    // compare_exchange_strong writes to its first argument when it fails, hence the local copy.
    CPreviewOper* self = this;
    // The script function is removed only if this tile still owns it. When another tile has
    // registered since, that registration stays.
    if (g_luaPlayPortOwner.compare_exchange_strong(self, nullptr)) {
        KRT_Guard guard(GetLuaLock());
        if (LuaPlus::LuaState* state = GetLuaState()) state->GetGlobals().SetNil("ZUL_GETPLAYPORT");
    }
    if (m_unit.GetHWND()) m_unit.DestroyWindow();
    // The flag keeps a second Destroy from calling VPLAY_Fini again.
    if (m_vplayStarted) {
        VPLAY_Fini();
        m_vplayStarted = false;
    }
    FreePtzImages();
}

// Turns position and size into edges: x 10 with width 320 gives right 330. The rectangle is kept
// even before the window exists.
int CPreviewOper::Move(int x, int y, int width, int height) {
    m_cellRect = RECT{x, y, x + width, y + height};
    if (m_unit.GetHWND()) m_unit.MoveWindow(x, y, width, height, TRUE);
    UpdateOverlaps();
    return 1;
}

void CPreviewOper::GetWindowRect(RECT* out) const {
    if (out && m_unit.GetHWND()) ::GetWindowRect(m_unit.GetHWND(), out);
}

// Only the value 1 shows the window; any other value hides it.
void CPreviewOper::ShowWindow(int show) {
    if (m_unit.GetHWND()) ::ShowWindow(m_unit.GetHWND(), show == 1 ? SW_SHOW : SW_HIDE);
}

int CPreviewOper::IsWindowVisible() const {
    return m_unit.GetHWND() && ::IsWindowVisible(m_unit.GetHWND()) ? 1 : 0;
}

HWND CPreviewOper::GetHWND() const {
    return m_unit.GetHWND();
}

HWND CPreviewOper::GetPlayHWND() const {
    return m_unit.GetPlayHWND();
}

// ---- Live view ----

void CPreviewOper::PostTask(std::function<void()> body) {
    m_taskLoop.PostTask(std::move(body));
}

// A missing key counts as 1, so each item is on by default; any value other than 1, such as 0 or
// 2, turns it off.
void CPreviewOper::ReadCameraInfoSwitches() {
    for (int i = 0; i < 7; ++i)
        m_infoSwitch[i] = GetCfgInt("CameraInfo", kInfoKeys[i], 1, TILEWALL_CFG_FILE) == 1;
}

void CPreviewOper::ShowWaitingText(const char* cameraName) {
    std::string text = FormatLanText("LAN_PRECTRL_ONCONN_WAIT", 1023, {cameraName ? cameraName : ""});
    m_unit.SetPlayWndText(text.c_str());
}

// Does the part of a start that must happen at once on the caller's thread: ending the earlier
// play, storing the new block, showing the waiting text and telling the owner. The caller then
// queues the slow part. When alreadyPlaying comes back true nothing was changed and nothing should
// be queued.
int CPreviewOper::PrepareStart(const _tagRealPlayParam& block, bool force, bool* alreadyPlaying) {
    if (alreadyPlaying) *alreadyPlaying = false;
    if (!m_idle) {
        // The same camera is left running unless the caller forces a restart or the ForcePlay
        // setting is other than 0.
        if (!force && GetCfgInt("Test", "ForcePlay", 0, TILEWALL_CFG_FILE) == 0 &&
            m_logic.IsPlayingSame(block)) {
            if (alreadyPlaying) *alreadyPlaying = true;
            return 1;
        }
        // Queues its reset ahead of the start task that the caller posts next, and leaves the
        // window text alone.
        StopRealPlay(false, false);
    }
    ReadCameraInfoSwitches();
    m_logic.ClearOverlays();
    // Must follow the stop, which sets it to 1. When the reset queued by that stop runs later, it
    // finds 0 here and does not wipe the new waiting text.
    m_idle = 0;
    m_playing = 0;
    {
        // Name, code and block change together under the lock, because other threads read them
        // through the getters.
        std::lock_guard<std::mutex> lock(m_nameLock);
        CopyText(m_cameraName, sizeof m_cameraName, FieldText(block.cameraName).c_str());
        CopyText(m_cameraIndexCode, sizeof m_cameraIndexCode, FieldText(block.cameraIndexCode).c_str());
        m_block = block;
    }
    ShowWaitingText(FieldText(block.cameraName).c_str());
    m_digitalZoom = 0;
    m_important = block.important;
    // With no second text given, RaiseBusinessMsg fills in the camera code, which is why the code
    // is stored before this call.
    RaiseBusinessMsg(BUSINES_MSG_START_REQ, nullptr, nullptr, block.reportValue1, block.reportValue2,
                     block.windowGroup);
    return 1;
}

int CPreviewOper::StartRealPlay(const _tagRealPlayParam& block, bool force, const char*, const char*) {
    bool alreadyPlaying = false;
    PrepareStart(block, force, &alreadyPlaying);
    // The camera already plays here: restarting its stream would only interrupt the picture.
    if (alreadyPlaying) return 1;
    // The task runs after this call has returned, so it needs its own copy of the caller's block.
    _tagRealPlayParam copy = block;
    PostTask([this, copy] { StartTask(copy); });
    return 1;
}

// The waiting text goes up again once the earlier play has stopped (its last reports may
// have replaced it) but before the new start: whatever the start reports (a failed login,
// the first picture) comes after it and stays.
void CPreviewOper::StartTask(const _tagRealPlayParam& block) {
    m_logic.StopRealPlay(false);
    ShowWaitingText(FieldText(block.cameraName).c_str());
    m_logic.StartRealPlay(block, m_unit.GetPlayHWND(), "", "");
}

// Builds a block holding just the camera name, code and URL value; the other fields stay zero. The
// start is forced, so a URL play is restarted even when the same camera is already on.
int CPreviewOper::StartRealPlayByUrl(const _tagRealPlayUrl& record, const char* text1, const char* text2) {
    _tagRealPlayParam block{};
    std::memcpy(block.cameraName, record.cameraName, sizeof block.cameraName);
    std::memcpy(block.cameraIndexCode, record.cameraIndexCode, sizeof block.cameraIndexCode);
    block.urlValue = record.urlValue;
    PrepareStart(block, true, nullptr);
    std::string url = record.url;
    // The two texts count only as a pair: if either is null, both go on as empty strings.
    std::string t1 = text1 && text2 ? text1 : "";
    std::string t2 = text1 && text2 ? text2 : "";
    PostTask([this, block, url, t1, t2] { StartUrlTask(block, url, t1, t2); });
    return 1;
}

void CPreviewOper::StartUrlTask(const _tagRealPlayParam& block, const std::string& url,
                                const std::string& text1, const std::string& text2) {
    m_logic.StopRealPlay(false);
    ShowWaitingText(FieldText(block.cameraName).c_str());
    m_logic.StartRealPlayByUrl(block, url, m_unit.GetPlayHWND(), text1.c_str(), text2.c_str());
}

// Ends live view in two steps. What the user sees, and the tile's own state, change before this
// returns, while stopping the stream is left to the task loop so the caller does not wait for it.
void CPreviewOper::StopRealPlay(bool clearText, bool quiet) {
    // Recording and the special views are left first, while the camera block and the mode flags
    // still describe the running play.
    StopRecord();
    LeaveDigitalZoom();
    CollapseFishEye();
    LeaveInstantPlayback();
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        m_cameraIndexCode[0] = '\0';
        m_block = _tagRealPlayParam{};
    }
    m_idle = 1;
    // The stream stops on the task loop, but its pictures leave the window now: the window
    // repaints empty and no picture of this play comes back into it.
    m_logic.DetachDisplay();
    // Because the loop runs tasks in order, a start posted after this call finds the earlier play
    // already stopped.
    PostTask([this, quiet] { ResetView(true, quiet); });
    m_dragBox.mode = m_dragBox.held = m_dragBox.kind = m_dragBox.keep = 0;
    m_dragBox.overlayId = -1;
    m_3dMode = 0;
    m_ptzMode = 0;
    m_digitalZoom = 0;
    m_recording = 0;
    m_instantPlayback = 0;
    m_cameraInfo = false;
    m_drawExEnabled = false;
    m_talk = false;
    m_eagleEye = false;
    m_textOverlayId = -1;
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        m_cameraName[0] = '\0';
    }
    m_flicker = false;
    m_unit.SetBtnState(TBTN_ALL, false);
    m_unit.SetPlayState(false, false);
    // PrepareStart passes false here, since it puts up its own text right afterwards.
    if (clearText) m_unit.SetPlayWndText("");
    m_logic.GetFrameLostRate().Enable(false);
    m_important = false;
}

void CPreviewOper::ResetPlayView(bool stopLogic) {
    ResetView(stopLogic, false);
}

// Runs on the task loop and on the logic's threads: only posting unit calls.
void CPreviewOper::ResetView(bool stopLogic, bool quiet) {
    CollapseFishEye();
    if (m_recording) StopRecord();
    // False is passed when a message from the logic itself leads here; only the view is reset
    // then.
    if (stopLogic) m_logic.StopRealPlay(quiet);
    if (m_digitalZoom) {
        m_logic.LeaveDigitalZoom();
        m_unit.DestroyDigiWnd();
        m_digitalZoom = 0;
    }
    m_unit.SetBtnState(TBTN_ALL, false);
    m_dragBox.overlayId = -1;
    m_unit.SetPlayState(false, false);
    // The text is wiped only on an idle tile. After a failed start m_idle is still 0, so the dated
    // error text stays readable, as does the waiting text of a newer start.
    if (m_idle) m_unit.SetPlayWndText("");
}

// Hands out a copy taken under the lock; a null pointer is ignored.
void CPreviewOper::GetRealPlayParam(_tagRealPlayParam* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> lock(m_nameLock);
    *out = m_block;
}

int CPreviewOper::WindowGroup() const {
    std::lock_guard<std::mutex> lock(m_nameLock);
    return m_block.windowGroup;
}

// Session numbers start at 0, so 0 counts as a stream and only negative values mean none.
int CPreviewOper::HasStream() const {
    return m_logic.GetSession() >= 0 ? 1 : 0;
}

// PTZ mode alone does not count as busy; it does so only while a zone is held down.
int CPreviewOper::IsMouseBusy() const {
    return m_3dMode || m_digitalZoom || (m_ptzMode && m_zoneHeld) ? 1 : 0;
}

int64_t CPreviewOper::GetPlayTime() {
    return HasStream() ? m_logic.GetStreamTime() : 0;
}

int CPreviewOper::GetPlayPort() const {
    return m_logic.GetPlayPort();
}

// ---- Business messages ----

void CPreviewOper::RaiseBusinessMsg(int code, const char* text, const char* text2, int p1, int p2,
                                    int windowGroup) {
    if (!m_businessCB) return;
    // Null and empty differ here: an empty text2 is passed on as it is, and only null is replaced
    // by the camera code.
    if (text2) {
        m_businessCB(code, text, p1, p2, text2, windowGroup, m_businessUser);
        return;
    }
    // The local string keeps the pointer valid during the callback. The name lock is already
    // released by then, so the owner may call getters such as WindowGroup from inside it.
    std::string code2 = CameraCode();
    m_businessCB(code, text, p1, p2, code2.c_str(), windowGroup, m_businessUser);
}

std::string CPreviewOper::CameraName() const {
    std::lock_guard<std::mutex> lock(m_nameLock);
    return m_cameraName;
}

std::string CPreviewOper::CameraCode() const {
    std::lock_guard<std::mutex> lock(m_nameLock);
    return m_cameraIndexCode;
}

// Shows the current time, the camera name and the translated text for the key, in that order, in
// the play window.
void CPreviewOper::ShowDatedText(const char* key) {
    std::string text = FormatTimeText("%04d-%02d-%2d %02d:%02d:%02d ", std::time(nullptr));
    text += CameraName();
    text += Polyglot_GetValue(key);
    m_unit.SetPlayWndText(text.c_str());
}

void CPreviewOper::OnNoData() {
    // Missing live data does not matter while a file from the cache is on display.
    if (m_instantPlayback) return;
    if (m_digitalZoom) {
        m_logic.LeaveDigitalZoom();
        m_unit.DestroyDigiWnd();
        m_digitalZoom = 0;
        m_unit.SetBtnState(TBTN_DIGITAL_ZOOM, false);
    }
    m_logic.StopSound();
    m_unit.SetBtnState(TBTN_SOUND, false);
    m_unit.SetBtnValue(0);
    // Asks the logic as well as the tile's own flag, because closing during instant playback would
    // close the file's port.
    if (!m_logic.IsInstantPlayback()) m_logic.ClosePreview();
}

// Updates the tile for each message and then passes it to the owner. Cases that end in return keep
// the message inside the tile; those that end in break, and unknown codes, go on to the owner.
void CPreviewOper::OnBusinessMsg(int code, const char* text, long p1, long p2, const char* text2) {
    switch (code) {
        case BUSINES_MSG_RECORD: {
            // The stop is for the recording that raised the event: when the user has started
            // a new one by the time the task runs, the new one goes on.
            unsigned id = m_logic.GetRecordId();
            PostTask([this, id] {
                // The flag and the button change only if this recording was really stopped, so a
                // newer one keeps its lit button.
                if (m_logic.StopRecordId(id)) {
                    m_recording = 0;
                    m_unit.SetBtnState(TBTN_URGENT_RECORD, false);
                }
            });
            break;
        }
        case BUSINES_MSG_NO_DATA:
            OnNoData();
            return;
        case BUSINES_MSG_INITPLAY_FAILED:
            ShowDatedText("LAN_PRECTRL_INITPLAY_FAILED");
            // The report comes from within the logic, so only the view is reset and the logic is
            // not told to stop.
            ResetPlayView(false);
            break;
        case BUSINES_MSG_START_PREVIEW:
            // Set on the first picture rather than at the request; PrepareStart and PLAY_END put
            // it back to 0.
            m_playing = 1;
            m_unit.SetPlayWndText("");
            m_unit.SetBtnState(TBTN_SUBSTREAM, m_subStream);
            m_unit.SetBtnState(TBTN_SMART_ANALYSIS, m_logic.GetSmartFlag());
            m_unit.SetPlayState(true, m_important);
            break;
        case BUSINES_MSG_PLAY_END:
            m_playing = 0;
            break;
        case BUSINES_MSG_FILE_END:
            // The seek is posted because this runs inside the player's file-end callback.
            // SetPlayPos takes the port-change lock, and a holder of that lock may be waiting for
            // the port's thread.
            PostTask([this] { m_logic.SetPlayPos(0.0f); });
            return;
        case BUSINES_MSG_RECONNECT: {
            std::string status = m_logic.GetStatusText();
            std::string shown =
                FormatLanText("LAN_PRECTRL_RECONN_TRY", 511, {std::to_string(p2), CameraName(), status});
            // Replaces the window text on each attempt; the owner is not told.
            m_unit.SetPlayWndText(shown.c_str());
            return;
        }
        case BUSINES_MSG_PLAY_FAILED:
            ShowDatedText(p1 == PLAY_FAILED_NO_THREAD ? "LAN_PRETRL_OUTOF_RES"
                                                      : "LAN_PRECTRL_PLAY_FAILED_NET");
            ResetPlayView(false);
            break;
        case BUSINES_MSG_PLAY_KICKED:
            ShowDatedText("LAN_PRETRL_PLAY_KICKET");
            ResetPlayView(false);
            break;
        default:
            break;
    }
    // The logic's start record is the one of the play this message is about: the logic keeps
    // it until its next start, which comes only after this play's last message.
    RaiseBusinessMsg(code, text, text2, static_cast<int>(p1), static_cast<int>(p2),
                     m_logic.GetRealPlayParam().windowGroup);
}

// ---- Settings handed down ----

void CPreviewOper::SetRecordParam(const _tagRecordCfgParam& param) {
    m_recordCfg = param;
}

void CPreviewOper::SetInstancePbCfgParam(const _tagInstancePbCfgParam& param) {
    m_instantSeconds = param.instantSeconds;
    m_logic.SetInstantSeconds(param.instantSeconds);
}

// Value 0 turns the fixed picture size off and any other value turns it on. With 1 the real
// picture size is used, or 0 by 0 while it is unknown; other values pass 0 by 0.
void CPreviewOper::SetAutoSize(int value) {
    int width = 0, height = 0;
    if (value == 1 && !m_logic.GetPictureSize(&width, &height)) width = height = 0;
    m_unit.SetPictureSize(value != 0, width, height);
}

void CPreviewOper::SetStatusBarVisible(bool visible) {
    m_unit.SetStatusBarMode(visible ? 2 : 0);
}

void CPreviewOper::SetCloseBtnVisible(int visible) {
    m_unit.SetCloseBtnVisible(visible);
}

// Shares one mode with SetToolBarAlwaysHide, where 0 is hidden, 1 is always shown and 2 is
// neither. The later call wins: showing always and then passing hide 0 ends in mode 2.
void CPreviewOper::SetToolBarAlwaysShow(bool always) {
    m_unit.SetToolBarShowMode(always ? 1 : 2);
}

void CPreviewOper::SetToolBarAlwaysHide(int hide) {
    m_unit.SetToolBarShowMode(hide == 1 ? 0 : 2);
}

bool CPreviewOper::SetToolBar(const std::vector<int>& ids) {
    return m_unit.SetToolBarBtns(ids);
}

bool CPreviewOper::InsertToolBtns(const std::vector<BTN_ITEM>& items) {
    return m_unit.InsertToolBtns(items);
}

bool CPreviewOper::SetBtnStateImg(int id, int state, const void* image, bool checked) {
    return m_unit.SetBtnStateImg(id, state, image, checked);
}

bool CPreviewOper::SetBtnStateImgEx(int id, int state, const std::string& base, bool checked) {
    return m_unit.SetBtnStateImgEx(id, state, base, checked);
}

void CPreviewOper::SetToolBarStatus(int id, bool on) {
    m_unit.SetBtnState(id, on);
    // Switching this button on also enables the extended drawing; switching it off leaves that
    // flag as it is.
    if (id == TBTN_ENVIRONMENT_INFO && on) m_drawExEnabled = true;
}

void CPreviewOper::ConfigMenu(const std::vector<_tagMenuItemInfo>& items) {
    m_menuItems = items;
}

void CPreviewOper::SetPlayBuff(int frames, int bytes) {
    m_logic.SetPlayBuffer(frames, bytes);
}

void CPreviewOper::ThrowBFrameNum(int n) {
    m_logic.SetThrowBFrameNum(n);
}

void CPreviewOper::SetDecodeFrameType(int type) {
    m_logic.SetDecodeFrameType(type);
}

void CPreviewOper::SetVideoParam(int brightness, int contrast, int saturation, int hue) {
    m_logic.SetColorParam(brightness, contrast, saturation, hue);
}

void CPreviewOper::GetVideoParam(int* brightness, int* contrast, int* saturation, int* hue) {
    m_logic.GetColorParam(brightness, contrast, saturation, hue);
}

void CPreviewOper::SetSmartOn(bool on) {
    m_logic.SetSmartRender(on);
}

// True means the request was queued, not that the camera moved. A later failure to send it arrives
// as BUSINES_MSG_PTZ_FAILED. A null request gives false.
bool CPreviewOper::StartPtz(const _tagPtzReq* request) {
    return request && m_logic.PushPtz(request);
}

void CPreviewOper::SetAlarmMark(bool on) {
    m_unit.SetAlarmMark(on);
}

// Changes only the mark in the window; m_important, which comes from the start block, is not
// touched.
void CPreviewOper::SetImportantMark(bool on) {
    m_unit.SetImportantMark(on);
}
