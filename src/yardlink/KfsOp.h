// Request operations: one object per request, created by an IOCL_* call with the
// connection's next sequence number and the caller's payload, written once by the
// connection (Request) and waited on through its own completion queue. An operation lives
// within its IOCL_* call, so it refers to the caller's payload instead of copying it.
//
// An operation belongs to the thread of its IOCL_* call; the network thread only posts
// the reply to its queue: it takes the queue's entry out of the connection's waiting map
// (under the map's lock), stores the reply, lets go of the lock and then wakes the waiter,
// so the woken thread does not wake into a held lock.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "netcore/IOBuffer.h"
#include "protocol/CommunicationProto.pb.h"

namespace BASE_IO {

// One received reply, posted to the waiting request.
struct CProp {
    sendImgInfo::ProtocolMessage message;
};

// A one-slot queue on which the reader posts the reply and the requester waits.
class CompletionQueue {
  public:
    CompletionQueue();
    ~CompletionQueue();
    CompletionQueue(const CompletionQueue&) = delete;
    CompletionQueue& operator=(const CompletionQueue&) = delete;

    // Stores the reply unless one is already stored (false: the caller keeps ownership).
    // Wakes nobody: the poster calls Signal once, when it is done with everything else.
    bool Post(std::unique_ptr<CProp>& reply);
    // Wakes the waiter. The poster's last use of the queue: the waiter may destroy the queue
    // as soon as it has seen the signal.
    void Signal();
    // Waits up to `milliseconds` for the signal; the reply, or null on time-out.
    std::unique_ptr<CProp> Wait(int milliseconds);
    // For a waiter whose entry a poster took although Wait gave up: waits for that poster's
    // Signal (which comes at once), after which the queue may be destroyed.
    void AwaitSignal();
    int id() const { return id_; }

  private:
    std::mutex mutex_;
    sem_t signal_;               // a POSIX semaphore may be destroyed as soon as a waiter has taken its post
    bool signal_taken_ = false;  // the waiter's own
    std::unique_ptr<CProp> reply_;
    int id_;
};

struct KfsOp {
    KfsOp(int op, int64_t seq);
    virtual ~KfsOp();
    KfsOp(const KfsOp&) = delete;
    KfsOp& operator=(const KfsOp&) = delete;

    // Builds the request's ProtocolMessage and writes its frame into `os`; a refused
    // frame is logged and nothing is written.
    virtual void Request(IOBuffer::OStream& os) = 0;
    // Called when the wait for the reply times out.
    virtual void OnResponseTimeout() {}

    const int op;       // shows in log lines only
    const int64_t seq;  // the request's sequence number (Header.seqId)
    CompletionQueue queue;
};

struct stHeartBeat2Server final : KfsOp {
    explicit stHeartBeat2Server(int64_t seq) : KfsOp(2, seq) {}
    void Request(IOBuffer::OStream& os) override;
};

// An operation that sends one payload message under one command. The payload is the
// caller's and must outlive the operation.
template <class Payload>
struct PayloadOp : KfsOp {
    using Accessor = Payload* (sendImgInfo::ProtocolMessage::*)();
    using PayloadType = Payload;
    PayloadOp(int op, int64_t seq, const Payload& data) : KfsOp(op, seq), payload(data) {}
    const Payload& payload;
};

// Declares the operation `Name` for payload `Payload` sent as `Command` in the field
// reached by `mutable_<field>`. Lend places the caller's payload in a message for one
// serialisation without copying it; Reclaim takes it out again before the message dies.
#define YARDLINK_PAYLOAD_OP(Name, OpCode, Payload, Command, field)                                       \
    struct Name final : PayloadOp<sendImgInfo::Payload> {                                                \
        static constexpr const char* kName = #Name;                                                      \
        static constexpr const char* kField = #field;                                                    \
        static constexpr sendImgInfo::CommandType kCommand = sendImgInfo::Command;                       \
        static constexpr Accessor kAccessor = &sendImgInfo::ProtocolMessage::mutable_##field;            \
        static void Lend(sendImgInfo::ProtocolMessage& m, const sendImgInfo::Payload& p) {               \
            m.unsafe_arena_set_allocated_##field(const_cast<sendImgInfo::Payload*>(&p));                 \
        }                                                                                                \
        static void Reclaim(sendImgInfo::ProtocolMessage& m) { (void)m.unsafe_arena_release_##field(); } \
        Name(int64_t seq, const sendImgInfo::Payload& data) : PayloadOp(OpCode, seq, data) {}            \
        void Request(IOBuffer::OStream& os) override;                                                    \
    }

YARDLINK_PAYLOAD_OP(stRegister2Server, 2, LoginReq, LOGIN_REQ, loginreq);
YARDLINK_PAYLOAD_OP(stFixedCharge, 101, FixedChargeMsg, FIXEDCHARGE_REQ, fixedchargemsg);
YARDLINK_PAYLOAD_OP(stTempCharge, 103, TempChargeMsg, TEMPCHARGE_REQ, tempchargemsg);
YARDLINK_PAYLOAD_OP(stPassCar, 104, PassCarMsg, PASSCAR_REQ, passcarmsg);
YARDLINK_PAYLOAD_OP(stAbnormalCar, 105, AbnormalCarMsg, ABNORMALCAR_REQ, abnormalcarmsg);
YARDLINK_PAYLOAD_OP(stParkingPlace, 106, ParkingPlaceMsg, PARKINGPLACE_REQ, parkingplacemsg);
YARDLINK_PAYLOAD_OP(stParkingInfo, 107, ParkingInfoMsg, PARKINGINFO_REQ, parkinginfomsg);
YARDLINK_PAYLOAD_OP(stFixedCar, 108, FixedCarMsg, FIXEDCAR_REQ, fixedcarmsg);
YARDLINK_PAYLOAD_OP(stRealTime, 6, RealTimeMsg, REALTIME_REQ, realtimemsg);
YARDLINK_PAYLOAD_OP(stCameraInfo, 200, MonitorInfoMsg, MONITORINFO_REQ, monitorinfomsg);
YARDLINK_PAYLOAD_OP(stUploadCaptureImg, 200, UploadImgMsg, UPLOADIMG_REQ, uploadimgmsg);
YARDLINK_PAYLOAD_OP(stSecuritySysState, 5, SecuritySysState, SECURITYSYSSTATE_REQ, securitysysstate);
YARDLINK_PAYLOAD_OP(stPreview, 206, PlayViewParamMsg, PLAYVIEW_REQ, playviewparammsg);
YARDLINK_PAYLOAD_OP(stPTZControl, 204, PTZCtrlParamMsg, PTZCTRL_REQ, ptzctrlparammsg);

#undef YARDLINK_PAYLOAD_OP

// Sends the caller's whole message unchanged; the message must outlive the operation.
struct stResponse2Server final : KfsOp {
    stResponse2Server(int64_t seq, const sendImgInfo::ProtocolMessage& data) : KfsOp(5, seq), message(data) {}
    void Request(IOBuffer::OStream& os) override;
    const sendImgInfo::ProtocolMessage& message;
};

}  // namespace BASE_IO
