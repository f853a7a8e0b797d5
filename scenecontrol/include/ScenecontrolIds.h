// Identities of the browser control: class, library and interface identifiers, ProgIDs,
// dispatch identifiers of its methods and events, and its window message for events.
#pragma once

#include "com/com.h"

// {6B3A9E21-4C1D-4F7A-9B52-3E8D0C7A1F01} and its neighbours, fixed once for the project.
inline constexpr GUID CLSID_Scenecontrol = {
    0x6B3A9E21, 0x4C1D, 0x4F7A, {0x9B, 0x52, 0x3E, 0x8D, 0x0C, 0x7A, 0x1F, 0x01}};
inline constexpr GUID CLSID_ScenecontrolPropPage = {
    0x6B3A9E21, 0x4C1D, 0x4F7A, {0x9B, 0x52, 0x3E, 0x8D, 0x0C, 0x7A, 0x1F, 0x02}};
inline constexpr GUID LIBID_ScenecontrolLib = {
    0x6B3A9E21, 0x4C1D, 0x4F7A, {0x9B, 0x52, 0x3E, 0x8D, 0x0C, 0x7A, 0x1F, 0x03}};
inline constexpr GUID DIID__DScenecontrol = {
    0x6B3A9E21, 0x4C1D, 0x4F7A, {0x9B, 0x52, 0x3E, 0x8D, 0x0C, 0x7A, 0x1F, 0x04}};
inline constexpr GUID DIID__DScenecontrolEvents = {
    0x6B3A9E21, 0x4C1D, 0x4F7A, {0x9B, 0x52, 0x3E, 0x8D, 0x0C, 0x7A, 0x1F, 0x05}};
// The system's component categories of scriptable and initializable controls.
inline constexpr GUID CATID_SafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr GUID CATID_SafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

inline constexpr char kScenecontrolProgId[] = "SCENECONTROL.ScenecontrolCtrl.1";
inline constexpr char kScenecontrolPropPageProgId[] = "SCENECONTROL.ScenecontrolPropPage.1";
inline constexpr DWORD kScenecontrolMiscStatus = 0x20191;

// Scripting methods.
enum ScenecontrolDispid : DISPID {
    dispidAboutBox = DISPID_ABOUTBOX,
    dispidPVX_SetLocalParam = 1,
    dispidPVX_StartPreview = 2,
    dispidPVX_Set3DMode = 3,
    dispidPVX_SetSpeed = 4,
    dispidPVX_ShowExceptionMsg = 5,
    dispidPVX_SetPTZPoint = 6,
    dispidPVX_SetLanguageType = 7,
    dispidPVX_Snap = 8,
    dispidTestIsOcxInstalled = 9,
};

// Command numbers the methods send to the host (6 is not used).
enum ScenecontrolCommand : int {
    CMD_SETLOCALPARAM = 0,
    CMD_STARTPREVIEW = 1,
    CMD_SET3DMODE = 2,
    CMD_SETSPEED = 3,
    CMD_SHOWEXCEPTIONMSG = 4,
    CMD_SETPTZPOINT = 5,
    CMD_SETLANGUAGETYPE = 7,
    CMD_SNAP = 8,
};

// Events.
enum ScenecontrolEventDispid : DISPID {
    eventidFireSelCamera = 1,
    eventidFireOperLog = 2,
    eventidFireInsertLableEvent = 3,
    eventidFirePTZLog = 4,
    eventidFireCreateWindowOK = 5,
    eventidFirePTZSetResult = 6,
    eventidFireOncreate = 7,
    eventidFireUploadMsg = 8,
    eventidFirePreviewResult = 9,
    eventidFirePreviewResultEx = 10,
    eventidFireUploadResult = 11,
    eventidFireUploadMsgEx = 12,
};

#define WM_FIRE_EVENT 0x2728u  // WM_USER + 9000: wParam the event type, lParam a FireEventRecord
#define WM_HOST_GONE 0x2729u   // the started host's pipe closed
