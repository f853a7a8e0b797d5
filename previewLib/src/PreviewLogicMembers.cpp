// CPreviewLogic: local recording through the recorder member, and the overlays drawn over
// the picture through the overlay list.
#include <cstring>
#include <ctime>

#include "PreviewClock.h"
#include "PreviewLogic.h"
#include "PreviewLogicParts.h"
#include "tilewall/TileWallCommon.h"

namespace {

// Starts, stops and queries local recording and edits the overlay list, handing nearly all of the
// work to the recorder and overlay members of m_parts. StartRecord gathers the caller's config,
// the camera block and the stored stream header, holding each lock only while it copies. The
// recorder then reports through OnRecordEvent, which turns its events into start messages.
// AddOverlay also hooks OnDraw to the current play port.
constexpr size_t kMaxPrefixChars = 254;

}  // namespace

// Static entry for the recorder, with the object passed as user. Negative kinds are dropped; kind
// 3 has its own message code, while the others, such as 0 or 1, share BUSINES_MSG_RECORD.
void CPreviewLogic::OnRecordEvent(int kind, const char* path, int error, void* user) {
    if (!user || kind < 0) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    logic->RaiseStartMsg(kind == 3 ? BUSINES_MSG_RECORD3 : BUSINES_MSG_RECORD, path, error, 0);
}

int CPreviewLogic::StartRecord(const _tagRecordCfgParam& config) {
    // Without a live session there is no stream to record, so the recorder is not touched.
    if (m_session.load() < 0) return 0;
    RecordSettings settings;
    // strnlen bounds the copy, so a field filled to its last byte without a terminator is not read
    // past its end.
    settings.folder.assign(config.SaveFolder, strnlen(config.SaveFolder, sizeof config.SaveFolder));
    const std::string stamp = FormatTimeText("%04d%02d%02d%02d%02d%02d", PreviewNow());
    std::string camera;
    {
        std::lock_guard<std::mutex> lock(m_blockLock);
        camera.assign(m_block.cameraName, strnlen(m_block.cameraName, sizeof m_block.cameraName));
        settings.packetSplit = m_block.recordOption == 0;
    }
    // The camera name comes from the host's command; the recorder strips path characters
    // from the whole prefix.
    if (config.KeyWords == 2)
        settings.prefix = stamp;
    else if (config.KeyWords == 3)
        settings.prefix = stamp + "_" + camera;
    else
        settings.prefix = camera + "_" + stamp;
    // The cut takes the end of the text: a 250-character camera name in the default order keeps
    // its underscore and three digits of the stamp.
    if (settings.prefix.size() > kMaxPrefixChars) settings.prefix.resize(kMaxPrefixChars);
    if (config.PackType == 0) {
        settings.segmentSeconds = config.PackTime;
    } else {
        settings.segmentBytes = config.PackSize;
    }
    settings.totalSeconds = config.MaxRecTime;
    std::string header;
    {
        std::lock_guard<std::mutex> lock(m_headLock);
        header = m_streamHeader;
    }
    return m_parts->recorder.StartRecord(settings, reinterpret_cast<const BYTE*>(header.data()),
                                         static_cast<int>(header.size()), &CPreviewLogic::OnRecordEvent,
                                         this);
}

void CPreviewLogic::StopRecord() {
    m_parts->recorder.Stop();
}

bool CPreviewLogic::IsRecording() const {
    return m_parts->recorder.IsRecording();
}

unsigned CPreviewLogic::GetRecordId() const {
    return m_parts->recorder.GetRecordId();
}

int CPreviewLogic::StopRecordId(unsigned recordId) {
    return m_parts->recorder.StopRecordId(recordId);
}

std::string CPreviewLogic::GetRecordPath() const {
    return m_parts->recorder.GetCurrentPath();
}

int CPreviewLogic::AddOverlay(const OverlayItem& item) {
    {
        // The lock keeps the port from being replaced between reading and hooking it. With no port
        // open the item is still added.
        std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
        const int port = GetPlayPort();
        if (port >= 0) VPLAY_SetDrawCallback(port, &CPreviewLogic::OnDraw, this);
    }
    return m_parts->overlays.Add(item);
}

void CPreviewLogic::ModifyOverlay(int id, const OverlayItem& item) {
    m_parts->overlays.Update(id, item);
}

bool CPreviewLogic::GetOverlay(int id, OverlayItem& out) const {
    return m_parts->overlays.Get(id, out);
}

void CPreviewLogic::RemoveOverlay(int id) {
    m_parts->overlays.Remove(id);
}

void CPreviewLogic::ClearOverlays() {
    m_parts->overlays.Clear();
}

CFrameLostRate& CPreviewLogic::GetFrameLostRate() {
    return m_parts->lostRate;
}
