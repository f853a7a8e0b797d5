// Framing of serialized envelopes for the pipe: a message is cut into fragments of at most
// 8192 payload bytes, each between the "ABC\0" and "EFG\0" markers, written one after the
// other into one block; the receiver parses blocks back into fragments and reassembles them.
//
// Fragment (little-endian 32-bit integers): start marker, packet id, fragment count (1..1024),
// fragment index (0..count-1), payload length (0..8192), payload, end marker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ipc/BufferPool.h"
#include "ipc/Payload.h"
#include "pipecourier/pipecourier.h"

namespace ipc {

// One fragment; it owns its payload copy (null when the length is 0).
struct TransFragment {
    uint32_t packet_id = 0;
    uint32_t count = 0;
    uint32_t index = 0;
    uint32_t length = 0;
    std::unique_ptr<char[]> payload;
};

// The framer. One per pipe frame (per connection on the server side).
//
// Pack may run on several threads at once. Unpack must not overlap with itself: the
// transport delivers the blocks of one connection one after the other; the payload callback
// runs inside Unpack on that thread.
class CIpcTransProtocol {
  public:
    using PayloadCallback = std::function<void(const char* data, unsigned long length)>;
    // A message as the pieces it lies in; valid during the call only.
    using PieceCallback = std::function<void(const CPayload& message)>;
    using FragmentMap = std::map<uint32_t, std::shared_ptr<TransFragment>>;

    static constexpr uint32_t kMaxPayload = 8192;
    static constexpr uint32_t kMaxFragments = 1024;
    static constexpr uint32_t kMaxMessage = kMaxPayload * kMaxFragments;  // 8,388,608
    static constexpr uint32_t kOverhead = 24;
    static constexpr size_t kMaxPendingMessages = 100;
    // Payload bytes held for incomplete messages, across all of them; the oldest go first.
    static constexpr size_t kDefaultPendingByteLimit = 32u << 20;

    CIpcTransProtocol() = default;
    CIpcTransProtocol(const CIpcTransProtocol&) = delete;
    CIpcTransProtocol& operator=(const CIpcTransProtocol&) = delete;

    // Appends the fragments of one message (1..kMaxMessage bytes) to `output`. False, with
    // `output` cut back to its size on entry, for no data, 0 bytes or too many bytes.
    bool Pack(const char* data, unsigned long length, CByteBuffer& output);
    // The same block for a gathered write, without copying the message: `parts` is set to the
    // block's pieces in order, pointing into `data` and into `framing`, which is set to the
    // markers and headers. Neither may change until the block is written. False as Pack.
    bool PackParts(const char* data, unsigned long length, CByteBuffer& framing,
                   std::vector<PipeSlice>& parts);
    // The same for a message in pieces: a fragment's payload may take from several of them.
    bool PackParts(const CPayload& message, CByteBuffer& framing, std::vector<PipeSlice>& parts);

    // Consumes one received block; each message it completes goes to `callback` before Unpack
    // returns. Malformed bytes are skipped (with a log line) up to the next start marker.
    // Bytes at the end of the block that do not make a whole fragment are dropped with a log
    // line, since the pipe delivers every send whole: a truncated fragment never holds up the
    // blocks after it. With carry-over on, they are kept instead and completed by the next
    // block, for a byte stream that may split a send anywhere.
    void Unpack(const char* data, unsigned long length, const PayloadCallback& callback);
    // As Unpack, but a message whose fragments all lie in the block goes to `callback` as the
    // pieces it lies in, without copying them together.
    void UnpackPieces(const char* data, unsigned long length, const PieceCallback& callback);
    // Off by default. Set before the first Unpack.
    void SetCarryOver(bool on) { carry_over_ = on; }

    static bool PackFragment(CByteBuffer& output, const TransFragment& fragment);
    // Reads at most one fragment from the front of `data`; `consumed` says how many leading
    // bytes may be dropped, also on failure.
    static bool ParseFragment(const char* data, unsigned long available, TransFragment& fragment,
                              unsigned long* consumed);
    // Offset of the first start marker, or -1.
    static long FindHeader(const char* data, unsigned long available);
    void OnFragment(const std::shared_ptr<TransFragment>& fragment, const PieceCallback& callback);
    static bool Assemble(const FragmentMap& fragments, CByteBuffer& output);

    // Incomplete messages waiting for fragments, and their payload bytes.
    size_t PendingMessages() const { return reassembly_.size(); }
    size_t PendingBytes() const { return pending_bytes_; }
    void SetPendingByteLimit(size_t bytes) { pending_byte_limit_ = bytes; }

  private:
    // A well-formed fragment where it lies in a block: its payload is not copied.
    struct FragmentView {
        uint32_t packet_id, count, index, length;
        const char* payload;
    };
    // ParseFragment's checks without the copy.
    static bool PeekFragment(const char* data, unsigned long available, FragmentView* view,
                             unsigned long* consumed);
    // Delivers a message whose fragments all follow `first` in order within `data`, as the
    // pieces they lie in; returns the bytes it took, or 0 (nothing delivered) when they do not.
    unsigned long DeliverRun(const char* data, unsigned long available, const FragmentView& first,
                             const PieceCallback& callback);
    void Erase(std::map<uint32_t, FragmentMap>::iterator entry);

    std::atomic<uint32_t> packet_id_{0};
    CBufferPool receive_pool_;
    std::map<uint32_t, FragmentMap> reassembly_;
    size_t pending_bytes_ = 0;
    size_t pending_byte_limit_ = kDefaultPendingByteLimit;
    bool carry_over_ = false;
    CByteBuffer carry_;  // with carry-over: an incomplete fragment at the end of the previous block
};

}  // namespace ipc
