// The toolbar buttons and menu items of a tile: one entry for every button action, which
// asks the owner first (or tells it afterwards) and then runs the action.
#include "PreviewOper.h"
#include "win32/kernel.h"

// Turns a button id into the tile's action and consults the owner's callback about it. For most
// buttons OnToolBtn passes the requested state to AskToolbar and acts only on a true answer; with
// no callback set, the answer is true. Toggling instant playback, closing the replay and stopping
// a recording happen first, and the owner's answer is then ignored. The other replay buttons act
// without contacting the owner, and ids without a case are passed to the owner alone.
bool CPreviewOper::AskToolbar(int id, bool state, int value) {
    if (!m_toolBarCB) return true;
    return m_toolBarCB(id, state, value, m_cameraIndexCode, m_toolBarUser);
}

void CPreviewOper::OnToolBtn(int id, int value) {
    // Buttons whose action the owner may refuse: the state the action would set.
    auto ask = [&](bool state, int v) { return AskToolbar(id, state, v); };
    // Uses the same callback as ask, but drops the answer because the action has already run.
    auto tell = [&](bool state, int v) { AskToolbar(id, state, v); };
    switch (id) {
        case TBTN_CAMERA_INFO:
            if (ask(!m_cameraInfo, value)) ToggleCameraInfo();
            break;
        case TBTN_LABEL:
            if (ask(true, value)) RaiseBusinessMsg(BUSINES_MSG_LABEL, "", nullptr, 0, 0, WindowGroup());
            break;
        case TBTN_SOUND:
            if (ask(!IsSoundOpen(), value)) {
                ToggleSound();
                // OpenSound may have failed, and the toggle may just as well have closed the
                // sound; the volume and the button value are set to the same 50 only when sound is
                // now on.
                if (IsSoundOpen()) {
                    m_logic.SetVolume(50);
                    m_unit.SetBtnValue(50);
                }
            }
            break;
        case TBTN_SUBSTREAM:
            // A yes does not guarantee a switch: SwitchStream returns at once while the tile's
            // stream switch lock is set.
            if (ask(!m_logic.GetSubStreamFlag(), value)) SwitchStream();
            break;
        case TBTN_DIGITAL_ZOOM:
            if (ask(!m_digitalZoom, value)) ToggleDigitalZoom();
            break;
        case TBTN_INSTANT_PLAYBACK:
            ToggleInstantPlayback();
            tell(true, value);
            break;
        case TBTN_PTZ:
            if (ask(true, value)) SetPtzMode(m_ptzMode ? 0 : 1);
            break;
        case TBTN_URGENT_RECORD:
            if (m_recording) {
                // The owner learns of the stop; it cannot prevent it.
                ToggleRecord();
                tell(false, m_block.windowGroup);
            } else if (ask(true, m_block.windowGroup)) {
                // ToggleRecord starts with StartRecord(false), so the owner is not asked a second
                // time.
                ToggleRecord();
            }
            break;
        case TBTN_SNAPSHOT:
        case TBTN_CONTINUOUS_SNAP:
            if (ask(true, value))
                SnapShot(static_cast<int>(GetTickCount()), id == TBTN_CONTINUOUS_SNAP, false);
            break;
        case TBTN_CLOSE:
            if (ask(true, value)) StopRealPlay(true, false);
            break;
        case TBTN_VIDEO_TRANSFER:
        case TBTN_FAULT_REPORT:
            ask(true, value);  // the owner's answer is the whole action
            break;
        case TBTN_SMART_ANALYSIS:
            if (ask(!m_logic.GetSmartFlag(), value)) ToggleSmart();
            break;
        case TBTN_3D_ZOOM:
            // Switching 3D on also leaves digital zoom, just as EnterDigitalZoom switches 3D off,
            // because both use the drag box.
            if (ask(!m_3dMode, value)) Set3DMode(m_3dMode ? 0 : 1);
            break;
        case TBTN_TALK:
            if (ask(!m_talk, value)) {
                // Here the tile only flips its flag and button; the message then announces the
                // change.
                m_talk = !m_talk;
                m_unit.SetBtnState(TBTN_TALK, m_talk);
                RaiseBusinessMsg(BUSINES_MSG_TALK, "", nullptr, 0, 0, WindowGroup());
            }
            break;
        case TBTN_REPLAY_PLAY:
            ResumePlayback();
            break;
        case TBTN_REPLAY_CLOSE:
            LeaveInstantPlayback();
            // Sent even if no playback was running, in which case LeaveInstantPlayback did
            // nothing.
            tell(true, value);
            break;
        case TBTN_REPLAY_SAVE:
            SaveInstantPlayback();
            break;
        case TBTN_REPLAY_SEEK:
            SeekPlayback(value);
            break;
        case TBTN_REPLAY_PAUSE:
            PausePlayback();
            break;
        case TBTN_REPLAY_STEP_FORWARD:
            StepForward();
            break;
        case TBTN_REPLAY_STEP_BACK:
            StepBack();
            break;
        case TBTN_SOUND_VALUE:
            if (ask(true, value)) SetPlaybackVolume(value);
            break;
        case TBTN_EXPAND_CORNER:
            if (ask(!m_fishEyeExpanded, value)) ExpandFishEye(!m_fishEyeExpanded);
            break;
        case TBTN_EAGLE_EYE:
            if (ask(!m_eagleEye, value)) {
                // The flag must change first, since UpdateEagleButton shows whatever it holds.
                m_eagleEye = !m_eagleEye;
                UpdateEagleButton();
            }
            break;
        case TBTN_ENVIRONMENT_INFO:
            if (ask(!m_drawExEnabled, value)) ToggleDrawEx();
            break;
        // The empty case keeps this id out of the default branch, so the owner is not called for
        // it.
        case TBTN_PTZ_WINDOW:
            break;
        default: {
            // Buttons and script items the owner handles itself; ids 50 to 100 carry the time
            // of the picture on screen.
            int v = id >= 50 && id <= 100 ? static_cast<int>(m_logic.GetStreamTime() & 0xFFFFFFFF) : value;
            ask(false, v);
            break;
        }
    }
}
