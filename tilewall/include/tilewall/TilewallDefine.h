// Everything that crosses the tile wall's boundary besides its operations: the records a
// host fills and hands in, the callback types through which the wall reports back, and the
// numeric codes those callbacks carry. The host and every layer of the wall (window-item
// manager, tile, preview logic) build from these one declarations.
//
// Records: `int` is 32-bit; a char[n] field holds NUL-terminated text of at most n - 1
// characters in the ANSI code page. A record is handed in by reference and read during the
// call; whatever the wall keeps, it copies. Fields described as "not read" are carried
// unchanged; callers fill them with zeros.
//
// Callbacks: each is registered together with one user value, which comes back unchanged as
// the last argument; registering again replaces the pair; a null function turns it off. A
// callback must not block and must copy any text it keeps. Business messages arrive on the
// thread that raised them (a tile's task loop, stream, recording or PTZ thread, a play
// library thread, the thread that asked for the start, or the host's UI thread); window
// messages and toolbar callbacks on the host's UI thread; draw callbacks on the play
// library's drawing thread.
//
// The toolbar button ids (`TOOLBAR_BTN_ID`) and the toolbar button record (`BTN_ITEM`) are
// the play window's, included from PlayWindowUnit/PlayWindowDefs.h.
#pragma once

#include <cstdint>
#include <string>

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "win32/types.h"

// ---- records ----

// Start parameters of live view in one tile (StartPreviewByIndex, StartPreviewInIdle,
// StartPreviewByPt). Each tile keeps a copy while it plays.
struct _tagRealPlayParam {
    int gatewayPort;  // cascade gateway: login port and the stream server's port
    int mediaPort;    // media server (RTSP service)
    char cameraName[256];
    char cameraIndexCode[64];  // the camera's identity; second text of every callback
    char gatewayIp[20];
    char mediaIp[20];
    char streamType[10];   // "MAIN" or "SUB", written by the tile in its own copy; callers leave it empty
    int windowGroup;       // the extended business callback reports index + 1000 x this
    int recordOption;      // 0: local recordings split their files at stream-packet boundaries
    int urlValue;          // not read; a URL start copies _tagRealPlayUrl::urlValue here
    bool important;        // the status bar shows the important mark while this camera plays
    int reportValue1;      // param1 of START_REQ, START_PREVIEW, STREAM_ACCEPTED and PLAY_END
    int reportValue2;      // param2 of the same four messages
    int streamSwitchLock;  // non-zero: the tile refuses to switch between main and sub stream
};

// Start of live view from a stream URL (StartPreviewByIndexEx). The record is allocated with
// room for the whole URL text, which is NUL-terminated and read up to its end.
struct _tagRealPlayUrl {
    char cameraName[256];
    char cameraIndexCode[64];
    int urlValue;
    char url[1];
};

// One PTZ request (StartPtz). The tile's PTZ queue stores the whole record by value.
struct _tagPtzReq {
    int action;   // 0 starts the movement, any other value stops it
    int command;  // PTZ command number, passed on unchanged
    int gatewayPort;
    char cameraIndexCode[64];  // camera to move; the request carries its first 31 characters
    char text2[64];            // not read
    char gatewayIp[20];
    int speed;  // camera movement speed 1 to 7 as the page set it; anything else moves at 4
    // Where in the cell the command aims: 0 none, 1 a point (x1, y1: eagle eye, 0 to 1000),
    // 2 a box (x1, y1, x2, y2: the 3D box's corners, 0 to 255).
    int pointCount;
    int points[4];
};

// Local recording settings (SetRecordParam), copied into every tile. The field names are the
// settings' XML keys.
struct _tagRecordCfgParam {
    int PackType;  // non-zero: a file is cut at PackSize bytes; 0: after PackTime seconds
    char SaveFolder[256];
    int MaxRecTime;  // total recording time in seconds; 0 no limit
    int PackTime;
    int64_t PackSize;
    int KeyWords;  // file base name: 2 time stamp; 3 time stamp "_" camera; else camera "_" time stamp
};

// Snapshot settings (SetSnapParam), copied into every tile.
struct _tagSnapParam {
    int PicType;     // 0 JPEG, other values the play library's other picture type
    int continuous;  // replaced in every tile by the flag of each SnapShot call
    int SnapMulti;   // carried; no effect
    int TimeSpan;    // interval handed to the play library
    int SnapTimes;   // carried; no effect (one picture per request)
    int Quality;     // picture quality handed to the play library
    char SaveFolder[256];
    int stamp;     // replaced in every tile by the tick count of each SnapShot call
    int KeyWords;  // carried; no effect
};

// Instant-playback setting (SetInstancePbCfgParam): seconds of recent stream that each tile
// keeps for instant playback. Only this first field is read.
struct _tagInstancePbCfgParam {
    int instantSeconds;
};

// One item of a tile's right-click menu.
struct _tagMenuItemInfo {
    int id = 0;               // a TOOLBAR_BTN_ID or a caller's own id
    std::string text;         // shown while the item's button is off
    std::string checkedText;  // shown while it is on
};

// ---- callback types ----

// Every business message, after BusinessMsgCbfEx. text2 is the tile's camera index code.
typedef void(CALLBACK* BusinesMsgCB)(int code, const char* text, long param1, long param2, const char* text2,
                                     long user);
// Every business message, first. window = the tile's layout index + 1000 x its windowGroup.
typedef void(CALLBACK* BusinessMsgCbfEx)(int window, int code, const char* text, long param1, long param2,
                                         const char* text2, long user);
// Window messages of the tiles (see the WNDMSG_ and PTZ_WND_ codes below); result ignored.
typedef int(CALLBACK* WindowMsgCB)(int message, unsigned wParam, long lParam, const char* text, long user);
// Before a toolbar button's or menu item's action; false cancels it.
typedef bool(CALLBACK* ToolBarMsgCB)(int buttonId, bool on, long value, const char* text, void* user);
// As ToolBarMsgCB, asked only while no ToolBarMsgCB is registered; window = layout index.
typedef bool(CALLBACK* ToolBarMsgCBEx)(int buttonId, bool on, long value, const char* text, int window,
                                       void* user);
// After each drawn picture of a tile, on the play library's drawing thread.
typedef void(CALLBACK* WindowDrawCB)(HDC hdc, const RECT& videoClient, const char* text2, long user);
// After WindowDrawCB, for tiles whose extended drawing is on; covered = height in pixels by
// which the tile's toolbar covers the picture (never negative).
typedef void(CALLBACK* WindowDrawCBEx)(HDC hdc, const RECT& videoClient, const char* text2, int covered,
                                       long user);

// ---- business codes ----

constexpr int BUSINES_MSG_SNAP_DONE = 0x2000001;
constexpr int BUSINES_MSG_RECORD = 0x2000002;
constexpr int BUSINES_MSG_NO_DATA = 0x2000003;
constexpr int BUSINES_MSG_INITPLAY_FAILED = 0x2000004;
constexpr int BUSINES_MSG_START_PREVIEW = 0x2000005;
constexpr int BUSINES_MSG_PLAY_END = 0x2000006;
constexpr int BUSINES_MSG_FILE_END = 0x2000009;
constexpr int BUSINES_MSG_RECONNECT = 0x200000A;
constexpr int BUSINES_MSG_ENCTYPE_CHANGE = 0x200000B;
constexpr int BUSINES_MSG_PLAY_FAILED = 0x200000C;
constexpr int BUSINES_MSG_LABEL = 0x200000D;
constexpr int BUSINES_MSG_SEL_CHANGED = 0x200000F;
constexpr int BUSINES_MSG_PB_SAVED = 0x2000010;
constexpr int BUSINES_MSG_TALK = 0x2000011;
constexpr int BUSINES_MSG_START_REQ = 0x2000012;
constexpr int BUSINES_MSG_PLAY_KICKED = 0x2000014;
constexpr int BUSINES_MSG_FISHEYE = 0x2000015;
constexpr int BUSINES_MSG_STREAM_ACCEPTED = 0x2000017;
constexpr int BUSINES_MSG_RECORD3 = 0x200001F;
constexpr int BUSINES_MSG_PTZ_FAILED = 0x2000020;

// param1 of BUSINES_MSG_PLAY_FAILED when the tile's stream thread could not be started.
constexpr int PLAY_FAILED_NO_THREAD = -3;

// ---- window messages (WindowMsgCB) ----

// Mouse messages 0x0200-0x0205 and 0x020A are passed on with the tile's wParam and the
// cursor in screen coordinates (x low, y high 16 bits) as lParam.
constexpr int WNDMSG_CURSOR_LEFT = 1897;     // the cursor left a tile
constexpr int WNDMSG_PLAYWND_NOTICE = 5152;  // the play window's notice, passed through
constexpr int WNDMSG_TIPWND_REPLAY = 11024;  // tip window buttons
constexpr int WNDMSG_TIPWND_CLOSE = 11025;
constexpr int WNDMSG_SWAP_WINDOW = 0x3100001;  // wParam, lParam: layout indices of the two tiles

// PTZ-on-video codes. Zone z = 1..8, clockwise from the upper left (up-left, up, up-right,
// right, down-right, down, down-left, left): 0x2100000 + 2z - 1 when the left button goes
// down in it, 0x2100000 + 2z when it goes up.
enum PTZ_WND_MSG : int {
    PTZ_WND_MSG_BASE = 0x2100000,
    PTZ_WND_UPLEFT = 0x2100001,
    PTZ_WND_UPLEFT_STOP = 0x2100002,
    PTZ_WND_UP = 0x2100003,
    PTZ_WND_UP_STOP = 0x2100004,
    PTZ_WND_UPRIGHT = 0x2100005,
    PTZ_WND_UPRIGHT_STOP = 0x2100006,
    PTZ_WND_RIGHT = 0x2100007,
    PTZ_WND_RIGHT_STOP = 0x2100008,
    PTZ_WND_DOWNRIGHT = 0x2100009,
    PTZ_WND_DOWNRIGHT_STOP = 0x210000A,
    PTZ_WND_DOWN = 0x210000B,
    PTZ_WND_DOWN_STOP = 0x210000C,
    PTZ_WND_DOWNLEFT = 0x210000D,
    PTZ_WND_DOWNLEFT_STOP = 0x210000E,
    PTZ_WND_LEFT = 0x210000F,
    PTZ_WND_LEFT_STOP = 0x2100010,
    PTZ_WND_ZOOM_IN = 0x2100011,
    PTZ_WND_ZOOM_OUT = 0x2100012,
    // 3D positioning: lParam points to five ints (start x, start y, end x, end y, each 0..255
    // of the video window, and the direction 1..4), valid during the call only.
    PTZ_WND_3D_POSITION = 0x2100013,
    PTZ_WND_ZOOM_IN_STOP = 0x2100014,
    PTZ_WND_ZOOM_OUT_STOP = 0x2100015,
};

// The code of direction zone `zone` (1..8) when the button goes down (`down`) or up.
constexpr int PtzZoneMsg(int zone, bool down) {
    return PTZ_WND_MSG_BASE + 2 * zone - (down ? 1 : 0);
}
static_assert(PtzZoneMsg(3, true) == PTZ_WND_UPRIGHT && PtzZoneMsg(8, false) == PTZ_WND_LEFT_STOP);
