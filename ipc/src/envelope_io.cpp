#include "envelope_io.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <climits>

#include "ipc.pb.h"

namespace ipc {

void EnvelopePieces::Clear() {
    chunk_ = 0;
    used_ = 0;
    pieces_.clear();
    count_ = 0;
}

bool EnvelopePieces::Next(void** data, int* size) {
    if (chunk_ < chunks_.size() && used_ == kChunkSize) {
        ++chunk_;
        used_ = 0;
    }
    if (chunk_ == chunks_.size()) chunks_.push_back(std::make_unique<char[]>(kChunkSize));
    char* start = chunks_[chunk_].get() + used_;
    const size_t room = kChunkSize - used_;
    // Bytes right after the previous piece of our own extend it.
    if (!pieces_.empty() && pieces_.back().data + pieces_.back().length == start)
        pieces_.back().length += static_cast<unsigned long>(room);
    else
        pieces_.push_back({start, static_cast<unsigned long>(room)});
    used_ = kChunkSize;
    count_ += static_cast<int64_t>(room);
    *data = start;
    *size = static_cast<int>(room);
    return true;
}

void EnvelopePieces::BackUp(int count) {
    // Only right after Next, for at most what it gave: the end of the last piece.
    used_ -= static_cast<size_t>(count);
    count_ -= count;
    pieces_.back().length -= static_cast<unsigned long>(count);
    if (pieces_.back().length == 0) pieces_.pop_back();
}

bool EnvelopePieces::WriteAliasedRaw(const void* data, int size) {
    if (size <= 0) return true;
    pieces_.push_back({static_cast<const char*>(data), static_cast<unsigned long>(size)});
    count_ += size;
    // The chunk's rest stays for what follows; it starts a piece of its own after this one.
    return true;
}

bool SerializeEnvelope(uint64_t sequence, int32_t type, const std::string& method,
                       const google::protobuf::MessageLite& message, int32_t user_data, EnvelopePieces* out) {
    using google::protobuf::internal::WireFormatLite;
    out->Clear();
    const size_t body = message.ByteSizeLong();  // also the sizes SerializeWithCachedSizes uses
    if (body > static_cast<size_t>(INT_MAX) / 2) return false;
    ipc_transfer head;  // the fields before the message
    head.set_sequence(sequence);
    head.set_type(type);
    head.set_method_name(method);
    ipc_transfer tail;  // and after it
    tail.set_user_data(user_data);
    const size_t total =
        head.ByteSizeLong() +
        WireFormatLite::TagSize(ipc_transfer::kMessageFieldNumber, WireFormatLite::TYPE_BYTES) +
        google::protobuf::io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(body)) + body +
        tail.ByteSizeLong();
    {
        google::protobuf::io::CodedOutputStream coded(out);
        coded.EnableAliasing(true);
        head.SerializeWithCachedSizes(&coded);
        coded.WriteTag(WireFormatLite::MakeTag(ipc_transfer::kMessageFieldNumber,
                                               WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
        coded.WriteVarint32(static_cast<uint32_t>(body));
        message.SerializeWithCachedSizes(&coded);
        tail.SerializeWithCachedSizes(&coded);
        if (coded.HadError()) return false;
    }
    return out->ByteCount() == static_cast<int64_t>(total);
}

}  // namespace ipc
