// The switches of a tile: sound, recording, snapshots, digital zoom, 3D positioning,
// PTZ on the video, main/sub stream, smart analysis and the camera information.
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "FileNameText.h"
#include "FrameLostRate.h"
#include "PreviewClock.h"
#include "PreviewOper.h"
#include "PreviewOperText.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "widgetkit/InfoCtrl.h"
#include "win32/kernel.h"
#include "win32/window.h"

// ---- Sound ----

int CPreviewOper::OpenSound() {
    if (m_logic.PlaySoundEx() == 1) {
        m_unit.SetBtnState(TBTN_SOUND, true);
        return 1;
    }
    InfoCtrlShow(m_unit.GetHWND(), INFO_DLG_ERROR, Polyglot_GetValue("LAN_PRECTRL_OPENSOUND_FAILED"));
    return 0;
}

void CPreviewOper::CloseSound() {
    m_logic.StopSound();
    m_unit.SetBtnState(TBTN_SOUND, false);
    m_unit.SetBtnValue(0);
}

void CPreviewOper::ToggleSound() {
    if (IsSoundOpen()) {
        CloseSound();
    } else {
        OpenSound();
    }
}

int CPreviewOper::IsSoundOpen() const {
    return m_logic.GetSoundFlag();
}

// ---- Recording ----

int CPreviewOper::StartRecord(bool ask) {
    bool hasStream = HasStream() != 0;
    if (m_recording) {
        return hasStream && !AskToolbar(TBTN_URGENT_RECORD, true, m_block.windowGroup) ? 0 : 1;
    }
    // Without a stream there is nothing to record: the tile is passed over, which is no
    // failure (a "record all" goes on to the tiles that play).
    if (!hasStream) return 1;
    if (ask && !AskToolbar(TBTN_URGENT_RECORD, true, m_block.windowGroup)) return 0;
    m_recording = m_logic.StartRecord(m_recordCfg) == 1 ? 1 : 0;
    if (m_recording) m_unit.SetBtnState(TBTN_URGENT_RECORD, true);
    // A playing tile whose recording the logic refused reports the failure.
    return m_recording;
}

void CPreviewOper::StopRecord() {
    m_logic.StopRecord();
    m_recording = 0;
    m_unit.SetBtnState(TBTN_URGENT_RECORD, false);
}

void CPreviewOper::ToggleRecord() {
    if (m_recording) {
        StopRecord();
    } else {
        StartRecord(false);
    }
}

// ---- Snapshots ----

void CPreviewOper::SetSnapParam(const _tagSnapParam& param) {
    m_snapParam = param;
    m_snapTemplate.picType = param.PicType != 0 ? 1 : 0;
    m_snapTemplate.quality = param.Quality;
    m_snapTemplate.interval = param.TimeSpan;
    CopyText(m_snapTemplate.folder, sizeof m_snapTemplate.folder, FieldText(param.SaveFolder).c_str());
}

int CPreviewOper::SnapShot(int, bool continuous, bool ask) {
    if (ask && HasStream() && !AskToolbar(continuous ? TBTN_CONTINUOUS_SNAP : TBTN_SNAPSHOT, true, 0))
        return 0;
    std::string folder = m_snapTemplate.folder;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CreateDirectoryA(folder.c_str(), nullptr);
        SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    int64_t now = PreviewNow();
    m_snapCounter = now == m_lastSnapSecond ? m_snapCounter + 1 : 0;
    m_lastSnapSecond = now;
    std::string name = RemovePathCharacters(CameraName()) + "_" +
                       FormatTimeText("%04d%02d%02d%02d%02d%02d", now) + std::to_string(m_snapCounter) +
                       ".jpg";
    std::string path = folder + "\\" + name;
    VPLAY_SNAPSHOT_PARAM record = m_snapTemplate;
    record.kind = 1;
    record.seriesMode = 0;
    record.count = 1;
    CopyText(record.fileName, sizeof record.fileName, name.c_str());
    return m_logic.SnapShot(&record, path.c_str(), 1);
}

int CPreviewOper::SnapShotEx(const char* path) {
    qlog::log(3, "SinglePreview", "<IE Snap : %s>", path ? path : "");
    if (!path) return -1;
    // Either separator ends the folder: a path from a Linux user has only slashes.
    const std::string text(path);
    const size_t slash = text.find_last_of("\\/");
    if (slash == std::string::npos) return -1;
    std::string folder = text.substr(0, slash);
    std::string name = text.substr(slash + 1);
    // The play library's record holds at most 259 characters of each: a longer folder or name
    // is refused, not cut into another path.
    if (folder.size() >= sizeof m_snapTemplate.folder || name.size() >= sizeof m_snapTemplate.fileName)
        return -1;
    // The file must land in the named folder: a name that is empty, climbs out or names
    // another folder is refused.
    if (name.empty() || name == "." || name == "..") return -1;
    for (size_t start = 0; start <= folder.size();) {
        size_t end = folder.find_first_of("\\/", start);
        if (end == std::string::npos) end = folder.size();
        if (folder.compare(start, end - start, "..") == 0 && end - start == 2) return -1;
        start = end + 1;
    }
    // The folder is not created here: a folder that does not exist takes no picture.
    const DWORD attributes = GetFileAttributesA(folder.empty() ? "\\" : folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    VPLAY_SNAPSHOT_PARAM record = m_snapTemplate;
    record.kind = 0;
    record.seriesMode = 0;
    record.count = 1;
    CopyText(record.folder, sizeof record.folder, folder.c_str());
    CopyText(record.fileName, sizeof record.fileName, name.c_str());
    return m_logic.SnapShot(&record, path, 0);
}

void CPreviewOper::StopSnapShot() {
    m_logic.StopSnapShot();
}

// ---- Digital zoom and 3D positioning ----

int CPreviewOper::EnterDigitalZoom() {
    HWND window = m_unit.CreateDigiWnd();
    int on = window ? m_logic.EnterDigitalZoom(window) : 0;
    if (on == 0) {
        LeaveDigitalZoom();
    } else {
        Set3DMode(0);
        m_digitalZoom = 1;
        SetDragBoxMode(1, 0, 0, 1);
        ::ShowWindow(window, SW_SHOW);
    }
    m_unit.SetBtnState(TBTN_DIGITAL_ZOOM, m_digitalZoom != 0);
    return m_digitalZoom;
}

void CPreviewOper::LeaveDigitalZoom() {
    if (m_digitalZoom) {
        m_logic.LeaveDigitalZoom();
        m_unit.DestroyDigiWnd();
        m_digitalZoom = 0;
        SetDragBoxMode(0, 0, 0, 1);
    }
    m_unit.SetBtnState(TBTN_DIGITAL_ZOOM, m_digitalZoom != 0);
}

int CPreviewOper::ToggleDigitalZoom() {
    if (m_digitalZoom) {
        LeaveDigitalZoom();
    } else {
        EnterDigitalZoom();
    }
    return m_digitalZoom;
}

void CPreviewOper::Set3DMode(int value) {
    if (value == m_3dMode) return;
    if (value == 1) LeaveDigitalZoom();
    m_3dMode = value;
    SetDragBoxMode(value, 0, 0, 1);
    m_unit.SetBtnState(TBTN_3D_ZOOM, m_3dMode == 1);
}

// ---- PTZ on the video ----

void CPreviewOper::SetPtzMode(int value) {
    m_ptzMode = value;
    // Loads the images only when the tile has none, but always takes their sizes, which the
    // direction zones are measured with: images handed over by the wall come without them.
    if (value == 1) LoadPtzImages();
    m_unit.SetBtnState(TBTN_PTZ, value == 1);
}

// ---- Streams ----

void CPreviewOper::SetStreamType(bool sub) {
    if (sub != m_subStream) SwitchStream();
}

void CPreviewOper::SwitchStream() {
    if (m_block.streamSwitchLock != 0) return;
    LeaveInstantPlayback();
    LeaveDigitalZoom();
    CloseSound();
    m_logic.SetSubStreamFlag(m_subStream);
    m_logic.SwitchMainSubStream();
    m_subStream = !m_subStream;
    m_unit.SetBtnState(TBTN_SUBSTREAM, m_subStream);
}

void CPreviewOper::SetSubStreamFlag(bool sub) {
    m_subStream = sub;
    m_logic.SetSubStreamFlag(sub);
}

void CPreviewOper::ToggleSmart() {
    LeaveInstantPlayback();
    StopRecord();
    LeaveDigitalZoom();
    CloseSound();
    m_logic.ToggleSmartStream();
    m_unit.SetBtnState(TBTN_SMART_ANALYSIS, m_logic.GetSmartFlag());
}

// ---- Camera information ----

void CPreviewOper::ShowCameraInfo() {
    m_cameraInfo = true;
    m_unit.SetBtnState(TBTN_CAMERA_INFO, true);
    m_logic.GetFrameLostRate().Enable(true);
    m_logic.SetBitRateCounting(m_infoSwitch[5]);
}

void CPreviewOper::HideCameraInfo() {
    m_cameraInfo = false;
    m_unit.SetBtnState(TBTN_CAMERA_INFO, false);
    m_logic.GetFrameLostRate().Enable(false);
    m_logic.SetBitRateCounting(false);
}

void CPreviewOper::ToggleCameraInfo() {
    if (m_cameraInfo) {
        HideCameraInfo();
    } else {
        ShowCameraInfo();
    }
}

void CPreviewOper::ToggleDrawEx() {
    m_drawExEnabled = !m_drawExEnabled;
    m_unit.SetBtnState(TBTN_ENVIRONMENT_INFO, m_drawExEnabled);
}

void CPreviewOper::UpdateEagleButton() {
    m_unit.SetBtnState(TBTN_EAGLE_EYE, m_eagleEye);
}
