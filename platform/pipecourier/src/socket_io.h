// Socket helpers shared by the client and the server of the pipe transport.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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
    // Wakes a reader blocked on the socket and makes further sends fail.
    void Shutdown();

  private:
    const int fd_;
    std::mutex send_mutex_;
};

// Reassembles length-prefixed blocks from whatever the socket gives.
class BlockReader {
  public:
    enum class Result { kBlock, kNeedMore, kTooLong, kEmpty };
    // Feeds bytes; returns kBlock with `consumed` set when a whole block is in block().
    Result Feed(const char* data, size_t length, size_t* consumed);
    const std::vector<char>& block() const { return body_; }
    uint32_t announced_length() const { return expected_; }
    // Memory held for the block (taken when the block is announced).
    size_t held() const { return body_.capacity(); }
    // Lets go of a large block's memory once it has been handed on.
    void ReleaseBlock();

  private:
    unsigned char header_[4] = {};
    size_t header_have_ = 0;
    uint32_t expected_ = 0;
    std::vector<char> body_;
    bool in_body_ = false;
};

// Credentials of the socket's peer: true when it runs as our own effective user.
bool PeerIsSameUser(int fd, uid_t* peer_uid);

}  // namespace ipc::pipecourier
