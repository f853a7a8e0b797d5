// Envelopes written in one pass: the header fields, the request or response straight into
// place as the message field, and the trailing field. Small fields go into kept chunks of
// memory; a large string or bytes field of the message is not copied at all but referenced
// where it lies, as a piece of its own, for a gathered write.
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/Payload.h"

namespace ipc {

// An output stream that collects what is written as pieces: its own chunks (kept between
// uses) and, for what protobuf writes aliased, the caller's memory. The pieces are valid
// until the next Clear, and the aliased ones only as long as the serialized message lives.
class EnvelopePieces final : public google::protobuf::io::ZeroCopyOutputStream {
  public:
    void Clear();
    CPayload payload() const { return CPayload(pieces_.data(), pieces_.size()); }

    bool Next(void** data, int* size) override;
    void BackUp(int count) override;
    int64_t ByteCount() const override { return count_; }
    bool AllowsAliasing() const override { return true; }
    bool WriteAliasedRaw(const void* data, int size) override;

  private:
    static constexpr size_t kChunkSize = 16 * 1024;
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t chunk_ = 0;  // the chunk Next hands out from
    size_t used_ = 0;   // bytes of it handed out
    std::vector<PipeSlice> pieces_;
    int64_t count_ = 0;
};

// Writes an ipc_transfer envelope with `message` serialized as its message field into `out`
// (cleared first): the same bytes as setting the fields and serializing the envelope. False
// when the message is too large to frame.
bool SerializeEnvelope(uint64_t sequence, int32_t type, const std::string& method,
                       const google::protobuf::MessageLite& message, int32_t user_data, EnvelopePieces* out);

}  // namespace ipc
