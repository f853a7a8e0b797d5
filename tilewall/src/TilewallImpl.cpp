/*
 * The host's entry to the wall: nearly every method checks m_wall and forwards to the window or
 * its manager. WITH_MAN runs the work on the calling thread, while ON_WALL_THREAD and the explicit
 * RunOnWindowThread calls carry it to the window's thread and wait for it. InitPreview has to
 * succeed first; before it and after FiniPreview, forwarded settings are dropped and queries give
 * a fixed fallback value. The toolbar script's menu entries come in separately, through
 * ConfigMenu.
 */
#include "tilewall/TilewallImpl.h"

#include <climits>

#include "ProcessMemory.h"
#include "Tielwall.h"
#include "tilewall/TileWallCommon.h"

namespace {

// A layout index given as unsigned: beyond int it names no tile.
int IndexOf(unsigned index) {
    // An `unsigned` above INT_MAX would turn negative or wrap in a plain cast; mapping it to -1
    // gives one value for "no tile". 4294967295, a caller's -1, thus arrives as -1.
    return index > static_cast<unsigned>(INT_MAX) ? -1 : static_cast<int>(index);
}

}  // namespace

CTilewallImpl::CTilewallImpl() = default;

CTilewallImpl::~CTilewallImpl() {
    // This just drops the pointer. Window and tiles are ended by FiniPreview, which has to be
    // called before the object goes.
    m_wall = nullptr;
}

// Runs `work` on the wall's manager; `none` without a wall.
#define WITH_MAN(none, work)                  \
    do {                                      \
        if (!m_wall) return none;             \
        CWinItemMan& man = m_wall->Manager(); \
        work;                                 \
    } while (0)

// The same, carried to the wall window's thread.
#define ON_WALL_THREAD(work)                    \
    do {                                        \
        if (!m_wall) return;                    \
        CTielwall* wall = m_wall;               \
        wall->RunOnWindowThread([&] {           \
            CWinItemMan& man = wall->Manager(); \
            (void)man;                          \
            work;                               \
        });                                     \
    } while (0)

// Takes effect when InitPreview creates a wall, so it must be called before that; an existing wall
// keeps its mode.
void CTilewallImpl::SetFishEyeMode() {
    m_fishEye = 1;
}

// With a wall already there, `parent` and `count` are ignored and the call gives 1 again. The
// script is loaded on every call, and its result doesn't affect the return value.
int CTilewallImpl::InitPreview(HWND parent, unsigned count) {
    if (!m_wall) {
        auto* wall = new CTielwall();
        // The mode is set before Create because Create is what initialises the manager and its
        // tiles.
        if (m_fishEye == 1) wall->Manager().SetFishEyeMode(1);
        if (wall->Create(parent, count)) {
            // m_wall is set after Create succeeded, so other methods never reach a wall without a
            // window; after a failure it stays null and InitPreview can be called again.
            m_wall = wall;
        } else {
            delete wall;
        }
    }
    Initlua();
    return m_wall ? 1 : 0;
}

void CTilewallImpl::FiniPreview() {
    if (!m_wall) return;
    CTielwall* wall = m_wall;
    // Cleared before the teardown, so that a call made back into this object while the tiles are
    // ending finds no wall.
    m_wall = nullptr;
    // The window has to be destroyed on the thread that owns it. False means the work did not run,
    // and Destroy is then called here so that the manager is still finished before the delete.
    if (!wall->RunOnWindowThread([wall] { wall->Destroy(); })) wall->Destroy();
    delete wall;
}

// Null before InitPreview and after FiniPreview.
HWND CTilewallImpl::GetMultiHWND() {
    return m_wall ? m_wall->GetHWND() : nullptr;
}

void CTilewallImpl::MoveWindow(int x, int y, int width, int height) {
    // `wall` is the local that the macro declares. The lambda captures the arguments by reference,
    // which works because the call waits until it has run.
    ON_WALL_THREAD(wall->MoveWindow(x, y, width, height, TRUE));
}

// Callbacks are kept by the manager, not here: one registered without a wall is lost, so all of
// them are registered after InitPreview. The empty first macro argument turns `return none` into a
// plain `return`.
void CTilewallImpl::RegisterBusinesMsgCB(BusinesMsgCB callback, long user) {
    WITH_MAN(, man.SetBusinessCB(callback, user));
}
void CTilewallImpl::RegisterBusinessMsgCbfEx(BusinessMsgCbfEx callback, long user) {
    WITH_MAN(, man.SetBusinessCBEx(callback, user));
}
void CTilewallImpl::RegisterWindowMsgCB(WindowMsgCB callback, long user) {
    WITH_MAN(, man.SetWindowMsgCB(callback, user));
}
void CTilewallImpl::RegisterToolBarMsg(ToolBarMsgCB callback, void* user) {
    WITH_MAN(, man.SetToolBarCB(callback, user));
}
void CTilewallImpl::RegisterToolBarMsgEx(ToolBarMsgCBEx callback, void* user) {
    WITH_MAN(, man.SetToolBarCBEx(callback, user));
}
void CTilewallImpl::RegisterWindowDrawCB(WindowDrawCB callback, long user) {
    WITH_MAN(, man.SetDrawCB(callback, user));
}
void CTilewallImpl::RegisterWindowDrawCBEx(WindowDrawCBEx callback, long user) {
    WITH_MAN(, man.SetDrawCBEx(callback, user));
}

// Written out because ON_WALL_THREAD can't return a value. `result` stays 0 when the window is
// gone and the work never ran.
int CTilewallImpl::SetLayoutType(int type) {
    int result = 0;
    if (!m_wall) return 0;
    CTielwall* wall = m_wall;
    wall->RunOnWindowThread([&] { result = wall->Manager().SetLayoutType(type); });
    return result;
}
int CTilewallImpl::GetLayoutType() {
    // Getters for a type or an index fall back to -1, as 0 could be a real answer; counts and
    // yes/no queries fall back to 0.
    WITH_MAN(-1, return man.GetLayoutType());
}
unsigned CTilewallImpl::GetWindowCount() {
    WITH_MAN(0u, return static_cast<unsigned>(man.GetWindowCount()));
}
void CTilewallImpl::UpdateLayout() {
    ON_WALL_THREAD(man.ReloadLayout());
}
void CTilewallImpl::SetAllowSwitchWnd(int value) {
    WITH_MAN(, man.SetAllowSwitchWnd(value));
}
void CTilewallImpl::EnableSingleMode(int value) {
    WITH_MAN(, man.EnableSingleMode(value));
}
void CTilewallImpl::SetAdptSplitNum(int count, bool on) {
    WITH_MAN(, man.SetAdptSplitNum(count, on));
}
void CTilewallImpl::SetSubStreamChgMode(bool on) {
    WITH_MAN(, man.SetSubStreamChgMode(on));
}
void CTilewallImpl::SetDecodeMode(int mode) {
    WITH_MAN(, man.SetDecodeMode(mode));
}

int CTilewallImpl::HasSelWnd() {
    WITH_MAN(0, return man.HasSelWnd());
}
void CTilewallImpl::UnSelWnd() {
    WITH_MAN(, man.UnSelWnd());
}
int CTilewallImpl::SetSelWnd(int index) {
    WITH_MAN(0, return man.SetSelWnd(index));
}
int CTilewallImpl::GetSelWndIndex() {
    WITH_MAN(-1, return man.GetSelWndIndex());
}
int CTilewallImpl::GetIdlePreviewWndIndex() {
    WITH_MAN(-1, return man.GetIdleIndex());
}
int CTilewallImpl::GetWndIndexByPt(const POINT& screen) {
    WITH_MAN(-1, return man.IndexAtPoint(screen));
}
int CTilewallImpl::IsWndIdle(int index) {
    WITH_MAN(0, return man.IsWndIdle(index));
}
// Without a wall the answer is 0, so "all idle" can't be told from "no wall" being absent; callers
// that care check GetMultiHWND first.
int CTilewallImpl::IsAllIdle() {
    WITH_MAN(0, return man.IsAllIdle());
}
bool CTilewallImpl::IsSelWndPlay() {
    WITH_MAN(false, return man.IsSelWndPlay());
}
int CTilewallImpl::IsSelWndInstPlay() {
    WITH_MAN(0, return man.IsSelWndInstPlay());
}
int CTilewallImpl::GetSelWndCameraIndexCode(char* buffer, unsigned size) {
    WITH_MAN(0, return man.GetSelWndCameraIndexCode(buffer, size));
}
int CTilewallImpl::GetWndCameraIndexCodeByIndex(int index, char* buffer, unsigned size) {
    WITH_MAN(0, return man.GetWndCameraIndexCodeByIndex(index, buffer, size));
}
// Without a wall `out` is left as the caller passed it, and GetAllWndHwnds does the same.
void CTilewallImpl::GetAllPreviewCameraIndexCode(std::string& out, bool playingOnly) {
    WITH_MAN(, man.GetAllPreviewCameraIndexCode(out, playingOnly));
}
void CTilewallImpl::GetAllWndHwnds(std::vector<HWND>& out) {
    WITH_MAN(, man.GetAllWndHwnds(out));
}
int64_t CTilewallImpl::GetPlayTimeByWndIndex(int index) {
    WITH_MAN(0, return man.GetPlayTimeByIndex(index));
}

// The two unnamed text arguments are ignored here and in the next two start methods;
// StartPreviewByIndexEx is the one that passes its texts on.
int CTilewallImpl::StartPreviewByIndex(const _tagRealPlayParam& param, unsigned index, const char*,
                                       const char*) {
    WITH_MAN(0, return man.StartByIndex(param, IndexOf(index)));
}
// Without a wall this returns 0 and leaves `*index` unwritten, so the caller reads it after
// success alone.
int CTilewallImpl::StartPreviewInIdle(const _tagRealPlayParam& param, int* index, const char*, const char*) {
    WITH_MAN(0, return man.StartInIdle(param, index));
}
int CTilewallImpl::StartPreviewByPt(const _tagRealPlayParam& param, const POINT& screen, int* index,
                                    const char*, const char*) {
    WITH_MAN(0, return man.StartByPoint(param, screen, index));
}
int CTilewallImpl::StartPreviewByIndexEx(const _tagRealPlayUrl& url, unsigned index, const char* text1,
                                         const char* text2) {
    WITH_MAN(0, return man.StartByUrl(url, IndexOf(index), text1, text2));
}
// An index beyond int reaches the manager as -1 and not as some other tile's number.
void CTilewallImpl::StopPreviewByIndex(unsigned index) {
    WITH_MAN(, man.StopByIndex(IndexOf(index)));
}
void CTilewallImpl::StopAllPrview() {
    StopAllPrviewEx(false);
}
// Both calls form a single macro argument, since a semicolon doesn't split one. StopAll comes
// first because AfterQueuedWork waits for work that is already queued; swapped, the memory would
// be returned before the tiles had stopped.
void CTilewallImpl::StopAllPrviewEx(bool quiet) {
    // The tiles stop on their own task loops, and their stream sessions' threads end after
    // that: the memory goes back once the last of them is done.
    WITH_MAN(, man.StopAll(quiet); man.AfterQueuedWork(&ReturnFreeMemoryToSystem));
}

void CTilewallImpl::SetRecordParam(const _tagRecordCfgParam& param) {
    WITH_MAN(, man.SetRecordParam(param));
}
void CTilewallImpl::SetSnapParam(const _tagSnapParam& param) {
    WITH_MAN(, man.SetSnapParam(param));
}
void CTilewallImpl::SetInstancePbCfgParam(const _tagInstancePbCfgParam& param) {
    WITH_MAN(, man.SetInstancePbCfgParam(param));
}
int CTilewallImpl::StartRecord() {
    WITH_MAN(0, return man.StartRecord());
}
void CTilewallImpl::StopRecord() {
    WITH_MAN(, man.StopRecord());
}
int CTilewallImpl::IsRecording() {
    WITH_MAN(0, return man.IsRecording());
}
int CTilewallImpl::SnapShot(bool continuous) {
    WITH_MAN(0, return man.SnapShot(continuous));
}
int CTilewallImpl::SnapShotByWndIdx(int index, const char* path) {
    // The fallback is -1 here, whereas SnapShot gives 0 without a wall.
    WITH_MAN(-1, return man.SnapShotByIndex(index, path));
}
void CTilewallImpl::CloseSound() {
    WITH_MAN(, man.CloseSound());
}
bool CTilewallImpl::StartPtz(int index, _tagPtzReq* request) {
    WITH_MAN(false, return man.StartPtz(index, request));
}

void CTilewallImpl::Set3DMode(int mode) {
    WITH_MAN(, man.Set3DMode(mode));
}
int CTilewallImpl::Get3DMode() {
    WITH_MAN(0, return man.Get3DMode());
}
int CTilewallImpl::GetEagleMode() {
    WITH_MAN(0, return man.GetEagleMode());
}
void CTilewallImpl::SetVideoParam(long brightness, long contrast, long saturation, long hue) {
    WITH_MAN(, man.SetVideoParam(brightness, contrast, saturation, hue));
}
// Without a wall none of the four values is written, so the caller should initialise them.
void CTilewallImpl::GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue) {
    WITH_MAN(, man.GetVideoParam(brightness, contrast, saturation, hue));
}
void CTilewallImpl::SetAutoSize(int value) {
    WITH_MAN(, man.SetAutoSize(value));
}
int CTilewallImpl::IsAutoSize() {
    WITH_MAN(0, return man.IsAutoSize());
}
void CTilewallImpl::SetSmartOn(bool on) {
    WITH_MAN(, man.SetSmartOn(on));
}
void CTilewallImpl::SetStatusBarVisible(int value) {
    WITH_MAN(, man.SetStatusBarVisible(value));
}
void CTilewallImpl::SetCloseBtnVisible(int value) {
    WITH_MAN(, man.SetCloseBtnVisible(value));
}
void CTilewallImpl::SetToolBarAlwaysShow(int value) {
    WITH_MAN(, man.SetToolBarAlwaysShow(value));
}
void CTilewallImpl::SetToolBarAlwaysHide(int value) {
    WITH_MAN(, man.SetToolBarAlwaysHide(value));
}
void CTilewallImpl::SetToolBar(const std::vector<int>& ids, int index) {
    WITH_MAN(, man.SetToolBar(ids, index));
}
void CTilewallImpl::SetToolBarByIndexCode(const std::vector<int>& ids, const char* code) {
    WITH_MAN(, man.SetToolBarByCode(ids, code));
}
void CTilewallImpl::SetToolBarStatusByIndex(unsigned index, int id, bool on) {
    WITH_MAN(, man.SetToolBarStatus(IndexOf(index), id, on));
}
bool CTilewallImpl::InsertNewToolBtn(const std::vector<BTN_ITEM>& buttons, int index) {
    WITH_MAN(false, return man.InsertToolBtns(buttons, index));
}
bool CTilewallImpl::SetBtnStateImg(int id, int state, int index, const void* image, bool flag) {
    WITH_MAN(false, return man.SetBtnStateImg(id, state, index, image, flag));
}
bool CTilewallImpl::SetBtnStateImgEx(int id, int state, int index, std::string pngPath, bool flag) {
    WITH_MAN(false, return man.SetBtnStateImgEx(id, state, index, pngPath, flag));
}

// Works on a copy, so the caller's list stays unchanged, and puts the script's entries behind the
// given ones. The script menus are read anew on each call, unless HideluaMenus has hidden them.
void CTilewallImpl::ConfigMenu(const std::vector<_tagMenuItemInfo>& items, int index) {
    std::vector<_tagMenuItemInfo> menu = items;
    if (!m_hideScriptMenus) AddLuaBtnInfo(menu);
    WITH_MAN(, man.ConfigMenu(menu, index));
}
// Passes the list on as given: script entries are added by ConfigMenu alone.
void CTilewallImpl::ConfigMenuByInexCode(const std::vector<_tagMenuItemInfo>& items, const char* code) {
    WITH_MAN(, man.ConfigMenuByCode(items, code));
}
// Checked by the next ConfigMenu; a menu that was already configured isn't changed here.
void CTilewallImpl::HideluaMenus(bool hide) {
    m_hideScriptMenus = hide;
}
// Needs no wall, so it can also be called on its own, for instance to learn whether the script
// loaded, which InitPreview doesn't report.
bool CTilewallImpl::Initlua() {
    return LoadToolBarScript();
}
void CTilewallImpl::AddLuaBtnInfo(std::vector<_tagMenuItemInfo>& items) {
    std::vector<ScriptMenuItem> script;
    ReadScriptMenus(script);
    // Appends, keeping what `items` holds. A script entry has a single text, which fills both text
    // fields of the menu item.
    for (const ScriptMenuItem& item : script) items.push_back({item.id, item.text, item.text});
}
// Goes to the window's thread because marking a tile may start the flash timer, which belongs to
// that window. `code` has to stay valid just for the call, as the caller waits.
void CTilewallImpl::SetWindowFlick(const char* code, int on) {
    if (!m_wall) return;
    CTielwall* wall = m_wall;
    wall->RunOnWindowThread([&] { wall->SetWindowFlick(code, on); });
}
// Unlike SetWindowFlick this touches no timer here and runs on the calling thread.
void CTilewallImpl::SetWindowAlrFlag(const char* code, int value) {
    WITH_MAN(, man.SetAlarmMarkByCode(code, value));
}
void CTilewallImpl::SetWindowTextA(const char* code, const char* text) {
    WITH_MAN(, man.SetWindowTextByCode(code, text));
}

void CTilewallImpl::SetPlayBuff(int frames, int poolBytes, int index) {
    WITH_MAN(, man.SetPlayBuff(frames, poolBytes, index));
}
void CTilewallImpl::ThrowBFrameNum(unsigned long count, int index) {
    WITH_MAN(, man.ThrowBFrameNum(count, index));
}
void CTilewallImpl::SetDecodeFrameType(unsigned long type, int index) {
    WITH_MAN(, man.SetDecodeFrameType(type, index));
}

void CTilewallImpl::SetFishEyePlaceType(int type) {
    WITH_MAN(, man.SetFishEyePlaceType(type));
}
void CTilewallImpl::AdjustFishEyeView(bool reopen) {
    // Carried to the window's thread, whereas StopAllFishEyeView below runs on the caller's.
    ON_WALL_THREAD(man.AdjustFishEyeView(reopen));
}
void CTilewallImpl::StopAllFishEyeView(bool clearBoxes) {
    WITH_MAN(, man.StopAllFishEyeView(clearBoxes));
}
// 0 covers three cases: no wall, a window that is gone so that the work never ran, and a manager
// that returned false for `xml`.
int CTilewallImpl::SetFishEyeParam(const std::string& xml) {
    if (!m_wall) return 0;
    CTielwall* wall = m_wall;
    bool ok = false;
    wall->RunOnWindowThread([&] { ok = wall->Manager().SetFishEyeParam(xml); });
    return ok ? 1 : 0;
}
// Read directly on the calling thread, unlike the setter. Without a wall `xml` keeps its content
// and the result is 0.
int CTilewallImpl::GetFishEyeParam(std::string& xml) {
    WITH_MAN(0, return man.GetFishEyeParam(xml) ? 1 : 0);
}
