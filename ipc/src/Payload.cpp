/*
 * Reads message bytes that may lie scattered over several pieces, and decodes an ipc_transfer
 * envelope without copying its message field. A payload is a window, an offset and a size, over
 * memory it does not own. Parsing takes the direct path when the window lies in one piece and
 * otherwise goes through a stream that walks the pieces. Views made here stay valid only as long
 * as the bytes below them.
 */
#include "ipc/Payload.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>

namespace ipc {
namespace {

using google::protobuf::internal::WireFormatLite;

// The bytes of a payload as a protobuf input stream, piece by piece.
class PieceStream final : public google::protobuf::io::ZeroCopyInputStream {
  public:
    // Collects just the pointers and lengths, so the payload's memory must stay in place while the
    // stream is read.
    explicit PieceStream(const CPayload& payload) {
        payload.ForEachPiece([this](const char* data, size_t length) { pieces_.push_back({data, length}); });
    }

    bool Next(const void** data, int* size) override {
        // Passes over used-up and zero-length pieces alike, so a successful Next always gives at
        // least one byte.
        while (index_ < pieces_.size() && at_ == pieces_[index_].length) {
            ++index_;
            at_ = 0;
        }
        if (index_ == pieces_.size()) return false;
        // The size goes out as an int, so a piece above 1 GiB is given in several chunks.
        const size_t take = std::min<size_t>(pieces_[index_].length - at_, 1u << 30);
        *data = pieces_[index_].data + at_;
        *size = static_cast<int>(take);
        at_ += take;
        count_ += static_cast<int64_t>(take);
        return true;
    }

    // Only right after Next, for at most what it gave: that lies in the current piece.
    void BackUp(int count) override {
        at_ -= static_cast<size_t>(count);
        count_ -= count;
    }

    // With pieces of 10 and 20 bytes, Skip(15) takes the first whole, then 20 more, and backs up
    // 15, leaving at_ at 5. Running out of data returns false with the stream at its end.
    bool Skip(int count) override {
        const void* data;
        int size;
        while (count > 0) {
            if (!Next(&data, &size)) return false;
            if (size > count) {
                BackUp(size - count);
                return true;
            }
            count -= size;
        }
        return true;
    }

    int64_t ByteCount() const override { return count_; }

  private:
    std::vector<PipeSlice> pieces_;
    size_t index_ = 0;
    size_t at_ = 0;
    int64_t count_ = 0;
};

// The envelope's fields from `input`; `base` is the payload the input reads, for the view of
// the message.
bool ReadEnvelope(google::protobuf::io::CodedInputStream& input, const CPayload& base,
                  EnvelopeView* envelope) {
    // One bit per field, 31 being all five together; a repeated field overwrites the earlier value
    // and sets the same bit.
    enum : unsigned { kSequence = 1, kType = 2, kMethod = 4, kMessage = 8, kUserData = 16, kAll = 31 };
    unsigned seen = 0;
    for (;;) {
        const uint32_t tag = input.ReadTag();
        // Zero stands for the end of the input as well as for an invalid tag;
        // ConsumedEntireMessage tells them apart after the loop.
        if (tag == 0) break;
        const int field = WireFormatLite::GetTagFieldNumber(tag);
        const bool varint = WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_VARINT;
        const bool delimited =
            WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
        if (field == ipc_transfer::kSequenceFieldNumber && varint) {
            if (!input.ReadVarint64(&envelope->sequence)) return false;
            seen |= kSequence;
        } else if (field == ipc_transfer::kTypeFieldNumber && varint) {
            if (!WireFormatLite::ReadPrimitive<int32_t, WireFormatLite::TYPE_INT32>(&input, &envelope->type))
                return false;
            seen |= kType;
        } else if (field == ipc_transfer::kMethodNameFieldNumber && delimited) {
            if (!WireFormatLite::ReadString(&input, &envelope->method_name)) return false;
            seen |= kMethod;
        } else if (field == ipc_transfer::kMessageFieldNumber && delimited) {
            int length = 0;
            if (!input.ReadVarintSizeAsInt(&length)) return false;
            // The position just after the length prefix is also the offset within `base`, as both
            // start at the same byte. With the prefix ending at 12 and a length of 300, the view
            // is base.Sub(12, 300). Skip has to succeed first, because Sub would silently shorten
            // a message that is cut off.
            const size_t start = static_cast<size_t>(input.CurrentPosition());
            if (!input.Skip(length)) return false;
            envelope->message = base.Sub(start, static_cast<size_t>(length));
            seen |= kMessage;
        } else if (field == ipc_transfer::kUserDataFieldNumber && varint) {
            if (!WireFormatLite::ReadPrimitive<int32_t, WireFormatLite::TYPE_INT32>(&input,
                                                                                    &envelope->user_data))
                return false;
            seen |= kUserData;
        } else if (!WireFormatLite::SkipField(&input, tag)) {
            return false;
        }
    }
    return input.ConsumedEntireMessage() && seen == kAll;
}

}  // namespace

CPayload::CPayload(const char* data, size_t length) : single_{data, static_cast<unsigned long>(length)} {
    count_ = 1;
    size_ = data ? length : 0;
}

CPayload::CPayload(const PipeSlice* pieces, size_t count) : pieces_(pieces), count_(pieces ? count : 0) {
    for (size_t i = 0; i < count_; ++i) size_ += pieces_[i].length;
}

CPayload& CPayload::operator=(const CPayload& other) {
    pieces_ = other.pieces_;
    single_ = other.single_;
    count_ = other.count_;
    offset_ = other.offset_;
    size_ = other.size_;
    return *this;
}

// Clamps instead of failing: on 10 bytes, Sub(8, 5) gives the last 2 and Sub(12, 1) gives none.
// The offset is clamped first so that the subtraction cannot wrap. Offsets add up, so a part of a
// part still counts from the original pieces.
CPayload CPayload::Sub(size_t offset, size_t length) const {
    CPayload part(*this);
    offset = std::min(offset, size_);
    part.offset_ = offset_ + offset;
    part.size_ = std::min(length, size_ - offset);
    return part;
}

// Null means no piece or more than one, so callers check for a size of zero separately.
const char* CPayload::Contiguous() const {
    const char* start = nullptr;
    size_t pieces = 0;
    ForEachPiece([&](const char* data, size_t) {
        if (pieces++ == 0) start = data;
    });
    return pieces == 1 ? start : nullptr;
}

bool CPayload::ParseInto(google::protobuf::MessageLite* message, bool partial) const {
    // Protobuf takes lengths as int.
    if (size_ > static_cast<size_t>(INT32_MAX)) return false;
    if (const char* data = Contiguous(); data || size_ == 0) {
        const int length = static_cast<int>(size_);
        return partial ? message->ParsePartialFromArray(data, length) : message->ParseFromArray(data, length);
    }
    PieceStream stream(*this);
    return partial ? message->ParsePartialFromZeroCopyStream(&stream)
                   : message->ParseFromZeroCopyStream(&stream);
}

std::string CPayload::ToString() const {
    std::string bytes;
    AppendTo(&bytes);
    return bytes;
}

void CPayload::AppendTo(std::string* output) const {
    output->reserve(output->size() + size_);
    ForEachPiece([output](const char* data, size_t length) { output->append(data, length); });
}

// The envelope is reset first, so no field of an earlier use survives, but a failed parse can
// leave it partly filled.
bool ParseEnvelope(const CPayload& bytes, EnvelopeView* envelope) {
    *envelope = EnvelopeView{};
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    if (const char* data = bytes.Contiguous(); data || bytes.empty()) {
        google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(data),
                                                     static_cast<int>(bytes.size()));
        return ReadEnvelope(input, bytes, envelope);
    }
    PieceStream stream(bytes);
    google::protobuf::io::CodedInputStream input(&stream);
    return ReadEnvelope(input, bytes, envelope);
}

// Unlike ParseEnvelope this does not check that the fields are present: unset ones give their
// defaults. The message view points into `envelope`, which must outlive it unchanged.
EnvelopeView ViewOf(const ipc_transfer& envelope) {
    EnvelopeView view;
    view.sequence = envelope.sequence();
    view.type = envelope.type();
    view.method_name = envelope.method_name();
    view.message = CPayload(envelope.message().data(), envelope.message().size());
    view.user_data = envelope.user_data();
    return view;
}

}  // namespace ipc
