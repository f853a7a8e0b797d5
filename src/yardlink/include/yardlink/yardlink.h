// yardlink: the IO client. A plain C interface of twenty functions through which a host
// talks to platform servers over the framed, AES-encrypted channel
// (yardlink/ChannelFrame.h), one TCP connection per (address, port, user).
//
// Link the shared library `yardlink`; it brings `protocol` (the generated sendImgInfo
// classes) with it. Message objects passed in and out must come from that one library.
//
// Order of use: IOCL_Init once; IOCL_ConnSer per server; requests and IOCL_SendResponse
// while server requests and events arrive at the callback; IOCL_DisConnSer per server;
// IOCL_Unit.
//
// Results (int): 0 success (also when the reply's Response.errorCode is not 0: the
// caller reads it from pRet); 1 a required pointer is null; 2 the request was not written
// (no network connection, or the connection was removed meanwhile) or, for IOCL_Heartbeat,
// the reply is not HEARTBEAT_RESP; 3 out of memory; 13 the reply does not parse; 22 no
// connection for the key (for IOCL_ConnSer: the connect failed); 23 no reply within the
// reply wait (10000 ms by default, yardlink/settings.h), or the connection was removed
// while the request waited; -1 IOCL_Heartbeat: any failed exchange or a non-zero
// errorCode, IOCL_SendResponse: nothing to write to.
// On 23 the message behind pRet is untouched; on 13 it is partly filled: discard it.
//
// Threads: every function may be called from any thread, also concurrently on one
// connection; each request waits for the reply carrying its own sequence number.
// A synchronous call blocks its thread for up to the reply wait. IOCL_ConnSer holds the
// connection table while it connects (name resolution included).
//
// Callback rules: the callback runs on the network thread, never on a host thread, one
// event at a time, with no lock of the library held. The std::string it receives belongs
// to the library and is valid only during the call. After IOCL_DisConnSer (or IOCL_Unit)
// returns, no event of that connection runs or starts (called from inside that
// connection's own callback, it ends with that callback). A host must
// not hold a lock that its callback takes while it calls IOCL_DisConnSer or IOCL_Unit:
// closing a connection waits for a callback that is running. The callback may call any
// IOCL_* function except IOCL_Unit, but a synchronous request from inside it can only
// time out (its reply would arrive on the same thread).
#pragma once

#include <string>

#include "protocol/CommunicationProto.pb.h"

// Events of IOCL_MsgCallBack.
#define CLIENT_EVENT_NET_READ 1   // a server request: command = its Header.command, msg = its bytes
#define CLIENT_EVENT_NET_ERROR 3  // the network library reported an error; command 0, msg empty
#define CLIENT_EVENT_NET_CLOSE \
    4  // the connection was closed (by the server, a failed connect, or
       // an unreadable stream); command 0, msg empty

// event, command, message, user (the key's user pointer). The result is ignored.
typedef int (*IOCL_MsgCallBack)(int event, int command, std::string* msg, void* user);

extern "C" {

// Starts the network library; returns its result (0 success). relaylink passes 50.
int IOCL_Init(int n);
// Stops the network library (every connection is closed, no event afterwards); returns 0.
// Does not empty the connection table: remove connections with IOCL_DisConnSer first.
int IOCL_Unit();

// Finds the connection for the key or opens it, then makes `callback` its callback
// (replacing an earlier one). 0; 1 null callback, address or user; 22 the connect could
// not be started (empty address, port <= 0, name not resolved, IOCL_Init not called). A refused TCP connect
// shows up later as CLIENT_EVENT_NET_CLOSE. An existing entry is not connected again,
// also when the server closed it: remove it with IOCL_DisConnSer and connect afresh.
int IOCL_ConnSer(const char* address, int port, void* user, IOCL_MsgCallBack callback);
// Removes the connection of the key (callback cleared first) and closes it; 0
// whether or not it existed, 1 for a null address or user. A request still using it on
// another thread ends at once: 23 if it waits for its reply, 2 if it was not yet written.
int IOCL_DisConnSer(const char* address, int port, void* user);

// Sends HEARTBEAT_REQ and waits: 0, 1, 22, 3, -1, 13 or 2 (see above).
int IOCL_Heartbeat(const char* address, int port, void* user);

// Synchronous requests: send a copy of *pData as the payload of its command and wait for
// the reply, which is parsed into *pRet. For the sends (not IOCL_Register) the payload
// field of the request's type in *pRet is then replaced by a copy of *pData.
// 0, 1, 22, 3, 2, 23 or 13.
int IOCL_Register(const char* address, int port, void* user, const sendImgInfo::LoginReq* pData,
                  sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendFixedCharge(const char* address, int port, void* user, const sendImgInfo::FixedChargeMsg* pData,
                         sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendTempCharge(const char* address, int port, void* user, const sendImgInfo::TempChargeMsg* pData,
                        sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendPassCar(const char* address, int port, void* user, const sendImgInfo::PassCarMsg* pData,
                     sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendAbnormalCar(const char* address, int port, void* user, const sendImgInfo::AbnormalCarMsg* pData,
                         sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendParkingPlace(const char* address, int port, void* user,
                          const sendImgInfo::ParkingPlaceMsg* pData, sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendParkingInfo(const char* address, int port, void* user, const sendImgInfo::ParkingInfoMsg* pData,
                         sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendFixedCar(const char* address, int port, void* user, const sendImgInfo::FixedCarMsg* pData,
                      sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendRealTime(const char* address, int port, void* user, const sendImgInfo::RealTimeMsg* pData,
                      sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendCameraInfo(const char* address, int port, void* user, const sendImgInfo::MonitorInfoMsg* pData,
                        sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendUploadCaptureImg(const char* address, int port, void* user,
                              const sendImgInfo::UploadImgMsg* pData, sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendSecuritySysState(const char* address, int port, void* user,
                              const sendImgInfo::SecuritySysState* pData, sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendPlayview(const char* address, int port, void* user, const sendImgInfo::PlayViewParamMsg* pData,
                      sendImgInfo::ProtocolMessage* pRet);
int IOCL_SendPTZControl(const char* address, int port, void* user, const sendImgInfo::PTZCtrlParamMsg* pData,
                        sendImgInfo::ProtocolMessage* pRet);

// Sends the caller's whole message unchanged (typically the answer to a server request:
// its command and seqId, and a response) without waiting. 0 once handed to the network
// library; 1, 22, 3; -1 nothing to write to.
int IOCL_SendResponse(const char* address, int port, void* user, const sendImgInfo::ProtocolMessage* pData);

}  // extern "C"
