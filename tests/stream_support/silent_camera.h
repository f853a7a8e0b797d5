// A camera that accepts connections and never says a word: a listener on 127.0.0.1 whose
// accepted connections are kept open, unanswered, until the object goes. Tests start a tile or
// a stream session on it to see what waits for it and what does not.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback_listener.h"

class SilentCamera {
  public:
    SilentCamera() {
        listener_ = ListenOnLoopback(16, &port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
                if (connection < 0) return;  // the listener was shut down
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.push_back(connection);
                changed_.notify_all();
            }
        });
    }
    ~SilentCamera() {
        if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
        for (int connection : connections_) close(connection);
    }
    int port() const { return port_; }
    // Whether `count` connections in all have been accepted within `limit`.
    bool WaitAccepted(std::chrono::seconds limit, size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return connections_.size() >= count; });
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> connections_;
    std::thread thread_;
};
