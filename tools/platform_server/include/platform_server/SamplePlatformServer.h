// A sample platform server for tests and by-hand runs: a real TCP server on loopback
// that speaks the platform channel (framed, AES-encrypted sendImgInfo::ProtocolMessage,
// with the process's channel key). It answers every request with a reply carrying the
// request's seqId, a Response and, by default, the request's command + 1; per command a
// Rule changes that (error code, reply command, stall, delay, hold and answer in reverse
// order, drop the connection, garbage or oversized frames, a broken reply). It can push
// server requests and raw bytes, drop connections, and records what it received.
//
// Threads: one network thread of its own (Asio). Every public function may be called from
// any thread. Not copyable. Stop() (or the destructor) closes everything and joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommunicationProto.pb.h"

namespace platform_server {

struct Rule {
    enum class Action {
        kAnswer,       // reply (after delay_ms)
        kStall,        // never reply
        kDrop,         // close the connection instead of replying
        kTruncate,     // send the first half of the reply frame, then close
        kGarbage,      // reply with a frame whose body is not a valid ciphertext
        kOversize,     // reply with a length prefix over the channel's limit
        kUnparseable,  // reply with a frame that decrypts to bytes that are no message
        kNoResponse,   // reply without the Response field (looks like a server request)
        kSeqMinusOne,  // reply with seqId -1
        kWrongSeq,     // reply with seqId + 1000
    };
    Action action = Action::kAnswer;
    int error_code = 0;
    std::optional<sendImgInfo::CommandType> reply_command;  // default: request command + 1
    int delay_ms = 0;
    // Hold replies to this command until this many are held, then send them newest first.
    int hold_count = 0;
    // Merged into every reply (e.g. a payload the client must replace with its own).
    std::optional<sendImgInfo::ProtocolMessage> extra;
};

struct Received {
    int connection;  // id of the connection, 1, 2, ... in order of acceptance
    std::string plaintext;
    sendImgInfo::ProtocolMessage message;
    std::chrono::steady_clock::time_point arrived;  // when the server decoded it
};

class SamplePlatformServer {
  public:
    SamplePlatformServer();
    ~SamplePlatformServer();
    SamplePlatformServer(const SamplePlatformServer&) = delete;
    SamplePlatformServer& operator=(const SamplePlatformServer&) = delete;

    // Listens on address:port (0: an ephemeral port). The address must be a loopback one
    // (127.x.y.z); tests use several to run several servers that a client tells apart by
    // address. False when it cannot listen or the address is not loopback.
    bool Start(int port = 0, const std::string& address = "127.0.0.1");
    void Stop();
    int port() const { return port_; }
    // Accept the next connection only once the open one has closed, as a server serving one
    // client at a time does (a connect meanwhile waits in the listen queue). Before Start.
    void SetOneConnectionAtATime(bool on);

    // The rule for requests with `command` (replaces an earlier one).
    void SetRule(sendImgInfo::CommandType command, const Rule& rule);
    // The rule for every command without its own.
    void SetDefaultRule(const Rule& rule);

    // Sends `message` as one frame on every open connection (0: to all) or on one.
    void Send(const sendImgInfo::ProtocolMessage& message, int connection = 0);
    // Sends raw bytes (any framing or none).
    void SendRaw(const std::string& bytes, int connection = 0);
    // Closes every open connection.
    void DropAll();

    // Connections accepted so far, and open now.
    int AcceptedCount() const;
    int OpenCount() const;
    // Whether received messages are kept for Requests() (default true; benchmarks turn it
    // off so that a long run does not grow).
    void SetRecording(bool on);
    // Everything received so far, in order.
    std::vector<Received> Requests() const;
    // Waits until at least `count` messages were received; false on time-out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForAccepted(int count, std::chrono::milliseconds timeout) const;
    bool WaitForOpen(int count, std::chrono::milliseconds timeout) const;

    // One frame of `message` with the process's channel key.
    static std::string EncodeFrame(const sendImgInfo::ProtocolMessage& message);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace platform_server
