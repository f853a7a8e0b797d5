// Envelopes written in one pass: the header fields, the request or response straight into
// place as the message field, and the trailing field, into a kept buffer.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ipc {

// A grow-only byte buffer whose bytes are not zero-filled before they are written.
class EnvelopeBytes {
  public:
    // Room for `size` bytes, which become the contents; null when it cannot be had.
    char* Prepare(size_t size);
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }

  private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// The bytes of an ipc_transfer envelope with `message` serialized as its message field: the
// same bytes as setting the fields and serializing the envelope, with the message written
// once. False when the message is too large to frame.
bool SerializeEnvelope(uint64_t sequence, int32_t type, const std::string& method,
                       const google::protobuf::MessageLite& message, int32_t user_data, EnvelopeBytes* out);

}  // namespace ipc
