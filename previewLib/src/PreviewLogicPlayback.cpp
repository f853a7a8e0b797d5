// CPreviewLogic: instant playback. The instant cache's last seconds of the stream are
// written to a temporary file, which then plays on the display port in place of the live
// picture while the live stream goes on filling the cache; leaving reopens the live display.
//
// Every file-play call is made under the port-change lock (some of them wait for the port's
// thread), so the file port cannot be replaced or freed under them.
#include <string>

#include "PreviewLogLine.h"
#include "PreviewLogic.h"
#include "PreviewLogicParts.h"
#include "tilewall/TileWallCommon.h"
#include "win32/files.h"

// Switches the display between the live picture and a file cut from the instant cache.
// StartPlayback writes the file, opens it on a new port and swaps that port into m_displayPort;
// StopPlayback closes it, reopens the live display from the stored stream header and deletes the
// file. In between, the pause, step, seek and query methods touch the port only while
// m_instantMode is set and a port exists.
int CPreviewLogic::StartPlayback() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    std::string header;
    {
        std::lock_guard<std::mutex> lock(m_headLock);
        header = m_streamHeader;
    }
    const std::string path = m_parts->cache.WriteTempFile(reinterpret_cast<const uint8_t*>(header.data()),
                                                          static_cast<int>(header.size()));
    // An empty path and a path with no file behind it both count as failure. Nothing has been
    // opened yet, so the live display stays as it was.
    if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        PREVIEW_LOG(4, "CPreviewLogic::StartPlayback", "GetInstFile Failed [%s]", path.c_str());
        return 0;
    }
    // A configured path can replace the file that is played, with the cache's own file as the
    // default.
    const std::string playPath = GetCfgString("Test", "InstPath", path.c_str(), TILEWALL_CFG_FILE);
    const int port = VPLAY_GetPlayHandle(nullptr);
    if (port < 0) {
        // From here on each failure exit has to delete the temporary file itself, because
        // StopPlayback does so only when instant mode was reached.
        m_parts->cache.DeleteTempFile();
        m_instantMode.store(false);
        return 0;
    }
    m_encChanged.store(false);
    if (VPLAY_OpenFile(port, playPath.c_str()) != 0) {
        PREVIEW_LOG(4, "CPreviewLogic::StartPlayback", "VPLAY_OpenFile failed [%d][%s]", VPLAY_GetLastError(),
                    playPath.c_str());
        VPLAY_FreePlayHandle(port);
        m_parts->cache.DeleteTempFile();
        m_instantMode.store(false);
        return 0;
    }
    // The callbacks are hooked before play starts, so that an end or a draw early in the file is
    // not missed.
    VPLAY_SetFileEndCallback(port, &CPreviewLogic::OnFileEnd, this);
    VPLAY_SetEncTypeChangeCallBack(port, &CPreviewLogic::OnEncTypeChange, this);
    VPLAY_SetDrawCallback(port, &CPreviewLogic::OnDraw, this);
    m_stepping.store(false);
    m_paused.store(false);
    m_soundFlag.store(0);
    if (VPLAY_Play(port, m_displayWindow.load()) == 0 &&
        VPLAY_RenderPrivateData(port, 3, m_smartRender.load()) != 0)
        PREVIEW_LOG(4, "CPreviewLogic::StartPlayback", "start smart failed!");
    int live;
    {
        // The data path tests the mode and the port under this lock: from here on no body
        // block reaches the file port.
        std::lock_guard<std::mutex> lock(m_portLock);
        m_instantMode.store(true);
        live = m_displayPort;
        m_displayPort = port;
    }
    // Freed only after the swap, so that nobody can still fetch the old number from m_displayPort.
    FreePort(live);
    ApplyFishEye(1, 1);
    return 1;
}

void CPreviewLogic::StopPlayback() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    if (m_instantMode.load()) {
        // The file port is closed while the mode is still set, which keeps live data away from it;
        // the mode is cleared only afterwards.
        ClosePreview();
        {
            std::lock_guard<std::mutex> lock(m_portLock);
            m_instantMode.store(false);
        }
        std::string header;
        {
            std::lock_guard<std::mutex> lock(m_headLock);
            header = m_streamHeader;
        }
        // With no stored header there is nothing to open a live port with, so the display stays
        // closed here.
        if (!header.empty())
            OpenPreviewLocked(reinterpret_cast<const uint8_t*>(header.data()),
                              static_cast<int>(header.size()));
        // Deleted after the close above, when the player no longer has the file open.
        m_parts->cache.DeleteTempFile();
        ApplyFishEye(1, 1);
    }
    std::lock_guard<std::mutex> lock(m_portLock);
    m_instantMode.store(false);
}

// Toggles between pause and play. In a file of 500 frames, current frame 499 is the last one (499
// + 1 = 500), so resuming there rewinds to 0.0 first.
void CPreviewLogic::PlayPause() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0 || !m_instantMode.load()) return;
    if (!m_paused.load()) {
        VPLAY_Pause(port, 1);
        m_paused.store(true);
    } else {
        // Resuming on the last frame starts the file over.
        if (VPLAY_GetFileTotalFrames(port) == VPLAY_GetFileCurrentFrame(port) + 1)
            VPLAY_SetFilePlayPos(port, 0.0f);
        VPLAY_Pause(port, 0);
        if (VPLAY_Play(port, m_displayWindow.load()) == 0 &&
            VPLAY_RenderPrivateData(port, 3, m_smartRender.load()) != 0)
            PREVIEW_LOG(4, "CPreviewLogic::PlayPause", "start smart failed!");
        m_paused.store(false);
    }
    // Both branches end single-frame stepping.
    m_stepping.store(false);
}

// Stepping counts as paused: the next PlayPause therefore resumes, and OnFileEnd stays silent. The
// flags are set even when there is no port to step.
void CPreviewLogic::StepForward() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    m_paused.store(true);
    m_stepping.store(true);
    const int port = GetPlayPort();
    if (port >= 0 && m_instantMode.load()) VPLAY_OneByOne(port);
}

void CPreviewLogic::StepBackward() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    m_paused.store(true);
    m_stepping.store(true);
    const int port = GetPlayPort();
    if (port >= 0 && m_instantMode.load()) VPLAY_FileOneByOneBack(port);
}

// Returns 0 when no file is playing; otherwise the position goes to the player unchecked and its
// result comes back.
int CPreviewLogic::SetPlayPos(float position) {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0 || !m_instantMode.load()) return 0;
    return VPLAY_SetFilePlayPos(port, position);
}

int64_t CPreviewLogic::GetTotalFrames() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0 || !m_instantMode.load()) return 0;
    const int64_t frames = VPLAY_GetFileTotalFrames(port);
    // The player's -1 becomes 0, so callers see no negative count.
    return frames == -1 ? 0 : frames;
}

int64_t CPreviewLogic::GetCurrentFrame() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    if (port < 0 || !m_instantMode.load()) return 0;
    const int64_t frame = VPLAY_GetFileCurrentFrame(port);
    return frame == -1 ? 0 : frame;
}

int CPreviewLogic::GetFileTime() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    return port < 0 || !m_instantMode.load() ? 0 : VPLAY_GetFileTime(port);
}

int CPreviewLogic::GetPlayedTime() {
    std::lock_guard<std::recursive_mutex> change(m_portChangeLock);
    const int port = GetPlayPort();
    return port < 0 || !m_instantMode.load() ? 0 : VPLAY_GetFilePlayedTime(port);
}

// Takes no port lock, since only the cache is involved and it serialises itself.
bool CPreviewLogic::SaveInstantPlayback(const std::string& target) {
    return m_parts->cache.CopyTo(target);
}

void CPreviewLogic::SetInstantSeconds(int seconds) {
    m_parts->cache.SetSeconds(seconds);
}

int CPreviewLogic::GetInstantSeconds() const {
    return m_parts->cache.GetSeconds();
}

void CALLBACK CPreviewLogic::OnFileEnd(int, void* user) {
    if (!user) return;
    auto* logic = static_cast<CPreviewLogic*>(user);
    if (!logic->m_paused.load()) logic->RaiseStartMsg(BUSINES_MSG_FILE_END, nullptr, 0, 0);
}
