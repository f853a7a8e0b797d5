// relaylink cascade signalling: log in to cascade servers through the IO client (yardlink),
// keep the connections alive, and send them PTZ and cascade stream requests.
//
// Order of use for one user (one tile): CASC_Init; CASC_Login per server (keep the client
// handle); CASC_PTZCtrl / CASC_StartRealStream / CASC_StopRealStream with that handle;
// CASC_Destroy. Init and destroy are counted: the first CASC_Init starts the shared client
// (IO client, client id, keep-alive thread), each later one only counts a user; the
// CASC_Destroy that matches the first init stops it. Other users' logins and requests keep
// working while any user remains.
//
// Records are owned by the caller and read during the call only. Text fields hold
// NUL-terminated text; a field filled to its end without a NUL is read up to its size.
//
// Threads: every export may be called from any thread, several at once. Stream requests
// are one at a time, PTZ requests one at a time; a stream and a PTZ request may run
// together. Requests wait for the server's reply (up to the IO client's reply wait,
// yardlink/settings.h). A keep-alive thread sends each connected server a heartbeat every
// heartbeat period and re-logs in to every server whose connection closed
// (relaylink/cascade_settings.h).
#pragma once

// Login record of CASC_Login. Only `ip` and `port` are read.
struct stReqInit {
    char ip[32];  // address of the cascade server
    int port;
    char reserved_text1[32];
    char reserved_text2[32];
    char reserved_text3[32];
    int reserved_int1;
    int reserved_int2;
    char reserved_text4[128];
    char reserved_text5[128];
};

// Record of CASC_StartRealStream.
struct stReqRealStream {
    char camcode[32];  // camera code; at most 31 characters travel in the request
    char recip[32];    // address the cascade server is to stream to
    int recport;       // port that goes with recip
};

// Record of CASC_PTZCtrl. The five numbers read travel as decimal text.
struct stPtz {
    char camCode[32];  // camera code (all 32 characters when there is no NUL)
    int ptzCommand;
    int action;
    int speed;
    int priority;
    int reserved[6];
    int index;  // preset or point index
    int reserved_tail[2];
    // Where in the picture the command aims (PTZControl.coordinates): 0 for none, 1 for a
    // point (x1, y1), 2 for a box (x1, y1, x2, y2); the scale is the command's own.
    int pointCount;
    int points[4];
};

extern "C" {

// Starts the shared client on the first call; later calls only count a user. 0, or -1 when
// the IO client cannot be started (the user is counted all the same: it calls CASC_Destroy
// once too).
int CASC_Init();
// Ends one user. The last one stops the keep-alive thread, disconnects every server and
// ends the IO client: every server connection is closed before it returns, and a request
// still waiting on one ends at once with -1. The login table stays, and a later CASC_Init
// re-logs in to its servers on the keep-alive thread's next tick (a login to one of them
// re-logs in at once), on new connections. Extra calls are only logged.
void CASC_Destroy();

// Logs in to a cascade server; returns its client handle (1, 2, 3, ... in order of first
// login to each address), or -1 for a null record, before CASC_Init, or when the IO client
// refuses the connection. An address already logged in returns its handle again without
// connecting (the port is not compared).
int CASC_Login(stReqInit* param);

// Sends a PTZ command to the handle's server. 0 when the server answers errorCode 0; -1 for
// a null record, before CASC_Init, an unknown handle, a server whose connection is down,
// a failed request or a non-zero errorCode.
int CASC_PTZCtrl(int handle, stPtz* param);

// Asks the handle's server to stream a camera to recip:recport. Returns the cascade session
// (the server's errorCode, any value but -1), or -1 (null record, before CASC_Init, unknown
// handle, connection down, failed request, errorCode -1).
int CASC_StartRealStream(int handle, stReqRealStream* param);
// Stops a cascade session started through this library. 0 when the server answers 0; -1
// otherwise (also for a session not started here); a refused stop keeps the session, so
// the stop can be repeated.
int CASC_StopRealStream(int handle, int session);

// Operations this library does not offer. Each writes one error line "Invalid invoke!"
// under its own name and returns -1 without reading its arguments.
int CASC_StartRealStreamEx(int, int);
int CASC_StopRealStreamEx(int, int);
int CASC_GetHistoryFile(int, int);
int CASC_StartPlayBackEx(int, int);
int CASC_StartPlayBackControlEx(int, int);
int CASC_StopPlayBackEx(int, int);
int CASC_PictureCapture(int, int, int, int);
int CASC_StartRecord(int, int, int);
int CASC_StopRecord(int, int);
int CASC_OpenSound(int, int);
int CASC_CloseSound(int, int);
int CASC_SetVolume(int, int, int);
int CASC_GetRealMediaUrl(int, int);
int CASC_StopTQVoiceTalk(int, int);
int CASC_GetHistoryFileUrl(int, int);
int CASC_StartPlayBack(int, int);
int CASC_StartPlayBackControl(int, int);
int CASC_StopPlayBack(int, int);
int CASC_GetMoxVoiceUrl(int, int);
int CASC_CatalogQuery(int, int);
int CASC_TestWebFunction(int, int);
int CASC_GetVoiceType(int, int);
int CASC_StartVoiceTalk(int, int);
int CASC_SendVoiceData(int, int, int, int);
int CASC_StopVoiceTalk(int, int);
int CASC_IsConfigTransCode(int, int);
int CASC_StartTQVoiceTalk(int, int);
int CASC_SendTQVoiceTalk(int, int, int);

}  // extern "C"
