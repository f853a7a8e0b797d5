// Socket helpers shared by the client and the server of the pipe transport.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pipecourier/pipecourier.h"

namespace ipc::pipecourier {

inline constexpr char kModule[] = "pipecourier";

// One socket and the lock that keeps its blocks whole. The descriptor is closed when the last
// holder lets go, so a sender never writes to a recycled descriptor.
class SocketLink {
  public:
    explicit SocketLink(int fd) : fd_(fd) {}
    ~SocketLink();
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    int fd() const { return fd_; }
    // Writes the length prefix and the block, retrying partial writes. A failure midway shuts
    // the socket down, since the peer could no longer find the next block; so does a peer that
    // takes nothing for the send time-out (GetSendTimeout), which is then reported as false.
    bool SendBlock(const char* data, unsigned long length);
    // The same for a block made of pieces, written with gathered writes.
    bool SendParts(const PipeSlice* parts, size_t count);
    // Wakes a reader blocked on the socket and makes further sends fail.
    void Shutdown();

  private:
    // Sets the socket's send time-out (SO_SNDTIMEO) unless it is set so already.
    bool SetSendWait(unsigned milliseconds);

    const int fd_;
    std::mutex send_mutex_;
    unsigned send_wait_ms_ = 0;  // SO_SNDTIMEO as last set (0: none); under send_mutex_
};

// Memory for one block: not zero-filled, kept between blocks.
class BlockBuffer {
  public:
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t capacity() const { return capacity_; }
    // Room for at least `bytes`; the contents are not kept.
    void Reserve(size_t bytes);
    void Free() {
        data_.reset();
        capacity_ = 0;
    }
    void Swap(BlockBuffer& other) {
        data_.swap(other.data_);
        std::swap(capacity_, other.capacity_);
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
};

// Reassembles length-prefixed blocks from whatever the socket gives. A block that lies whole
// in what is fed is handed on where it lies, not copied. A block's body can also be read
// from the socket straight into place (BodySpace, then BodyRead), so a large block is not
// copied again on its way in.
class BlockReader {
  public:
    enum class Result { kBlock, kNeedMore, kTooLong, kEmpty };
    // Feeds bytes; returns kBlock with `consumed` set when a whole block is in block(), which
    // may point into `data` and is valid until the next Feed or BodyRead, and only as long
    // as `data` is.
    Result Feed(const char* data, size_t length, size_t* consumed);
    // While a block's body is arriving: where its missing bytes go, and how many are missing
    // (0 between blocks).
    char* BodySpace() { return body_.data() + have_; }
    size_t BodyMissing() const { return in_body_ ? expected_ - have_ : 0; }
    // `bytes` of the body were written at BodySpace(); kBlock when the block is now whole.
    Result BodyRead(size_t bytes);
    std::string_view block() const { return block_; }
    uint32_t announced_length() const { return expected_; }
    // Memory held for the block (taken when the block is announced).
    size_t held() const { return body_.capacity(); }
    // Lets go of a large block's memory once it has been handed on: into `spare`, when given
    // and smaller, for the next large block of any reader that shares it.
    void ReleaseBlock(BlockBuffer* spare = nullptr);
    // Large blocks take their memory from `spare` when it is big enough. Set before the
    // first block; the spare must outlive the reader, which uses it on its own thread only.
    void ShareSpare(BlockBuffer* spare) { spare_ = spare; }

  private:
    unsigned char header_[4] = {};
    size_t header_have_ = 0;
    uint32_t expected_ = 0;
    size_t have_ = 0;
    std::string_view block_;  // the last whole block: in body_ or in what was fed
    BlockBuffer body_;
    BlockBuffer* spare_ = nullptr;
    bool in_body_ = false;
};

// True when `parts` make a block Send may write: 1 to kPipeMaxBlockSize bytes, no piece
// without data. A block over the limit is logged.
bool CheckBlockParts(const PipeSlice* parts, size_t count);

// A body missing at least this many bytes is read from the socket straight into place; less
// is read through the receive buffer with what follows it.
inline constexpr size_t kDirectReadBytes = 4096;

// The receive buffer of a connection's reader: larger than what a socket's buffer holds
// (about 200 KB), so one read takes everything that has arrived and a block up to that size
// comes in with one read and is handed on from the buffer itself.
inline constexpr size_t kReceiveBufferBytes = 256 * 1024;

// Memory for reads from the socket: not zero-filled, so pages are touched only as the
// blocks use them.
class ReceiveBuffer {
  public:
    ReceiveBuffer() : data_(new char[kReceiveBufferBytes]) {}
    char* data() { return data_.get(); }
    static constexpr size_t size() { return kReceiveBufferBytes; }

  private:
    std::unique_ptr<char[]> data_;
};

// Credentials of the socket's peer: true when it runs as our own effective user.
bool PeerIsSameUser(int fd, uid_t* peer_uid);

}  // namespace ipc::pipecourier
