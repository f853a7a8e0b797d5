// The slow camera relay, on which the stream tests' claims about busy and silent cameras
// rest: its cutting of RTSP bytes into messages, and its counting and delaying of a camera's
// answers when they share a chunk with media packets.
#include "slow_camera_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "rtsp_message_splitter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = RtspMessageSplitter::Kind;

// An interleaved packet is '$', the channel, the payload's length as two bytes with the high byte
// first, then the payload. For 300 bytes the length bytes are 0x01 and 0x2C. Two bytes hold at
// most 65535, so a longer payload would get a wrong length.
std::string Interleaved(char channel, const std::string& payload) {
    const size_t size = payload.size();
    return std::string{'$', channel, static_cast<char>(size >> 8), static_cast<char>(size & 0xFF)} + payload;
}

// `header` must end with its own line break, since `length_name` is appended straight to it. The
// length counts the body alone, not the blank line before it.
std::string WithBody(std::string header, const std::string& length_name, const std::string& body) {
    return header + length_name + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What comes out of a stream fed in `chunks`.
std::vector<RtspMessageSplitter::Message> Split(const std::vector<std::string_view>& chunks) {
    RtspMessageSplitter splitter;
    std::vector<RtspMessageSplitter::Message> out;
    RtspMessageSplitter::Message message;
    for (std::string_view chunk : chunks) {
        // One chunk can complete several messages or none, so the splitter is drained after each
        // feed. Whatever is still incomplete at the end is left out of the result.
        splitter.Feed(chunk);
        while (splitter.Next(&message)) out.push_back(message);
    }
    return out;
}

// Each case joins its messages into one stream and expects the same messages, kinds and bytes
// back, however that stream is cut.
TEST(RtspMessageSplitter, WholeMessagesComeOutHoweverTheBytesAreCut) {
    const std::string sdp =
        "v=0\r\nm=video 0 RTP/AVP 96\r\n\r\na=note:$\x01 RTSP/1.0 200 OK\r\n\r\n"
        "a=control:stream=0\r\n";
    struct Case {
        const char* what;
        std::vector<std::pair<Kind, std::string>> messages;
        std::string unfinished;  // an incomplete message after them, which never comes out
    };
    const Case cases[] = {
        {"media of a running stream around the PLAY answer",
         {{Kind::kInterleaved, Interleaved(0, std::string(300, 'v'))},
          {Kind::kInterleaved, Interleaved(1, "")},
          {Kind::kAnswer, "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 42\r\n\r\n"},
          {Kind::kInterleaved, Interleaved(0, std::string(20, '\n'))}},
         ""},
        {"a description whose body holds an answer's and a packet's first bytes",
         {{Kind::kAnswer, WithBody("RTSP/1.0 200 OK\r\nCSeq: 2\r\n", "Content-Length: ", sdp)},
          {Kind::kInterleaved, Interleaved(0, "$$")}},
         ""},
        {"packets holding blank lines and what looks like an answer",
         {{Kind::kInterleaved, Interleaved(0, "\r\n\r\nRTSP/1.0 200 OK\r\n\r\n")},
          {Kind::kAnswer, "RTSP/1.0 454 Session Not Found\r\nCSeq: 9\r\n\r\n"}},
         ""},
        {"the client's requests, a receiver report between them, a body without a space",
         {{Kind::kRequest, "SETUP rtsp://127.0.0.1/rlx01/cam1/stream=0 RTSP/1.0\r\nCSeq: 3\r\n\r\n"},
          {Kind::kInterleaved, Interleaved(1, std::string(32, 'r'))},
          {Kind::kRequest, WithBody("SET_PARAMETER rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 6\r\n",
                                    "content-length:", "ping: 1\r\n\r\n")}},
         ""},
        {"a stream that stops inside a body",
         {{Kind::kAnswer, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"}},
         "RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nv=0\r\n"},
        {"a stream that stops inside a packet's length",
         {{Kind::kInterleaved, Interleaved(0, "vvv")}},
         std::string("$\0\x01", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stream;
        for (const auto& [kind, bytes] : c.messages) stream += bytes;
        stream += c.unfinished;
        // Every cut into one, two and three chunks, and one byte at a time.
        std::vector<std::vector<std::string_view>> cuts;
        // The chunks in `cuts` are views into `stream`, so `stream` must not change or go away
        // until the case is done.
        const std::string_view all = stream;
        // Empty chunks are included: i = 0 and j = 0 gives two empty ones and then the whole
        // stream. A stream of n bytes has (n + 1)(n + 2) / 2 such cuts, which is 10 for 3 bytes.
        for (size_t i = 0; i <= all.size(); ++i)
            for (size_t j = i; j <= all.size(); ++j)
                cuts.push_back({all.substr(0, i), all.substr(i, j - i), all.substr(j)});
        std::vector<std::string_view> bytes;
        for (size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
        cuts.push_back(bytes);
        for (const auto& chunks : cuts) {
            const auto out = Split(chunks);
            // The counts are compared first, which keeps the index into `c.messages` in range
            // below.
            bool same = out.size() == c.messages.size();
            for (size_t m = 0; same && m < out.size(); ++m)
                same = out[m].kind == c.messages[m].first && out[m].bytes == c.messages[m].second;
            // The first bad cut ends the case, since one fault in the splitter could otherwise be
            // reported for thousands of cuts. Three chunks mark a cut by i and j; the bytewise
            // feed has as many chunks as the stream has bytes, far more than three here.
            if (!same) {
                ADD_FAILURE() << (chunks.size() == 3
                                      ? "cut after bytes " + std::to_string(chunks[0].size()) + " and " +
                                            std::to_string(chunks[0].size() + chunks[1].size())
                                      : std::string("fed one byte at a time"))
                              << ": " << out.size() << " messages, or others";
                break;
            }
        }
    }
}

// A camera whose stream already runs: it sends each answer in one piece with a media packet
// before it, so both arrive in one chunk. It hangs up after `answers` answers, or when the
// client does.
class StreamingCamera {
  public:
    static constexpr int kNoHangUp = INT_MAX;

    explicit StreamingCamera(int answers) : answers_(answers) {
        listener_ = ListenOnLoopback(1, &port_);
        // Without a listener no thread is started, and the destructor finds nothing to join. The
        // tests check port() before they go on.
        if (listener_ < 0) return;
        thread_ = std::thread([this] { Serve(); });
    }
    ~StreamingCamera() {
        // On Linux, shutting down a listening socket wakes a thread blocked in accept4, so the
        // join also ends when nobody ever connected. The descriptor is closed only after the join,
        // while Serve can no longer use it. A connection already accepted is not affected; the
        // tests declare the camera before the relay and the client, so those two are destroyed
        // first.
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    int port() const { return port_; }

  private:
    // Serves a single connection. Requests go through a splitter because one recv may bring part
    // of a request or several at once.
    void Serve() {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        RtspMessageSplitter requests;
        RtspMessageSplitter::Message request;
        int answered = 0;
        char buffer[4096];
        while (answered < answers_) {
            // Bounded, so that a test that fails does not leave this thread waiting.
            pollfd end{connection, POLLIN, 0};
            if (poll(&end, 1, 10000) <= 0) break;
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            requests.Feed(std::string_view(buffer, static_cast<size_t>(n)));
            // The count is tested here as well as in the outer loop, so that several requests in
            // one chunk cannot draw more than `answers_` answers.
            while (answered < answers_ && requests.Next(&request)) {
                ++answered;
                // Packet and answer go out in a single send, with the 1004 bytes of the packet in
                // front. CSeq is the running count of answers and not the request's number, so the
                // second answer carries 2 even if the request said 1.
                const std::string reply = Interleaved(0, std::string(1000, 'v')) +
                                          "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(answered) + "\r\n\r\n";
                // A failed or short send sets the count to its limit, which ends both loops.
                // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE
                // that would end the test program.
                if (send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(reply.size()))
                    answered = answers_;
            }
        }
        close(connection);
    }

    const int answers_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The client side of a connection to the relay.
class Client {
  public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return connected_; }

    // True only if the whole text was taken by one send; a partial send counts as a failure.
    bool Send(const std::string& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The messages that come until the first answer, or until the connection ends; empty
    // after 10 s of silence.
    std::vector<RtspMessageSplitter::Message> ReadThroughAnswer() {
        std::vector<RtspMessageSplitter::Message> out;
        RtspMessageSplitter::Message message;
        char buffer[4096];
        for (;;) {
            // Messages left from an earlier recv are taken before polling. Bytes that came behind
            // the last answer are kept in `replies_` between calls, and waiting for new data first
            // could run into the timeout although a message is ready.
            while (replies_.Next(&message)) {
                out.push_back(message);
                if (message.kind == Kind::kAnswer) return out;
            }
            pollfd end{fd_, POLLIN, 0};
            // A timeout throws away what was gathered, whereas an ended connection below returns
            // it, with or without an answer in it.
            if (poll(&end, 1, 10000) <= 0) return {};
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return out;
            replies_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    RtspMessageSplitter replies_;
};

const std::string kRequest = "OPTIONS rtsp://127.0.0.1/rlx01/cam1 RTSP/1.0\r\nCSeq: 1\r\n\r\n";

TEST(SlowCameraRelay, AnAnswerBehindAMediaPacketInOneChunkWaitsOutTheDelay) {
    StreamingCamera camera(StreamingCamera::kNoHangUp);
    ASSERT_GT(camera.port(), 0);
    constexpr auto kDelay = 400ms;
    SlowCameraRelay relay(camera.port(), kDelay);
    ASSERT_GT(relay.port(), 0);
    Client client(relay.port());
    ASSERT_TRUE(client.connected());
    // Taken before the send, so that the measured time covers the whole delay. A later start could
    // make a correct delay look too short.
    const auto sent = Clock::now();
    ASSERT_TRUE(client.Send(kRequest));
    const auto got = client.ReadThroughAnswer();
    EXPECT_GE(Clock::now() - sent, kDelay) << "the answer came without its delay";
    // The camera's media packet comes first and its answer second, so the relay must keep their
    // order as well as delay the answer.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, Kind::kInterleaved);
    EXPECT_EQ(got[1].kind, Kind::kAnswer);
}

TEST(SlowCameraRelay, AnswersBehindMediaPacketsAreCountedAndNoAnswerPassesPastTheCount) {
    StreamingCamera camera(2);
    ASSERT_GT(camera.port(), 0);
    // No delay here, and a count of 1: the first answer is the last that may pass.
    SlowCameraRelay relay(camera.port(), 0ms, 1);
    ASSERT_GT(relay.port(), 0);
    Client client(relay.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(kRequest));
    ASSERT_EQ(client.ReadThroughAnswer().size(), 2u);
    // The camera answers once more and hangs up: the relay does not pass that answer, and
    // closes the connection after the camera's.
    ASSERT_TRUE(client.Send(kRequest));
    const auto after = client.ReadThroughAnswer();
    // Only answers are ruled out. Whether the media packet sent ahead of the second answer still
    // arrives is left open.
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& message) {
        return message.kind == Kind::kAnswer;
    })) << "an answer past the last one passed";
}

}  // namespace
