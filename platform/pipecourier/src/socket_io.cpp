/*
 * Moves length-prefixed blocks over a stream socket in both directions. On the way out, a block's
 * pieces go behind a four-byte little-endian length under a per-link lock, with a deadline shared
 * by the calls that one block needs. On the way in, a reader keeps its place in the header or body
 * between feeds, so a block may arrive cut at any byte. The send time-out is process-wide, and a
 * reader can trade large buffers with a spare one to avoid fresh allocations.
 */
#include "socket_io.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipecourier/pipecourier.h"
#include "qlog/qlog.h"

namespace ipc::pipecourier {
namespace {

// The environment is read once, on first use; later changes go through SetSendTimeout.
std::atomic<unsigned>& send_timeout_ms() {
    static std::atomic<unsigned> value{
        MillisecondsFromEnvironment("PIPECOURIER_SEND_TIMEOUT_MS", kDefaultSendTimeoutMs)};
    return value;
}

// Buffers up to this size are kept for the next block.
constexpr size_t kKeptBlockBuffer = 64 * 1024;
// Pieces one sendmsg takes (the kernel's UIO_MAXIOV).
constexpr size_t kMaxPiecesPerCall = 1024;

}  // namespace

unsigned MillisecondsFromEnvironment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The whole text must be a number: "250" gives 250, while "250ms" stops at the m and gives the
    // fallback, as does "0".
    if (*end != '\0' || value < 1 || value > UINT_MAX) return fallback;
    return static_cast<unsigned>(value);
}

void SetSendTimeout(unsigned milliseconds) {
    send_timeout_ms() = milliseconds;
}

unsigned GetSendTimeout() {
    return send_timeout_ms();
}

// An empty list fails because its sum is 0. A null piece of length 0 passes, and SendParts leaves
// it out.
bool CheckBlockParts(const PipeSlice* parts, size_t count) {
    if (!parts) return false;
    unsigned long long length = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!parts[i].data && parts[i].length > 0) return false;
        length += parts[i].length;
    }
    if (length == 0) return false;
    if (length > kPipeMaxBlockSize) {
        qlog::log(5, kModule, "block of %llu bytes is over the limit of %lu; not sent", length,
                  kPipeMaxBlockSize);
        return false;
    }
    return true;
}

SocketLink::~SocketLink() {
    if (fd_ >= 0) close(fd_);
}

bool SocketLink::SendBlock(const char* data, unsigned long length) {
    const PipeSlice whole{data, length};
    return SendParts(&whole, 1);
}

bool SocketLink::SendParts(const PipeSlice* parts, size_t count) {
    unsigned long length = 0;
    for (size_t i = 0; i < count; ++i) length += parts[i].length;
    // Least significant byte first, matching Feed: a length of 300 goes out as 44, 1, 0, 0.
    unsigned char header[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length >> 16),
                               static_cast<unsigned char>(length >> 24)};
    // The length prefix and every piece, written with as few system calls as the socket takes.
    thread_local std::vector<iovec> pieces;
    pieces.clear();
    pieces.push_back({header, sizeof(header)});
    for (size_t i = 0; i < count; ++i)
        if (parts[i].length > 0) pieces.push_back({const_cast<char*>(parts[i].data), parts[i].length});
    std::lock_guard<std::mutex> lock(send_mutex_);
    const unsigned timeout_ms = GetSendTimeout();
    // Taken after the lock, so time spent waiting for another sender does not count against this
    // block.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const size_t total = sizeof(header) + length;
    size_t sent = 0;
    size_t first = 0;  // the first piece not wholly written
    // Blocking writes bounded by the time-out (SO_SNDTIMEO): the kernel moves a block larger
    // than the socket's buffer in one call, as fast as the peer reads, instead of a call and
    // a poll per bufferful. A later call after a partial write waits only what is left.
    bool first_call = true;
    while (sent < total) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const long long wait_ms = first_call ? timeout_ms : left.count();
        if (wait_ms <= 0 && !first_call) {
            qlog::log(5, kModule,
                      "send of a %lu-byte block timed out after %u ms (%zu bytes taken): the peer "
                      "does not read; connection shut down",
                      length, timeout_ms, sent);
            shutdown(fd_, SHUT_RDWR);
            return false;
        }
        first_call = false;
        // At least 1, because a zero SO_SNDTIMEO means waiting without limit.
        if (!SetSendWait(static_cast<unsigned>(std::clamp<long long>(wait_ms, 1, 1 << 30)))) {
            qlog::log(3, kModule, "cannot set the send time-out: %s", strerror(errno));
            return false;
        }
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = std::min(pieces.size() - first, kMaxPiecesPerCall);
        ssize_t n = sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;  // the time-out is checked above
            qlog::log(3, kModule, "send failed: %s", strerror(errno));
            // With nothing sent the stream is still at a block boundary, so the connection is left
            // up.
            if (sent > 0) shutdown(fd_, SHUT_RDWR);
            return false;
        }
        sent += static_cast<size_t>(n);
        // Step over the pieces written, and into the one written in part.
        for (size_t taken = static_cast<size_t>(n); taken > 0;) {
            iovec& piece = pieces[first];
            if (taken < piece.iov_len) {
                piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
                piece.iov_len -= taken;
                break;
            }
            taken -= piece.iov_len;
            ++first;
        }
    }
    return true;
}

bool SocketLink::SetSendWait(unsigned milliseconds) {
    if (milliseconds == send_wait_ms_) return true;
    timeval wait{static_cast<time_t>(milliseconds / 1000),
                 static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
    // The cached value changes only on success, so a failed call is tried again next time.
    if (setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait)) != 0) return false;
    send_wait_ms_ = milliseconds;
    return true;
}

// Does not take send_mutex_, so it can interrupt a sender that is blocked while holding it.
void SocketLink::Shutdown() {
    shutdown(fd_, SHUT_RDWR);
}

void BlockBuffer::Reserve(size_t bytes) {
    if (bytes <= capacity_) return;
    // The old memory goes first, so both buffers are never held together, and a throwing
    // allocation leaves a consistent empty buffer.
    data_.reset();
    capacity_ = 0;
    data_.reset(new char[bytes]);
    capacity_ = bytes;
}

BlockReader::Result BlockReader::Feed(const char* data, size_t length, size_t* consumed) {
    size_t used = 0;
    if (!in_body_) {
        while (header_have_ < 4 && used < length)
            header_[header_have_++] = static_cast<unsigned char>(data[used++]);
        if (header_have_ < 4) {
            *consumed = used;
            return Result::kNeedMore;
        }
        expected_ = uint32_t(header_[0]) | uint32_t(header_[1]) << 8 | uint32_t(header_[2]) << 16 |
                    uint32_t(header_[3]) << 24;
        header_have_ = 0;
        // Checked before Reserve, so an oversized announcement costs no memory.
        if (expected_ > kPipeMaxBlockSize) {
            *consumed = used;
            return Result::kTooLong;
        }
        if (expected_ == 0) {
            *consumed = used;
            return Result::kEmpty;
        }
        if (length - used >= expected_) {
            // The whole block lies in what was fed: handed on from there.
            block_ = std::string_view(data + used, expected_);
            *consumed = used + expected_;
            return Result::kBlock;
        }
        if (expected_ > body_.capacity() && spare_ && spare_->capacity() >= expected_) body_.Swap(*spare_);
        body_.Reserve(expected_);  // counted by the server against its bound from here on
        have_ = 0;
        in_body_ = true;
    }
    // Stops at the block's end; bytes of the next block stay unconsumed for the caller to feed
    // again.
    size_t take = std::min<size_t>(expected_ - have_, length - used);
    memcpy(body_.data() + have_, data + used, take);
    *consumed = used + take;
    return BodyRead(take);
}

// `bytes` must not exceed BodyMissing(), since nothing here limits it.
BlockReader::Result BlockReader::BodyRead(size_t bytes) {
    have_ += bytes;
    if (have_ < expected_) return Result::kNeedMore;
    in_body_ = false;
    block_ = std::string_view(body_.data(), have_);
    return Result::kBlock;
}

void BlockReader::ReleaseBlock(BlockBuffer* spare) {
    if (in_body_ || body_.capacity() <= kKeptBlockBuffer) return;
    // With a 1 MB body and a 256 KB spare, the spare ends up with the 1 MB and the 256 KB is
    // freed. A block() view into the body must no longer be used.
    if (spare && spare->capacity() < body_.capacity()) body_.Swap(*spare);
    body_.Free();
}

bool PeerIsSameUser(int fd, uid_t* peer_uid) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    // Filled in even when the users differ, so the caller can report who connected; untouched if
    // the query fails.
    if (peer_uid) *peer_uid = credentials.uid;
    return credentials.uid == geteuid();
}

}  // namespace ipc::pipecourier
