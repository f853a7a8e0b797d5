// CPreviewLogic: construction, start and stop of live view, the stream thread with its
// reconnection rules, and the business codes.
#include "PreviewLogic.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "PreviewLogLine.h"
#include "PreviewLogicParts.h"
#include "PreviewOperText.h"
#include "polyglot/polyglot.h"
#include "relaylink/relaylink_cascade.h"
#include "relaylink/relaylink_stream.h"
#include "tilewall/TileWallCommon.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"

namespace {

constexpr unsigned kTickMs = 500;
// Reconnection attempts when "DefCfg.ini" names none.
constexpr int kDefaultReconnTimes = 2;
constexpr int kDefaultTimeOutSpan = 20;

// Copies at most size - 1 characters of `text` (null: nothing) and terminates.
void CopyField(char* out, size_t size, const char* text, size_t maxChars) {
    std::memset(out, 0, size);
    if (!text) return;
    const size_t n = strnlen(text, maxChars < size ? maxChars : size - 1);
    std::memcpy(out, text, n);
}

}  // namespace

CPreviewLogic::CPreviewLogic()
    : m_stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_switchEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_parts(std::make_unique<PreviewLogicParts>()) {
    m_statusText = Polyglot_GetValue("LAN_PRECTRL_GETSTREAM").substr(0, 255);
    AnaHeaderType(nullptr, 0);
    VPLAY_Init();
    CASC_Init();
}

CPreviewLogic::~CPreviewLogic() {
    Wait();
    StopPtzThread();
    CASC_Destroy();
    PREVIEW_LOG(3, "CPreviewLogic::~CPreviewLogic", "CASC_Destroy");
    m_parts.reset();
    VPLAY_Fini();
    CloseHandle(m_stopEvent);
    CloseHandle(m_switchEvent);
}

void CPreviewLogic::SetBusinessSink(PreviewBusinessSink sink, void* user) {
    std::lock_guard<std::mutex> lock(m_sinkLock);
    m_sink = sink;
    m_sinkUser = user;
}

void CPreviewLogic::RaiseBusinessMsg(int code, const char* text, long p1, long p2) {
    PreviewBusinessSink sink;
    void* user;
    {
        std::lock_guard<std::mutex> lock(m_sinkLock);
        sink = m_sink;
        user = m_sinkUser;
    }
    if (!sink) return;
    std::string camera;
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        camera = FieldText(m_block.cameraIndexCode);
    }
    sink(code, text, p1, p2, camera.c_str(), user);
}

void CPreviewLogic::RaiseStartMsg(int code, const char* text, long p1, long p2) {
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        if (m_startEnded) return;
        ++m_startRaises;
    }
    RaiseBusinessMsg(code, text, p1, p2);
    std::lock_guard<std::mutex> lock(m_startLock);
    if (--m_startRaises == 0) m_startRaisesDone.notify_all();
}

void CPreviewLogic::BeginStart() {
    std::lock_guard<std::mutex> lock(m_startLock);
    m_startEnded = false;
}

void CPreviewLogic::EndStart() {
    std::unique_lock<std::mutex> lock(m_startLock);
    m_startEnded = true;
    // The sink never waits for the thread that ends a start, so these end.
    m_startRaisesDone.wait(lock, [this] { return m_startRaises == 0; });
}

_tagRealPlayParam CPreviewLogic::GetRealPlayParam() const {
    std::lock_guard<std::mutex> lock(m_blockLock);
    return m_block;
}

std::string CPreviewLogic::GetStatusText() const {
    return m_statusText;
}

bool CPreviewLogic::IsPlayingSame(const _tagRealPlayParam& block) const {
    if (GetPlayPort() < 0 || m_session.load() < 0) return false;
    std::lock_guard<std::mutex> lock(m_blockLock);
    return std::memcmp(&m_block, &block, sizeof block) == 0;
}

// Logs in to the gateway unless the current login already belongs to it. The login follows
// the gateway asked for: a tile that moves to a camera of another gateway (or a PTZ request
// for one) must not keep talking to the first gateway it ever reached.
int CPreviewLogic::EnsureLogin(const char* gatewayIp, int gatewayPort, const char* method) {
    stReqInit record{};
    CopyField(record.ip, sizeof record.ip, gatewayIp, 31);
    record.port = gatewayPort;
    CopyField(record.reserved_text1, sizeof record.reserved_text1, "11111111100000001", 31);
    CopyField(record.reserved_text2, sizeof record.reserved_text2, "V1.0.0", 31);
    CopyField(record.reserved_text3, sizeof record.reserved_text3, "2012", 31);
    // The version field ("2.3.6" by default) is emptied before each login.
    record.reserved_text4[0] = '\0';

    std::lock_guard<std::mutex> lock(m_loginLock);
    // Two gateways may share an address on different ports: a login is the same only for the
    // whole address.
    if (m_loginHandle.load() >= 0 && m_loginIp == record.ip && m_loginPort == record.port)
        return m_loginHandle.load();
    const int handle = CASC_Login(&record);
    if (handle < 0) {
        PREVIEW_LOG(5, method, "CASC_Login fail");
        return -1;
    }
    m_loginIp = record.ip;
    m_loginPort = record.port;
    m_loginHandle.store(handle);
    return handle;
}

void CPreviewLogic::ReadInstTime() {
    const int seconds = GetCfgInt("Test", "InstTime", m_parts->cache.GetSeconds(), TILEWALL_CFG_FILE);
    if (seconds >= 0) m_parts->cache.SetSeconds(seconds);
}

void CPreviewLogic::ReportFailedStart(long p1, long p2) {
    RaiseBusinessMsg(BUSINES_MSG_PLAY_FAILED, nullptr, 0, 0);
    RaiseBusinessMsg(BUSINES_MSG_PLAY_END, nullptr, p1, p2);
}

bool CPreviewLogic::StartRealPlay(const _tagRealPlayParam& block, HWND displayWindow, const char*,
                                  const char*) {
    StopRealPlay(false);
    m_displayWindow.store(displayWindow);
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        m_block = block;
    }
    const std::string gatewayIp = FieldText(block.gatewayIp);
    if (EnsureLogin(gatewayIp.c_str(), block.gatewayPort, "CPreviewLogic::StartRealPlay") < 0) {
        // Without a report the owner would show "connecting" for ever and the host would
        // never hear that the preview failed.
        ReportFailedStart(block.reportValue1, block.reportValue2);
        return false;
    }
    ReadInstTime();
    ResetEvent(m_stopEvent);
    BeginStart();
    if (!Start()) {
        EndStart();
        RaiseBusinessMsg(BUSINES_MSG_PLAY_FAILED, nullptr, PLAY_FAILED_NO_THREAD, 0);
        RaiseBusinessMsg(BUSINES_MSG_PLAY_END, nullptr, block.reportValue1, block.reportValue2);
        return false;
    }
    return true;
}

bool CPreviewLogic::StartRealPlayByUrl(const _tagRealPlayParam& block, const std::string& address,
                                       HWND displayWindow, const char* text1, const char* text2) {
    StopRealPlay(false);
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        m_block = block;
        m_address = address;
        if (text1 && text2) {
            m_text1 = text1;
            m_text2 = text2;
        }
    }
    m_displayWindow.store(displayWindow);
    // No road opens a stream from an address: starting the thread would replay the block of
    // an earlier camera under the new camera's name. Refuse it the way a failed start reads.
    PREVIEW_LOG(4, "CPreviewLogic::StartRealPlayByUrl", "no stream road for an address start");
    ReportFailedStart(0, 0);
    return false;
}

void CPreviewLogic::StopRealPlay(bool quiet) {
    m_stopAsked.store(true);
    const int session = m_session.load();
    if (session >= 0) {
        // Stops the data first, so no further data callback starts while the thread ends.
        if (FLOWPIPE_StopRealStream(reinterpret_cast<void*>(static_cast<intptr_t>(session))) != 0)
            PREVIEW_LOG(5, "CPreviewLogic::StopRealPlay", "FLOWPIPE_StopRealStream fail");
    }
    m_quietStop.store(quiet);
    SetEvent(m_stopEvent);
    Wait();
    m_quietStop.store(false);
    m_stopAsked.store(false);

    LeaveDigitalZoom();
    m_parts->recorder.Stop();
    StopSnapShot();
    StopPlayback();
    ClosePreview();
    const int transform = m_transformPort.exchange(-1);
    if (transform >= 0) {
        VPLAY_Stop(transform);
        VPLAY_FreePlayHandle(transform);
    }

    ResetEvent(m_stopEvent);
    m_subStream.store(false);
    m_smart.store(false);
    m_bitRateOn.store(false);
    std::lock_guard<std::mutex> lock(m_blockLock);
    m_address.clear();
    m_text1.clear();
    m_text2.clear();
}

void CPreviewLogic::DetachDisplay() {
    // Under the port-change lock: a header on the data path that opens a new port reads the
    // window inside the same lock, so it opens its port without a window from now on.
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    m_displayWindow.store(nullptr);
    const int port = GetPlayPort();
    if (port >= 0) VPLAY_Play(port, nullptr);  // returns once a drawing in progress has ended
}

void CPreviewLogic::SwitchMainSubStream() {
    const bool sub = !m_subStream.load();
    m_subStream.store(sub);
    SetEvent(m_switchEvent);
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        CopyField(m_block.streamType, sizeof m_block.streamType, sub ? "SUB" : "MAIN", 8);
    }
    m_parts->lostRate.Reset();
}

void CPreviewLogic::ToggleSmartStream() {
    m_smart.store(!m_smart.load());
    SetEvent(m_switchEvent);
}

void CALLBACK CPreviewLogic::OnStreamSession(void* session, void* user) {
    if (!user) return;
    static_cast<CPreviewLogic*>(user)->m_session.store(static_cast<int>(reinterpret_cast<intptr_t>(session)));
}

int CALLBACK CPreviewLogic::OnStreamMessage(int, int, void* user) {
    return user ? 0 : -1;
}

bool CPreviewLogic::AnsyStartStream(int* error) {
    *error = 0;
    if (m_session.load() >= 0) AnsyStopStream();
    m_playPortState.store(true);

    stStreamParam param{};
    long reportValue1, reportValue2;
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        CopyField(param.camcode, sizeof param.camcode, FieldText(m_block.cameraIndexCode).c_str(), 63);
        CopyField(param.mts_ip, sizeof param.mts_ip, FieldText(m_block.gatewayIp).c_str(), 31);
        param.mts_port = m_block.gatewayPort;
        CopyField(param.media_ip, sizeof param.media_ip, FieldText(m_block.mediaIp).c_str(), 31);
        param.media_port = m_block.mediaPort;
        reportValue1 = m_block.reportValue1;
        reportValue2 = m_block.reportValue2;
    }
    param.session_callback = &CPreviewLogic::OnStreamSession;
    param.msg_callback = &CPreviewLogic::OnStreamMessage;
    param.data_callback = &CPreviewLogic::OnStreamData;
    param.user = this;

    if (FLOWPIPE_StartRealStream(&param) != 0) {
        PREVIEW_LOG(5, "CPreviewLogic::AnsyStartStream", "StartRealStream Failed");
        // A refused start leaves no session behind in relaylink.
        m_session.store(-1);
        return false;
    }
    RaiseBusinessMsg(BUSINES_MSG_STREAM_ACCEPTED, nullptr, reportValue1, reportValue2);
    m_parts->lostRate.StartLostRate();
    PREVIEW_LOG(3, "CPreviewLogic::AnsyStartStream", "FLOWPIPE_StartRealStream success");
    const int64_t now = static_cast<int64_t>(GetTickCount64());
    m_lastDataTime.store(now);
    m_lastPictureTime.store(now);
    return true;
}

bool CPreviewLogic::PicturesStalled(int64_t now, int64_t spanMs) {
    if (!FeedsDisplayPort()) {
        // A port that is given no data (decoding off, no sound) makes no pictures: nothing is
        // stalled, and the span counts from when it is fed again.
        m_lastPictureTime.store(now);
        return false;
    }
    int port;
    VPLAY_PORT_STATS stats{};
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        port = m_displayPort;
        if (port < 0 || VPLAY_GetPortStats(port, &stats) != 0) return false;  // nothing to show on
    }
    if (port != m_watchedPort || stats.framesDecoded != m_watchedPictures) {
        // A new picture, or a port opened anew (a new stream header, the end of instant
        // playback), whose pictures are counted from now on.
        m_lastPictureTime.store(now);
        m_watchedPort = port;
        m_watchedPictures = stats.framesDecoded;
    }
    return now - m_lastPictureTime.load() >= spanMs;
}

void CPreviewLogic::AnsyStopStream() {
    const int session = m_session.exchange(-1);
    if (session >= 0) {
        if (FLOWPIPE_StopRealStream(reinterpret_cast<void*>(static_cast<intptr_t>(session))) != 0)
            PREVIEW_LOG(5, "CPreviewLogic::AnsyStopStream", "FLOWPIPE_StopRealStream fail");
        m_parts->lostRate.Stop();
    }
    ReleaseConverter();
    m_parts->cache.Clear();
    {
        std::lock_guard<std::mutex> lock(m_bitRateLock);
        m_bitRateBuckets.clear();
    }
    m_bitRate.store(0);
    m_lastDataTime.store(0);
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    std::lock_guard<std::mutex> lock(m_portLock);
    m_instantMode.store(false);
}

void CPreviewLogic::Run() {
    m_reconnectCount.store(GetCfgInt("Test", "ReconnTimes", kDefaultReconnTimes, TILEWALL_CFG_FILE));
    // Measured in milliseconds on the monotonic clock: counted in whole seconds of the wall
    // clock, a one-second span fired whenever the second turned between two blocks, and a
    // clock step could end or prolong any outage.
    const int64_t spanMs =
        int64_t{GetCfgInt("Test", "TimeOutSpan", kDefaultTimeOutSpan, TILEWALL_CFG_FILE)} * 1000;
    m_parts->recorder.ClearCurrentFile();
    int error = 0;
    long reportValue1, reportValue2;
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        reportValue1 = m_block.reportValue1;
        reportValue2 = m_block.reportValue2;
    }

    if (!AnsyStartStream(&error)) {
        // A stop that came while the stream still connected ends the connect: that is the
        // stop, not a failure of the camera.
        if (!m_stopAsked.load()) RaiseBusinessMsg(BUSINES_MSG_PLAY_FAILED, nullptr, error, 0);
    } else {
        RaiseBusinessMsg(BUSINES_MSG_START_PREVIEW, nullptr, reportValue1, reportValue2);
        bool failed = false;
        while (WaitForSingleObject(m_stopEvent, kTickMs) != WAIT_OBJECT_0) {
            if (!m_playPortState.load()) RaiseBusinessMsg(BUSINES_MSG_INITPLAY_FAILED, nullptr, 0, 0);
            // The time-out is reported once, when it is first seen; refused restarts are then
            // retried tick by tick without a new report.
            const int64_t now = static_cast<int64_t>(GetTickCount64());
            if (!failed && now - m_lastDataTime.load() >= spanMs) {
                if (m_instantMode.load()) continue;
                failed = true;
                RaiseBusinessMsg(BUSINES_MSG_NO_DATA, nullptr, 0, 0);
            }
            // Data that never turns into pictures (every key picture damaged, a stream the
            // decoder cannot use) keeps the no-data clock from running out while the tile
            // shows nothing new: it counts as a stream without data.
            if (!failed && !m_instantMode.load() && PicturesStalled(now, spanMs)) {
                PREVIEW_LOG(4, "CPreviewLogic::Run", "data arrive but no picture for %lld s: restarting",
                            static_cast<long long>(spanMs / 1000));
                failed = true;
                RaiseBusinessMsg(BUSINES_MSG_NO_DATA, nullptr, 0, 0);
            }
            const bool switchAsked = WaitForSingleObject(m_switchEvent, 0) == WAIT_OBJECT_0;
            if (!failed && !switchAsked) continue;
            if (switchAsked) {
                // A switch restart uses up no attempt.
                ResetEvent(m_switchEvent);
                failed = !AnsyStartStream(&error);
                continue;
            }
            const int left = m_reconnectCount.fetch_sub(1);
            if (left < 1) {
                RaiseBusinessMsg(BUSINES_MSG_PLAY_FAILED, nullptr, error, 0);
                break;
            }
            RaiseBusinessMsg(BUSINES_MSG_RECONNECT, nullptr, 0, left - 1);
            failed = !AnsyStartStream(&error);
        }
    }

    AnsyStopStream();
    // The play ports stay open until StopRealPlay closes them: what they still report (an
    // encoding change of a picture decoded late, a snapshot) would reach the host after the
    // end of the play it belongs to.
    EndStart();
    if (!m_quietStop.load()) RaiseBusinessMsg(BUSINES_MSG_PLAY_END, nullptr, reportValue1, reportValue2);
}
