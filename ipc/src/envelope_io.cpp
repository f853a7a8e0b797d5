#include "envelope_io.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <climits>
#include <new>

#include "ipc.pb.h"

namespace ipc {

char* EnvelopeBytes::Prepare(size_t size) {
    if (size > capacity_) {
        std::unique_ptr<char[]> grown(new (std::nothrow) char[size]);
        if (!grown) return nullptr;
        data_ = std::move(grown);
        capacity_ = size;
    }
    size_ = size;
    return data_.get();
}

bool SerializeEnvelope(uint64_t sequence, int32_t type, const std::string& method,
                       const google::protobuf::MessageLite& message, int32_t user_data, EnvelopeBytes* out) {
    using google::protobuf::internal::WireFormatLite;
    using google::protobuf::io::CodedOutputStream;
    const size_t body = message.ByteSizeLong();
    if (body > static_cast<size_t>(INT_MAX) / 2) return false;
    ipc_transfer head;  // the fields before the message
    head.set_sequence(sequence);
    head.set_type(type);
    head.set_method_name(method);
    ipc_transfer tail;  // and after it
    tail.set_user_data(user_data);
    const size_t head_size = head.ByteSizeLong();
    const size_t tail_size = tail.ByteSizeLong();
    const size_t total =
        head_size + WireFormatLite::TagSize(ipc_transfer::kMessageFieldNumber, WireFormatLite::TYPE_BYTES) +
        CodedOutputStream::VarintSize32(static_cast<uint32_t>(body)) + body + tail_size;
    char* bytes = out->Prepare(total);
    if (!bytes) return false;
    auto* p = reinterpret_cast<uint8_t*>(bytes);
    p = head.SerializeWithCachedSizesToArray(p);
    p = WireFormatLite::WriteTagToArray(ipc_transfer::kMessageFieldNumber,
                                        WireFormatLite::WIRETYPE_LENGTH_DELIMITED, p);
    p = CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(body), p);
    p = message.SerializeWithCachedSizesToArray(p);
    p = tail.SerializeWithCachedSizesToArray(p);
    return p == reinterpret_cast<uint8_t*>(bytes) + total;
}

}  // namespace ipc
