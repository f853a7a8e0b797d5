// playctrl: the play library (VPLAY_*). Ports decode a stream (program stream or transport
// stream behind the 40-byte media header, see media_head.h) or a recording file with FFmpeg
// and show the pictures in a window, scaled with libswscale; around that: draw callbacks,
// snapshots (JPEG, BMP), digital zoom, colour, the stream's sound, file play with steps and
// seeks, fisheye correction sub-ports, and the transform port that hands a raw stream back through a
// callback.
//
// Conventions (every function):
// - Ports are ints >= 1 from a handle table; -1 means none. A freed or unknown port fails
//   harmlessly with a non-zero result (error VPLAY_ERR_PORT).
// - Functions returning int give 0 on success and -1 on failure unless their comment says
//   otherwise; VPLAY_GetLastError() then gives the reason (per calling thread).
// - Every callback receives the user value given when it was registered; registering again
//   replaces both. A null callback unregisters.
// - Thread-safety: every function may be called from any thread, also concurrently on one
//   port. Each display or file port has one thread of its own ("the port thread") that reads
//   the input, decodes, displays and makes every callback of the port (draw, zoom draw,
//   fisheye draw, encoding change, snapshot done, file end). VPLAY_Stop and
//   VPLAY_FreePlayHandle return only after the last such callback has returned and no
//   callback follows. The transform callback is the exception: it runs synchronously on the
//   thread calling VPLAY_InputTransformData.
// - Callbacks may call back into the library on their own port (queries, setters, even
//   VPLAY_Stop), but must not wait for another thread that is stopping that port or removing
//   one of its callbacks: those calls wait until the port thread has left its callback.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Error codes of VPLAY_GetLastError.
constexpr int VPLAY_NOERROR = 0;
constexpr int VPLAY_ERR_PARA = 1;          // bad argument (null pointer, out of range)
constexpr int VPLAY_ERR_PORT = 2;          // unknown or freed port
constexpr int VPLAY_ERR_ORDER = 3;         // call not allowed in the port's current state
constexpr int VPLAY_ERR_HEADER = 4;        // media header unknown or unsupported
constexpr int VPLAY_ERR_BUF_OVER = 5;      // input pool full; retry later
constexpr int VPLAY_ERR_NO_PICTURE = 6;    // nothing decoded yet
constexpr int VPLAY_ERR_OPEN_FILE = 7;     // file cannot be opened or holds no playable stream
constexpr int VPLAY_ERR_DECODER = 8;       // no decoder for the stream's codec
constexpr int VPLAY_ERR_ALLOC = 9;         // out of memory or threads
constexpr int VPLAY_ERR_WRITE_FILE = 10;   // snapshot could not be written
constexpr int VPLAY_ERR_NOT_SUPPORT = 11;  // not supported for this port or sub-port

// Data types of the transform port.
constexpr int VPLAY_DATA_HEADER = 1;
constexpr int VPLAY_DATA_BODY = 2;

// ---- life ----

// Reference-counted library start and end (each user calls both once).
int VPLAY_Init();
int VPLAY_Fini();
// A new port (>= 1), or -1. `reserved` is not read.
int VPLAY_GetPlayHandle(void* reserved);
// Stops the port (see VPLAY_Stop) and frees it; later calls with it fail harmlessly.
int VPLAY_FreePlayHandle(int port);
// The last error of the calling thread.
int VPLAY_GetLastError();

// ---- transform port ----

typedef void(CALLBACK* VPLAY_TransFormatCB)(int port, int type, const uint8_t* data, int length, void* user);
int VPLAY_SetTransFormatCallback(int port, VPLAY_TransFormatCB callback, void* user);
// Hands the block back through the transform callback with its type, on the calling
// thread, before returning. The stream blocks already are what the display port plays, so
// the block is passed on unchanged. Fails for lengths outside 1..INT_MAX.
int VPLAY_InputTransformData(int port, int type, const uint8_t* data, int64_t length);

// ---- header analysis ----

// Result of VPLAY_AnalyzeMediaHead. Byte layouts of both blocks: media_head.h.
struct VPLAY_MEDIAHEAD_INFO {
    uint8_t inlineBlock[40];     // the inline-style header, when the block starts with one
    int inlineLength;            // its length (0 or 40)
    const uint8_t* mediaHeader;  // the 40-byte media header inside the given bytes, or null
    int mediaHeaderLength;       // its length (0 or 40)
};
// Splits a stream header block: a media header alone, an inline header alone, or an inline
// header followed by a media header. -1 for null arguments or fewer than 40 bytes.
int VPLAY_AnalyzeMediaHead(const uint8_t* data, int length, VPLAY_MEDIAHEAD_INFO* info);

// ---- live display ----

// Flag of the stream-open mode: every block given to VPLAY_InputStreamData holds whole units of
// a program stream, one video picture at most, or no video (a stream client that sends one
// picture per block). The port then takes each block apart itself and decodes its picture as
// soon as the block has come, instead of when the next picture starts. Without it, and for
// transport streams, blocks may be cut anywhere (program-stream packs, say).
constexpr int VPLAY_STREAM_PICTURE_BLOCKS = 0x100;
// 0 real-time stream (the only mode), optionally with VPLAY_STREAM_PICTURE_BLOCKS; other values
// are stored and ignored. Read by VPLAY_OpenStream.
int VPLAY_SetStreamOpenMode(int port, int mode);
// Decoded pictures kept for display (1..50).
int VPLAY_SetDisplayBuf(int port, int frames);
// Opens the port for a stream behind `header` (a media header naming PS or TS, possibly
// after an inline header). `poolSize` bytes of body data may wait for decoding (at least
// 64 KiB are used). Fails with VPLAY_ERR_HEADER for unknown or unsupported system formats.
int VPLAY_OpenStream(int port, const uint8_t* header, int length, int64_t poolSize);
// Starts decoding and display into `window` (null: decode and keep pictures without a
// window). For a file port, also resumes a paused file. Called on a playing port with
// another window (or null), it moves the display there and returns once no picture is being
// drawn into the old window any more.
int VPLAY_Play(int port, HWND window);
// Stops the port thread; the port stays allocated and may be opened again.
int VPLAY_Stop(int port);
// Queues a body block. VPLAY_ERR_BUF_OVER when the pool is full (the block is not taken).
int VPLAY_InputStreamData(int port, const uint8_t* data, int length, int reserved);
// Shows the last picture again (with the draw callback), on the port thread.
int VPLAY_RefreshPlay(int port);
// Private-data rendering switch per kind (stored).
int VPLAY_RenderPrivateData(int port, int kind, bool on);
// n > 0: B frames are not decoded.
int VPLAY_ThrowBFrameNum(int port, int n);
// 0 every frame, 1 key frames only.
int VPLAY_SetDecodeFrameType(int port, int type);

// ---- callbacks ----

// Called on the port thread after each shown picture and on VPLAY_RefreshPlay. `hdc` is the
// window's device context while the window system binds windows (see playctrl_display.h),
// else null.
typedef void(CALLBACK* VPLAY_DrawCB)(int port, HDC hdc, void* user);
int VPLAY_SetDrawCallback(int port, VPLAY_DrawCB callback, void* user);
// Called on the port thread when the first picture is decoded and whenever codec or picture
// size change.
typedef void(CALLBACK* VPLAY_EncChangeCB)(int port, void* user);
int VPLAY_SetEncTypeChangeCallBack(int port, VPLAY_EncChangeCB callback, void* user);

// ---- queries ----

int VPLAY_GetPictureSize(int port, int* width, int* height);
// Frames per second measured over the last decoded pictures; -1 on failure, 0 when unknown.
int VPLAY_GetCurrentFrameRate(int port);
// Time of the shown picture as packed local time: second bits 0-5, minute 6-11, hour 12-16,
// day 17-21, month 22-25, year - 2000 from bit 26. 0 when no picture was shown, -1 for a bad
// port.
int64_t VPLAY_GetSpecialDataEx(int port);

// Counters of one port, for statistics and tests.
struct VPLAY_PORT_STATS {
    int64_t bytesInput;     // body bytes accepted
    int64_t framesDecoded;  // pictures out of the decoder
    int64_t framesShown;    // pictures displayed
    int64_t decodeErrors;   // packets the decoder refused (corrupt input)
    int64_t framesSkipped;  // packets dropped while waiting for a key frame
    int64_t codecChanges;   // decoder reopened for another codec
};
int VPLAY_GetPortStats(int port, VPLAY_PORT_STATS* stats);

// ---- picture ----

// Brightness, contrast, saturation, hue: 0..128 each, 64 neutral (the default).
// Brightness, contrast and saturation are applied when scaling for display.
int VPLAY_SetColorParam(int port, int brightness, int contrast, int saturation, int hue);
int VPLAY_GetColorParam(int port, int* brightness, int* contrast, int* saturation, int* hue);

// ---- snapshot ----

// 552 bytes, no pointers.
struct VPLAY_SNAPSHOT_PARAM {
    int kind;  // caller's kind, handed back unchanged
    int reserved1;
    int reserved2;
    int picType;     // 0 JPEG, 1 BMP
    int quality;     // JPEG quality 1..100 (80 when out of range)
    int seriesMode;  // only one picture is taken
    int count;
    int interval;
    char folder[260];    // "\" or "/" separated; created when missing
    char fileName[260];  // plain file name (no separators, not ".."); ".jpg"/".bmp" added when missing
};
static_assert(sizeof(VPLAY_SNAPSHOT_PARAM) == 552, "snapshot record layout");

// Called on the port thread once the picture is written (`savedPath` its path) or could not
// be (`savedPath` null, `error` the reason). `param` is the library's copy of the record.
typedef void(CALLBACK* VPLAY_SnapShotCB)(int port, const char* savedPath, int error,
                                         VPLAY_SNAPSHOT_PARAM* param, void* user);
// Takes the next shown picture at its full decoded size. VPLAY_ERR_NO_PICTURE while nothing
// was decoded, VPLAY_ERR_PARA for a bad file name.
int VPLAY_StartSnapShot(int port, const VPLAY_SNAPSHOT_PARAM* param, VPLAY_SnapShotCB callback, void* user);
// Cancels a snapshot not yet written (no callback for it).
int VPLAY_StopSnapShot(int port);

// ---- sound (outputs: playctrl_sound.h) ----

// Sound on: the stream's sound track plays, beside the sound of other ports whose sound is on.
// Fails with VPLAY_ERR_ORDER while the port plays nothing. Sound goes off with VPLAY_Stop.
int VPLAY_PlaySoundShare(int port);
// Sound off: nothing more of this port's sound reaches the output once it returns.
int VPLAY_StopSoundShare(int port);
// 0..0xFFFF (0x7FFF until set): scales the samples, 0 silent, 0xFFFF unchanged.
int VPLAY_SetVolume(int port, int volume);
// Sound on (1) or off (0), or -1 for a bad port; the volume through `volume` when not null.
int VPLAY_GetSoundState(int port, int* volume);

// ---- digital zoom ----

struct VPLAY_ZOOM_RECT {
    float left, top, width, height;  // fractions of the picture
    bool relative;                   // fractions of what is shown now
    bool absolute;                   // fractions of the whole picture
};
// The zoom window shows the whole picture; `callback` draws over it on the port thread after
// each picture. The port's own window shows the zoomed part (whole picture until
// VPLAY_SetDisplayZoom).
int VPLAY_EnterDigitalZoom(int port, HWND zoomWindow, VPLAY_DrawCB callback, void* user);
int VPLAY_LeaveDigitalZoom(int port);
// New zoomed part: absolute → the rectangle; relative → that part of what is shown; neither
// → zoom out by 1/width, 1/height around the shown part. -1 when the result leaves the
// picture, is the whole picture or covers fewer than 16 x 16 picture pixels.
int VPLAY_SetDisplayZoom(int port, const VPLAY_ZOOM_RECT* rect);
// The shown part as absolute fractions.
int VPLAY_GetDisplayZoom(int port, VPLAY_ZOOM_RECT* rect);

// ---- fisheye correction ----

// A fisheye port's picture holds the circle of an equidistant 180-degree lens. Correction
// sub-ports turn it into flat views, each drawn into its own window after every picture:
// - PTZ view (256): a perspective view centred on the PTZ point (a point of the fisheye
//   picture, fractions 0..1), upright in the room, 90 / zoom degrees wide;
// - panorama (512): half the room around the camera (180 degrees), turned by the wide-scan
//   offset (a fraction of that span);
// - full panorama (768): the whole room around the camera (360 degrees), turned likewise.
// Placement: a ceiling camera (3) looks down, a desktop camera (2) looks up, a wall camera (1)
// looks ahead with the picture upright; its panoramas both show the 180 degrees in front.
// The lens circle is the largest circle inside the cycle rectangle (fractions of the picture,
// left < right, top < bottom; the whole picture by default), centred in it.

// 104 bytes, no pointers.
struct VPLAY_FEC_PARAM {
    int updateType;                                      // kept as set
    int placeAndCorrect;                                 // place type << 16 | correct type
    float ptzX, ptzY;                                    // centre of a PTZ view, 0..1 of the picture
    float cycleLeft, cycleRight, cycleTop, cycleBottom;  // the box around the lens circle
    float zoom;                                          // PTZ views: 1..16
    float wideScanOffset;                                // panorama rotation, fraction of the panorama's span
    uint8_t reserved[64];                                // kept as set
};
static_assert(sizeof(VPLAY_FEC_PARAM) == 104, "fisheye record layout");

constexpr int VPLAY_FEC_PLACE_WALL = 1;
constexpr int VPLAY_FEC_PLACE_DESKTOP = 2;
constexpr int VPLAY_FEC_PLACE_CEILING = 3;

constexpr int VPLAY_FEC_CORRECT_PTZ = 256;
constexpr int VPLAY_FEC_CORRECT_PANORAMA = 512;
constexpr int VPLAY_FEC_CORRECT_PANORAMA_FULL = 768;

// Fisheye draw callback, on the port thread after each picture of the sub-port, with the
// window's device context and the size of the view drawn.
typedef void(CALLBACK* VPLAY_FecDrawCB)(void* user, int x, int y, HDC hdc, int width, int height);

int VPLAY_FEC_Enable(int port);
int VPLAY_FEC_Disable(int port);  // also deletes every sub-port
// A new sub-port (>= 1) for a correction type (256 PTZ view, 512/768 panorama) and place
// type (1..3). VPLAY_ERR_ORDER unless enabled. Its view is computed once per change of its
// parameters or window size and applied to every picture.
int VPLAY_FEC_GetSubPort(int port, unsigned* subPort, int placeType, int correctType);
int VPLAY_FEC_SetWnd(int port, unsigned subPort, HWND window);
int VPLAY_FEC_SetCallBack(int port, unsigned subPort, VPLAY_FecDrawCB callback, void* user);
int VPLAY_FEC_GetParam(int port, unsigned subPort, VPLAY_FEC_PARAM* param);
int VPLAY_FEC_SetParam(int port, unsigned subPort, const VPLAY_FEC_PARAM* param);
int VPLAY_FEC_DelSubPort(int port, unsigned subPort);

// ---- file play ----

// Opens a recording file (media header, body blocks, optional tail block) and indexes its
// frames. Play with VPLAY_Play; the picture advances at the stream's pace.
int VPLAY_OpenFile(int port, const char* path);
// Called on the port thread when the last frame has been shown (once per reaching the end).
typedef void(CALLBACK* VPLAY_FileEndCB)(int port, void* user);
int VPLAY_SetFileEndCallback(int port, VPLAY_FileEndCB callback, void* user);
// 1 pauses, 0 resumes.
int VPLAY_Pause(int port, int pause);
// Shows the next / previous frame and stays paused.
int VPLAY_OneByOne(int port);
int VPLAY_FileOneByOneBack(int port);
// Jumps to a position 0..1 of the file's frames (refused outside that range).
int VPLAY_SetFilePlayPos(int port, float position);
// Frame counts and times (seconds) of a file port; -1 on failure.
int64_t VPLAY_GetFileTotalFrames(int port);
int64_t VPLAY_GetFileCurrentFrame(int port);
int VPLAY_GetFileTime(int port);
int VPLAY_GetFilePlayedTime(int port);
