// Received messages where they lie: a message of the pipe may arrive cut into fragments, and
// rather than copying the fragments together, its bytes are viewed as the pieces they are
// in and parsed from there.
#pragma once

#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ipc.pb.h"
#include "pipecourier/pipecourier.h"

namespace ipc {

// Bytes of one message in one or more pieces, in order. A view: the pieces (and the array
// that lists them) must outlive it.
class CPayload {
  public:
    CPayload() = default;
    CPayload(const char* data, size_t length);
    CPayload(const PipeSlice* pieces, size_t count);
    CPayload(const CPayload& other) { *this = other; }
    CPayload& operator=(const CPayload& other);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The bytes [offset, offset + length), cut to what there is.
    CPayload Sub(size_t offset, size_t length) const;
    // The bytes when they lie in one piece (null when empty), else null.
    const char* Contiguous() const;
    // Parses `message` from the bytes, as ParseFromArray (`partial`: ParsePartialFromArray)
    // over them all would.
    bool ParseInto(google::protobuf::MessageLite* message, bool partial = false) const;
    std::string ToString() const;
    // Appends the bytes to `output`.
    void AppendTo(std::string* output) const;

    // Walks the pieces: `Visit(const char* data, size_t length)` for each non-empty one.
    template <typename Visit>
    void ForEachPiece(Visit&& visit) const {
        size_t skip = offset_, left = size_;
        for (size_t i = 0; i < count_ && left > 0; ++i) {
            const PipeSlice& piece = pieces()[i];
            if (skip >= piece.length) {
                skip -= piece.length;
                continue;
            }
            const size_t take = std::min<size_t>(piece.length - skip, left);
            visit(piece.data + skip, take);
            left -= take;
            skip = 0;
        }
    }

  private:
    const PipeSlice* pieces() const { return pieces_ ? pieces_ : &single_; }

    const PipeSlice* pieces_ = nullptr;  // null: the one piece is single_
    PipeSlice single_{nullptr, 0};
    size_t count_ = 0;
    size_t offset_ = 0;  // bytes of the pieces before the payload
    size_t size_ = 0;
};

// An envelope read where it lies: its message is a view into the received bytes.
struct EnvelopeView {
    uint64_t sequence = 0;
    int32_t type = 0;
    std::string method_name;
    CPayload message;
    int32_t user_data = 0;
};

// Reads an envelope as ipc_transfer::ParseFromArray would (false for malformed bytes or a
// missing field), without copying its message.
bool ParseEnvelope(const CPayload& bytes, EnvelopeView* envelope);
// The view of a parsed envelope; its message stays in `envelope`.
EnvelopeView ViewOf(const ipc_transfer& envelope);

}  // namespace ipc
