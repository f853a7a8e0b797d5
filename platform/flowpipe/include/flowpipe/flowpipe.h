// flowpipe: the stream client library. It opens live RTSP streams (FFmpeg's libavformat
// client, RTP interleaved over TCP by default) and hands each session's media to the
// caller's callbacks as one 40-byte media header block followed by MPEG program stream
// (PS) blocks. The header layout is described in platform/flowpipe/README.md.
//
// Usage: FlowPipe_InitLib once, then per stream FlowPipe_CreateSession,
// FlowPipe_StartStream and, at the end, FlowPipe_StopStream.
//
// Threads: every function may be called from any thread. Each started session runs on a
// thread of its own; its callbacks arrive on that thread, one at a time, in order: first
// the header block (data type 1), then stream blocks (data type 2), and at most one
// message when the stream ends by itself. FlowPipe_StopStream is synchronous: once it
// returns, no callback of that session runs or will run. It may be called from inside one
// of the session's own callbacks; it then returns at once and nothing follows that
// callback. A start that fails makes no callback.
//
// Session handles are small positive integers carried in a pointer, so callers that keep
// them in an int lose nothing.
#pragma once

#include <cstdint>

// Results of FlowPipe_InitLib and FlowPipe_StartStream. 0 is success; the start codes are
// what the library hands back to its caller unchanged.
enum : int {
    FLOWPIPE_OK = 0,
    FLOWPIPE_ERR_PARAM = 1,        // null or malformed record, unknown session
    FLOWPIPE_ERR_NOT_INIT = 2,     // FlowPipe_InitLib has not succeeded
    FLOWPIPE_ERR_STATE = 3,        // the session was already started
    FLOWPIPE_ERR_CONNECT = 4,      // the server could not be reached
    FLOWPIPE_ERR_TIMEOUT = 5,      // the server stayed silent during the set-up for the open time-out
    FLOWPIPE_ERR_REFUSED = 6,      // the server answered the set-up with an error status
    FLOWPIPE_ERR_OPEN = 7,         // any other failure to open the stream
    FLOWPIPE_ERR_NO_VIDEO = 8,     // the stream has no video the library can carry
    FLOWPIPE_ERR_REPACKAGE = 9,    // the program stream muxer could not be set up
    FLOWPIPE_ERR_RESOURCE = 10,    // no memory or no thread
    FLOWPIPE_ERR_STOPPED = 11,     // FlowPipe_StopStream came while the start was running
    FLOWPIPE_ERR_UNSUPPORTED = 12  // a mode, transport or speed the library does not offer
};

// Data types of the data callback.
enum : int {
    FLOWPIPE_DATA_HEADER = 1,  // the 40-byte media header block, first block of a session
    FLOWPIPE_DATA_STREAM = 2   // a block of the MPEG program stream
};

// Messages of the message callback (second int; the first is the session handle). Each is
// the session's last callback: its thread has ended, and FlowPipe_StopStream must still be
// called to release the session.
enum : int {
    FLOWPIPE_MSG_STREAM_END = 1,  // the server ended the stream
    FLOWPIPE_MSG_STREAM_LOST = 2  // the connection failed or stayed silent past the read time-out
};

// The 40-byte media header (all words little-endian). See README.md for every field.
constexpr int FLOWPIPE_MEDIA_HEADER_SIZE = 40;
constexpr uint32_t FLOWPIPE_MEDIA_HEADER_MAGIC = 0x484D5046;  // "FPMH" in byte order
constexpr int FLOWPIPE_SYSTEM_FORMAT_OFFSET = 8;              // 16-bit system format
constexpr int FLOWPIPE_CODEC_OFFSET = 10;                     // 16-bit video codec
constexpr uint16_t FLOWPIPE_SYSTEM_PS = 2;                    // MPEG program stream
constexpr uint16_t FLOWPIPE_CODEC_H264 = 0x100;
constexpr uint16_t FLOWPIPE_CODEC_MPEG2 = 2;
constexpr uint16_t FLOWPIPE_CODEC_MPEG4 = 3;
constexpr uint16_t FLOWPIPE_CODEC_H265 = 5;
constexpr int FLOWPIPE_AUDIO_CODEC_OFFSET = 12;  // 16-bit sound codec, 0 when there is none
constexpr uint16_t FLOWPIPE_AUDIO_MP2 = 0x2000;  // MPEG-1/2 audio layer II

// What a data callback's block argument points to; valid during the callback only.
struct FlowPipeDataBlock {
    const uint8_t* data;
    int length;
};

// Callbacks of a session. `user` is FlowPipeStartParam::user. Results are ignored.
typedef int (*FlowPipeMsgCallBack)(int session, int message, void* user);
typedef int (*FlowPipeDataCallBack)(int session, int data_type, void* block /* FlowPipeDataBlock* */,
                                    void* user);

// Library start record. The two port ranges bound the local UDP ports of RTP over UDP
// (first range: video, second: audio); RTP over TCP, the default, uses no local port.
struct FlowPipeInitParam {
    uint16_t video_port_base;
    uint16_t video_port_count;
    uint16_t audio_port_base;
    uint16_t audio_port_count;
};

// Transport of FlowPipeStartParam::transport.
enum : int { FLOWPIPE_TRANSPORT_UDP = 0, FLOWPIPE_TRANSPORT_TCP = 1 };

// Stream start record, read during FlowPipe_StartStream only (the library copies what it
// keeps). Fields not named here must be zero.
struct FlowPipeStartParam {
    const char* url;        // "rtsp://host:port/path[?query]", required
    const char* user_name;  // carried for the server; the query of the URL holds the login
    const char* password;   // never logged; may be null
    const char* version;    // caller's version text, informational
    int mode;               // 0 live view; 1 (play back) is not offered
    int transport;          // FLOWPIPE_TRANSPORT_TCP or FLOWPIPE_TRANSPORT_UDP
    int reserved_int[2];
    FlowPipeMsgCallBack msg_callback;    // required
    FlowPipeDataCallBack data_callback;  // required
    void* user;                          // handed back to both callbacks
    uint8_t reserved[64];
    int reserved_int2;
    double speed;  // 1.0; live view offers no other speed
    uint8_t reserved_tail[256];
};

// Time-outs of the library, for every session started afterwards.
struct FlowPipeConfig {
    // Longest silence of the server while connecting and setting up (OPTIONS..PLAY): a server
    // that answers every step is waited for, however long the whole set-up takes; default 5000.
    int open_timeout_ms;
    int read_timeout_ms;  // silence on a running stream before FLOWPIPE_MSG_STREAM_LOST; default 10000
};

extern "C" {

// Starts the library (network layer). 0 on success, FLOWPIPE_ERR_PARAM for a null record.
// May be called again; later calls change nothing and return 0.
int FlowPipe_InitLib(const FlowPipeInitParam* param);

// A new session handle, or null when the library is not started or out of handles.
void* FlowPipe_CreateSession();

// Opens the stream: connects and completes the RTSP set-up on the calling thread (bounded
// by the open time-out, and cut short by FlowPipe_StopStream from another thread), then
// starts the session's thread and returns 0. Any other result is an FLOWPIPE_ERR_* code;
// the session is then released and its handle no longer valid, and no callback is made.
int FlowPipe_StartStream(void* session, const FlowPipeStartParam* param);

// Stops the session and releases its handle. Returns 0, also for an unknown handle (which
// changes nothing). Synchronous: see the header comment.
int FlowPipe_StopStream(void* session);

// Waits up to `timeout_ms` (0: not at all) for the threads of stopped sessions to end, and
// joins those that have ended, which frees what their sessions held. Returns how many session
// threads are still alive: stopped ones still ending, and those of running sessions. Any
// thread but a session's own.
int FlowPipe_ReapStoppedSessions(int timeout_ms);

// Reads and replaces the library's time-outs; values <= 0 restore the defaults.
void FlowPipe_GetConfig(FlowPipeConfig* config);
void FlowPipe_SetConfig(const FlowPipeConfig* config);

}  // extern "C"
