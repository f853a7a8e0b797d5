/*
 * Plays the server side of the framed message protocol on a loopback port, with replies that can
 * be bent by rules per command. One network thread runs all socket work: a session's bytes go
 * through the frame loop to OnMessage, which records the message, and Reply then answers by the
 * rule, at once, after a delay or in a held batch. Public calls reach sessions only by posting to
 * that thread; rules, counters and the record are shared under the mutex. The condition variable
 * wakes the waiting calls when a message or connection changes them.
 */
#include "platform_server/SamplePlatformServer.h"

#include <sys/socket.h>

#include <asio.hpp>
#include <deque>

#include "yardlink/ChannelFrame.h"

namespace platform_server {

using sendImgInfo::ProtocolMessage;

namespace {

// The length prefix of a frame, most significant byte first: 20 gives 00 00 00 14.
std::string Prefix(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

}  // namespace

std::string SamplePlatformServer::EncodeFrame(const ProtocolMessage& message) {
    BASE_IO::IOBuffer buf;
    BASE_IO::IOBuffer::OStream os(&buf);
    BASE_IO::pb2Stream(message, os);
    return std::string(buf.Data(), static_cast<size_t>(buf.BytesConsumable()));
}

struct SamplePlatformServer::Impl {
    // Each pending read or write holds a shared pointer to its session, so a session erased from
    // the map lives on until those handlers have run.
    struct Session : std::enable_shared_from_this<Session> {
        Session(Impl* owner, int session_id, asio::ip::tcp::socket s)
            : impl(owner), id(session_id), socket(std::move(s)), chunk(64 * 1024) {}
        Impl* impl;
        int id;
        asio::ip::tcp::socket socket;
        std::vector<char> chunk;
        // Keeps its content between reads, as a frame may arrive in several pieces.
        BASE_IO::IOBuffer input;
        // The front is the text being written. A deque keeps references to its elements valid when
        // more are pushed at the back, which the running write relies on.
        std::deque<std::string> out;
        bool open = true;
        bool close_when_sent = false;

        void Read() {
            socket.async_read_some(
                asio::buffer(chunk), [self = shared_from_this()](asio::error_code ec, size_t n) {
                    // Close cancels the pending read, whose handler still runs and must not touch
                    // the session's state again.
                    if (!self->open) return;
                    if (ec) {
                        self->Close();
                        return;
                    }
                    self->input.Append(self->chunk.data(), n);
                    const auto result = BASE_IO::RunFrameLoop(
                        &self->input, [&](std::string_view plain, const ProtocolMessage& m) {
                            self->impl->OnMessage(*self, plain, m);
                        });
                    if (result == BASE_IO::FrameLoopResult::kTooLong) self->Close();
                    // A message handler may have closed the session, for example through the kDrop
                    // rule, so the flag is tested again before the next read.
                    if (self->open) self->Read();
                });
        }
        // Sends at once what the socket takes when nothing is queued before it (a reply then
        // costs one send and no completion to run); the rest goes out through the queue.
        void Write(std::string bytes) {
            if (!open) return;
            if (out.empty()) {
                // MSG_DONTWAIT keeps a full socket from blocking the network thread, and
                // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would
                // end the process.
                const ssize_t sent =
                    ::send(socket.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent == static_cast<ssize_t>(bytes.size())) return;
                // A failed send is left to the queued write, which fails again and closes
                // the session outside this call (callers may be walking the sessions).
                if (sent > 0) bytes.erase(0, static_cast<size_t>(sent));
            }
            out.push_back(std::move(bytes));
            // A size of one means that no write is running, since a running write leaves its text
            // at the front until it completes. Starting a second one could mix the bytes of two
            // frames.
            if (out.size() == 1) WriteNext();
        }
        void WriteNext() {
            asio::async_write(socket, asio::buffer(out.front()),
                              [self = shared_from_this()](asio::error_code ec, size_t) {
                                  if (!self->open) return;
                                  // Popped only now: the buffer given to async_write points into
                                  // this string.
                                  self->out.pop_front();
                                  if (ec) {
                                      self->Close();
                                      return;
                                  }
                                  if (!self->out.empty())
                                      self->WriteNext();
                                  else if (self->close_when_sent)
                                      self->Close();
                              });
        }
        // Closes once everything queued has gone out.
        void CloseAfterWrites() {
            if (out.empty())
                Close();
            else
                close_when_sent = true;
        }
        void Close() {
            if (!open) return;
            // Set before anything else so that a repeated call does nothing and the open count
            // drops once per session.
            open = false;
            asio::error_code ec;
            socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            socket.close(ec);
            // Erases the session from the map, so code that closes sessions in a loop must walk a
            // copy of it.
            impl->OnClosed(id);
        }
    };

    // Declared first and so destroyed last, after the acceptor and the session map that depend on
    // it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;
    std::map<int, std::shared_ptr<Session>> sessions;              // network thread only
    std::map<int, std::vector<std::pair<int, std::string>>> held;  // command -> (session, frame)

    mutable std::mutex mutex;  // guards what follows
    mutable std::condition_variable changed;
    std::map<int, Rule> rules;
    Rule default_rule;
    std::vector<Received> received;
    int accepted = 0;
    int open_count = 0;
    bool recording = true;
    bool one_at_a_time = false;  // set before Start

    // Returns a copy, so the lock is not held while the reply is built and sent.
    Rule RuleFor(int command) {
        std::lock_guard lock(mutex);
        auto it = rules.find(command);
        return it == rules.end() ? default_rule : it->second;
    }

    // Takes one connection and then arms itself again. In one-at-a-time mode it does not; OnClosed
    // arms it when the session has ended.
    void Accept() {
        acceptor.async_accept([this](asio::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) return;  // acceptor closed
            asio::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            int id;
            {
                std::lock_guard lock(mutex);
                // Ids start at 1, which leaves 0 free to mean every session in SendTo.
                id = ++accepted;
                ++open_count;
            }
            changed.notify_all();
            auto session = std::make_shared<Session>(this, id, std::move(socket));
            sessions[id] = session;
            session->Read();
            if (!one_at_a_time) Accept();
        });
    }

    void OnClosed(int id) {
        sessions.erase(id);
        {
            std::lock_guard lock(mutex);
            --open_count;
        }
        changed.notify_all();
        // Stop closes the acceptor before the sessions, so the test keeps a stopping server from
        // accepting again.
        if (one_at_a_time && acceptor.is_open()) Accept();
    }

    // Records the message before replying, so a client that has its reply can rely on the request
    // being in the record while recording is on.
    void OnMessage(Session& session, std::string_view plain, const ProtocolMessage& m) {
        {
            std::lock_guard lock(mutex);
            if (recording)
                received.push_back({session.id, std::string(plain), m, std::chrono::steady_clock::now()});
        }
        changed.notify_all();
        if (m.has_response()) return;  // the client's answer to one of our requests
        Reply(session, m);
    }

    void Reply(Session& session, const ProtocolMessage& request) {
        const int command = request.header().command();
        const Rule rule = RuleFor(command);
        ProtocolMessage reply;
        // Merged first, so that the command, sequence number and error code set below win over
        // those in the extra message.
        if (rule.extra) reply.MergeFrom(*rule.extra);
        // Without a command of its own in the rule, the reply takes the request's command plus
        // one: 10 is answered with 11.
        reply.mutable_header()->set_command(
            rule.reply_command ? *rule.reply_command : static_cast<sendImgInfo::CommandType>(command + 1));
        reply.mutable_header()->set_seqid(request.header().seqid());
        reply.mutable_response()->set_errorcode(rule.error_code);

        std::string frame;
        using A = Rule::Action;
        switch (rule.action) {
            case A::kStall:
                return;
            case A::kDrop:
                session.Close();
                return;
            case A::kGarbage:
                // The prefix matches the 20 bytes that follow, so the frame is complete by length
                // and only its content is wrong.
                frame = Prefix(20) + std::string(20, '\x5a');
                break;
            case A::kOversize:
                // Announces one byte more than the limit, so the length alone is enough to refuse
                // the frame.
                frame = Prefix(BASE_IO::kMaxFrameLen + 1) + "xx";
                break;
            case A::kUnparseable: {
                unsigned char out[64];
                int len = sizeof out;
                // Each byte has the varint continuation bit set, so a protobuf parser runs out of
                // data inside the first field tag. The bytes still pass through the cipher, which
                // puts the error in the message and not in the framing.
                const unsigned char junk[] = {0xff, 0xff, 0xff};
                BASE_IO::ORV_SslAes(junk, out, true, 3, &len);
                frame = Prefix(static_cast<uint32_t>(len)) +
                        std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len));
                break;
            }
            case A::kNoResponse:
                reply.clear_response();
                frame = EncodeFrame(reply);
                break;
            case A::kSeqMinusOne:
                reply.mutable_header()->set_seqid(-1);
                frame = EncodeFrame(reply);
                break;
            case A::kWrongSeq:
                // Request 7 is answered as 1007, which matches no request nearby.
                reply.mutable_header()->set_seqid(request.header().seqid() + 1000);
                frame = EncodeFrame(reply);
                break;
            case A::kTruncate:
                frame = EncodeFrame(reply);
                // The prefix still announces the full length: of a 40-byte frame 20 bytes go out,
                // and then the connection closes. This case returns early, so hold and delay do
                // not apply to it.
                frame.resize(frame.size() / 2);
                session.Write(std::move(frame));
                session.CloseAfterWrites();
                return;
            case A::kAnswer:
                frame = EncodeFrame(reply);
                break;
        }
        // Holding comes before delay, so a rule with both ignores the delay. With a count of 3 the
        // first two replies wait, and the third request releases all of them in the order 3, 2, 1.
        // The queue is per command and may span sessions.
        if (rule.hold_count > 0) {
            auto& queue = held[command];
            queue.emplace_back(session.id, std::move(frame));
            if (static_cast<int>(queue.size()) < rule.hold_count) return;
            // Moved out first, because the erase destroys the vector that queue refers to.
            auto batch = std::move(queue);
            held.erase(command);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) SendTo(it->first, std::move(it->second));
            return;
        }
        if (rule.delay_ms > 0) {
            // The handler holds the timer itself, which would otherwise be destroyed and cancelled
            // on return. It keeps the session's id, not the session, so a reply to a connection
            // closed meanwhile is dropped.
            auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(rule.delay_ms));
            timer->async_wait(
                [this, timer, id = session.id, frame = std::move(frame)](asio::error_code ec) mutable {
                    if (!ec) SendTo(id, std::move(frame));
                });
            return;
        }
        session.Write(std::move(frame));
    }

    void SendTo(int id, std::string bytes) {
        if (id == 0) {
            // Walking the live map works because Write leaves a failed send to a later handler and
            // does not close a session here.
            for (auto& [sid, s] : sessions) s->Write(bytes);
            return;
        }
        auto it = sessions.find(id);
        if (it != sessions.end()) it->second->Write(std::move(bytes));
    }

    template <class Pred>
    bool WaitUntil(std::chrono::milliseconds timeout, Pred pred) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, pred);
    }
};

SamplePlatformServer::SamplePlatformServer() : impl_(std::make_unique<Impl>()) {}

SamplePlatformServer::~SamplePlatformServer() {
    Stop();
}

bool SamplePlatformServer::Start(int port, const std::string& address) {
    try {
        const asio::ip::address ip = asio::ip::make_address(address);
        // Any address other than loopback is refused.
        if (!ip.is_loopback()) return false;
        const asio::ip::tcp::endpoint endpoint(ip, static_cast<uint16_t>(port));
        impl_->acceptor.open(endpoint.protocol());
        impl_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        impl_->acceptor.bind(endpoint);
        impl_->acceptor.listen();
        // Read back because port 0 lets the system choose a free one.
        port_ = impl_->acceptor.local_endpoint().port();
    } catch (const std::exception&) {
        return false;
    }
    // Must come before the thread starts: io.run() returns at once when there is no work waiting.
    impl_->Accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
    return true;
}

void SamplePlatformServer::Stop() {
    // Makes a second call, or one without a successful Start, do nothing. It must not be called on
    // the network thread, which would then join itself.
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->io, [this] {
        asio::error_code ec;
        impl_->acceptor.close(ec);
        // A copy, since each Close erases its entry from the original map.
        auto sessions = impl_->sessions;
        for (auto& [id, s] : sessions) s->Close();
        impl_->io.stop();
    });
    impl_->thread.join();
}

// The network thread reads this flag without the lock, so it has to be set before Start.
void SamplePlatformServer::SetOneConnectionAtATime(bool on) {
    impl_->one_at_a_time = on;
}

void SamplePlatformServer::SetRule(sendImgInfo::CommandType command, const Rule& rule) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules[command] = rule;
}

void SamplePlatformServer::SetDefaultRule(const Rule& rule) {
    std::lock_guard lock(impl_->mutex);
    impl_->default_rule = rule;
}

void SamplePlatformServer::Send(const ProtocolMessage& message, int connection) {
    SendRaw(EncodeFrame(message), connection);
}

// The text is copied into the posted handler, so the caller's string may go at once. Connection 0
// sends to every open session; an id that has closed is ignored.
void SamplePlatformServer::SendRaw(const std::string& bytes, int connection) {
    asio::post(impl_->io, [this, bytes, connection] { impl_->SendTo(connection, bytes); });
}

void SamplePlatformServer::DropAll() {
    asio::post(impl_->io, [this] {
        auto sessions = impl_->sessions;
        for (auto& [id, s] : sessions) s->Close();
    });
}

int SamplePlatformServer::AcceptedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

int SamplePlatformServer::OpenCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open_count;
}

void SamplePlatformServer::SetRecording(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->recording = on;
}

std::vector<Received> SamplePlatformServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

// Counts every recorded message, including a client's answers to requests sent from here. Nothing
// is added while recording is off.
bool SamplePlatformServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    return impl_->WaitUntil(timeout, [&] { return impl_->received.size() >= count; });
}

// The accepted count only grows, so reaching the number is enough.
bool SamplePlatformServer::WaitForAccepted(int count, std::chrono::milliseconds timeout) const {
    return impl_->WaitUntil(timeout, [&] { return impl_->accepted >= count; });
}

// Tests for the exact number, as the open count moves both ways; 0 waits until all connections
// have closed.
bool SamplePlatformServer::WaitForOpen(int count, std::chrono::milliseconds timeout) const {
    return impl_->WaitUntil(timeout, [&] { return impl_->open_count == count; });
}

}  // namespace platform_server
