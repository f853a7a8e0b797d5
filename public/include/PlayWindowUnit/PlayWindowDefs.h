// Records, ids and callback types of the play window, shared by the play-window unit, its
// toolbars and the tile wall that drives them.
#pragma once

#include <string>

// Ids of the built-in toolbar buttons; also the ids of a cell's menu entries and the ids
// that reach the tile wall's button dispatcher.
enum TOOLBAR_BTN_ID {
    TBTN_CAMERA_INFO = 0,
    TBTN_LABEL = 3,
    TBTN_SOUND = 5,
    TBTN_SUBSTREAM = 6,
    TBTN_DIGITAL_ZOOM = 7,
    TBTN_INSTANT_PLAYBACK = 8,
    TBTN_PTZ = 9,
    TBTN_URGENT_RECORD = 10,
    TBTN_SNAPSHOT = 12,
    TBTN_CLOSE = 13,
    TBTN_TO_TVWALL = 14,
    TBTN_CONTINUOUS_SNAP = 17,
    TBTN_VIDEO_TRANSFER = 18,
    TBTN_FAULT_REPORT = 19,
    TBTN_SMART_ANALYSIS = 20,
    TBTN_FISHEYE = 21,
    TBTN_3D_ZOOM = 22,
    TBTN_TALK = 24,
    TBTN_CLIP = 32,
    TBTN_TVWALL_SWITCH = 33,
    // Instant-replay controls (109 is also the sound button's value id).
    TBTN_REPLAY_PLAY = 102,
    TBTN_REPLAY_CLOSE = 103,
    TBTN_REPLAY_SAVE = 104,
    TBTN_REPLAY_SEEK = 105,
    TBTN_REPLAY_PAUSE = 106,
    TBTN_REPLAY_STEP_FORWARD = 107,
    TBTN_REPLAY_STEP_BACK = 108,
    TBTN_SOUND_VALUE = 109,
    // Playback-group controls.
    TBTN_PB_BACKWARD = 200,
    TBTN_PB_FORWARD = 201,
    TBTN_PB_PAUSE = 202,
    TBTN_PB_STOP = 203,
    TBTN_PB_PREV_FRAME = 204,
    TBTN_PB_NEXT_FRAME = 205,
    TBTN_PB_SPEED = 206,
    TBTN_EXPAND_CORNER = 300,
    TBTN_EAGLE_EYE = 1007,
    TBTN_ENVIRONMENT_INFO = 1008,
    TBTN_PTZ_WINDOW = 1009,
    TBTN_ALARM_IO = 1010,
    // An entry that toolbars and menus skip.
    TBTN_SKIP = -2,
    // "Every button" for state setters and callbacks.
    TBTN_ALL = -1,
};

constexpr int BTN_NO_ID = 0x7FFFFFFF;

// One toolbar button. Copying copies every field.
struct BTN_ITEM {
    int id = BTN_NO_ID;
    int type = 0;  // 0 push button, 1 check button
    std::string name;
    std::string tip;         // tip and menu text while unchecked
    std::string tipChecked;  // ... while checked
    std::string png;         // base name of the picture set, unchecked
    std::string pngChecked;  // ... while checked
    bool show = true;
    bool enable = true;
    bool check = false;
    bool autoCheck = false;  // a click flips `check` of a check button before the callbacks
    bool hasValue = false;
    int linkId = BTN_NO_ID;  // id reported with value changes
    int value = 0;

    // The tip shown now.
    const std::string& CurrentTip() const { return check ? tipChecked : tip; }
};

// A click or value callback: (owner given at registration, button id, value).
typedef int (*PlayUnitBtnCB)(void* owner, int id, int value);
// The play-window unit's owner callback: (message code, wParam, lParam, user value).
typedef int (*PlayUnitMsgCB)(unsigned message, int wParam, int lParam, void* user);

// What the playback group shows: seven flags and the speed exponent (-4..4).
struct PbToolbarState {
    unsigned char flag[7] = {0, 0, 0, 0, 0, 0, 0};
    int speed = 0;
};
