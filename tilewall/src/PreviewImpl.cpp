/*
 * Passes the operations on one tile position of the wall on to the CPreviewTile held in m_pOper.
 * Create fills that slot and Destroy empties it; between the two, almost every method hands a
 * lambda to Call, naming the value to return when there is no tile, or to Do, which takes no such
 * value. Settings and callbacks go straight to the current tile and are not remembered here, so
 * they have to follow Create and be given again to a new tile. CPreviewItem is a thin layer over
 * the same object that reports success for moving and showing whatever the tile did.
 */
#include "PreviewImpl.h"

#include "qlog/qlog.h"

// Releases the slot's reference without calling CPreviewTile::Destroy; that is done by
// CPreviewImpl::Destroy, which the owner calls first.
CPreviewImpl::~CPreviewImpl() = default;

// Fills the slot once. With a tile already present it returns true at once and the three arguments
// have no effect, so a different parent or mode needs Destroy first. False means MakePreviewTile
// gave nothing; the slot then stays empty and a later call can try again.
bool CPreviewImpl::Create(HWND parent, bool fisheyeMode, bool withCloseButton) {
    if (Tile()) return true;
    std::shared_ptr<CPreviewTile> tile = MakePreviewTile();
    if (!tile) return false;
    // Init runs while the tile is known only to this function. Storing it first would let another
    // thread reach a tile that is not yet set up.
    tile->Init(parent, fisheyeMode, withCloseButton);
    m_pOper.store(tile);
    return true;
}

// Takes the tile out of the slot and then shuts it down. A second call finds null and returns
// without touching the tile or writing the log line. Afterwards Create can make a fresh tile,
// which starts without the settings and callbacks given to the old one.
void CPreviewImpl::Destroy() {
    // The exchange empties the slot before the shutdown starts, so calls that begin later find no
    // tile, and of two overlapping calls only one receives the pointer. The local shared_ptr keeps
    // the object alive until this function has finished with it.
    std::shared_ptr<CPreviewTile> tile = m_pOper.exchange(nullptr);
    if (!tile) return;
    tile->Destroy();
    qlog::log(5, "SinglePreview", "<delete m_pOper>");
}

// The answer holds only for the moment of the call, as another thread may empty the slot right
// after it. Code that needs a tile should therefore rely on the fallback of the operation itself
// and not on a check made beforehand.
bool CPreviewImpl::HasTile() const {
    return Tile() != nullptr;
}

int CPreviewImpl::Move(int x, int y, int width, int height) {
    return Call(0, [&](CPreviewTile& t) { return t.Move(x, y, width, height); });
}
void CPreviewImpl::GetWindowRect(RECT* out) {
    Do([&](CPreviewTile& t) { t.GetWindowRect(out); });
}
void CPreviewImpl::Show(int show) {
    Do([&](CPreviewTile& t) { t.ShowWindow(show); });
}
int CPreviewImpl::IsWindowVisible() {
    return Call(0, [](CPreviewTile& t) { return t.IsWindowVisible(); });
}
// The result type is spelled out because nullptr by itself does not name HWND as the type to
// return.
HWND CPreviewImpl::GetHWND() {
    return Call<HWND>(nullptr, [](CPreviewTile& t) { return t.GetHWND(); });
}

int CPreviewImpl::StartRealPlay(const _tagRealPlayParam& param, bool force, const char* text1,
                                const char* text2) {
    return Call(0, [&](CPreviewTile& t) { return t.StartRealPlay(param, force, text1, text2); });
}
// The record must travel by reference all the way: its url member is declared with one character
// and the rest of the text lies behind the structure. A copy by value would keep only that first
// character and lose the rest of the URL.
int CPreviewImpl::StartRealPlayByUrl(const _tagRealPlayUrl& url, const char* text1, const char* text2) {
    return Call(0, [&](CPreviewTile& t) { return t.StartRealPlayByUrl(url, text1, text2); });
}
// Only quiet is left to the caller; the first argument of StopRealPlay is fixed to true here.
void CPreviewImpl::Stop(bool quiet) {
    Do([&](CPreviewTile& t) { t.StopRealPlay(true, quiet); });
}
// Hands done to the tile, or runs it at once on the caller's thread when there is no tile, so that
// a caller waiting for it is not left hanging. Because it can run before this method returns, the
// caller must not hold a non-recursive lock that done also takes. Tile() is read once into a
// local, so the test and the call concern the same tile even if the slot is emptied in between.
void CPreviewImpl::AfterQueuedWork(std::function<void()> done) {
    if (auto tile = Tile())
        tile->AfterQueuedWork(std::move(done));
    else
        done();
}
// Returns 1 whenever a tile was there to be asked, and 0 otherwise. After a 0 nothing has been
// written to out, so the caller must not read it unless it was filled beforehand.
int CPreviewImpl::GetRealPlayParam(_tagRealPlayParam* out) {
    return Call(0, [&](CPreviewTile& t) {
        t.GetRealPlayParam(out);
        return 1;
    });
}

// A position without a tile counts as not idle, so a search for a free tile passes over it.
// HasStream gives 0 for it as well, which means that "not idle" must not be read as "playing".
int CPreviewImpl::IsIdle() {
    return Call(0, [](CPreviewTile& t) { return t.IsIdle(); });
}
int CPreviewImpl::HasStream() {
    return Call(0, [](CPreviewTile& t) { return t.HasStream(); });
}
int CPreviewImpl::IsInstantPlayback() {
    return Call(0, [](CPreviewTile& t) { return t.IsInstantPlayback(); });
}
int CPreviewImpl::IsMouseBusy() {
    return Call(0, [](CPreviewTile& t) { return t.IsMouseBusy(); });
}
int CPreviewImpl::IsRecording() {
    return Call(0, [](CPreviewTile& t) { return t.IsRecording(); });
}
int CPreviewImpl::IsSoundOpen() {
    return Call(0, [](CPreviewTile& t) { return t.IsSoundOpen(); });
}
// -1, not 0, without a tile: 0 is a valid play port and may be another tile's.
int CPreviewImpl::GetPlayPort() {
    return Call(-1, [](CPreviewTile& t) { return t.GetPlayPort(); });
}
// The type is given explicitly to keep the result 64 bits wide; the plain literal 0 is an int.
int64_t CPreviewImpl::GetPlayTime() {
    return Call<int64_t>(0, [](CPreviewTile& t) { return t.GetPlayTime(); });
}
// nullopt, and not an empty string, stands for a missing tile. Comparing it with a camera code,
// even an empty one, then gives no match, whereas an empty fallback would make a position without
// a tile match a search for "".
std::optional<std::string> CPreviewImpl::GetCameraIndexCode() {
    return Call<std::optional<std::string>>(std::nullopt,
                                            [](CPreviewTile& t) { return t.GetCameraIndexCode(); });
}
int CPreviewImpl::Get3DMode() {
    return Call(0, [](CPreviewTile& t) { return t.Get3DMode(); });
}
bool CPreviewImpl::GetEagleMode() {
    return Call(false, [](CPreviewTile& t) { return t.GetEagleMode(); });
}
bool CPreviewImpl::GetFlickerMark() {
    return Call(false, [](CPreviewTile& t) { return t.GetFlickerMark(); });
}
void CPreviewImpl::SetFlickerMark(bool on) {
    Do([&](CPreviewTile& t) { t.SetFlickerMark(on); });
}

// Like the other setters here, this reaches only the tile present now; nothing is kept for a tile
// created later, so the settings are handed over again after each Create.
void CPreviewImpl::SetSnapParam(const _tagSnapParam& param) {
    Do([&](CPreviewTile& t) { t.SetSnapParam(param); });
}
void CPreviewImpl::SetRecordParam(const _tagRecordCfgParam& param) {
    Do([&](CPreviewTile& t) { t.SetRecordParam(param); });
}
void CPreviewImpl::SetInstancePbCfgParam(const _tagInstancePbCfgParam& param) {
    Do([&](CPreviewTile& t) { t.SetInstancePbCfgParam(param); });
}
void CPreviewImpl::SetDecodeFlag(bool on) {
    Do([&](CPreviewTile& t) { t.SetDecodeFlag(on); });
}
void CPreviewImpl::SetAutoSize(int value) {
    Do([&](CPreviewTile& t) { t.SetAutoSize(value); });
}
void CPreviewImpl::SetToolBarStatus(int id, bool on) {
    Do([&](CPreviewTile& t) { t.SetToolBarStatus(id, on); });
}
void CPreviewImpl::SetStatusBarVisible(int visible) {
    Do([&](CPreviewTile& t) { t.SetStatusBarVisible(visible); });
}
void CPreviewImpl::SetCloseBtnVisible(int visible) {
    Do([&](CPreviewTile& t) { t.SetCloseBtnVisible(visible); });
}
void CPreviewImpl::SetToolBarAlwaysShow(int show) {
    Do([&](CPreviewTile& t) { t.SetToolBarAlwaysShow(show); });
}
void CPreviewImpl::SetToolBarAlwaysHide(int hide) {
    Do([&](CPreviewTile& t) { t.SetToolBarAlwaysHide(hide); });
}
void CPreviewImpl::SetPlayBuff(int frames, int poolBytes) {
    Do([&](CPreviewTile& t) { t.SetPlayBuff(frames, poolBytes); });
}
void CPreviewImpl::ThrowBFrameNum(unsigned long count) {
    Do([&](CPreviewTile& t) { t.ThrowBFrameNum(count); });
}
void CPreviewImpl::SetDecodeFrameType(unsigned long type) {
    Do([&](CPreviewTile& t) { t.SetDecodeFrameType(type); });
}
void CPreviewImpl::ConfigMenu(const std::vector<_tagMenuItemInfo>& items) {
    Do([&](CPreviewTile& t) { t.ConfigMenu(items); });
}
void CPreviewImpl::SetToolBar(const std::vector<int>& ids) {
    Do([&](CPreviewTile& t) { t.SetToolBar(ids); });
}
void CPreviewImpl::SetSmartOn(bool on) {
    Do([&](CPreviewTile& t) { t.SetSmartOn(on); });
}
void CPreviewImpl::SetVideoParam(long brightness, long contrast, long saturation, long hue) {
    Do([&](CPreviewTile& t) { t.SetVideoParam(brightness, contrast, saturation, hue); });
}
// No fallback is involved, and nothing here fills the four outputs when the tile is missing.
// Callers set them to usable values before the call.
void CPreviewImpl::GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue) {
    Do([&](CPreviewTile& t) { t.GetVideoParam(brightness, contrast, saturation, hue); });
}
void CPreviewImpl::SetPtzImages(const TileDirectionImages& images, int count) {
    Do([&](CPreviewTile& t) { t.SetPtzImages(images, count); });
}
void CPreviewImpl::SetStreamType(bool subStream) {
    Do([&](CPreviewTile& t) { t.SetStreamType(subStream); });
}

// tick and continuous are the values of this one request; in the tile they replace the stamp and
// continuous fields of the record given to SetSnapParam. The last argument of the tile's method is
// fixed to true here.
int CPreviewImpl::SnapShot(unsigned long tick, bool continuous) {
    return Call(0, [&](CPreviewTile& t) { return t.SnapShot(tick, continuous, true); });
}
// Without a tile this gives -1, unlike SnapShot, which gives 0, so the two results cannot be
// tested in the same way.
int CPreviewImpl::SnapShotEx(const char* path) {
    return Call(-1, [&](CPreviewTile& t) { return t.SnapShotEx(path); });
}
// A 0 can mean a missing tile as well as a 0 from the tile itself; the two look the same to the
// caller.
int CPreviewImpl::StartRecord() {
    return Call(0, [](CPreviewTile& t) { return t.StartRecord(true); });
}
void CPreviewImpl::StopRecord() {
    Do([](CPreviewTile& t) { t.StopRecord(); });
}
void CPreviewImpl::CloseSound() {
    Do([](CPreviewTile& t) { t.CloseSound(); });
}
void CPreviewImpl::SetWindowText(const char* text) {
    Do([&](CPreviewTile& t) { t.SetWindowText(text); });
}
void CPreviewImpl::SetAlarmMark(bool on) {
    Do([&](CPreviewTile& t) { t.SetAlarmMark(on); });
}
void CPreviewImpl::Set3DMode(int mode) {
    Do([&](CPreviewTile& t) { t.Set3DMode(mode); });
}
int CPreviewImpl::InsertToolBtns(const std::vector<BTN_ITEM>& buttons) {
    return Call(0, [&](CPreviewTile& t) { return t.InsertToolBtns(buttons); });
}
int CPreviewImpl::SetBtnStateImg(int id, int state, const void* image, bool flag) {
    return Call(0, [&](CPreviewTile& t) { return t.SetBtnStateImg(id, state, image, flag); });
}
int CPreviewImpl::SetBtnStateImgEx(int id, int state, const std::string& pngPath, bool flag) {
    return Call(0, [&](CPreviewTile& t) { return t.SetBtnStateImgEx(id, state, pngPath, flag); });
}
// The tile's queue stores the record by value, so the caller may reuse or drop its own once the
// call has returned.
int CPreviewImpl::StartPtz(const _tagPtzReq* request) {
    return Call(0, [&](CPreviewTile& t) { return t.StartPtz(request); });
}

void CPreviewImpl::SetFishEyePlaceType(int type) {
    Do([&](CPreviewTile& t) { t.SetFishEyePlaceType(type); });
}
// The play port comes from the caller and is not looked up through this object's GetPlayPort, so a
// view can be opened on a port that another tile plays.
bool CPreviewImpl::OpenFishEyeView(int playPort, bool reopen, int correctType) {
    return Call(false, [&](CPreviewTile& t) { return t.OpenFishEyeView(playPort, reopen, correctType); });
}
void CPreviewImpl::CloseFishEyeView() {
    Do([](CPreviewTile& t) { t.CloseFishEyeView(); });
}
bool CPreviewImpl::SetFishEyeParam(const VPLAY_FEC_PARAM& param) {
    return Call(false, [&](CPreviewTile& t) { return t.SetFishEyeParam(param); });
}
// False also covers the missing tile, and then param has not been filled; use its contents only
// after true.
bool CPreviewImpl::GetFishEyeParam(VPLAY_FEC_PARAM* param) {
    return Call(false, [&](CPreviewTile& t) { return t.GetFishEyeParam(param); });
}
bool CPreviewImpl::MoveFishEyeView(int kind, int id, const float* data, int size) {
    return Call(false, [&](CPreviewTile& t) { return t.MoveFishEyeView(kind, id, data, size); });
}
void CPreviewImpl::SetFishEyeViewId(int id) {
    Do([&](CPreviewTile& t) { t.SetFishEyeViewId(id); });
}
int CPreviewImpl::GetFishEyeViewId() {
    return Call(-1, [](CPreviewTile& t) { return t.GetFishEyeViewId(); });
}
void CPreviewImpl::SetFishEyeSelBox(int id) {
    Do([&](CPreviewTile& t) { t.SetFishEyeSelBox(id); });
}
void CPreviewImpl::SetFishEyeBoxes(const std::map<int, FishEyeBox>& boxes) {
    Do([&](CPreviewTile& t) { t.SetFishEyeBoxes(boxes); });
}
void CPreviewImpl::GetFishEyeBoxes(std::map<int, FishEyeBox>* out) {
    Do([&](CPreviewTile& t) { t.GetFishEyeBoxes(out); });
}
void CPreviewImpl::ClearFishEyeBoxes() {
    Do([](CPreviewTile& t) { t.ClearFishEyeBoxes(); });
}

HWND CPreviewImpl::GetPlayHWND() {
    return Call<HWND>(nullptr, [](CPreviewTile& t) { return t.GetPlayHWND(); });
}
void CPreviewImpl::SetMenuEnable(bool enable) {
    Do([&](CPreviewTile& t) { t.SetMenuEnable(enable); });
}
int CPreviewImpl::IsPtzMode() {
    return Call(0, [](CPreviewTile& t) { return t.IsPtzMode(); });
}
int CPreviewImpl::EnterDigitalZoom() {
    return Call(0, [](CPreviewTile& t) { return t.EnterDigitalZoom(); });
}
void CPreviewImpl::LeaveDigitalZoom() {
    Do([](CPreviewTile& t) { t.LeaveDigitalZoom(); });
}
int CPreviewImpl::IsDigitalZoom() {
    return Call(0, [](CPreviewTile& t) { return t.IsDigitalZoom(); });
}
void CPreviewImpl::StopSnapShot() {
    Do([](CPreviewTile& t) { t.StopSnapShot(); });
}
int CPreviewImpl::OpenSound() {
    return Call(0, [](CPreviewTile& t) { return t.OpenSound(); });
}
// This and the other overlay methods with a result give -1 without a tile, so test for -1, not 0,
// to notice that nothing was added.
int CPreviewImpl::AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& rect,
                                 int id) {
    return Call(-1, [&](CPreviewTile& t) { return t.AddTextOverlay(text, colour, fontHeight, rect, id); });
}
int CPreviewImpl::AddRectOverlay(COLORREF colour, const RECT& screenRect, int id) {
    return Call(-1, [&](CPreviewTile& t) { return t.AddRectOverlay(colour, screenRect, id); });
}
int CPreviewImpl::SetGridOverlay(const char* cells, int rows, COLORREF colour, int id) {
    return Call(-1, [&](CPreviewTile& t) { return t.SetGridOverlay(cells, rows, colour, id); });
}
int CPreviewImpl::AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour,
                                     int id) {
    return Call(-1,
                [&](CPreviewTile& t) { return t.AddFracRectOverlay(left, top, right, bottom, colour, id); });
}
// The array parameter is really a plain pointer, so its length is not enforced: the caller
// provides room for four ints, and sets them first if it may meet a missing tile.
void CPreviewImpl::GetDragBoxRegion(int out[4]) {
    Do([&](CPreviewTile& t) { t.GetDragBoxRegion(out); });
}
// No size goes along with the buffer; the caller has to provide room for the whole grid.
void CPreviewImpl::GetGrid(char* out) {
    Do([&](CPreviewTile& t) { t.GetGrid(out); });
}
void CPreviewImpl::RemoveOverlay(int id) {
    Do([&](CPreviewTile& t) { t.RemoveOverlay(id); });
}
int CPreviewImpl::EnterInstantPlayback() {
    return Call(0, [](CPreviewTile& t) { return t.EnterInstantPlayback(); });
}
void CPreviewImpl::LeaveInstantPlayback() {
    Do([](CPreviewTile& t) { t.LeaveInstantPlayback(); });
}
void CPreviewImpl::SetDragBoxMode(int mode, int kind, int keep, int clearOnPress) {
    Do([&](CPreviewTile& t) { t.SetDragBoxMode(mode, kind, keep, clearOnPress); });
}
void CPreviewImpl::ClearDragBox() {
    Do([](CPreviewTile& t) { t.ClearDragBox(); });
}
int CPreviewImpl::GetFishEyeSelBox() {
    return Call(-1, [](CPreviewTile& t) { return t.GetFishEyeSelBox(); });
}
void CPreviewImpl::SetBtnState(int id, bool on) {
    Do([&](CPreviewTile& t) { t.SetBtnState(id, on); });
}

// Each callback is set on the present tile together with its user pointer, and neither is stored
// here. Registration therefore comes after Create, and once more after a Destroy and Create pair.
// The object behind user must stay valid for as long as the tile may call back.
void CPreviewImpl::SetBusinessCallBack(TileBusinessCB callback, void* user) {
    Do([&](CPreviewTile& t) { t.SetBusinessCallBack(callback, user); });
}
void CPreviewImpl::SetWindowMsgCallBack(TileWindowMsgCB callback, void* user) {
    Do([&](CPreviewTile& t) { t.SetWindowMsgCallBack(callback, user); });
}
void CPreviewImpl::SetToolBarCallBack(TileToolBarCB callback, void* user) {
    Do([&](CPreviewTile& t) { t.SetToolBarCallBack(callback, user); });
}
void CPreviewImpl::SetDrawCallBack(TileDrawCB callback, void* user) {
    Do([&](CPreviewTile& t) { t.SetDrawCallBack(callback, user); });
}
void CPreviewImpl::SetDrawCallBackEx(TileDrawExCB callback, void* user) {
    Do([&](CPreviewTile& t) { t.SetDrawCallBackEx(callback, user); });
}
void CPreviewImpl::SetFishEyeViewCallBack(FishEyeViewChangeCB callback, void* user) {
    Do([&](CPreviewTile& t) { t.SetFishEyeViewCallBack(callback, user); });
}

// Returns 1 in every case and drops the inner result: with no tile, m_impl.Move gives 0 and the
// caller still gets 1. The value is thus no sign that a window moved.
int CPreviewItem::Move(int x, int y, int width, int height) {
    m_impl.Move(x, y, width, height);
    return 1;
}

// The inner Show has no result, so the 1 says only that the request was passed on; IsWindowVisible
// on the inner object asks the tile itself.
int CPreviewItem::Show(int show) {
    m_impl.Show(show);
    return 1;
}
