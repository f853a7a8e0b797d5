// A small HTTP/1.1 server on 127.0.0.1 for upload tests: it keeps every request it gets
// (head and body) and answers each with the status and body it was given, or, when told to
// stay silent, reads the request and never answers. One thread per connection; every wait is
// bounded, and the destructor ends them all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace uploadtest {

// The head keeps its closing blank line. The body is what had arrived by the time the announced
// length was reached.
struct Request {
    std::string head;
    std::string body;
};

class UploadServer {
  public:
    UploadServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        // The port stays zero here, so bind takes a free one and tests running side by side do not
        // collide; getsockname then tells which it was.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, since the thread uses the listener at once. After a failed bind or listen
        // there is no thread and port_ stays 0.
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~UploadServer() {
        // The order matters: the flag first, which the polling loops notice within about 50 ms;
        // then the acceptor, as it alone adds to connections_ and the loop below must not walk a
        // growing vector; the listener last, when nobody polls it.
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : connections_) t.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::string Url(const std::string& path = "/upload") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The answer to every later request; `silent` reads requests and never answers.
    void Answer(int status, const std::string& body, bool silent = false) {
        // The three change under one lock, so a request is never answered with the status of one
        // call and the body of another. A connection already open gets the new answer too if its
        // request is not complete yet.
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        body_ = body;
        silent_ = silent;
    }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    bool WaitRequests(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count runs from construction, as requests_ is never emptied: a second upload is
        // awaited with 2, not 1. False when the limit passes first.
        return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }

  private:
    void Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The short timeout lets the loop look at stop_ again; a blocking accept would hold up
            // the destructor's join.
            if (poll(&p, 1, 50) <= 0) continue;
            int connection = accept(listener_, nullptr, nullptr);
            // The descriptor now belongs to the new thread, which closes it at the end of Serve.
            if (connection >= 0) connections_.emplace_back([this, connection] { Serve(connection); });
        }
    }
    // Reads until `done` holds on what came, the peer closes or the server stops.
    bool ReadUntil(int connection, std::string& data, const std::function<bool()>& done) {
        char buffer[65536];
        // Tested before the first read, so a body that came in the same packet as the head is not
        // waited for again.
        while (!done()) {
            if (stop_) return false;
            pollfd p{connection, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            // Zero is the peer closing, a negative value an error; either way the request is
            // incomplete and Serve does not record it.
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void Serve(int connection) {
        std::string data;
        size_t headEnd = std::string::npos;
        if (ReadUntil(connection, data,
                      [&] { return (headEnd = data.find("\r\n\r\n")) != std::string::npos; })) {
            // With the blank line found at 100, the head is the first 104 bytes and the body
            // starts at 104.
            Request request{data.substr(0, headEnd + 4), {}};
            size_t length = 0;
            const char* key = "Content-Length: ";
            size_t at = request.head.find(key);
            // The number ends at the line's carriage return, where stoul stops. Without the header
            // the length stays 0, and the body is whatever arrived along with the head.
            if (at != std::string::npos) length = std::stoul(request.head.substr(at + std::strlen(key)));
            if (request.head.find("Expect: 100-continue") != std::string::npos) {
                const char next[] = "HTTP/1.1 100 Continue\r\n\r\n";
                // A client that sent Expect holds its body back until this interim answer comes.
                // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would end the
                // test process.
                send(connection, next, sizeof next - 1, MSG_NOSIGNAL);
            }
            std::string body = data.substr(headEnd + 4);
            if (ReadUntil(connection, body, [&] { return body.size() >= length; })) {
                request.body = body;
                bool silent;
                std::string answer;
                {
                    // Recording the request and composing its answer form one step. The lock ends
                    // before the send and the silent wait, which would otherwise block Answer and
                    // Requests.
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                    silent = silent_;
                    answer = "HTTP/1.1 " + std::to_string(status_) +
                             " X\r\nContent-Length: " + std::to_string(body_.size()) +
                             "\r\nConnection: close\r\n\r\n" + body_;
                }
                // Waiters wake before the answer is sent, so a test can see the request while its
                // client is still waiting, as it does for good in silent mode.
                changed_.notify_all();
                if (silent) {
                    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else {
                    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
        }
        close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because the server's threads read it without holding mutex_.
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    int status_ = 200;
    std::string body_ = "OK";
    bool silent_ = false;
};

// The value of form part `name` in a multipart body; empty when absent.
inline std::string FormPart(const std::string& body, const std::string& name) {
    // The closing quote is part of the key, so asking for "id" does not find a part called "id2".
    const std::string key = "name=\"" + name + "\"";
    size_t at = body.find(key);
    if (at == std::string::npos) return {};
    size_t start = body.find("\r\n\r\n", at);
    if (start == std::string::npos) return {};
    start += 4;
    // The value ends at the line break before the next boundary. In name="a", blank line, 12,
    // boundary, the key is at 0, the blank line at 8, start is 12 and end 14, which gives "12".
    size_t end = body.find("\r\n--", start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace uploadtest
