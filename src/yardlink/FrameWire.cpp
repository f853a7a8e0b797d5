#include "FrameWire.h"

#include <cstdint>
#include <string>

namespace BASE_IO {
namespace {

using sendImgInfo::Header;
using sendImgInfo::ProtocolMessage;

// Tags as protobuf writes them: (field number << 3) | wire type, as a varint.
constexpr unsigned char kTagHeader = 0x0A;     // ProtocolMessage.header = 1, length-delimited
constexpr unsigned char kTagResponse = 0x12;   // ProtocolMessage.response = 2, length-delimited
constexpr unsigned char kTagApi0 = 0x92;       // ProtocolMessage.apiMsg = 18, length-delimited:
constexpr unsigned char kTagApi1 = 0x01;       // two bytes
constexpr unsigned char kTagCommand = 0x08;    // Header.command = 1, varint
constexpr unsigned char kTagSeqId = 0x10;      // Header.seqId = 2, varint
constexpr unsigned char kTagMsgType = 0x18;    // Header.msgType = 3, varint
constexpr unsigned char kTagErrorCode = 0x08;  // Response.errorCode = 1, varint
constexpr unsigned char kTagParam = 0x0A;      // APIMsg.param = 1, length-delimited

// Reads a varint of at most ten bytes whose value fits 64 bits (protobuf would drop higher
// bits of a tenth byte; such bytes are left to it).
inline bool ReadVarint(const unsigned char*& p, const unsigned char* end, uint64_t* value) {
    if (p < end && *p < 0x80) {
        *value = *p++;
        return true;
    }
    uint64_t result = 0;
    for (unsigned i = 0; i < 10; ++i) {
        if (p == end) return false;
        const uint64_t byte = *p++;
        if (i == 9 && byte > 1) return false;
        result |= (byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            *value = result;
            return true;
        }
    }
    return false;
}

// Reads the length of a length-delimited field: at most five bytes (protobuf's limit) and no
// more than what is left.
inline bool ReadLength(const unsigned char*& p, const unsigned char* end, size_t* length) {
    const unsigned char* start = p;
    uint64_t value = 0;
    if (!ReadVarint(p, end, &value) || p - start > 5 || value > static_cast<uint64_t>(end - p)) return false;
    *length = static_cast<size_t>(value);
    return true;
}

// The fields of an envelope, as read before any of them goes into the message.
struct Fields {
    int32_t command = 0;
    int64_t seq = 0;
    int32_t msg_type = 0;
    int32_t error_code = 0;
    const unsigned char* param = nullptr;
    size_t param_size = 0;
    bool has_header = false;
    bool has_msg_type = false;
    bool has_response = false;
    bool has_api = false;
};

bool ReadHeader(const unsigned char* p, const unsigned char* end, Fields* f) {
    bool has_command = false;
    bool has_seq = false;
    while (p < end) {
        const unsigned char tag = *p++;
        uint64_t value = 0;
        if (!ReadVarint(p, end, &value)) return false;
        // The enumerations are closed: protobuf keeps an unknown value as an unknown field.
        const auto as_int = static_cast<int32_t>(value);
        switch (tag) {
            case kTagCommand:
                if (has_command || !sendImgInfo::CommandType_IsValid(as_int)) return false;
                has_command = true;
                f->command = as_int;
                break;
            case kTagSeqId:
                if (has_seq) return false;
                has_seq = true;
                f->seq = static_cast<int64_t>(value);
                break;
            case kTagMsgType:
                if (f->has_msg_type || !sendImgInfo::MsgType_IsValid(as_int)) return false;
                f->has_msg_type = true;
                f->msg_type = as_int;
                break;
            default:
                return false;
        }
    }
    return has_command && has_seq;
}

bool ReadResponse(const unsigned char* p, const unsigned char* end, Fields* f) {
    uint64_t value = 0;
    if (p == end || *p++ != kTagErrorCode || !ReadVarint(p, end, &value) || p != end) return false;
    f->error_code = static_cast<int32_t>(value);
    return true;
}

bool ReadApi(const unsigned char* p, const unsigned char* end, Fields* f) {
    size_t length = 0;
    if (p == end || *p++ != kTagParam || !ReadLength(p, end, &length) ||
        length != static_cast<size_t>(end - p))
        return false;
    f->param = p;
    f->param_size = length;
    return true;
}

// Protobuf's own layout of an envelope, read straight through: the Header first with its
// fields in order (command, seqId, then msgType if present) and a length of 4 to 127, then a
// Response if present, then an APIMsg if present. False for any other layout, which the
// general reader then takes.
bool ReadProtobufLayout(const unsigned char* p, const unsigned char* end, Fields* f) {
    // A Header holding its two required fields is at least four bytes long.
    if (end - p < 6 || p[0] != kTagHeader || p[1] < 4 || p[1] >= 0x80 || p[2] != kTagCommand) return false;
    const unsigned char* field_end = p + 2 + p[1];
    if (field_end > end) return false;
    p += 3;
    uint64_t value = 0;
    if (!ReadVarint(p, field_end, &value) || !sendImgInfo::CommandType_IsValid(static_cast<int32_t>(value)))
        return false;
    f->command = static_cast<int32_t>(value);
    if (p == field_end || *p++ != kTagSeqId || !ReadVarint(p, field_end, &value)) return false;
    f->seq = static_cast<int64_t>(value);
    if (p != field_end) {
        if (*p++ != kTagMsgType || !ReadVarint(p, field_end, &value) ||
            !sendImgInfo::MsgType_IsValid(static_cast<int32_t>(value)) || p != field_end)
            return false;
        f->has_msg_type = true;
        f->msg_type = static_cast<int32_t>(value);
    }
    f->has_header = true;
    size_t length = 0;
    if (p < end && *p == kTagResponse) {
        ++p;
        if (!ReadLength(p, end, &length) || !ReadResponse(p, p + length, f)) return false;
        p += length;
        f->has_response = true;
    }
    if (p < end && *p == kTagApi0) {
        ++p;
        if (p == end || *p++ != kTagApi1 || !ReadLength(p, end, &length) || !ReadApi(p, p + length, f))
            return false;
        p += length;
        f->has_api = true;
    }
    return p == end;
}

bool ReadFields(const unsigned char* p, const unsigned char* end, Fields* f) {
    if (ReadProtobufLayout(p, end, f)) return true;
    *f = Fields();
    while (p < end) {
        const unsigned char tag = *p++;
        if (tag == kTagApi0) {
            if (p == end || *p++ != kTagApi1) return false;
        } else if (tag != kTagHeader && tag != kTagResponse) {
            return false;
        }
        size_t length = 0;
        if (!ReadLength(p, end, &length)) return false;
        const unsigned char* field_end = p + length;
        if (tag == kTagHeader) {
            if (f->has_header || !ReadHeader(p, field_end, f)) return false;
            f->has_header = true;
        } else if (tag == kTagResponse) {
            if (f->has_response || !ReadResponse(p, field_end, f)) return false;
            f->has_response = true;
        } else {
            if (f->has_api || !ReadApi(p, field_end, f)) return false;
            f->has_api = true;
        }
        p = field_end;
    }
    return f->has_header;
}

inline size_t VarintSize(uint64_t value) {
    // 1 + floor(bits / 7), bits counted from the highest set bit.
    return static_cast<size_t>((63 - __builtin_clzll(value | 1)) * 9 + 73) / 64;
}

// int32 and enumeration values go on the wire sign-extended to 64 bits.
inline uint64_t Wide(int32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

inline unsigned char* PutVarint(unsigned char* p, uint64_t value) {
    while (value >= 0x80) {
        *p++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<unsigned char>(value);
    return p;
}

// Whether a message holds unknown fields, read from its metadata word: unknown_fields()
// fetches the shared empty set through a call when there are none, which on every frame
// costs more than the rest of the check.
// A message that once held unknown fields keeps their (then empty) set after it is cleared:
// the set is looked into only when there is one.
struct MetadataPeek : google::protobuf::MessageLite {
    static bool HasUnknownFields(const google::protobuf::MessageLite& m) {
        const auto& metadata = m.*&MetadataPeek::_internal_metadata_;
        return metadata.have_unknown_fields() && !metadata
                                                      .unknown_fields<google::protobuf::UnknownFieldSet>(
                                                          google::protobuf::UnknownFieldSet::default_instance)
                                                      .empty();
    }
};

// Whether `m` holds no field but a Header, a Response and an APIMsg, and no unknown field.
bool HasEnvelopeShape(const ProtocolMessage& m) {
    if (m.has_loginreq() || m.has_fixedchargemsg() || m.has_tempchargemsg() || m.has_passcarmsg() ||
        m.has_abnormalcarmsg() || m.has_parkingplacemsg() || m.has_fixedcarmsg() || m.has_parkinginfomsg() ||
        m.has_realtimemsg() || m.has_securitysysstate() || m.has_monitorinfomsg() || m.has_capturemsg() ||
        m.has_uploadimgmsg() || m.has_playviewparammsg() || m.has_ptzctrlparammsg())
        return false;
    return !MetadataPeek::HasUnknownFields(m) &&
           (!m.has_header() || !MetadataPeek::HasUnknownFields(m.header())) &&
           (!m.has_response() || !MetadataPeek::HasUnknownFields(m.response())) &&
           (!m.has_apimsg() || !MetadataPeek::HasUnknownFields(m.apimsg()));
}

}  // namespace

bool ReadEnvelope(const unsigned char* data, size_t size, ProtocolMessage* message) {
    Fields f;
    if (!ReadFields(data, data + size, &f)) return false;
    // A reader's kept message usually holds the last frame's envelope: then only the parts
    // this frame lacks are cleared, the others are overwritten.
    if (HasEnvelopeShape(*message)) {
        if (!f.has_response) message->clear_response();
        if (!f.has_api) message->clear_apimsg();
    } else {
        message->Clear();
    }
    Header* header = message->mutable_header();
    header->set_command(static_cast<sendImgInfo::CommandType>(f.command));
    header->set_seqid(f.seq);
    if (f.has_msg_type)
        header->set_msgtype(static_cast<sendImgInfo::MsgType>(f.msg_type));
    else
        header->clear_msgtype();
    if (f.has_response) message->mutable_response()->set_errorcode(f.error_code);
    // Copied into the kept string, whose memory is reused (set_param would build a new one).
    if (f.has_api) {
        std::string* param = message->mutable_apimsg()->mutable_param();
        param->clear();
        param->append(reinterpret_cast<const char*>(f.param), f.param_size);
    }
    return true;
}

bool MeasureEnvelope(const ProtocolMessage& m, EnvelopeLayout* layout) {
    if (!HasEnvelopeShape(m)) return false;
    EnvelopeLayout l;
    if (m.has_header()) {
        const Header& h = m.header();
        if (h.has_command()) l.header_size += 1 + VarintSize(Wide(h.command()));
        if (h.has_seqid()) l.header_size += 1 + VarintSize(static_cast<uint64_t>(h.seqid()));
        if (h.has_msgtype()) l.header_size += 1 + VarintSize(Wide(h.msgtype()));
        l.head += 1 + VarintSize(l.header_size) + l.header_size;
    }
    if (m.has_response()) {
        const sendImgInfo::Response& r = m.response();
        if (r.has_errorcode()) l.response_size = 1 + VarintSize(Wide(r.errorcode()));
        l.head += 1 + VarintSize(l.response_size) + l.response_size;
    }
    if (m.has_apimsg()) {
        const sendImgInfo::APIMsg& a = m.apimsg();
        if (a.has_param()) {
            l.payload = a.param();
            l.api_size = 1 + VarintSize(l.payload.size()) + l.payload.size();
        }
        l.head += 2 + VarintSize(l.api_size) + l.api_size - l.payload.size();
    }
    *layout = l;
    return true;
}

void WriteEnvelopeHead(const ProtocolMessage& m, const EnvelopeLayout& layout, unsigned char* p) {
    if (m.has_header()) {
        const Header& h = m.header();
        *p++ = kTagHeader;
        p = PutVarint(p, layout.header_size);
        if (h.has_command()) {
            *p++ = kTagCommand;
            p = PutVarint(p, Wide(h.command()));
        }
        if (h.has_seqid()) {
            *p++ = kTagSeqId;
            p = PutVarint(p, static_cast<uint64_t>(h.seqid()));
        }
        if (h.has_msgtype()) {
            *p++ = kTagMsgType;
            p = PutVarint(p, Wide(h.msgtype()));
        }
    }
    if (m.has_response()) {
        *p++ = kTagResponse;
        p = PutVarint(p, layout.response_size);
        if (m.response().has_errorcode()) {
            *p++ = kTagErrorCode;
            p = PutVarint(p, Wide(m.response().errorcode()));
        }
    }
    if (m.has_apimsg()) {
        *p++ = kTagApi0;
        *p++ = kTagApi1;
        p = PutVarint(p, layout.api_size);
        if (m.apimsg().has_param()) {
            *p++ = kTagParam;
            p = PutVarint(p, layout.payload.size());
        }
    }
}

}  // namespace BASE_IO
