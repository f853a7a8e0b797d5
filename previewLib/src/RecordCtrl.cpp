#include "RecordCtrl.h"

#include <cstdio>
#include <cstring>

#include "FileNameText.h"
#include "PreviewClock.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace {

const char* const kLogModule = "SinglePreview";

bool WriteAll(HANDLE file, const BYTE* data, int length) {
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) &&
           written == static_cast<DWORD>(length);
}

}  // namespace

CRecordCtrl::CRecordCtrl() : m_file(INVALID_HANDLE_VALUE), m_stopEvent(KRT_CreateEvent(1)) {}

CRecordCtrl::~CRecordCtrl() {
    EndTimerThread();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CloseFileLocked();
    DestroyAnalyserLocked();
    m_recording = false;
    KRT_CloseEvent(m_stopEvent);
}

void CRecordCtrl::EndTimerThread() {
    KRT_SetEvent(m_stopEvent);
    Wait();
}

int CRecordCtrl::StartRecord(const RecordSettings& settings, const BYTE* header, int length,
                             RecordEventCB callback, void* user) {
    std::lock_guard<std::mutex> control(m_controlLock);
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_recording) return 0;
        if (settings.segmentBytes == 0 && settings.segmentSeconds == 0) return 0;
    }
    // A timer thread of an earlier recording that ended by itself is still to be joined.
    EndTimerThread();

    __time64_t endTime = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_timeSplit = settings.segmentBytes == 0;
        m_settings = settings;
        // The prefix usually holds the camera's name, which comes from outside: it must not
        // lead the file out of the recording folder.
        m_settings.prefix = RemovePathCharacters(settings.prefix);
        if (m_analyser) DestroyAnalyserLocked();
        const __time64_t now = PreviewNow();
        m_endTime = settings.totalSeconds > 0 ? now + settings.totalSeconds : 0;
        m_rawHeader.clear();
        m_fileHead.clear();
        m_fileTail.clear();
        if (header && length > 0) TakeHeaderLocked(header, length);
        std::snprintf(m_nameBase, sizeof m_nameBase, "%p_%u", static_cast<void*>(this),
                      static_cast<unsigned>(now));
        m_segment = 0;
        m_callback = callback;
        m_user = user;
        m_recording = true;
        m_fileStartTime = 0;
        m_bytesWritten = 0;
        ++m_recordId;
        endTime = m_endTime;
    }
    if (endTime != 0) {
        KRT_ResetEvent(m_stopEvent);
        if (!Start()) qlog::log(5, kLogModule, "record timer thread could not be started");
    }
    return 1;
}

int CRecordCtrl::Stop() {
    std::lock_guard<std::mutex> control(m_controlLock);
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_recording) {
            FinishLocked(m_file != INVALID_HANDLE_VALUE ? RECORD_EVENT_STOPPED : RECORD_EVENT_FAILED, 0);
        }
        m_endTime = 0;
    }
    // Also reaps a timer thread whose recording ended by itself.
    EndTimerThread();
    return 1;
}

unsigned CRecordCtrl::GetRecordId() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_recordId;
}

int CRecordCtrl::StopRecordId(unsigned recordId) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (recordId != m_recordId) return 0;
    }
    // A StartRecord in between makes the id stale: check again where starts are excluded.
    std::lock_guard<std::mutex> control(m_controlLock);
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (recordId != m_recordId) return 0;
        if (m_recording) {
            FinishLocked(m_file != INVALID_HANDLE_VALUE ? RECORD_EVENT_STOPPED : RECORD_EVENT_FAILED, 0);
        }
        m_endTime = 0;
    }
    EndTimerThread();
    return 1;
}

void CRecordCtrl::TakeHeaderLocked(const BYTE* data, int length) {
    m_rawHeader.assign(data, data + length);
    m_fileHead.clear();
    m_fileTail.clear();
    VPLAY_MEDIAHEAD_INFO info{};
    if (VPLAY_AnalyzeMediaHead(data, length, &info) != 0) return;
    if (info.mediaHeader && info.mediaHeaderLength > 0)
        m_fileHead.assign(info.mediaHeader, info.mediaHeader + info.mediaHeaderLength);
    if (info.inlineLength > 0) m_fileTail.assign(info.inlineBlock, info.inlineBlock + info.inlineLength);
}

int CRecordCtrl::InputData(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!data || length <= 0 || !m_recording) return 0;
    const __time64_t now = PreviewNow();
    if (m_endTime != 0 && now >= m_endTime) {
        FinishLocked(RECORD_EVENT_TIME_UP, 0);
        return 1;
    }
    const bool fileOpen = m_file != INVALID_HANDLE_VALUE;
    // The first file of a recording, and the first after a header change, waits for a key
    // packet just as later segments do: pictures before it refer to parameter sets and
    // pictures the file does not hold, and cannot be decoded.
    if (!fileOpen && m_settings.packetSplit && KeyPacketsFoundLocked()) {
        if (!StartAtKeyLocked(data, length)) {
            FinishLocked(RECORD_EVENT_FAILED, static_cast<int>(GetLastError()));
            return 0;
        }
        return 1;
    }
    const bool due =
        fileOpen && (m_timeSplit ? m_fileStartTime != 0 && now - m_fileStartTime >= m_settings.segmentSeconds
                                 : m_bytesWritten >= m_settings.segmentBytes);
    // A split already waiting for its key packet goes on with every block.
    if ((due || m_analyser) && m_settings.packetSplit) {
        if (!AlignedSplitLocked(data, length)) {
            FinishLocked(RECORD_EVENT_FAILED, static_cast<int>(GetLastError()));
            return 0;
        }
        return 1;
    }
    if (due) CloseFileLocked();
    if (!WriteBlockLocked(data, length)) {
        FinishLocked(RECORD_EVENT_FAILED, static_cast<int>(GetLastError()));
        return 0;
    }
    return 1;
}

bool CRecordCtrl::OpenFileLocked() {
    std::string folder = m_settings.folder.empty() ? std::string("./") : m_settings.folder;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    CreateDirChain(folder.c_str());
    ++m_segment;
    m_currentPath = folder + m_settings.prefix + m_nameBase + "_" + std::to_string(m_segment) + ".mp4";
    HANDLE file = CreateFileA(m_currentPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        qlog::log(5, kLogModule, "record file [%s] could not be created [%u]", m_currentPath.c_str(),
                  static_cast<unsigned>(error));
        SetLastError(error);
        return false;
    }
    m_file = file;
    m_fileStartTime = PreviewNow();
    m_bytesWritten = 0;
    if (!m_fileHead.empty()) {
        if (!WriteAll(m_file, m_fileHead.data(), static_cast<int>(m_fileHead.size()))) return false;
        m_bytesWritten += static_cast<int64_t>(m_fileHead.size());
    }
    if (m_callback) m_callback(RECORD_EVENT_FILE_OPENED, m_currentPath.c_str(), 0, m_user);
    return true;
}

bool CRecordCtrl::WriteBlockLocked(const BYTE* data, int length) {
    if (m_file == INVALID_HANDLE_VALUE && !OpenFileLocked()) return false;
    if (!WriteAll(m_file, data, length)) return false;
    m_bytesWritten += length;
    return true;
}

void CRecordCtrl::CloseFileLocked() {
    if (m_file == INVALID_HANDLE_VALUE) return;
    if (!m_fileTail.empty()) WriteAll(m_file, m_fileTail.data(), static_cast<int>(m_fileTail.size()));
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

void CRecordCtrl::DestroyAnalyserLocked() {
    if (m_analyser) QORANA_Destroy(m_analyser);
    m_analyser = nullptr;
}

void CRecordCtrl::FlushAnalyserLocked() {
    // Bytes the analyser holds belong to the current file; they must not be lost when the
    // split is given up. Without a file they come before the first key packet: dropped.
    if (!m_analyser) return;
    if (m_file == INVALID_HANDLE_VALUE) {
        DestroyAnalyserLocked();
        return;
    }
    std::vector<BYTE> rest(kAnalyserBuffer);
    int size = static_cast<int>(rest.size());
    if (QORANA_GetRemainData(m_analyser, rest.data(), &size) == 0 && size > 0)
        WriteBlockLocked(rest.data(), size);
    DestroyAnalyserLocked();
}

bool CRecordCtrl::AlignedSplitLocked(const BYTE* data, int length) {
    if (!m_analyser) {
        m_analyser = QORANA_CreateStreamEx(kAnalyserBuffer, m_fileHead.empty() ? nullptr : m_fileHead.data(),
                                           static_cast<int>(m_fileHead.size()));
        if (!m_analyser) {
            // No analyser for this stream: split at once.
            CloseFileLocked();
            return WriteBlockLocked(data, length);
        }
    }
    if (QORANA_InputData(m_analyser, data, length) != 0) {
        // The analyser cannot take the block: give the split up and cut here.
        FlushAnalyserLocked();
        CloseFileLocked();
        return WriteBlockLocked(data, length);
    }
    QORANA_PACKET packet;
    bool keyFound = false;
    while (QORANA_GetOnePacketEx(m_analyser, &packet) == 0) {
        if (packet.type == QORANA_PACKET_SKIP) continue;
        if (!WriteBlockLocked(packet.data, packet.length)) return false;
        if (packet.type == QORANA_PACKET_KEY) {
            keyFound = true;
            break;
        }
    }
    if (!keyFound) return true;  // the block is used up; the split waits for a later block

    // The key packet ends the old file and begins the new one.
    CloseFileLocked();
    return BeginAtKeyLocked(packet);
}

bool CRecordCtrl::KeyPacketsFoundLocked() const {
    // The analyser tells key pictures of H.264 and H.265 streams, and of transport streams by
    // their random-access marks; a first file of another stream cannot wait for one.
    const int length = static_cast<int>(m_fileHead.size());
    if (length < media_head::kSize) return false;
    const uint16_t codec = media_head::CodecOf(m_fileHead.data(), length);
    return media_head::IsH264(codec) || codec == media_head::kCodecH265 ||
           media_head::SystemOf(m_fileHead.data(), length) == media_head::kSysTs;
}

bool CRecordCtrl::StartAtKeyLocked(const BYTE* data, int length) {
    if (!m_analyser) {
        m_analyser =
            QORANA_CreateStreamEx(kAnalyserBuffer, m_fileHead.data(), static_cast<int>(m_fileHead.size()));
        if (!m_analyser) return WriteBlockLocked(data, length);  // no analyser: begin here
    }
    if (QORANA_InputData(m_analyser, data, length) != 0) {
        // The analyser cannot take the block: begin the file with it.
        DestroyAnalyserLocked();
        return WriteBlockLocked(data, length);
    }
    QORANA_PACKET packet;
    while (QORANA_GetOnePacketEx(m_analyser, &packet) == 0) {
        if (packet.type == QORANA_PACKET_KEY) return BeginAtKeyLocked(packet);
    }
    return true;  // the block is used up; the file waits for a later block
}

bool CRecordCtrl::BeginAtKeyLocked(const QORANA_PACKET& key) {
    bool ok = WriteBlockLocked(key.data, key.length);
    if (ok) {
        std::vector<BYTE> rest(kAnalyserBuffer);
        int size = static_cast<int>(rest.size());
        if (QORANA_GetRemainData(m_analyser, rest.data(), &size) == 0 && size > 0)
            ok = WriteBlockLocked(rest.data(), size);
        QORANA_ClearBuffer(m_analyser);
    }
    DestroyAnalyserLocked();
    return ok;
}

void CRecordCtrl::FinishLocked(int kind, int error) {
    // A split waiting for its key packet still holds bytes of the current file.
    if (kind != RECORD_EVENT_FAILED) FlushAnalyserLocked();
    CloseFileLocked();
    DestroyAnalyserLocked();
    const bool wasRecording = m_recording;
    // Not recording before the event, so the callback sees the recording ended.
    m_recording = false;
    if (wasRecording && m_callback) m_callback(kind, m_currentPath.c_str(), error, m_user);
}

void CRecordCtrl::SetHeader(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_recording || !data || length <= 0) return;
    if (m_rawHeader.size() == static_cast<size_t>(length) &&
        std::memcmp(m_rawHeader.data(), data, length) == 0)
        return;
    FlushAnalyserLocked();
    CloseFileLocked();
    TakeHeaderLocked(data, length);
}

void CRecordCtrl::ClearCurrentFile() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_currentPath.clear();
}

bool CRecordCtrl::IsRecording() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_recording;
}

std::string CRecordCtrl::GetCurrentPath() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_currentPath;
}

void CRecordCtrl::Run() {
    while (KRT_WaitForSingleObject(m_stopEvent, 1000) == KRT_WAIT_TIMEOUT) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Nothing left to time once the recording ended another way.
        if (!m_recording || m_endTime == 0) return;
        if (PreviewNow() >= m_endTime) {
            FinishLocked(RECORD_EVENT_TIME_UP, 0);
            return;
        }
    }
}
