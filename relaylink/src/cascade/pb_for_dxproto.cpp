/*
 * Turns caller records into serialised protocol messages. A pack_ member checks its record where
 * it has one, draws the next number from the shared counter and hands both to the matching static
 * builder. The builder gets a message with its header filled from NewRequest, adds the body and
 * serialises it. Failures come back as an empty string, which callers must test before sending.
 */
#include "cascade/pb_for_dxproto.h"

#include <atomic>
#include <memory>
#include <new>

#include "cascade_log.h"
#include "krt/krt.h"
#include "protocol/DXProto.pb.h"

namespace relaylink {
namespace {

using cascpackage::DXProtocolMessage;

// Log names of the public packers; the static builders log under them too, so a line names the
// operation that failed.
constexpr const char* kStart = "CPBForDXProto::pack_startrealstream";
constexpr const char* kStop = "CPBForDXProto::pack_stoprealstream";
constexpr const char* kPtz = "CPBForDXProto::pack_ptzcontrol";

std::atomic<int64_t> g_request_counter{0};

// A number as the runtime writes it: decimal text with a sign.
std::string Decimal(int value) {
    // The longest value, -2147483648, takes 11 characters and a NUL, so 33 bytes are ample in base
    // 10.
    char text[33] = {};
    KRT_Itoa(value, text, 10);
    return text;
}

// A new message with its header filled, or null (logged under `method`).
std::unique_ptr<DXProtocolMessage> NewRequest(const char* method, cascpackage::CommandType command,
                                              int64_t seq) {
    std::unique_ptr<DXProtocolMessage> message(new (std::nothrow) DXProtocolMessage);
    if (!message) {
        CASCADE_LOG(5, method, "Alloc memory faild! ");
        return nullptr;
    }
    cascpackage::Header* header = message->mutable_header();
    if (!header) {
        CASCADE_LOG(5, method, "Invalid object! ");
        return nullptr;
    }
    header->set_command(command);
    header->set_seqid(seq);
    return message;
}

std::string Serialize(const DXProtocolMessage& message) {
    // Written as built; required fields are not checked (the server gets what was filled).
    std::string bytes;
    // The plain serialise call would insist on the required fields being set; the partial one
    // writes the message without that check.
    message.SerializePartialToString(&bytes);
    return bytes;
}

}  // namespace

CPBForDXProto& CPBForDXProto::Instance() {
    static CPBForDXProto instance;
    return instance;
}

std::string CPBForDXProto::StartRequestBytes(const stReqRealStream& param, int64_t seq) {
    auto message = NewRequest(kStart, cascpackage::START_REAL_STREAM_REQ, seq);
    if (!message) return {};
    cascpackage::RealStream* stream = message->mutable_realstream();
    if (!stream) {
        CASCADE_LOG(5, kStart, "Invalid object! ");
        return {};
    }
    stream->set_command(2);
    // No session exists yet: the server's reply supplies it, and a stop request later carries it
    // in this field.
    stream->set_session(-1);
    // Stops one byte short of the field: a 32-character code without a NUL goes out as its first
    // 31 characters, whereas the PTZ request sends all 32.
    stream->set_camcode(FieldText(param.camcode, sizeof param.camcode - 1));
    stream->set_ip(FieldText(param.recip));
    stream->set_port(Decimal(param.recport));
    return Serialize(*message);
}

std::string CPBForDXProto::StopRequestBytes(int session, int64_t seq) {
    auto message = NewRequest(kStop, cascpackage::STOP_REAL_STREAM_REQ, seq);
    if (!message) return {};
    cascpackage::RealStream* stream = message->mutable_realstream();
    if (!stream) {
        CASCADE_LOG(5, kStop, "Invalid object! ");
        return {};
    }
    // A stop names only the session here; the camera code travels in the outer message that wraps
    // these bytes.
    stream->set_command(1);
    stream->set_session(session);
    return Serialize(*message);
}

std::string CPBForDXProto::PtzRequestBytes(const stPtz& param, int64_t seq) {
    auto message = NewRequest(kPtz, cascpackage::PTZCONTROL_REQ, seq);
    if (!message) return {};
    cascpackage::PTZControl* ptz = message->mutable_ptzcontrol();
    if (!ptz) {
        CASCADE_LOG(5, kPtz, "Invalid object! ");
        return {};
    }
    ptz->set_camcode(FieldText(param.camCode));
    ptz->set_ptzcommand(Decimal(param.ptzCommand));
    ptz->set_action(Decimal(param.action));
    ptz->set_index(Decimal(param.index));
    ptz->set_speed(Decimal(param.speed));
    ptz->set_priority(Decimal(param.priority));
    if (param.pointCount == 1 || param.pointCount == 2) {
        // mutable_coordinates() creates the submessage, so it is called only for a count of 1 or
        // 2; with another count the request has no coordinates. Points {120, 80, 300, 200} with
        // count 1 set x1=120 and y1=80 and leave x2 and y2 unset.
        cascpackage::PTZCoordinates* at = ptz->mutable_coordinates();
        at->set_x1(param.points[0]);
        at->set_y1(param.points[1]);
        if (param.pointCount == 2) {
            at->set_x2(param.points[2]);
            at->set_y2(param.points[3]);
        }
    }
    return Serialize(*message);
}

std::string CPBForDXProto::pack_startrealstream(const stReqRealStream* param) {
    if (!param) {
        CASCADE_LOG(5, kStart, "stReqRealStream is null! ");
        return {};
    }
    // The increment comes first, so the first request gets 1. A null record has returned by now
    // and uses up no number, but a build that fails afterwards does, which leaves a gap.
    return StartRequestBytes(*param, ++g_request_counter);
}

std::string CPBForDXProto::pack_stoprealstream(int session) {
    return StopRequestBytes(session, ++g_request_counter);
}

std::string CPBForDXProto::pack_ptzcontrol(int /*handle*/, const stPtz* param) {
    if (!param) {
        CASCADE_LOG(5, kPtz, "stPtz is null! ");
        return {};
    }
    return PtzRequestBytes(*param, ++g_request_counter);
}

}  // namespace relaylink
