// A tile for the wall's tests: scripted state (idle, stream, mouse busy, play port, sound,
// fisheye read results), a record of what the wall asked of it, and the tile's callbacks
// to raise events as a real tile would. Safe to drive from several threads.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PreviewTile.h"
#include "win32/window.h"

// Stands in for a tile on both sides of the wall. Calls from the wall end in atomics or in the
// records under lock_, and the Raise functions call back through the pointers the wall registered.
// Simple flags are atomics, so a test can set them while the wall polls. Strings, maps and structs
// need lock_, which is not recursive: a method holding it must not call Log, CodeCopy or a Raise
// function.
class FakeTile : public CPreviewTile {
  public:
    // Every live fake, in creation order (the wall's creation order).
    static std::vector<FakeTile*>& All() {
        // Callers hold AllLock() while they use the reference, as Make, At, Count and the
        // destructor do. A function-local static also lets the header be included by several
        // sources without a separate definition.
        static std::vector<FakeTile*> all;
        return all;
    }
    static std::mutex& AllLock() {
        static std::mutex lock;
        return lock;
    }
    // Tiles enter the list only here. A FakeTile built directly is not found by At or Count, and
    // its destructor simply finds no entry to erase.
    static std::unique_ptr<CPreviewTile> Make() {
        auto tile = std::make_unique<FakeTile>();
        std::lock_guard<std::mutex> guard(AllLock());
        All().push_back(tile.get());
        return tile;
    }
    // Positions close up when a tile dies: after tiles A, B and C are made and A is deleted, At(0)
    // gives B. The lock covers only the lookup, so the caller must know that the tile outlives its
    // use of the pointer.
    static FakeTile* At(size_t creation) {
        std::lock_guard<std::mutex> guard(AllLock());
        return creation < All().size() ? All()[creation] : nullptr;
    }
    static size_t Count() {
        std::lock_guard<std::mutex> guard(AllLock());
        return All().size();
    }
    // Removes the tile from the list, so At never hands out a dead tile.
    ~FakeTile() override {
        std::lock_guard<std::mutex> guard(AllLock());
        auto& all = All();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (*it == this) {
                all.erase(it);
                // erase invalidates the iterator, so the loop must end here.
                break;
            }
        }
    }

    // ---- scripted state
    std::atomic<int> idle{1}, stream{0}, mouseBusy{0}, recording{0}, soundOpen{0}, instant{0};
    // The value -1 stands until a test or the wall sets another. startRecordResult is what
    // StartRecord answers once stream is set.
    std::atomic<int> port{-1}, threeD{0}, startRecordResult{1}, viewId{-1}, selBox{-1};
    std::atomic<bool> eagle{false}, flicker{false}, decode{true}, subStream{false}, visible{false};
    std::atomic<bool> fisheyeReadOk{true}, destroyed{false}, reportOnDestroy{false};
    // SnapShot stores the tick before it raises snapShots, so a test that has seen the count rise
    // reads the tick of that snapshot or a later one.
    std::atomic<unsigned long> lastSnapTick{0};
    std::atomic<int> soundClosed{0}, snapShots{0}, closedViews{0};

    // ---- records (under lock_)
    std::vector<std::string> Calls() const {
        // The copy is made while the guard is held, so the test can walk the result while other
        // threads go on logging.
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    // Compares whole entries, arguments included: after SetAutoSize(1) the entry is "SetAutoSize
    // 1", and asking for "SetAutoSize" gives false. Likewise "Start" does not match "StartForced".
    bool Called(const std::string& what) const {
        for (const std::string& c : Calls()) {
            if (c == what) return true;
        }
        return false;
    }
    // Empties the call log only. Menu, toolbar, boxes, opened views and the counters keep their
    // values, so a test that counts snapshots has to compare with an earlier count.
    void ClearCalls() {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.clear();
    }
    std::vector<_tagMenuItemInfo> menu() const {
        std::lock_guard<std::mutex> guard(lock_);
        return menu_;
    }
    std::vector<int> toolbar() const {
        std::lock_guard<std::mutex> guard(lock_);
        return toolbar_;
    }
    std::string text() const {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }
    std::map<int, FishEyeBox> boxes() const {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }
    VPLAY_FEC_PARAM fec() const {
        std::lock_guard<std::mutex> guard(lock_);
        return fec_;
    }
    std::vector<int> openedViews() const {
        std::lock_guard<std::mutex> guard(lock_);
        return opened_;
    }
    // Gives the tile a camera without a start: no call is logged and no event is raised. snprintf
    // cuts a code that is too long and still terminates it. The other fields of param_ stay as
    // they were.
    void SetCode(const char* code) {
        std::lock_guard<std::mutex> guard(lock_);
        std::snprintf(param_.cameraIndexCode, sizeof(param_.cameraIndexCode), "%s", code);
        idle = 0;
    }

    // ---- raising events as the tile would
    void RaiseBusiness(int code, long p1 = 0, long p2 = 0) {
        // The callback is loaded once, so the check and the call below use the same pointer.
        TileBusinessCB cb = businessCB_.load();
        int group;
        {
            // The inner block releases lock_ before the call below. CodeCopy takes the same lock,
            // and the callback may well ask this tile for its parameters; both would hang if the
            // guard were still held.
            std::lock_guard<std::mutex> guard(lock_);
            group = param_.windowGroup;
        }
        // The temporary string behind c_str() lives until the callback returns, so a receiver that
        // wants the code later must copy it.
        if (cb) cb(code, nullptr, p1, p2, CodeCopy().c_str(), group, businessUser_.load());
    }
    // Answers -1 when no callback is registered, otherwise whatever the callback returns.
    int RaiseWindowMsg(int message, unsigned wParam, long lParam) {
        TileWindowMsgCB cb = windowCB_.load();
        return cb ? cb(message, wParam, lParam, CodeCopy().c_str(), windowUser_.load()) : -1;
    }
    // Without a callback the answer is true, as if the owner had allowed the button.
    bool RaiseToolBar(int id, bool on, long value = 0) {
        TileToolBarCB cb = toolBarCB_.load();
        return cb ? cb(id, on, value, CodeCopy().c_str(), toolBarUser_.load()) : true;
    }
    // The data pointer goes through as given, so the test keeps the floats alive for the length of
    // the call.
    void RaiseViewChange(int kind, int id, const float* data, int size) {
        FishEyeViewChangeCB cb = fisheyeCB_.load();
        if (cb) cb(nullptr, kind, id, data, size, fisheyeUser_.load());
    }
    // Must be called without lock_ held. The strnlen bound matters because StartRealPlayByUrl
    // copies the array whole, and a code that fills it has no terminator.
    std::string CodeCopy() const {
        std::lock_guard<std::mutex> guard(lock_);
        return std::string(param_.cameraIndexCode,
                           strnlen(param_.cameraIndexCode, sizeof param_.cameraIndexCode));
    }
    // The screen point at the centre of the tile.
    POINT Centre() const {
        // In screen coordinates, from the last Move. With the parent's client area at (300,200),
        // Move(10,20,100,50) gives left 310, right 410, top 220 and bottom 270, so the centre is
        // (360,245).
        return POINT{(left_.load() + right_.load()) / 2, (top_.load() + bottom_.load()) / 2};
    }

    // ---- CPreviewTile
    int Init(HWND parent, bool, bool) override {
        // Move needs the parent to turn client into screen coordinates, so Init comes first.
        parent_ = parent;
        Log("Init");
        return 1;
    }
    // With reportOnDestroy, Destroy ends a thread of the tile that reports PLAY_END first.
    void Destroy() override {
        // The report comes from a second thread while this one waits in join, before destroyed is
        // set. If the caller of Destroy holds a lock that its business callback also takes,
        // neither thread can go on, so a wall must not hold such a lock here.
        if (reportOnDestroy) std::thread([this] { RaiseBusiness(BUSINES_MSG_PLAY_END); }).join();
        destroyed = true;
        Log("Destroy");
    }
    // Takes client coordinates of the parent and stores screen edges. Before Init there is no
    // parent, and x and y are stored unconverted.
    int Move(int x, int y, int w, int h) override {
        POINT origin{x, y};
        if (parent_) ClientToScreen(parent_, &origin);
        left_ = origin.x;
        top_ = origin.y;
        right_ = origin.x + w;
        bottom_ = origin.y + h;
        return 1;
    }
    // Gives the screen edges that Move stored, all 0 before the first Move. A null pointer is
    // ignored.
    void GetWindowRect(RECT* out) override {
        if (out) *out = RECT{left_.load(), top_.load(), right_.load(), bottom_.load()};
    }
    // Only the value 1 counts as shown; any other show command, SW_SHOW (5) included, leaves the
    // tile hidden.
    void ShowWindow(int show) override { visible = show == 1; }
    int IsWindowVisible() override { return visible ? 1 : 0; }
    HWND GetHWND() override { return nullptr; }

    int StartRealPlay(const _tagRealPlayParam& param, bool force, const char*, const char*) override {
        {
            // Parameters and log entry change under one lock, so a test that finds "Start" in the
            // log also finds the parameters of that start or a later one. The block ends before
            // RaiseBusiness, which takes lock_ itself.
            std::lock_guard<std::mutex> guard(lock_);
            param_ = param;
            calls_.push_back(force ? "StartForced" : "Start");
        }
        // Cleared before the event, so a callback that asks IsIdle already sees a busy tile.
        // stream is left alone: the test decides when pictures arrive.
        idle = 0;
        RaiseBusiness(BUSINES_MSG_START_REQ, param.reportValue1, param.reportValue2);
        return 1;
    }
    // Keeps only the camera code of the request. The other parameters, the window group among
    // them, go back to their defaults, and no start event is raised.
    int StartRealPlayByUrl(const _tagRealPlayUrl& url, const char*, const char*) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            param_ = _tagRealPlayParam{};
            std::memcpy(param_.cameraIndexCode, url.cameraIndexCode, sizeof(param_.cameraIndexCode));
            calls_.push_back("StartUrl");
        }
        idle = 0;
        return 1;
    }
    void StopRealPlay(bool, bool quiet) override {
        // exchange sets idle and tells what it was in one step. When two threads stop a playing
        // tile together, just one sees 0 and reports the end; stopping an idle tile reports
        // nothing.
        bool wasIdle = idle.exchange(1) == 1;
        stream = 0;
        flicker = false;
        Log(quiet ? "StopQuiet" : "Stop");
        // Raised before param_ is reset below, so the event still carries the camera code and
        // window group of the stream that ended. The lock is taken only afterwards, because
        // RaiseBusiness needs it.
        if (!wasIdle && !quiet) RaiseBusiness(BUSINES_MSG_PLAY_END);
        std::lock_guard<std::mutex> guard(lock_);
        param_ = _tagRealPlayParam{};
    }
    void GetRealPlayParam(_tagRealPlayParam* out) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (out) *out = param_;
    }
    int IsIdle() override { return idle; }
    int HasStream() override { return stream; }
    int IsInstantPlayback() override { return instant; }
    int IsMouseBusy() override { return mouseBusy; }
    int IsRecording() override { return recording; }
    int IsSoundOpen() override { return soundOpen; }
    int GetPlayPort() override { return port; }
    // A fixed time while stream is set, otherwise 0; it does not advance between calls.
    int64_t GetPlayTime() override { return stream ? 1234567 : 0; }
    std::string GetCameraIndexCode() override { return CodeCopy(); }
    int Get3DMode() override { return threeD; }
    bool GetEagleMode() override { return eagle; }
    bool GetFlickerMark() override { return flicker; }
    void SetFlickerMark(bool on) override { flicker = on; }

    // Only the folder reaches the log, as "SetSnapParam " and the path; the other settings are not
    // recorded. strnlen stops at the end of the array if there is no terminator.
    void SetSnapParam(const _tagSnapParam& param) override {
        Log("SetSnapParam " +
            std::string(param.SaveFolder, strnlen(param.SaveFolder, sizeof param.SaveFolder)));
    }
    void SetRecordParam(const _tagRecordCfgParam& param) override {
        Log("SetRecordParam " +
            std::string(param.SaveFolder, strnlen(param.SaveFolder, sizeof param.SaveFolder)));
    }
    void SetInstancePbCfgParam(const _tagInstancePbCfgParam&) override { Log("SetInstancePbCfgParam"); }
    // Kept as state instead of a log entry, so a test reads decode for the latest value, and
    // Called finds nothing.
    void SetDecodeFlag(bool on) override { decode = on; }
    void SetAutoSize(int value) override { Log("SetAutoSize " + std::to_string(value)); }
    void SetToolBarStatus(int id, bool on) override {
        Log("SetToolBarStatus " + std::to_string(id) + (on ? " on" : " off"));
    }
    void SetStatusBarVisible(int value) override { Log("SetStatusBarVisible " + std::to_string(value)); }
    void SetCloseBtnVisible(int) override { Log("SetCloseBtnVisible"); }
    void SetToolBarAlwaysShow(int) override { Log("SetToolBarAlwaysShow"); }
    void SetToolBarAlwaysHide(int) override { Log("SetToolBarAlwaysHide"); }
    void SetPlayBuff(int, int) override { Log("SetPlayBuff"); }
    void ThrowBFrameNum(unsigned long) override { Log("ThrowBFrameNum"); }
    void SetDecodeFrameType(unsigned long) override { Log("SetDecodeFrameType"); }
    void ConfigMenu(const std::vector<_tagMenuItemInfo>& items) override {
        std::lock_guard<std::mutex> guard(lock_);
        menu_ = items;
        // Pushed directly, because Log would take lock_ a second time. SetToolBar and
        // OpenFishEyeView do the same.
        calls_.push_back("ConfigMenu");
    }
    void SetToolBar(const std::vector<int>& ids) override {
        std::lock_guard<std::mutex> guard(lock_);
        toolbar_ = ids;
        calls_.push_back("SetToolBar");
    }
    void SetSmartOn(bool) override { Log("SetSmartOn"); }
    void SetVideoParam(long, long, long, long) override { Log("SetVideoParam"); }
    // Fills only the first value, so b must not be null, while the other three may be and are left
    // untouched.
    void GetVideoParam(long* b, long*, long*, long*) override {
        *b = 7;
        Log("GetVideoParam");
    }
    void SetPtzImages(const TileDirectionImages&, int) override {}
    void SetStreamType(bool sub) override { subStream = sub; }

    // Counted but not logged, unlike SnapShotEx.
    int SnapShot(unsigned long tick, bool, bool) override {
        lastSnapTick = tick;
        ++snapShots;
        return 1;
    }
    int SnapShotEx(const char*) override {
        Log("SnapShotEx");
        return 0;
    }
    // As the real tile: a tile without a stream is passed over (1, nothing records).
    int StartRecord(bool) override {
        Log("StartRecord");
        // Checked before startRecordResult, so a scripted failure shows only on a tile with a
        // stream: stream 1 and result 0 answer 0, while stream 0 answers 1 whatever the result. In
        // both cases recording stays as it was.
        if (!stream) return 1;
        if (startRecordResult) recording = 1;
        return startRecordResult;
    }
    void StopRecord() override { recording = 0; }
    void CloseSound() override {
        soundOpen = 0;
        // Counts calls, not changes: closing a sound that was not open counts too.
        ++soundClosed;
    }
    void SetWindowText(const char* text) override {
        std::lock_guard<std::mutex> guard(lock_);
        // A null text is stored as an empty one, since a std::string cannot be assigned from a
        // null pointer.
        text_ = text ? text : "";
    }
    void SetAlarmMark(bool on) override { Log(on ? "Alarm on" : "Alarm off"); }
    void Set3DMode(int mode) override { threeD = mode; }
    int InsertToolBtns(const std::vector<BTN_ITEM>&) override {
        Log("InsertToolBtns");
        return 1;
    }
    int SetBtnStateImg(int, int, const void*, bool) override {
        Log("SetBtnStateImg");
        return 1;
    }
    int SetBtnStateImgEx(int, int, const std::string&, bool) override {
        Log("SetBtnStateImgEx");
        return 1;
    }
    int StartPtz(const _tagPtzReq*) override {
        Log("StartPtz");
        return 1;
    }

    void SetFishEyePlaceType(int type) override { Log("PlaceType " + std::to_string(type)); }
    // The correction type goes into opened_ in call order, and the whole request into the log:
    // port 4 and type 512 give "Open 4 reopen 512" with reopen set and "Open 4 512" without. The
    // port is taken as passed and not compared with the scripted one.
    bool OpenFishEyeView(int playPort, bool reopen, int correctType) override {
        std::lock_guard<std::mutex> guard(lock_);
        opened_.push_back(correctType);
        calls_.push_back("Open " + std::to_string(playPort) + (reopen ? " reopen " : " ") +
                         std::to_string(correctType));
        return true;
    }
    // Only counted. opened_ keeps its entries, so it lists every view opened so far, not the ones
    // still open.
    void CloseFishEyeView() override { ++closedViews; }
    bool SetFishEyeParam(const VPLAY_FEC_PARAM& param) override {
        std::lock_guard<std::mutex> guard(lock_);
        fec_ = param;
        return true;
    }
    bool GetFishEyeParam(VPLAY_FEC_PARAM* param) override {
        // A scripted failure returns before the output is touched, so the caller's structure keeps
        // what it held. Without a failure and before any SetFishEyeParam the answer is an all-zero
        // structure.
        if (!fisheyeReadOk) return false;
        std::lock_guard<std::mutex> guard(lock_);
        *param = fec_;
        return true;
    }
    bool MoveFishEyeView(int kind, int id, const float*, int) override {
        Log("MoveView " + std::to_string(kind) + " " + std::to_string(id));
        return true;
    }
    void SetFishEyeViewId(int id) override { viewId = id; }
    int GetFishEyeViewId() override { return viewId; }
    void SetFishEyeSelBox(int id) override { selBox = id; }
    // Merges into the boxes held instead of replacing them: with box 2 stored, setting box 3
    // leaves both, and a box under a known id is overwritten. Only ClearFishEyeBoxes removes any.
    void SetFishEyeBoxes(const std::map<int, FishEyeBox>& boxes) override {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [id, box] : boxes) boxes_[id] = box;
    }
    void GetFishEyeBoxes(std::map<int, FishEyeBox>* out) override {
        std::lock_guard<std::mutex> guard(lock_);
        *out = boxes_;
    }
    void ClearFishEyeBoxes() override {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.clear();
    }

    // The operations the wall does not call: each logs its name and arguments and answers
    // with a value no tile-less facade gives.
    HWND GetPlayHWND() override {
        Log("GetPlayHWND");
        return PlayWindow();
    }
    // The address of a static byte serves as a handle that is not null and is the same for every
    // fake. It can be compared, but it is no window and must not go to a window function.
    static HWND PlayWindow() {
        static char window;
        return reinterpret_cast<HWND>(&window);
    }
    void SetMenuEnable(bool enable) override { Log(std::string("SetMenuEnable ") + (enable ? "on" : "off")); }
    int IsPtzMode() override { return 1; }
    int EnterDigitalZoom() override {
        Log("EnterDigitalZoom");
        return 1;
    }
    void LeaveDigitalZoom() override { Log("LeaveDigitalZoom"); }
    int IsDigitalZoom() override { return 1; }
    void StopSnapShot() override { Log("StopSnapShot"); }
    int OpenSound() override {
        Log("OpenSound");
        soundOpen = 1;
        return 1;
    }
    // Answers with the id passed in, as the other overlay calls do, so a test can follow an id
    // from call to result. The text must not be null, since a std::string is built from it.
    int AddTextOverlay(const char* text, COLORREF colour, int fontHeight, const RECT& r, int id) override {
        Log("AddTextOverlay " + std::string(text) + " " + std::to_string(colour) + " " +
            std::to_string(fontHeight) + " " + Rect(r) + " " + std::to_string(id));
        return id;
    }
    int AddRectOverlay(COLORREF colour, const RECT& r, int id) override {
        Log("AddRectOverlay " + std::to_string(colour) + " " + Rect(r) + " " + std::to_string(id));
        return id;
    }
    // The cells are logged as numbers, because to_string takes a char as an int: cells 1 and 0
    // appear as "10". The caller must pass at least two cells.
    int SetGridOverlay(const char* cells, int rows, COLORREF colour, int id) override {
        Log("SetGridOverlay " + std::to_string(cells[0]) + std::to_string(cells[1]) + " " +
            std::to_string(rows) + " " + std::to_string(colour) + " " + std::to_string(id));
        return id;
    }
    int AddFracRectOverlay(double left, double top, double right, double bottom, COLORREF colour,
                           int id) override {
        char line[96];
        // The %g format keeps fractions short, 0.25 where to_string would give 0.250000, so the
        // expected log line is easy to write. The cast makes the colour match %lu.
        std::snprintf(line, sizeof line, "AddFracRectOverlay %g %g %g %g %lu %d", left, top, right, bottom,
                      static_cast<unsigned long>(colour), id);
        Log(line);
        return id;
    }
    void GetDragBoxRegion(int out[4]) override {
        // Four different values, 1 to 4, so a caller that swaps two of them is noticed.
        for (int i = 0; i < 4; ++i) out[i] = i + 1;
    }
    // Writes 18 * 22 = 396 bytes, so the buffer must hold at least that many.
    void GetGrid(char* out) override { std::memset(out, 1, 18 * 22); }
    void RemoveOverlay(int id) override { Log("RemoveOverlay " + std::to_string(id)); }
    int EnterInstantPlayback() override {
        Log("EnterInstantPlayback");
        instant = 1;
        return 1;
    }
    void LeaveInstantPlayback() override { Log("LeaveInstantPlayback"); }
    void SetDragBoxMode(int mode, int kind, int keep, int clearOnPress) override {
        Log("SetDragBoxMode " + std::to_string(mode) + " " + std::to_string(kind) + " " +
            std::to_string(keep) + " " + std::to_string(clearOnPress));
    }
    void ClearDragBox() override { Log("ClearDragBox"); }
    int GetFishEyeSelBox() override { return selBox; }
    void SetBtnState(int id, bool on) override {
        Log("SetBtnState " + std::to_string(id) + (on ? " on" : " off"));
    }

    void SetBusinessCallBack(TileBusinessCB cb, void* user) override {
        // The user pointer is stored before the callback, and RaiseBusiness loads them the other
        // way round. A thread that sees the first registered callback therefore also sees its user
        // pointer. The other three registrations that keep a callback follow the same order.
        businessUser_ = user;
        businessCB_ = cb;
    }
    void SetWindowMsgCallBack(TileWindowMsgCB cb, void* user) override {
        windowUser_ = user;
        windowCB_ = cb;
    }
    void SetToolBarCallBack(TileToolBarCB cb, void* user) override {
        toolBarUser_ = user;
        toolBarCB_ = cb;
    }
    // The draw callbacks are dropped, so no draw event can be raised from this fake.
    void SetDrawCallBack(TileDrawCB, void*) override {}
    void SetDrawCallBackEx(TileDrawExCB, void*) override {}
    void SetFishEyeViewCallBack(FishEyeViewChangeCB cb, void* user) override {
        fisheyeUser_ = user;
        fisheyeCB_ = cb;
    }

  private:
    // Gives left, top, right and bottom joined by commas, for example "10,20,30,40", for use
    // inside a log entry.
    static std::string Rect(const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    // Takes lock_ itself, so methods that already hold it push to calls_ directly.
    void Log(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(what);
    }

    // Mutable so that the const readers can lock it. It guards the records from calls_ to param_.
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<_tagMenuItemInfo> menu_;
    std::vector<int> toolbar_;
    std::vector<int> opened_;
    std::string text_;
    std::map<int, FishEyeBox> boxes_;
    VPLAY_FEC_PARAM fec_{};
    _tagRealPlayParam param_{};
    HWND parent_ = nullptr;
    // Stored and loaded one by one, so a reader running during a Move may see old and new edges
    // together; read them after the Move has returned.
    std::atomic<int> left_{0}, top_{0}, right_{0}, bottom_{0};
    std::atomic<TileBusinessCB> businessCB_{nullptr};
    std::atomic<void*> businessUser_{nullptr};
    std::atomic<TileWindowMsgCB> windowCB_{nullptr};
    std::atomic<void*> windowUser_{nullptr};
    std::atomic<TileToolBarCB> toolBarCB_{nullptr};
    std::atomic<void*> toolBarUser_{nullptr};
    std::atomic<FishEyeViewChangeCB> fisheyeCB_{nullptr};
    std::atomic<void*> fisheyeUser_{nullptr};
};
