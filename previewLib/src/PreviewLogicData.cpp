// CPreviewLogic: the road of the stream data from the stream session to the video window
// (transform port, RTP converter, display port), with the side branches to the recorder, the
// instant-playback cache and the statistics.
#include <cstring>
#include <ctime>

#include "PreviewClock.h"
#include "PreviewLogLine.h"
#include "PreviewLogic.h"
#include "PreviewLogicParts.h"
#include "muxshift/muxshift.h"
#include "polyglot/polyglot.h"
#include "relaylink/relaylink_stream.h"
#include "tilewall/TileWallCommon.h"
#include "win32/sysinfo.h"
#include "win32/window.h"

namespace {

constexpr int kDefaultReconnTimes = 2;
// The bit rate is averaged over at most this many one-second buckets.
constexpr int kMaxBitRateBuckets = 9;
// With the one-millisecond pause between tries, a converter that keeps refusing holds a block for
// about half a second or longer before it is dropped.
constexpr int kConverterTries = 500;
constexpr UINT kPictureSizeMessage = 0x401;  // WM_USER + 1
constexpr uint16_t kMuxTargetFormat = 2;

int64_t NowSeconds() {
    return static_cast<int64_t>(PreviewNow());
}

// An unknown code gives nullptr, on which AnaHeaderType keeps its translated "other" text.
const char* SystemName(uint16_t system) {
    switch (system) {
        case 1:
            return "QOR";
        case 2:
            return "PS";
        case 3:
            return "TS";
        case 4:
            return "RTP";
        case 5:
            return "MP4";
        case 6:
            return "ASF";
        case 7:
            return "AVI";
        default:
            return nullptr;
    }
}

// Several codes share one name: 0, 1 and 0x100 all read as H264. An unknown code gives nullptr, as
// in SystemName.
const char* CodecName(uint16_t codec) {
    switch (codec) {
        case 0:
        case 1:
        case 0x100:
            return "H264";
        case 2:
            return "MPEG2";
        case 3:
            return "MPEG4";
        case 4:
            return "MJPEG";
        case 5:
            return "H265";
        case 0x110:
            return "SVC";
        case 0x200:
            return "WMV9";
        case 0x201:
            return "VC1";
        case 0x300:
            return "REAL";
        default:
            return nullptr;
    }
}

// Reads two bytes, low byte first, whatever the alignment of p: 01 C0 gives 0xC001. The caller
// must have checked that both bytes exist.
uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// First step of the road: the block goes into the transform port, which hands its output to
// OnTransformData. An empty block or a missing user answers -1. When no port can be had the block
// is dropped with answer 0, and the stored -1 makes the next block ask for a port again.
int CALLBACK CPreviewLogic::OnStreamData(int, int dataType, void* data, void* user) {
    const auto* block = static_cast<const stStreamData*>(data);
    if (!block || !block->data || block->length <= 0 || !user) return -1;
    auto* logic = static_cast<CPreviewLogic*>(user);
    // One session delivers its blocks one at a time, so the lazy creation needs no lock; the
    // port lives until StopRealPlay, across reconnections.
    int port = logic->m_transformPort.load();
    if (port < 0) {
        port = VPLAY_GetPlayHandle(nullptr);
        logic->m_transformPort.store(port);
    }
    // Every handle the play library gives (0 included) is a port; only -1 is none.
    if (port >= 0) {
        // Set before the header itself goes in, so that the callback is in place for whatever the
        // port produces from it.
        if (dataType == VPLAY_DATA_HEADER)
            VPLAY_SetTransFormatCallback(port, &CPreviewLogic::OnTransformData, logic);
        VPLAY_InputTransformData(port, dataType, block->data, block->length);
    }
    return 0;
}

void CALLBACK CPreviewLogic::OnTransformData(int, int type, const uint8_t* data, int length, void* user) {
    if (user) static_cast<CPreviewLogic*>(user)->AnalyzeStreamData(type, data, length);
}

// Stops the converter before releasing it, and clears the handle under the lock that
// AnalyzeStreamData holds while feeding it, so no block can reach a released converter. Without a
// converter it does nothing.
void CPreviewLogic::ReleaseConverter() {
    std::lock_guard<std::mutex> lock(m_converterLock);
    if (!m_converter) return;
    MUXSHIFT_Stop(m_converter);
    MUXSHIFT_Release(m_converter);
    m_converter = nullptr;
}

// The header chooses the road for the blocks after it. An RTP stream gets a converter, whose
// output comes back through OnMuxShiftData; other streams go straight to CountStreamData and
// PlayStreamData. Both roads end in the same two calls, so a block is counted and played once, in
// the form the display port receives.
void CPreviewLogic::AnalyzeStreamData(int type, const uint8_t* data, int length) {
    if (type == VPLAY_DATA_HEADER) {
        // Cleared first, so that a header that cannot be read, or one that goes to the converter,
        // does not inherit the mode of the stream before it.
        m_pictureBlocks.store(false);
        VPLAY_MEDIAHEAD_INFO info{};
        if (VPLAY_AnalyzeMediaHead(data, length, &info) == 0 && info.mediaHeader &&
            info.mediaHeaderLength >= 12) {
            // The system code stands at offset 8 of the media header, low byte first; 4 is the
            // value SystemName calls RTP.
            if (Word(info.mediaHeader + 8) == 4) {
                char camera[sizeof m_block.cameraIndexCode];
                {
                    std::lock_guard<std::mutex> lock(m_blockLock);
                    std::memcpy(camera, m_block.cameraIndexCode, sizeof camera);
                }
                // The copy takes the whole field, which may be filled to its last byte; the log
                // line needs a terminated string.
                camera[sizeof camera - 1] = '\0';
                PREVIEW_LOG(2, "CPreviewLogic::AnalyzeStreamData", "QOR Stream RTP Transfer %s", camera);
                ReleaseConverter();
                const MUXSHIFT_CREATE create{data, length, kMuxTargetFormat, 0};
                MUXSHIFT_HANDLE converter = MUXSHIFT_Create(&create);
                // If no converter can be created, m_converter stays null after the release above,
                // and the header and the blocks after it take the direct road below.
                if (converter) {
                    MUXSHIFT_RegisterOutputDataCallBack(converter, &CPreviewLogic::OnMuxShiftData, this);
                    MUXSHIFT_Start(converter, nullptr, nullptr);
                    // Stored only once the callback is registered and the converter started, so
                    // the input loop below never feeds one that is not ready.
                    std::lock_guard<std::mutex> lock(m_converterLock);
                    m_converter = converter;
                    // The converter hands out its own header.
                    return;
                }
            } else {
                ReleaseConverter();
                m_pictureBlocks.store(Word(info.mediaHeader + 8) == 2);  // the stream client's program stream
            }
        }
    }
    {
        // Held across all the tries, so ReleaseConverter on another thread waits until this block
        // is accepted or dropped.
        std::lock_guard<std::mutex> lock(m_converterLock);
        if (m_converter) {
            for (int tries = 0; tries < kConverterTries; ++tries) {
                if (MUXSHIFT_InputData(m_converter, 0, data, length) == 0) return;
                Sleep(1);
            }
            return;  // refused 500 times: dropped
        }
    }
    CountStreamData(type, data, length);
    PlayStreamData(type, data, length);
}

// Second entry to the common road, for converted streams. Output type 1 is the converter's own
// header; every other type is passed on as media data.
void CPreviewLogic::OnMuxShiftData(const MUXSHIFT_OUTPUT* output, void* user) {
    if (!output || !user) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    const int type = output->dataType == 1 ? VPLAY_DATA_HEADER : VPLAY_DATA_BODY;
    logic->CountStreamData(type, output->data, output->length);
    logic->PlayStreamData(type, output->data, output->length);
}

// Feeds the side branches, whether or not a picture is shown. A header goes to the format texts
// and the recorder; other blocks go to the cache, the loss statistics, the recorder and the bit
// rate, and also mark the stream as alive.
void CPreviewLogic::CountStreamData(int type, const uint8_t* data, int length) {
    if (!data || length <= 0) return;
    if (type != VPLAY_DATA_HEADER) {
        // Only media data count as a working stream: the stream header comes with every
        // accepted start, also from a camera that then sends nothing. Every media block
        // restores the reconnection budget, to the configured value or, without one, to the
        // default: a tile keeps its attempts for every outage, not two for life.
        const int64_t now = static_cast<int64_t>(GetTickCount64());
        // Milliseconds of system uptime, not wall-clock time, so it must not be compared with
        // NowSeconds().
        m_lastDataTime.store(now);
        // The setting is read again at most once a second rather than for each of the 25 or
        // more blocks a second: each reading looks at the settings file (a system call) under
        // the process's one settings lock, which every tile's stream thread shares.
        if (now - m_reconnTimesReadAt.load() >= 1000) {
            m_reconnTimesSetting.store(
                GetCfgInt("Test", "ReconnTimes", kDefaultReconnTimes, TILEWALL_CFG_FILE));
            m_reconnTimesReadAt.store(now);
        }
        m_reconnectCount.store(m_reconnTimesSetting.load());
    }
    if (type == VPLAY_DATA_HEADER) {
        {
            // This block must close before AnaHeaderType, which takes the same non-recursive lock
            // to publish its texts.
            std::lock_guard<std::mutex> lock(m_headLock);
            m_streamHeader.assign(reinterpret_cast<const char*>(data), length);
        }
        AnaHeaderType(data, length);
        m_parts->recorder.SetHeader(data, length);
        return;
    }
    m_parts->cache.Append(type, data, length);
    m_parts->lostRate.InputData(data, length);
    m_parts->recorder.InputData(data, length);
    CountBitRate(length);
}

// Without a display window nothing is decoded, while counting, caching and recording have already
// been done by CountStreamData. Types other than header and body stop here.
void CPreviewLogic::PlayStreamData(int type, const uint8_t* data, int length) {
    if (!m_displayWindow.load()) return;
    if (type == VPLAY_DATA_HEADER)
        InputHeader(data, length);
    else if (type == VPLAY_DATA_BODY)
        InputBody(data, length);
}

void CPreviewLogic::InputHeader(const uint8_t* data, int length) {
    // Done before the instant-playback check, because the loss statistics go on counting live
    // blocks in that mode too.
    m_parts->lostRate.SetHeader(data, length);
    // In instant playback the display port plays the file: a live header leaves it alone.
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    if (m_instantMode.load()) return;
    OpenPreviewLocked(data, length);
    // Comes after the opening because the correction is switched on for the port now in place;
    // with no port or no fisheye mode it does nothing. It takes the port-change lock again, which
    // the recursive mutex allows.
    ApplyFishEye(0, 0);
}

// For example, with the sound off, the decode flag 1 and the setting 0 the port gets nothing;
// turning the sound on feeds it whatever the other two say.
bool CPreviewLogic::FeedsDisplayPort() const {
    // The sound needs the stream whatever the decoding (and the port then decodes the pictures
    // too); without it the port is fed while both the owner (tiles outside the layout decode
    // nothing) and the "DECODE" setting want pictures.
    return m_soundFlag.load() == 1 || (m_decodeFlag.load() == 1 && m_decodeSetting.load() == 1);
}

// Returns -1 when there is no port. The port lock is free again on return, so a caller that goes
// on to use the number holds the port-change lock, under which ClosePreview and OpenPreviewLocked
// swap ports.
int CPreviewLogic::GetPlayPort() const {
    std::lock_guard<std::mutex> lock(m_portLock);
    return m_displayPort;
}

// Hands the old port to the caller, who then has to free it; nothing is stopped here, since the
// port lock is held.
int CPreviewLogic::SwapDisplayPort(int port) {
    std::lock_guard<std::mutex> lock(m_portLock);
    const int old = m_displayPort;
    m_displayPort = port;
    return old;
}

// A negative port is ignored, so ClosePreview can be called when nothing is open. Call it without
// the port lock, because the stop waits for the port's callbacks.
void CPreviewLogic::FreePort(int port) {
    if (port < 0) return;
    VPLAY_Stop(port);
    VPLAY_FreePlayHandle(port);
}

void CPreviewLogic::ClosePreview() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    // Taken out of use first, then stopped outside the port lock: the stop waits for the
    // port's callbacks, which may read the port through the locked accessors.
    FreePort(SwapDisplayPort(-1));
}

void CPreviewLogic::OpenPreview(const uint8_t* header, int length) {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    OpenPreviewLocked(header, length);
}

// These settings belong to a port and not to the tile, so each newly opened port is given the
// stored values again. A failure of the first is logged and playing goes on.
void CPreviewLogic::ApplyPortSettings(int port) {
    if (VPLAY_RenderPrivateData(port, 3, m_smartRender.load()) != 0)
        PREVIEW_LOG(4, "CPreviewLogic::OpenPreview", "start smart failed!");
    VPLAY_ThrowBFrameNum(port, m_throwBFrameNum.load());
    VPLAY_SetDecodeFrameType(port, m_decodeFrameType.load());
}

// The caller holds the port-change lock. The old port is closed first, then a new one is set up,
// opened and started, and only at the end made visible through SwapDisplayPort; until then other
// threads see -1 and leave it alone. Without a session it returns before touching the present
// port.
void CPreviewLogic::OpenPreviewLocked(const uint8_t* header, int length) {
    if (m_session.load() < 0) return;
    ClosePreview();
    int port = VPLAY_GetPlayHandle(nullptr);
    // Reset between the two ports: ClosePreview has waited for the old port's callbacks, and the
    // new port has none yet, so no change notice of the old stream survives and none of the new
    // one is lost.
    m_encChanged.store(false);
    m_frameRate.store(0);
    m_frameRateQueried.store(0);
    bool opened = false;
    if (port >= 0) {
        VPLAY_SetStreamOpenMode(port, m_pictureBlocks.load() ? VPLAY_STREAM_PICTURE_BLOCKS : 0);
        // The values from SetPlayBuffer serve as defaults here; an entry in the settings file
        // takes precedence.
        const int frames = GetCfgInt("Test", "DISBUFNUM", m_displayBufNum.load(), TILEWALL_CFG_FILE);
        const int bytes = GetCfgInt("Test", "POOLSIZE", m_poolSize.load(), TILEWALL_CFG_FILE);
        m_decodeSetting.store(GetCfgInt("Test", "DECODE", 1, TILEWALL_CFG_FILE));
        VPLAY_SetDisplayBuf(port, frames);
        if (VPLAY_OpenStream(port, header, length, bytes) != 0) {
            PREVIEW_LOG(5, "CPreviewLogic::OpenPreview", "play OpenStream failed %d", VPLAY_GetLastError());
            VPLAY_FreePlayHandle(port);
            port = -1;
        } else {
            VPLAY_SetDrawCallback(port, &CPreviewLogic::OnDraw, this);
            VPLAY_SetEncTypeChangeCallBack(port, &CPreviewLogic::OnEncTypeChange, this);
            // The shared sound belonged to the closed port. The flag stays 0 until PlaySoundEx
            // succeeds on the new one, so FeedsDisplayPort goes by the decode settings meanwhile.
            m_soundFlag.store(0);
            if (VPLAY_Play(port, m_displayWindow.load()) != 0) {
                PREVIEW_LOG(5, "CPreviewLogic::OpenPreview", "play Play failed %d", VPLAY_GetLastError());
                VPLAY_FreePlayHandle(port);
                port = -1;
            } else {
                ApplyPortSettings(port);
                opened = true;
            }
        }
    }
    // After any failure above port is -1, so the tile is left with no port rather than with a
    // freed one.
    SwapDisplayPort(port);
    m_playPortState.store(opened);
}

void CPreviewLogic::InputBody(const uint8_t* data, int length) {
    if (!data) return;
    {
        // Held during the input, so ClosePreview cannot take the port out of use and free it while
        // a block is going in.
        std::lock_guard<std::mutex> lock(m_portLock);
        const int port = m_displayPort;
        if (!m_instantMode.load() && port >= 0 && FeedsDisplayPort()) {
            if (VPLAY_InputStreamData(port, data, length, 0) != 0) {
                char name[sizeof m_block.cameraName];
                {
                    std::lock_guard<std::mutex> block(m_blockLock);
                    std::memcpy(name, m_block.cameraName, sizeof name);
                }
                name[sizeof name - 1] = '\0';
                PREVIEW_LOG(1, "CPreviewLogic::InputBody", "(%s)Input Data Failed %d", name,
                            VPLAY_GetLastError());
            }
            UpdateFrameRate(port);
        }
    }
    // Must stay outside the block above: GetPictureSize takes the port lock, which is not
    // recursive.
    NotifyPictureSize();
}

// Called with the port lock held, hence the port as a parameter. A rate from 1 to 99 is kept for
// ten seconds: 25 read at second 100 still serves at 110 and is asked for again at 111. A rate of
// 0 or above 99 is asked for again at the next block.
void CPreviewLogic::UpdateFrameRate(int port) {
    const int64_t now = NowSeconds();
    if (now - m_frameRateQueried.load() > 10) m_frameRate.store(0);
    const int64_t cached = m_frameRate.load();
    if (port >= 0 && (cached == 0 || cached > 99)) {
        m_frameRate.store(VPLAY_GetCurrentFrameRate(port));
        m_frameRateQueried.store(now);
    }
}

// OnEncTypeChange raises the flag, but the port may not know the new size yet. The flag therefore
// stays up and each later block tries again until GetPictureSize answers 1.
void CPreviewLogic::NotifyPictureSize() {
    if (!m_encChanged.load()) return;
    int width = 0, height = 0;
    if (GetPictureSize(&width, &height) != 1) return;
    m_picWidth.store(width);
    m_picHeight.store(height);
    // The exchange lets one caller through if two get this far together, so a change is posted
    // once. Without a notify window the flag is cleared all the same and the size stays in the two
    // fields.
    if (m_encChanged.exchange(false)) {
        // A post, never a send: this runs on stream threads that the UI thread joins.
        HWND window = m_notifyWindow.load();
        if (window) PostMessageA(window, kPictureSizeMessage, width, height);
    }
}

// Adds the block to the bucket of the current second. The rate is worked out anew only when a
// block opens a new bucket; the other blocks of that second just add their bytes.
void CPreviewLogic::CountBitRate(int bytes) {
    if (!m_bitRateOn.load()) return;
    const int64_t second = NowSeconds();
    std::lock_guard<std::mutex> lock(m_bitRateLock);
    auto bucket = m_bitRateBuckets.find(second);
    if (bucket != m_bitRateBuckets.end()) {
        bucket->second += bytes;
        return;
    }
    m_bitRateBuckets[second] = bytes;
    if (static_cast<int>(m_bitRateBuckets.size()) > kMaxBitRateBuckets)
        m_bitRateBuckets.erase(m_bitRateBuckets.begin());
    int64_t sum = 0;
    for (const auto& [s, count] : m_bitRateBuckets) sum += count;
    const int64_t buckets = static_cast<int64_t>(m_bitRateBuckets.size());
    // Kept as an integer in hundredths of a kilobit (1024 bits) per second. Nine buckets with
    // 1152000 bytes in all give 100 * 1152000 * 8 / (9 * 1024) = 100000, which GetBitRate returns
    // as 1000.0. Seconds without data have no bucket and do not lower the average.
    m_bitRate.store(static_cast<int>(100 * sum * 8 / (buckets * 1024)));
}

double CPreviewLogic::GetBitRate() const {
    return m_bitRate.load() / 100.0;
}

void CPreviewLogic::AnaHeaderType(const uint8_t* data, int length) {
    const std::string other = Polyglot_GetValue("LANFRAME_TRANSFER_TYPE_OTHER").substr(0, 99);
    std::string system = other, codec = other;
    // Captures by reference, so it stores what both texts hold at the moment of the call. Every
    // way out goes through it, so the texts of an earlier stream never remain.
    auto publish = [&] {
        std::lock_guard<std::mutex> lock(m_headLock);
        m_systemText = system;
        m_codecText = codec;
    };
    if (!data) return publish();
    // Zeroed because the result of the call is not checked: if nothing is filled in, the first
    // branch below runs with both codes 0 and the "other" texts stand.
    VPLAY_MEDIAHEAD_INFO info{};
    VPLAY_AnalyzeMediaHead(data, length, &info);
    if (info.mediaHeaderLength < 1) {
        // Twelve bytes are needed because the two codes take up bytes 8 to 11. A shorter block
        // counts as code 0, which matches no name.
        const uint16_t sys = info.inlineLength >= 12 ? Word(info.inlineBlock + 8) : 0;
        const uint16_t dec = info.inlineLength >= 12 ? Word(info.inlineBlock + 10) : 0;
        if (sys == 0xC200) system = "PS";
        if (sys == 0xC300) system = "RTP";
        if (sys == 0xC400) system = "RTP+PS";
        if (dec == 0xC001) codec = "H264";
        if (dec == 0xC002) codec = "MPEG4";
        // The casts print the codes as signed numbers: 0xC200 appears in the log as -15872.
        PREVIEW_LOG(3, "CPreviewLogic::AnaHeaderType", "zul Stream Head,sys=%d,dec=%d",
                    static_cast<int16_t>(sys), static_cast<int16_t>(dec));
        return publish();
    }
    if (!info.mediaHeader || info.mediaHeaderLength < 12) {
        PREVIEW_LOG(4, "CPreviewLogic::AnaHeaderType", "bad qor head");
        return publish();
    }
    const uint16_t sys = Word(info.mediaHeader + 8);
    const uint16_t dec = Word(info.mediaHeader + 10);
    if (const char* name = SystemName(sys)) system = name;
    if (const char* name = CodecName(dec)) codec = name;
    PREVIEW_LOG(3, "CPreviewLogic::AnaHeaderType", "Qor Stream Head,sys=%0x,dec=%0x", sys, dec);
    publish();
}

std::string CPreviewLogic::GetSystemFormatText() const {
    std::lock_guard<std::mutex> lock(m_headLock);
    return m_systemText;
}

std::string CPreviewLogic::GetCodecText() const {
    std::lock_guard<std::mutex> lock(m_headLock);
    return m_codecText;
}

// Raises values that are too small to one frame and 102400 bytes, so 0 or a negative number is
// accepted. A port already playing keeps its buffers; the new values count from the next opening.
void CPreviewLogic::SetPlayBuffer(int frames, int bytes) {
    m_displayBufNum.store(frames < 1 ? 1 : frames);
    m_poolSize.store(bytes < 102400 ? 102400 : bytes);
}

// The value is stored even without a port, for ApplyPortSettings to use on ports opened later; a
// port already in use gets it at once.
void CPreviewLogic::SetThrowBFrameNum(int n) {
    m_throwBFrameNum.store(n);
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort >= 0) VPLAY_ThrowBFrameNum(m_displayPort, n);
}

void CPreviewLogic::SetDecodeFrameType(int type) {
    m_decodeFrameType.store(type);
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort >= 0) VPLAY_SetDecodeFrameType(m_displayPort, type);
}

// Both values change under one lock, so OnDraw never calls one owner's callback with another's
// user pointer.
void CPreviewLogic::SetDrawCallback(PreviewDrawCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_sinkLock);
    m_drawCallback = callback;
    m_drawUser = user;
}

// Answers 1 for success and 0 for failure or no port, the reverse of the play library's 0 for
// success.
int CPreviewLogic::GetPictureSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort < 0) return 0;
    return VPLAY_GetPictureSize(m_displayPort, width, height) == 0 ? 1 : 0;
}

void CPreviewLogic::RefreshPlay() {
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_displayPort >= 0) VPLAY_RefreshPlay(m_displayPort);
}

void CALLBACK CPreviewLogic::OnDraw(int, HDC hdc, void* user) {
    if (!user) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    RECT client{0, 0, 0, 0};
    GetClientRect(logic->m_displayWindow.load(), &client);
    // The overlays are drawn before the owner's callback, whose drawing therefore lies on top of
    // them.
    logic->m_parts->overlays.Draw(hdc, client, logic->m_overlayTextOffset.load());
    PreviewDrawCallback callback;
    void* drawUser;
    {
        std::lock_guard<std::mutex> lock(logic->m_sinkLock);
        callback = logic->m_drawCallback;
        drawUser = logic->m_drawUser;
    }
    // Called with the sink lock released, so the callback may itself call SetDrawCallback without
    // locking up.
    if (callback) callback(hdc, &client, drawUser);
}

// Only notes the change and tells the owner. The new size is read and posted by NotifyPictureSize
// when later media blocks arrive.
void CALLBACK CPreviewLogic::OnEncTypeChange(int, void* user) {
    if (!user) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    logic->m_encChanged.store(true);
    logic->RaiseStartMsg(BUSINES_MSG_ENCTYPE_CHANGE, nullptr, 0, 0);
}
