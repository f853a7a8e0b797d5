// relaylink live stream sessions: FLOWPIPE_StartRealStream opens a camera's live RTSP
// stream through the gateway's RTSP service and hands its data to the caller's callbacks;
// FLOWPIPE_StopRealStream closes it. No CASC_Init is needed before these calls.
//
// Threads: both exports may be called from any thread, several at once. A start's connect to
// its camera runs beside the other starts and stops (a camera that never answers delays only
// its own start); a stop of a session whose start still connects ends that start, which then
// fails. StreamSessionCallBack runs on the calling thread,
// inside FLOWPIPE_StartRealStream, before the stream starts. StreamMsgCallBack and
// StreamDataCallBack run on the session's stream thread, one at a time; once
// FLOWPIPE_StopRealStream has returned, none of them runs again for that session. A stream
// callback must not start or stop another session (it would wait for itself).
//
// At process exit (or unload) every session is stopped and every start still connecting is
// cut short (it fails); a start after that is refused with -1. A host need not stop its
// sessions or wait for its starts before it exits.
#pragma once

// The new session, given once per successful session creation. Session handles are small
// positive integers carried in a pointer: a caller may keep one in an int and hand back
// (void*)(intptr_t)value without loss.
typedef void (*StreamSessionCallBack)(void* session, void* user);
// A message of the session's stream (the two ints as the stream library gives them: the
// session's number and the message code). The result is ignored.
typedef int (*StreamMsgCallBack)(int session, int message, void* user);
// One block of a session's stream as StreamDataCallBack receives it.
struct stStreamData {
    const unsigned char* data;
    int length;
};

// A block of the session's stream. `data` points to an stStreamData, valid during the call
// only; data_type 1 is the stream header, 2 stream data. The result is ignored.
typedef int (*StreamDataCallBack)(int session, int data_type, void* data, void* user);

// Record of FLOWPIPE_StartRealStream; read during the call only. Text fields hold
// NUL-terminated text (a field filled to its end without a NUL is read whole).
struct stStreamParam {
    char camcode[64];  // camera code
    char mts_ip[32];   // media transfer server behind the gateway
    int mts_port;
    char media_ip[32];  // the gateway's RTSP service
    int media_port;
    StreamSessionCallBack session_callback;  // required
    StreamMsgCallBack msg_callback;          // required
    StreamDataCallBack data_callback;        // required
    void* user;                              // required; passed back to all three callbacks
};

extern "C" {

// Starts a live stream. Returns 0 when it started; -1 when it was refused before the stream
// library was asked (null record, null user or callback, a camera code or address with
// characters that would change the URL's structure, a port out of range, a URL over 255
// characters, the stream library not ready, no session to be had); any other value is the
// stream library's refusal code, passed through (see flowpipe/flowpipe.h).
//
// Sessions are kept per camera code and user: a start with the camera code and user of a
// running session stops that session first, while the same camera started with another
// user (another tile) plays beside it.
int FLOWPIPE_StartRealStream(stStreamParam* param);

// Stops the session that StreamSessionCallBack delivered and forgets it. Returns 0 in every
// case; a handle the library does not hold (never started, refused, already stopped) is
// only logged.
int FLOWPIPE_StopRealStream(void* session);

}  // extern "C"
