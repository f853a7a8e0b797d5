// Instant playback of a tile: entering and leaving, the replay toolbar, stepping, seeking,
// pause and play, volume, and saving the playback under a name the user chooses.
#include <sys/statvfs.h>

#include <cstring>

#include "PreviewOper.h"
#include "PreviewOperText.h"
#include "polyglot/polyglot.h"
#include "tilewall/TileWallCommon.h"
#include "widgetkit/InfoCtrl.h"

namespace {
// Free space a saved playback needs, in MB.
constexpr unsigned long long kSaveSpaceMb = 500;
}  // namespace

// Starts the playback first and touches the tile only if that succeeds, so a refused start leaves
// sound, zoom, PTZ and 3D mode as they were and just shows the error.
int CPreviewOper::EnterInstantPlayback() {
    if (m_logic.StartPlayback() == 1) {
        CloseSound();
        m_unit.SetReplayMode(true);
        LeaveDigitalZoom();
        m_instantPlayback = 1;
        HideCameraInfo();
        SetPtzMode(0);
        Set3DMode(0);
        return 1;
    }
    InfoCtrlShow(m_unit.GetHWND(), INFO_DLG_ERROR, Polyglot_GetValue("LAN_ENTER_PB_FAILED"));
    return 0;
}

// Does nothing outside playback, which lets SwitchStream and ToggleSmart call it unconditionally.
// The camera information, PTZ and 3D mode that entering switched off are not switched back on
// here.
void CPreviewOper::LeaveInstantPlayback() {
    if (m_instantPlayback != 1) return;
    m_unit.SetReplayMode(false);
    LeaveDigitalZoom();
    m_logic.StopPlayback();
    CloseSound();
    m_instantPlayback = 0;
}

void CPreviewOper::ToggleInstantPlayback() {
    if (m_instantPlayback) {
        LeaveInstantPlayback();
    } else {
        EnterInstantPlayback();
    }
}

void CPreviewOper::ResumePlayback() {
    m_logic.PlayPause();
    m_unit.SetReplayPlayState(TBTN_REPLAY_PLAY);
}

// Makes the same PlayPause call as ResumePlayback; the two differ only in the button state they
// show.
void CPreviewOper::PausePlayback() {
    m_logic.PlayPause();
    m_unit.SetReplayPlayState(TBTN_REPLAY_PAUSE);
}

void CPreviewOper::ShowReplayFrames() {
    m_unit.SetReplayTime(static_cast<int>(m_logic.GetCurrentFrame() & 0xFFFF),
                         static_cast<int>(m_logic.GetTotalFrames() & 0xFFFF));
}

void CPreviewOper::StepForward() {
    // Must be read before the step: an unchanged number afterwards is how the end is noticed.
    int64_t before = m_logic.GetCurrentFrame();
    m_logic.StepForward();
    if (m_logic.GetCurrentFrame() == before) m_logic.SetPlayPos(0.0f);  // the last frame: start over
    m_unit.SetReplayPlayState(TBTN_REPLAY_STEP_FORWARD);
    ShowReplayFrames();
}

void CPreviewOper::StepBack() {
    m_logic.StepBackward();
    m_unit.SetReplayPlayState(TBTN_REPLAY_STEP_BACK);
    ShowReplayFrames();
}

void CPreviewOper::SeekPlayback(int value) {
    bool stepping = m_logic.IsStepping();
    double total = stepping ? static_cast<double>(m_logic.GetTotalFrames()) : m_logic.GetFileTime();
    // While stepping, value counts frames, otherwise it is in the unit of the file time: 30 of 120
    // gives position 0.25. A total of zero gives -1, so there is no division by zero and no seek.
    float position = total > 0 ? static_cast<float>(value / total) : -1.0f;
    if (position <= 0) return;
    m_logic.SetPlayPos(position);
    if (stepping) ShowReplayFrames();
}

void CPreviewOper::ReplayTick() {
    // While stepping, the display holds frame numbers from ShowReplayFrames, which a tick would
    // overwrite with times.
    if (!m_logic.IsStepping()) m_unit.SetReplayTime(m_logic.GetPlayedTime(), m_logic.GetFileTime());
}

void CPreviewOper::SetPlaybackVolume(int volume) {
    if (volume == 0) {
        CloseSound();
    } else if (!IsSoundOpen()) {
        OpenSound();
    }
    // Asks again because OpenSound can fail; the volume sent is then 0.
    m_logic.SetVolume(IsSoundOpen() ? volume : 0);
}

void CPreviewOper::SaveInstantPlayback() {
    std::string path = ShowFileDialog(m_unit.GetHWND(), CameraName().c_str(), {{"mp4 Files", "mp4"}}, 1);
    if (path.empty()) return;
    if (!HasFreeSpace(path.c_str())) {
        std::string text = FormatLanText("LAN_SAVE_PB_FAILED_SPACE", 128, {std::to_string(kSaveSpaceMb)});
        InfoCtrlShow(m_unit.GetHWND(), INFO_DLG_ERROR, text);
        return;
    }
    if (m_logic.SaveInstantPlayback(path)) {
        RaiseBusinessMsg(BUSINES_MSG_PB_SAVED, path.c_str(), nullptr, 0, 0, WindowGroup());
    } else {
        InfoCtrlShow(m_unit.GetHWND(), INFO_DLG_ERROR, Polyglot_GetValue("LAN_SAVE_PB_FAILED"));
    }
}

bool CPreviewOper::HasFreeSpace(const char* path) {
    if (!path || !*path) return false;
    // The folder the file goes into ('\' and '/' both separate); a bare name is in the
    // current folder.
    std::string folder(path);
    size_t cut = folder.find_last_of("\\/");
    // A cut at 0 keeps one character, so "/a.mp4" gives "/", while "/rec/a.mp4" gives "/rec".
    folder = cut == std::string::npos ? std::string(".") : folder.substr(0, cut == 0 ? 1 : cut);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    struct statvfs fs {};
    // A folder that cannot be queried counts as having no room, so the save does not start.
    if (statvfs(folder.c_str(), &fs) != 0) return false;
    unsigned long long freeMb = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize / 1024 / 1024;
    // freeMb is already rounded down to whole megabytes: 500 is enough, 499.9 became 499 and is
    // refused.
    return freeMb > kSaveSpaceMb - 1;
}
