// The preview library's tile (CPreviewOper) behind the wall's tile interface. The tile's
// callback types carry ints where the wall's carry longs and references where it carries
// pointers, so the adapter registers its own entries and passes each event on.
#include <atomic>

#include "PreviewOper.h"
#include "PreviewTile.h"

// Lets the wall drive a CPreviewOper through the CPreviewTile interface. Calls go down by plain
// forwarding, with small conversions where the two sides differ in number type, container or
// struct layout. Five kinds of event come up through static entries that are registered once, at
// construction, and that look up the owner's current callback each time they fire. Those callback
// and user pairs are the adapter's only state besides the wrapped object, and they are atomic
// because an event may arrive on another thread than the one that sets them. The wall gets an
// instance from the factory function at the end and must call Init on it itself.
static_assert(kRegionGridRows == 18 && kRegionGridColumns == 22, "the tile interface names the grid's size");

namespace {

// Takes no mutex in either direction, so an owner may call back into the tile from inside a
// callback without meeting a lock of the adapter. The atomic members also make the class
// non-copyable, which matters because the wrapped object keeps this address as its user pointer.
class PreviewOperTile : public CPreviewTile {
  public:
    // Registers before Init can run, so events raised while the window is being made already reach
    // the entries. The body runs after all members are initialised, so an entry that fires early
    // finds null callbacks and gives its default answer.
    PreviewOperTile() {
        m_oper.SetBusinessCallBack(&PreviewOperTile::OnBusiness, this);
        m_oper.SetWndMsgCallBack(&PreviewOperTile::OnWindowMsg, this);
        m_oper.SetToolBarCallBack(&PreviewOperTile::OnToolBar, this);
        m_oper.SetDrawCallBack(&PreviewOperTile::OnDraw, this);
        m_oper.SetDrawExCallBack(&PreviewOperTile::OnDrawEx, this);
    }

    int Init(HWND parent, bool fisheyeMode, bool withCloseButton) override {
        return m_oper.Init(parent, fisheyeMode, withCloseButton);
    }
    // Leaves the callbacks registered, so an event raised during teardown is still passed to the
    // owner. An owner that wants silence sets its callbacks to null first.
    void Destroy() override { m_oper.Destroy(); }
    int Move(int x, int y, int width, int height) override { return m_oper.Move(x, y, width, height); }
    void GetWindowRect(RECT* out) override { m_oper.GetWindowRect(out); }
    void ShowWindow(int show) override { m_oper.ShowWindow(show); }
    int IsWindowVisible() override { return m_oper.IsWindowVisible(); }
    HWND GetHWND() override { return m_oper.GetHWND(); }

    int StartRealPlay(const _tagRealPlayParam& param, bool force, const char* text1,
                      const char* text2) override {
        return m_oper.StartRealPlay(param, force, text1, text2);
    }
    int StartRealPlayByUrl(const _tagRealPlayUrl& url, const char* text1, const char* text2) override {
        return m_oper.StartRealPlayByUrl(url, text1, text2);
    }
    void StopRealPlay(bool clearText, bool quiet) override { m_oper.StopRealPlay(clearText, quiet); }
    // Replaces the interface's default, which would run done at once, ahead of starts and stops
    // that are still waiting. The wrapped object decides when it runs; the move hands over
    // whatever the function captured instead of copying it.
    void AfterQueuedWork(std::function<void()> done) override { m_oper.AfterQueuedWork(std::move(done)); }
    void GetRealPlayParam(_tagRealPlayParam* out) override { m_oper.GetRealPlayParam(out); }

    int IsIdle() override { return m_oper.IsIdle(); }
    int HasStream() override { return m_oper.HasStream(); }
    int IsInstantPlayback() override { return m_oper.IsInstantPlayback(); }
    int IsMouseBusy() override { return m_oper.IsMouseBusy(); }
    int IsRecording() override { return m_oper.IsRecording(); }
    int IsSoundOpen() override { return m_oper.IsSoundOpen(); }
    int GetPlayPort() override { return m_oper.GetPlayPort(); }
    int64_t GetPlayTime() override { return m_oper.GetPlayTime(); }
    std::string GetCameraIndexCode() override { return m_oper.GetCameraIndexCode(); }
    int Get3DMode() override { return m_oper.Get3DMode(); }
    bool GetEagleMode() override { return m_oper.IsEagleEyeOn(); }
    bool GetFlickerMark() override { return m_oper.GetFlickerMark(); }
    void SetFlickerMark(bool on) override { m_oper.SetFlickerMark(on); }

    void SetSnapParam(const _tagSnapParam& param) override { m_oper.SetSnapParam(param); }
    void SetRecordParam(const _tagRecordCfgParam& param) override { m_oper.SetRecordParam(param); }
    void SetInstancePbCfgParam(const _tagInstancePbCfgParam& param) override {
        m_oper.SetInstancePbCfgParam(param);
    }
    // Goes to the object behind Logic() and not to the wrapped object itself, and turns the bool
    // into the 1 or 0 passed there.
    void SetDecodeFlag(bool on) override { m_oper.Logic().SetDecodeFlag(on ? 1 : 0); }
    void SetAutoSize(int value) override { m_oper.SetAutoSize(value); }
    void SetToolBarStatus(int id, bool on) override { m_oper.SetToolBarStatus(id, on); }
    // Any non-zero value counts as visible, so 2 and -1 both become true. The close button setter
    // below passes its int through unchanged instead, so the two are not interchangeable in what
    // they preserve.
    void SetStatusBarVisible(int visible) override { m_oper.SetStatusBarVisible(visible != 0); }
    void SetCloseBtnVisible(int visible) override { m_oper.SetCloseBtnVisible(visible); }
    void SetToolBarAlwaysShow(int show) override { m_oper.SetToolBarAlwaysShow(show != 0); }
    void SetToolBarAlwaysHide(int hide) override { m_oper.SetToolBarAlwaysHide(hide); }
    void SetPlayBuff(int frames, int poolBytes) override { m_oper.SetPlayBuff(frames, poolBytes); }
    // The count must fit an int: values up to 2147483647 arrive unchanged.
    void ThrowBFrameNum(unsigned long count) override { m_oper.ThrowBFrameNum(static_cast<int>(count)); }
    void SetDecodeFrameType(unsigned long type) override {
        m_oper.SetDecodeFrameType(static_cast<int>(type));
    }
    void ConfigMenu(const std::vector<_tagMenuItemInfo>& items) override { m_oper.ConfigMenu(items); }
    void SetToolBar(const std::vector<int>& ids) override { m_oper.SetToolBar(ids); }
    void SetSmartOn(bool on) override { m_oper.SetSmartOn(on); }
    // The four values are narrowed without a range check, so each must fit an int.
    void SetVideoParam(long brightness, long contrast, long saturation, long hue) override {
        m_oper.SetVideoParam(static_cast<int>(brightness), static_cast<int>(contrast),
                             static_cast<int>(saturation), static_cast<int>(hue));
    }
    // Reads into int locals because a long pointer cannot stand in for an int pointer, even where
    // both types have the same size. The locals start at 0, so a value the wrapped object does not
    // fill in comes back as 0. All four pointers are written unconditionally and must not be null.
    void GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue) override {
        int b = 0, c = 0, s = 0, h = 0;
        m_oper.GetVideoParam(&b, &c, &s, &h);
        *brightness = b;
        *contrast = c;
        *saturation = s;
        *hue = h;
    }
    // Splits the struct into its four arrays. They all have the same type, so a swapped argument
    // would still compile; the order here must stay large, large pressed, normal, normal pressed.
    // The count is passed on unchecked.
    void SetPtzImages(const TileDirectionImages& images, int count) override {
        m_oper.SetPtzImages(images.large, images.largePressed, images.normal, images.normalPressed, count);
    }
    void SetStreamType(bool subStream) override { m_oper.SetStreamType(subStream); }

    // The tick keeps its low 32 bits but may change sign: 2147483648 arrives as -2147483648.
    int SnapShot(unsigned long tick, bool continuous, bool ask) override {
        return m_oper.SnapShot(static_cast<int>(tick), continuous, ask);
    }
    int SnapShotEx(const char* path) override { return m_oper.SnapShotEx(path); }
    int StartRecord(bool ask) override { return m_oper.StartRecord(ask); }
    void StopRecord() override { m_oper.StopRecord(); }
    void CloseSound() override { m_oper.CloseSound(); }
    void SetWindowText(const char* text) override { m_oper.SetWindowText(text); }
    void SetAlarmMark(bool on) override { m_oper.SetAlarmMark(on); }
    void Set3DMode(int mode) override { m_oper.Set3DMode(mode); }
    int InsertToolBtns(const std::vector<BTN_ITEM>& buttons) override {
        return m_oper.InsertToolBtns(buttons);
    }
    int SetBtnStateImg(int id, int state, const void* image, bool flag) override {
        return m_oper.SetBtnStateImg(id, state, image, flag);
    }
    int SetBtnStateImgEx(int id, int state, const std::string& pngPath, bool flag) override {
        return m_oper.SetBtnStateImgEx(id, state, pngPath, flag);
    }
    int StartPtz(const _tagPtzReq* request) override { return m_oper.StartPtz(request) ? 1 : 0; }

    void SetFishEyePlaceType(int type) override { m_oper.SetFishEyePlaceType(type); }
    bool OpenFishEyeView(int playPort, bool reopen, int correctType) override {
        return m_oper.OpenFishEyeView(playPort, reopen, correctType);
    }
    void CloseFishEyeView() override { m_oper.CloseFishEyeView(); }
    bool SetFishEyeParam(const VPLAY_FEC_PARAM& param) override { return m_oper.SetFishEyeParam(param); }
    bool GetFishEyeParam(VPLAY_FEC_PARAM* param) override { return m_oper.GetFishEyeParam(param); }
    bool MoveFishEyeView(int kind, int id, const float* data, int size) override {
        return m_oper.MoveFishEyeView(kind, id, data, size);
    }
    void SetFishEyeViewId(int id) override { m_oper.SetFishEyeViewId(id); }
    int GetFishEyeViewId() override { return m_oper.GetFishEyeViewId(); }
    void SetFishEyeSelBox(int id) override { m_oper.SetFishEyeSelBox(id); }
    // Copies the map into a vector of pairs, since the map's own pairs have a const key and are a
    // different type. The vector is therefore in ascending id order without duplicates: boxes
    // added as 7 and then 2 arrive as 2, 7. An empty map is still passed on, as an empty vector.
    void SetFishEyeBoxes(const std::map<int, FishEyeBox>& boxes) override {
        m_oper.SetFishEyeBoxes(std::vector<std::pair<int, FishEyeBox>>(boxes.begin(), boxes.end()));
    }
    void GetFishEyeBoxes(std::map<int, FishEyeBox>* out) override { m_oper.GetFishEyeBoxes(out); }
    void ClearFishEyeBoxes() override { m_oper.ClearFishEyeBoxes(); }

    HWND GetPlayHWND() override { return m_oper.GetPlayHWND(); }
    void SetMenuEnable(bool enable) override { m_oper.SetMenuEnable(enable); }
    int IsPtzMode() override { return m_oper.IsPtzMode(); }
    int EnterDigitalZoom() override { return m_oper.EnterDigitalZoom(); }
    void LeaveDigitalZoom() override { m_oper.LeaveDigitalZoom(); }
    int IsDigitalZoom() override { return m_oper.IsDigitalZoom(); }
    void StopSnapShot() override { m_oper.StopSnapShot(); }
    int OpenSound() override { return m_oper.OpenSound(); }
    int AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& rect, int id) override {
        return m_oper.AddTextOverlay(text, colour, fontHeight, rect, id);
    }
    int AddRectOverlay(COLORREF colour, const RECT& screenRect, int id) override {
        return m_oper.AddRectOverlay(colour, screenRect, id);
    }
    // No length travels with the cells, so the caller must supply 22 for each row: 3 rows need 66
    // characters.
    int SetGridOverlay(const char* cells, int rows, COLORREF colour, int id) override {
        return m_oper.SetGridOverlay(cells, rows, colour, id);
    }
    int AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour,
                           int id) override {
        return m_oper.AddFracRectOverlay(left, top, right, bottom, colour, id);
    }
    // The array bound is only notation, as the parameter is a plain pointer. The caller must
    // provide four ints, and should preset them, because without a drag box they are left as they
    // were.
    void GetDragBoxRegion(int out[4]) override { m_oper.GetDragBoxRegion(out); }
    // The buffer's size is not passed, so it must hold 18 * 22 = 396 bytes. The assertion at the
    // top stops the build if the library's grid grows or shrinks away from that figure.
    void GetGrid(char* out) override { m_oper.GetGrid(out); }
    void RemoveOverlay(int id) override { m_oper.RemoveOverlay(id); }
    int EnterInstantPlayback() override { return m_oper.EnterInstantPlayback(); }
    void LeaveInstantPlayback() override { m_oper.LeaveInstantPlayback(); }
    void SetDragBoxMode(int mode, int kind, int keep, int clearOnPress) override {
        m_oper.SetDragBoxMode(mode, kind, keep, clearOnPress);
    }
    void ClearDragBox() override { m_oper.ClearDragBox(); }
    int GetFishEyeSelBox() override { return m_oper.GetFishEyeSelBox(); }
    // Button state belongs to the object behind Unit(), unlike the toolbar status set further up,
    // which the wrapped object takes itself.
    void SetBtnState(int id, bool on) override { m_oper.Unit().SetBtnState(id, on); }

    // Stores the user before the callback, while the entry loads them in the opposite order. An
    // event that sees a newly set callback therefore also sees the user stored with it; with the
    // stores swapped, a first registration could be called with a null user. The other setters
    // below keep the same order.
    void SetBusinessCallBack(TileBusinessCB callback, void* user) override {
        m_businessUser = user;
        m_business = callback;
    }
    void SetWindowMsgCallBack(TileWindowMsgCB callback, void* user) override {
        m_windowUser = user;
        m_window = callback;
    }
    void SetToolBarCallBack(TileToolBarCB callback, void* user) override {
        m_toolBarUser = user;
        m_toolBar = callback;
    }
    void SetDrawCallBack(TileDrawCB callback, void* user) override {
        m_drawUser = user;
        m_draw = callback;
    }
    void SetDrawCallBackEx(TileDrawExCB callback, void* user) override {
        m_drawExUser = user;
        m_drawEx = callback;
    }
    // Needs no entry of its own: the callback type is the same on both sides, so the callback and
    // its user go straight to the wrapped object and are not kept here.
    void SetFishEyeViewCallBack(FishEyeViewChangeCB callback, void* user) override {
        m_oper.SetFishEyeViewCallBack(callback, user);
    }

  private:
    // Loads the callback once into a local, so a setter that stores null between the test and the
    // call cannot cause a call through null. The two ints widen to long without loss.
    static void CALLBACK OnBusiness(int code, const char* text, int p1, int p2, const char* text2,
                                    int windowGroup, void* user) {
        auto* self = static_cast<PreviewOperTile*>(user);
        if (TileBusinessCB cb = self->m_business.load())
            cb(code, text, p1, p2, text2, windowGroup, self->m_businessUser.load());
    }
    // Gives 0 when the owner has set no callback. The cast keeps the bits of a negative wParam: -1
    // reaches the owner as 4294967295.
    static int CALLBACK OnWindowMsg(int message, int wParam, long lParam, const char* code, void* user) {
        auto* self = static_cast<PreviewOperTile*>(user);
        TileWindowMsgCB cb = self->m_window.load();
        return cb ? cb(message, static_cast<unsigned>(wParam), lParam, code, self->m_windowUser.load()) : 0;
    }
    // Without an owner callback the answer is true, not the 0 used for window messages, so the two
    // defaults must not be unified.
    static bool CALLBACK OnToolBar(int id, bool state, int value, const char* code, void* user) {
        auto* self = static_cast<PreviewOperTile*>(user);
        TileToolBarCB cb = self->m_toolBar.load();
        return cb ? cb(id, state, value, code, self->m_toolBarUser.load()) : true;
    }
    // The owner receives the rectangle by reference, which cannot be formed from a null pointer,
    // so an event without a rectangle is dropped.
    static void CALLBACK OnDraw(HDC hdc, RECT* rect, const char* code, void* user) {
        auto* self = static_cast<PreviewOperTile*>(user);
        if (TileDrawCB cb = self->m_draw.load(); cb && rect) cb(hdc, *rect, code, self->m_drawUser.load());
    }
    // Same rule for a null rectangle as in OnDraw; overlap is handed on as the argument the
    // interface calls covered.
    static void CALLBACK OnDrawEx(HDC hdc, RECT* rect, const char* code, int overlap, void* user) {
        auto* self = static_cast<PreviewOperTile*>(user);
        if (TileDrawExCB cb = self->m_drawEx.load(); cb && rect)
            cb(hdc, *rect, code, overlap, self->m_drawExUser.load());
    }

    // Held by value, so the wrapped object lives exactly as long as the adapter and no call needs
    // a null check.
    CPreviewOper m_oper;
    // Null means that the owner does not listen. Each callback and its user are two separate
    // atomics, not one unit, which is why the order of stores and loads matters.
    std::atomic<TileBusinessCB> m_business{nullptr};
    std::atomic<void*> m_businessUser{nullptr};
    std::atomic<TileWindowMsgCB> m_window{nullptr};
    std::atomic<void*> m_windowUser{nullptr};
    std::atomic<TileToolBarCB> m_toolBar{nullptr};
    std::atomic<void*> m_toolBarUser{nullptr};
    std::atomic<TileDrawCB> m_draw{nullptr};
    std::atomic<void*> m_drawUser{nullptr};
    std::atomic<TileDrawExCB> m_drawEx{nullptr};
    std::atomic<void*> m_drawExUser{nullptr};
};

}  // namespace

// The only way to get the adapter from outside, since its class is in an unnamed namespace. The
// signature matches PreviewTileFactory, and the tile returned has its entries registered but no
// Init done.
std::unique_ptr<CPreviewTile> MakePreviewOperTile() {
    return std::make_unique<PreviewOperTile>();
}
