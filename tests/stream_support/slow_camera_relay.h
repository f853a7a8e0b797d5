// A busy camera: a relay on 127.0.0.1 in front of a real camera that answers every RTSP
// request, but only `delay` after the request came, as a camera short of processor time does.
// Media data after the answers pass at once. With `answers` set, it passes only that many
// answers on each connection and then nothing more: a camera that falls silent midway through
// the set-up, the connection left open. Each accepted connection gets a connection of its own
// to the camera; the relay serves until the object goes.
//
// Both directions are cut into whole messages (rtsp_message_splitter.h), since a recv() may
// end inside a message or hold several: a camera whose stream already runs sends media packets
// in the same chunk as an answer. A request is timed once it has come whole; the camera's
// messages are passed, counted and delayed one by one.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "rtsp_message_splitter.h"

class SlowCameraRelay {
  public:
    static constexpr int kEveryAnswer = -1;

    SlowCameraRelay(int camera_port, std::chrono::milliseconds delay, int answers = kEveryAnswer)
        : camera_port_(camera_port), delay_(delay), answers_(answers) {
        int port = 0;
        listener_ = ListenOnLoopback(8, &port);
        if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return;
        port_ = port;
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowCameraRelay() {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!write(wake_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) close(fd);
    }
    SlowCameraRelay(const SlowCameraRelay&) = delete;
    SlowCameraRelay& operator=(const SlowCameraRelay&) = delete;

    int port() const { return port_; }  // 0: the relay could not start

  private:
    using Clock = std::chrono::steady_clock;

    // One client and its connection to the camera; what the camera sent waits in `held` until
    // its time.
    struct Pair {
        int client = -1;
        int camera = -1;
        RtspMessageSplitter requests;  // what the client sends
        RtspMessageSplitter replies;   // what the camera sends
        Clock::time_point last_request{};
        int answers = 0;    // answers of the camera seen so far
        bool mute = false;  // past the answers to pass: the camera's bytes go no further
        struct Chunk {
            Clock::time_point due;
            std::string bytes;
        };
        std::deque<Chunk> held;
    };

    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }

    static bool SendAll(int fd, std::string_view bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Moves what one side sent to the other; false when the connection is over.
    bool Carry(Pair& pair, bool from_client) {
        char buffer[65536];
        const ssize_t n = recv(from_client ? pair.client : pair.camera, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        const std::string_view bytes(buffer, static_cast<size_t>(n));
        RtspMessageSplitter::Message message;
        if (from_client) {
            // The client's bytes go on at once; a whole request starts its answer's delay (the
            // client's interleaved receiver reports do not).
            pair.requests.Feed(bytes);
            while (pair.requests.Next(&message))
                if (message.kind == RtspMessageSplitter::Kind::kRequest) pair.last_request = Clock::now();
            return SendAll(pair.camera, bytes);
        }
        if (pair.mute) return true;
        pair.replies.Feed(bytes);
        while (pair.replies.Next(&message)) {
            // An answer waits out the delay from its request; whatever follows it keeps its place.
            const bool answer = message.kind == RtspMessageSplitter::Kind::kAnswer;
            if (answer && answers_ != kEveryAnswer && ++pair.answers > answers_) {
                pair.mute = true;
                return true;
            }
            if (!answer && pair.held.empty()) {
                if (!SendAll(pair.client, message.bytes)) return false;
                continue;
            }
            const Clock::time_point due = answer ? pair.last_request + delay_ : pair.held.back().due;
            pair.held.push_back({due, std::move(message.bytes)});
        }
        return true;
    }

    void Run() {
        std::vector<Pair> pairs;
        for (;;) {
            std::vector<pollfd> ends{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            int wait_ms = -1;
            const Clock::time_point now = Clock::now();
            for (Pair& pair : pairs) {
                ends.push_back({pair.client, POLLIN, 0});
                ends.push_back({pair.camera, POLLIN, 0});
                if (!pair.held.empty()) {
                    const auto left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(pair.held.front().due - now);
                    const int ms = static_cast<int>(std::max<long long>(left.count(), 0)) + 1;
                    wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
                }
            }
            if (poll(ends.data(), ends.size(), wait_ms) < 0 && errno != EINTR) break;
            if (ends[0].revents) break;
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair& pair = pairs[i];
                bool open = true;
                if (ends[2 + 2 * i].revents) open = Carry(pair, true);
                if (open && ends[3 + 2 * i].revents) open = Carry(pair, false);
                while (open && !pair.held.empty() && pair.held.front().due <= Clock::now()) {
                    open = SendAll(pair.client, pair.held.front().bytes);
                    pair.held.pop_front();
                }
                if (!open) Close(pair);
            }
            std::erase_if(pairs, [](const Pair& pair) { return pair.client < 0; });
            if (ends[1].revents) Accept(&pairs);
        }
        for (Pair& pair : pairs) Close(pair);
    }

    void Accept(std::vector<Pair>* pairs) {
        Pair pair;
        pair.client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (pair.client < 0) return;
        pair.camera = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in camera = Loopback(camera_port_);
        if (pair.camera < 0 ||
            connect(pair.camera, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) != 0) {
            Close(pair);
            return;
        }
        pairs->push_back(std::move(pair));
    }

    static void Close(Pair& pair) {
        if (pair.client >= 0) close(pair.client);
        if (pair.camera >= 0) close(pair.camera);
        pair.client = pair.camera = -1;
    }

    const int camera_port_;
    const std::chrono::milliseconds delay_;
    const int answers_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;  // last: starts once the members above exist
};
