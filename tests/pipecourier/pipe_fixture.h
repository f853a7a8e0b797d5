// Test helpers: a private socket folder per test and a recorder of pipe callbacks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pipecourier/pipecourier.h"

namespace pipetest {

// Points XDG_RUNTIME_DIR at a fresh folder for the test, so each test has its own pipes.
class PipeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pipetest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime_dir_ = pattern;
        setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        static std::atomic<int> counter{0};
        pipe_name_ = "\\\\.\\pipe\\{T" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "}";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }

    std::string runtime_dir_;
    std::string pipe_name_;
};

// Waits (bounded) until `done()` holds, re-checking whenever `cv` is notified.
template <typename Predicate>
bool WaitFor(std::mutex& mutex, std::condition_variable& cv, Predicate done, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

}  // namespace pipetest
