// CPreviewLogic: the stream side of one tile. It logs in to the camera's cascade gateway,
// opens the camera's live stream as a relaylink stream session on its own stream thread,
// watches the data and reconnects when it stops, and takes the stream through the play
// library (a transform port, an RTP repackaging converter when needed, and a display port
// that decodes into the tile's video window). Around that: snapshots, shared sound, digital
// zoom, colour, fisheye correction, instant playback of the last seconds, local recording,
// overlays drawn over the picture, the frame-loss meter, and a PTZ queue with its own thread.
// What happens is reported to the owner as business codes (tilewall/TilewallDefine.h).
//
// Threads (one tile):
// - the owner's task loop runs StartRealPlay, StartRealPlayByUrl and StopRealPlay, one at a
//   time;
// - the stream thread (this object's taskrun::Thread, one per start) runs Run: stream
//   starts, the data time-out, reconnection and main/sub switches;
// - the stream library's session thread runs OnStreamData and, synchronously inside the
//   transform port, the whole data path; after an RTP header the converter's output thread
//   takes over its second half;
// - the play library's port threads run the draw, encoding-change, snapshot, zoom-draw and
//   file-end callbacks;
// - the PTZ thread lives from construction to destruction and sends queued PTZ requests;
// - the host's UI thread runs every other operation.
// The business sink is called on all of these threads. It must not block, and it must not
// wait for the UI thread: the UI thread joins the task loop and the stream thread.
//
// Rules kept:
// - No callback after a stop: once StopRealPlay returns, the stream session, the converter,
//   the play ports and the recorder make no further call into this object, and the sink
//   hears nothing more from them (the PTZ thread may still report PTZ failures until the
//   object is destroyed).
// - Nothing of a start after its end: the codes that the play ports and the recorder raise
//   from their own threads (encoding change, snapshot done, file end, recording) are dropped
//   once the stream thread has begun to end; BUSINES_MSG_PLAY_END is raised only after those
//   under way have reached the sink.
// - The display port is replaced (closed and reopened) only while holding the port-change
//   lock, and its handle is read and used only under the port lock, so no thread uses a
//   port that another thread is freeing. A call that waits for a port thread to leave its
//   callbacks (stop, sound off, snapshot stop, zoom leave) holds the port-change lock but
//   never the port lock, which the draw callback takes to read the port.
// - Every value that one thread writes and another reads is atomic or locked.
//
// Not copyable. The owner calls StopRealPlay before destroying the object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MsgQueue.h"
#include "OverlayList.h"
#include "playctrl/playctrl.h"
#include "taskrun/taskrun.h"
#include "tilewall/TilewallDefine.h"
#include "win32/types.h"

struct stStreamParam;
struct PreviewLogicParts;
class CFrameLostRate;

// The owner's business sink: (code, text, param1, param2, camera index code, user).
typedef void(CALLBACK* PreviewBusinessSink)(int code, const char* text, long param1, long param2,
                                            const char* cameraCode, void* user);
// The owner's drawing over the picture, on the play library's drawing thread.
typedef void(CALLBACK* PreviewDrawCallback)(HDC hdc, RECT* videoClient, void* user);

// The play library's zoom record: fractions of the picture.
typedef VPLAY_ZOOM_RECT PreviewZoomRect;

class CPreviewLogic : public taskrun::Thread {
  public:
    // Builds the members, starts the cascade client (one user more) and the PTZ thread.
    CPreviewLogic();
    // Stops the PTZ thread (about one second: requests still queued are dropped) and ends
    // this user of the cascade client. REQUIRES: StopRealPlay was called.
    ~CPreviewLogic() override;
    CPreviewLogic(const CPreviewLogic&) = delete;
    CPreviewLogic& operator=(const CPreviewLogic&) = delete;

    // ---- session and reconnection ----

    void SetBusinessSink(PreviewBusinessSink sink, void* user);
    // Stops what plays, logs in to the block's gateway (again only when the gateway differs
    // from the one of the current login), keeps the block and starts the stream thread.
    // False when the login or the thread start failed; both are also reported to the sink
    // (BUSINES_MSG_PLAY_FAILED, then BUSINES_MSG_PLAY_END). The two texts are not used.
    // Owner's task loop.
    bool StartRealPlay(const _tagRealPlayParam& block, HWND displayWindow, const char* text1,
                       const char* text2);
    // A start from a stream address, of the camera that `block` names. No road opens an
    // address yet: the block, address and texts are kept, the start is refused and reported as
    // BUSINES_MSG_PLAY_FAILED and BUSINES_MSG_PLAY_END (p1, p2 0), naming the block's camera.
    // Returns false. Owner's task loop.
    bool StartRealPlayByUrl(const _tagRealPlayParam& block, const std::string& address, HWND displayWindow,
                            const char* text1, const char* text2);
    // Stops the session, ends the stream thread (BUSINES_MSG_PLAY_END unless quiet), leaves
    // zoom, recording, snapshot and instant playback and closes both play ports. Returns
    // after the last callback of all of them. Owner's task loop.
    void StopRealPlay(bool quiet);
    void Stop() { StopRealPlay(false); }
    // Takes the video off the display window at once (any thread but a port thread's): when
    // it returns, no play port draws into the window again until the next start, although
    // the stream itself may still be stopping on the task loop.
    void DetachDisplay();
    // Asks the stream thread to restart the stream as the sub stream (or main again); writes
    // "SUB"/"MAIN" into the kept block's streamType and resets the frame-loss meter.
    void SwitchMainSubStream();
    void ToggleSmartStream();
    bool GetSubStreamFlag() const { return m_subStream.load(); }
    void SetSubStreamFlag(bool on) { m_subStream.store(on); }
    bool GetSmartFlag() const { return m_smart.load(); }
    // The stream session (>= 0 while a stream runs), -1 none.
    int GetSession() const { return m_session.load(); }
    // True when the display port and the session are open and the kept block equals `block`
    // byte for byte.
    bool IsPlayingSame(const _tagRealPlayParam& block) const;
    std::string GetStatusText() const;
    // Copy of the kept start block.
    _tagRealPlayParam GetRealPlayParam() const;
    // Remaining reconnection attempts (for the owner's texts and tests).
    int GetReconnectCount() const { return m_reconnectCount.load(); }

    // ---- data path and play port ----

    // (Re)opens the display port on `header` while a session exists; ClosePreview closes it.
    void OpenPreview(const uint8_t* header, int length);
    void ClosePreview();
    // Frames below 1 become 1, bytes below 102400 become 102400; used at the next open.
    void SetPlayBuffer(int frames, int bytes);
    void SetThrowBFrameNum(int n);
    void SetDecodeFrameType(int type);
    void SetSmartRender(bool on) { m_smartRender.store(on); }
    void SetDecodeFlag(int flag) { m_decodeFlag.store(flag); }
    void SetBitRateCounting(bool on) { m_bitRateOn.store(on); }
    void SetNotifyWindow(HWND window) { m_notifyWindow.store(window); }
    void SetDrawCallback(PreviewDrawCallback callback, void* user);
    void SetOverlayTextOffset(int offset) { m_overlayTextOffset.store(offset); }
    // kbit/s over the last seconds of stream data (while bit-rate counting is on).
    double GetBitRate() const;
    int64_t GetFrameRate() const { return m_frameRate.load(); }
    // 1 and the display port's picture size; 0 without a port or when the play library fails.
    int GetPictureSize(int* width, int* height);
    void RefreshPlay();
    // Names of the stream's system format and codec, from its last header.
    std::string GetSystemFormatText() const;
    std::string GetCodecText() const;
    // The display port, -1 none (for the owner's information and tests).
    int GetPlayPort() const;
    int GetTransformPort() const { return m_transformPort.load(); }
    // Play-port state: false only after the display port failed to open for this stream.
    bool GetPlayPortState() const { return m_playPortState.load(); }

    // ---- snapshot, sound, zoom and picture ----

    // Asks the play library for a picture described by `record` (folder, file name); a null
    // path asks for nothing. The result comes as BUSINES_MSG_SNAP_DONE. Always 0.
    int SnapShot(VPLAY_SNAPSHOT_PARAM* record, const char* path, int reserved);
    void StopSnapShot();
    // Moves the first plain file of `tempFolder` whose name contains `name` (a plain file
    // name: no separators, not "." or "..") to folder\name. The target path with '/' as its
    // only separator (it opens as it stands), or "".
    static std::string MoveSnapshotFile(const std::string& folder, const std::string& tempFolder,
                                        const std::string& name);
    std::string GetSnapshotFolder() const;
    int PlaySoundEx();
    void StopSound();
    int GetSoundFlag() const { return m_soundFlag.load(); }
    void SetVolume(int volume);
    int EnterDigitalZoom(HWND zoomWindow);
    void LeaveDigitalZoom();
    bool SetZoomRect(const PreviewZoomRect& request);
    PreviewZoomRect GetZoomRect() const;
    void GetZoomBox(RECT* out) const;
    void SetColorParam(int brightness, int contrast, int saturation, int hue);
    void GetColorParam(int* brightness, int* contrast, int* saturation, int* hue);
    void SetFishEyeMode(bool on) { m_fishEyeMode.store(on); }
    bool EnableFishEye(int on);
    // Time of the shown picture (seconds since the epoch), or now when the play library has
    // none.
    int64_t GetStreamTime();

    // ---- instant playback ----

    // 1 when the last seconds of the stream play from a temporary file on the display port.
    int StartPlayback();
    void StopPlayback();
    void PlayPause();
    void StepForward();
    void StepBackward();
    int SetPlayPos(float position);
    int64_t GetTotalFrames();
    int64_t GetCurrentFrame();
    int GetFileTime();
    int GetPlayedTime();
    bool SaveInstantPlayback(const std::string& target);
    bool IsInstantPlayback() const { return m_instantMode.load(); }
    bool IsStepping() const { return m_stepping.load(); }
    bool IsPaused() const { return m_paused.load(); }
    // Seconds kept for instant playback (0: off).
    void SetInstantSeconds(int seconds);
    int GetInstantSeconds() const;

    // ---- recording, overlays and frame-loss meter (forwarded to the members) ----

    // 0 without a stream session; otherwise the recorder's result.
    int StartRecord(const _tagRecordCfgParam& config);
    void StopRecord();
    bool IsRecording() const;
    // The recorder's number of the current or last recording, and a stop that acts only on
    // that recording (a stop task posted for a recording that has ended since does nothing).
    unsigned GetRecordId() const;
    int StopRecordId(unsigned recordId);
    // Path of the current or last segment file ("" when none).
    std::string GetRecordPath() const;
    // Overlays drawn over the picture (see OverlayList.h). AddOverlay registers the draw
    // callback on the display port again, so the item shows at the next picture.
    int AddOverlay(const OverlayItem& item);
    void ModifyOverlay(int id, const OverlayItem& item);
    bool GetOverlay(int id, OverlayItem& out) const;
    void RemoveOverlay(int id);
    void ClearOverlays();
    // The frame-loss meter (the owner switches it on and off with its camera information).
    CFrameLostRate& GetFrameLostRate();

    // ---- PTZ ----

    // Queues one request (copied whole); false for null or a full queue. Any thread.
    bool PushPtz(const _tagPtzReq* request);
    // The gateway login handle, -1 none.
    int GetLoginHandle() const { return m_loginHandle.load(); }
    // Ends the PTZ thread: requests still waiting get up to a second to go out, the one being
    // sent is finished, the rest are dropped, and later pushes are refused. The owner calls it
    // before anything the thread's reports reach goes; the destructor calls it too.
    void StopPtzThread();

    // ---- callbacks handed to relaylink and the play library ----

    static void CALLBACK OnStreamSession(void* session, void* user);
    static int CALLBACK OnStreamMessage(int session, int message, void* user);
    static int CALLBACK OnStreamData(int session, int dataType, void* data, void* user);

  protected:
    void Run() override;

  private:
    struct DisplayPortOpen;

    // Session and thread.
    void RaiseBusinessMsg(int code, const char* text, long p1, long p2);
    // A code raised from a play-port or recorder thread (or an answer to the owner that belongs
    // to the running start): raised only while the start has not begun to end.
    void RaiseStartMsg(int code, const char* text, long p1, long p2);
    // The start's life as RaiseStartMsg sees it. BeginStart: a start is live (before its
    // thread starts). EndStart: no code of it passes from now on; returns once the codes under
    // way have reached the sink (whose calls never wait for the thread that ends a start).
    void BeginStart();
    void EndStart();
    // The login handle for the gateway (the current one when it belongs to that gateway), -1
    // when the login fails.
    int EnsureLogin(const char* gatewayIp, int gatewayPort, const char* method);
    bool AnsyStartStream(int* error);
    void AnsyStopStream();
    // True when the display port has given no new decoded picture for `spanMs` (stream
    // thread only).
    bool PicturesStalled(int64_t now, int64_t spanMs);
    void ReadInstTime();
    void ReportFailedStart(long p1, long p2);

    // Data path.
    static void CALLBACK OnTransformData(int port, int type, const uint8_t* data, int length, void* user);
    static void OnMuxShiftData(const struct MUXSHIFT_OUTPUT* output, void* user);
    static void CALLBACK OnDraw(int port, HDC hdc, void* user);
    static void CALLBACK OnEncTypeChange(int port, void* user);
    void AnalyzeStreamData(int type, const uint8_t* data, int length);
    void CountStreamData(int type, const uint8_t* data, int length);
    void PlayStreamData(int type, const uint8_t* data, int length);
    void InputHeader(const uint8_t* data, int length);
    void InputBody(const uint8_t* data, int length);
    // True when body data go to the display port (sound on, or pictures to decode).
    bool FeedsDisplayPort() const;
    void UpdateFrameRate(int port);
    void NotifyPictureSize();
    void CountBitRate(int bytes);
    void AnaHeaderType(const uint8_t* data, int length);
    void ReleaseConverter();
    // Publishes `port` as the display port and hands back the one it replaces; both locks
    // held by the caller as their names say.
    int SwapDisplayPort(int port);
    void FreePort(int port);
    void OpenPreviewLocked(const uint8_t* header, int length);
    void ApplyPortSettings(int port);

    // Controls.
    static void CALLBACK gSnapShotCB(int port, const char* savedPath, int error, VPLAY_SNAPSHOT_PARAM* record,
                                     void* user);
    static void CALLBACK OnZoomDraw(int port, HDC hdc, void* user);
    void ApplyFishEye(int a, int b);

    // Playback and recording.
    static void CALLBACK OnFileEnd(int port, void* user);
    static void OnRecordEvent(int kind, const char* path, int error, void* user);

    // PTZ. __StartMsgProcess makes the queue and starts the thread (under m_ptzStartLock).
    bool __StartMsgProcess();
    void __OperPtz(const _tagPtzReq& request);
    static unsigned PtzThreadProc(void* arg);

    // ---- owner ----
    mutable std::mutex m_sinkLock;  // guards the sink, the draw callback and their users
    PreviewBusinessSink m_sink = nullptr;
    void* m_sinkUser = nullptr;
    PreviewDrawCallback m_drawCallback = nullptr;
    void* m_drawUser = nullptr;

    // ---- play ports ----
    // Taken by whoever replaces or closes the display port (and changes the instant-playback
    // mode); held across VPLAY_Stop, so never taken by a play-library callback.
    std::recursive_mutex m_portChangeLock;
    // Guards the display port's handle and every call made with it; never held across a call
    // that waits for a port thread.
    mutable std::mutex m_portLock;
    int m_displayPort = -1;  // under m_portLock
    std::atomic<HWND> m_displayWindow{nullptr};
    std::atomic<int> m_transformPort{-1};
    std::mutex m_converterLock;   // guards the converter against its release
    void* m_converter = nullptr;  // muxshift handle, under m_converterLock
    // The body blocks come straight from the stream client, one program-stream block per
    // picture (not through the converter): the play port is told so.
    std::atomic<bool> m_pictureBlocks{false};
    std::atomic<bool> m_playPortState{true};
    std::atomic<int> m_displayBufNum{1};
    std::atomic<int> m_poolSize{737280};
    std::atomic<int> m_decodeFlag{1};
    // "DECODE" of "DefCfg.ini" [Test], read when the display port opens: 0 decodes no pictures.
    std::atomic<int> m_decodeSetting{1};
    std::atomic<int> m_throwBFrameNum{0};
    std::atomic<int> m_decodeFrameType{0};
    std::atomic<bool> m_smartRender{false};
    std::atomic<bool> m_encChanged{false};
    std::atomic<int> m_picWidth{0};
    std::atomic<int> m_picHeight{0};
    std::atomic<HWND> m_notifyWindow{nullptr};
    std::atomic<int> m_overlayTextOffset{0};

    // ---- stream texts and statistics ----
    mutable std::mutex m_headLock;  // guards the texts and the stream header
    std::string m_systemText;
    std::string m_codecText;
    std::string m_streamHeader;
    std::atomic<bool> m_bitRateOn{false};
    std::mutex m_bitRateLock;
    std::map<int64_t, int64_t> m_bitRateBuckets;  // under m_bitRateLock
    std::atomic<int> m_bitRate{0};                // hundredths of kbit/s
    std::atomic<int64_t> m_frameRate{0};
    std::atomic<int64_t> m_frameRateQueried{0};

    // ---- session ----
    mutable std::mutex m_blockLock;  // guards the start block and the kept address texts
    _tagRealPlayParam m_block{};
    std::string m_address, m_text1, m_text2;
    std::atomic<int> m_session{-1};
    std::atomic<int> m_loginHandle{-1};
    std::string m_loginIp;  // gateway (address and port) of m_loginHandle, under m_loginLock
    int m_loginPort = 0;
    std::mutex m_loginLock;
    std::atomic<int> m_reconnectCount{2};
    // The configured reconnection count as last read for the data blocks, and when
    // (monotonic milliseconds): it is read again at most once a second.
    std::atomic<int> m_reconnTimesSetting{2};
    std::atomic<int64_t> m_reconnTimesReadAt{INT64_MIN / 2};
    // Monotonic milliseconds (GetTickCount64) of the last media data block; 0 when none came.
    std::atomic<int64_t> m_lastDataTime{0};
    // Monotonic milliseconds of the last new decoded picture (or of the last stream start),
    // and the display port and picture count it was seen on (the stream thread's own).
    std::atomic<int64_t> m_lastPictureTime{0};
    int m_watchedPort = -1;
    int64_t m_watchedPictures = 0;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_switchEvent = nullptr;
    std::atomic<bool> m_subStream{false};
    std::atomic<bool> m_smart{false};
    std::atomic<bool> m_quietStop{false};
    // Set while StopRealPlay ends the stream: a start that its stop cut short is no failure.
    std::atomic<bool> m_stopAsked{false};
    // The start's end as the codes of other threads see it (RaiseStartMsg): whether it has
    // begun to end, and how many of those codes are being raised now. A code is raised
    // outside the lock; EndStart waits on m_startRaisesDone until none is under way.
    std::mutex m_startLock;
    std::condition_variable m_startRaisesDone;
    bool m_startEnded = true;  // under m_startLock; no start yet
    int m_startRaises = 0;     // under m_startLock
    std::string m_statusText;

    // ---- controls ----
    std::atomic<int> m_soundFlag{0};
    mutable std::mutex m_zoomLock;  // zoom rectangles, zoom box, zoom window
    PreviewZoomRect m_zoomA{0, 0, 1, 1, true, false};
    PreviewZoomRect m_zoomB{0, 0, 1, 1, true, false};
    RECT m_zoomBox{0, 0, 0, 0};
    HWND m_zoomWindow = nullptr;
    COLORREF m_zoomPenColor = 0x24A2BD;
    std::atomic<bool> m_fishEyeMode{false};
    mutable std::mutex m_snapLock;
    std::string m_snapshotFolder;  // under m_snapLock

    // ---- instant playback ----
    std::atomic<bool> m_instantMode{false};  // changed under m_portChangeLock and m_portLock
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stepping{false};

    // ---- members of their own (recorder, instant cache, overlays, frame-loss meter) ----
    std::unique_ptr<PreviewLogicParts> m_parts;

    // ---- PTZ ----
    CMsgQueue<_tagPtzReq> m_ptzQueue;
    std::mutex m_ptzStartLock;    // guards the thread's start against StopPtzThread
    void* m_ptzThread = nullptr;  // KRT_THREAD; made by the first request
    bool m_ptzStopped = false;    // set by StopPtzThread: no thread is started any more
};
