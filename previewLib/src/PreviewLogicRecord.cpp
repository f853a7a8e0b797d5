// CPreviewLogic: local recording of the live stream through the recorder member.
#include <cstring>
#include <ctime>

#include "PathText.h"
#include "PreviewLogic.h"
#include "PreviewLogicParts.h"
#include "tilewall/TileWallCommon.h"

namespace {

// Records the live stream by filling a RecordStart from the caller's config, the camera block and
// the stored stream header, then passing it to m_parts. Events come back through OnRecordEvent as
// business messages. The block and header are copied under their own locks, one after the other,
// so neither lock is held during the start call.
constexpr size_t kMaxPrefixChars = 254;

}  // namespace

// Ignores a null user and negative kinds; kind 3 is reported under its own code and the rest share
// one.
void CPreviewLogic::OnRecordEvent(int kind, const char* path, int error, void* user) {
    if (!user || kind < 0) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    logic->RaiseBusinessMsg(kind == 3 ? BUSINES_MSG_RECORD3 : BUSINES_MSG_RECORD, path, error, 0);
}

int CPreviewLogic::StartRecord(const _tagRecordCfgParam& config) {
    // Recording needs a live session; without one the call returns 0.
    if (m_session.load() < 0) return 0;
    PreviewLogicParts::RecordStart settings;
    settings.folder.assign(config.SaveFolder, strnlen(config.SaveFolder, sizeof config.SaveFolder));
    const std::string stamp = FormatTimeText("%04d%02d%02d%02d%02d%02d", _time64(nullptr));
    std::string camera;
    bool packetSplit;
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        camera.assign(m_block.cameraName, strnlen(m_block.cameraName, sizeof m_block.cameraName));
        packetSplit = m_block.recordOption == 0;
    }
    // The camera name comes from the host's command: it must not lead the file elsewhere.
    camera = StripPathChars(camera);
    if (config.KeyWords == 2)
        settings.prefix = stamp;
    else if (config.KeyWords == 3)
        settings.prefix = stamp + "_" + camera;
    else
        settings.prefix = camera + "_" + stamp;
    // Shortens from the end, so the part placed last in the prefix is what gets cut.
    if (settings.prefix.size() > kMaxPrefixChars) settings.prefix.resize(kMaxPrefixChars);
    // Just one split limit is active: PackType 0 splits by time, any other value by size, and the
    // unused limit is set to 0.
    if (config.PackType == 0) {
        settings.segmentSeconds = config.PackTime;
        settings.segmentBytes = 0;
    } else {
        settings.segmentBytes = config.PackSize;
        settings.segmentSeconds = 0;
    }
    settings.totalSeconds = config.MaxRecTime;
    settings.packetSplit = packetSplit;
    std::string header;
    {
        std::lock_guard<std::mutex> lock(m_headLock);
        header = m_streamHeader;
    }
    return m_parts->RecordStartWith(settings, reinterpret_cast<const uint8_t*>(header.data()),
                                    static_cast<int>(header.size()), &CPreviewLogic::OnRecordEvent, this);
}

void CPreviewLogic::StopRecord() {
    m_parts->RecordStop();
}

bool CPreviewLogic::IsRecording() const {
    return m_parts->IsRecording();
}
