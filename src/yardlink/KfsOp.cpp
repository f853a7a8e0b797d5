/*
 * Serialises outgoing requests into frames and provides the one-shot meeting point where a
 * requesting thread waits for its reply. Request methods fill or take a ProtocolMessage and pass
 * it to pb2Stream. On the way back the network thread calls Post, then Signal, while the requester
 * sits in Wait. The queue has to outlive that Signal, so a requester that timed out while its
 * reply was being delivered calls AwaitSignal before letting go.
 */
#include "KfsOp.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "yardlink/ChannelFrame.h"
#include "yardlink_log.h"

namespace BASE_IO {
namespace {

std::atomic<int> g_next_queue_id{1};

// Fills header and payload and writes the frame; shared by every payload operation.
template <class Op>
void WritePayloadRequest(const Op& op, IOBuffer::OStream& os) {
    sendImgInfo::ProtocolMessage message;
    sendImgInfo::Header* header = message.mutable_header();
    header->set_command(Op::kCommand);
    header->set_seqid(op.seq);
    // The caller's payload is serialised where it lies: lent to the message and taken back
    // before the message is destroyed, so the message never frees it.
    struct Loan {
        sendImgInfo::ProtocolMessage& message;
        Loan(sendImgInfo::ProtocolMessage& m, const typename Op::PayloadType& p) : message(m) {
            Op::Lend(m, p);
        }
        ~Loan() { Op::Reclaim(message); }
    } loan(message, op.payload);
    if (pb2Stream(message, os) != 0) YLOG(5, "%s::Request pb2Stream fail.", Op::kName);
}

}  // namespace

CompletionQueue::CompletionQueue() : id_(g_next_queue_id.fetch_add(1)) {
    sem_init(&signal_, 0, 0);
}

CompletionQueue::~CompletionQueue() {
    sem_destroy(&signal_);
}

// Holds one reply at most: when one is already stored, returns false and leaves the caller owning
// its own.
bool CompletionQueue::Post(std::unique_ptr<CProp>& reply) {
    std::lock_guard lock(mutex_);
    if (reply_) return false;
    reply_ = std::move(reply);
    return true;
}

void CompletionQueue::Signal() {
    sem_post(&signal_);
}

std::unique_ptr<CProp> CompletionQueue::Wait(int milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    // Carries into seconds, since tv_nsec must stay below one second: 2500 ms added to 10 s
    // 700000000 ns gives 12 s 1200000000 ns, stored as 13 s 200000000 ns.
    if (deadline.tv_nsec >= 1000000000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000;
    }
    int rc;
    // The deadline is absolute, so retrying after an interrupting signal does not lengthen the
    // wait.
    do {
        rc = sem_clockwait(&signal_, CLOCK_MONOTONIC, &deadline);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return nullptr;
    // Remembers that the single post was consumed; otherwise AwaitSignal would block on a second
    // one.
    signal_taken_ = true;
    std::lock_guard lock(mutex_);
    // Null when Signal came without a Post, as when the connection is shut.
    return std::move(reply_);
}

void CompletionQueue::AwaitSignal() {
    if (signal_taken_) return;
    while (sem_wait(&signal_) != 0 && errno == EINTR) {
    }
    signal_taken_ = true;
}

KfsOp::KfsOp(int op_code, int64_t sequence) : op(op_code), seq(sequence) {}
KfsOp::~KfsOp() = default;

void stHeartBeat2Server::Request(IOBuffer::OStream& os) {
    sendImgInfo::ProtocolMessage message;
    sendImgInfo::Header* header = message.mutable_header();
    header->set_command(sendImgInfo::HEARTBEAT_REQ);
    header->set_seqid(seq);
    if (pb2Stream(message, os) != 0) YLOG(5, "stHeartBeat2Server::Request pb2Stream fail.");
}

void stResponse2Server::Request(IOBuffer::OStream& os) {
    if (pb2Stream(message, os) != 0) YLOG(5, "stResponse2Server::Request pb2Stream fail.");
}

#define YARDLINK_REQUEST(Name)                  \
    void Name::Request(IOBuffer::OStream& os) { \
        WritePayloadRequest(*this, os);         \
    }
YARDLINK_REQUEST(stRegister2Server)
YARDLINK_REQUEST(stFixedCharge)
YARDLINK_REQUEST(stTempCharge)
YARDLINK_REQUEST(stPassCar)
YARDLINK_REQUEST(stAbnormalCar)
YARDLINK_REQUEST(stParkingPlace)
YARDLINK_REQUEST(stParkingInfo)
YARDLINK_REQUEST(stFixedCar)
YARDLINK_REQUEST(stRealTime)
YARDLINK_REQUEST(stCameraInfo)
YARDLINK_REQUEST(stUploadCaptureImg)
YARDLINK_REQUEST(stSecuritySysState)
YARDLINK_REQUEST(stPreview)
YARDLINK_REQUEST(stPTZControl)
#undef YARDLINK_REQUEST

}  // namespace BASE_IO
