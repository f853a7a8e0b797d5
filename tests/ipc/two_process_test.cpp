// The control's endpoint in this process and the host end in a separate peer process,
// calling each other synchronously from several threads at once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "control_fixture.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the peer gets this process's environment.
extern char** environ;

namespace {

// Follows the link to the running test binary and takes the peer from the same directory, so the
// current directory does not matter. An exception is thrown if the link cannot be read.
std::string PeerProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ipc_test_peer").string();
}

class TwoProcessTest : public ControlTest {
  protected:
    // The argument strings are locals, which is enough because the new process has its own copy
    // once posix_spawn returns. A failed ASSERT leaves only this function, not the test that
    // called it.
    void StartPeer(int threads, int calls) {
        std::string program = PeerProgram();
        std::string t = std::to_string(threads), c = std::to_string(calls);
        char* argv[] = {program.data(), guid_.data(), t.data(), c.data(), nullptr};
        ASSERT_EQ(posix_spawn(&peer_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    // Exit code of the peer, or -1 when it did not end within the time.
    int WaitPeer(int timeout_ms) {
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            int status = 0;
            // WNOHANG makes this a poll, repeated every 10 ms, so a peer that hangs cannot block
            // the test beyond the time given.
            if (waitpid(peer_, &status, WNOHANG) == peer_) {
                // The process is reaped and its id may be used again by the system, so TearDown
                // must not send it a signal.
                peer_ = 0;
                // A peer ended by a signal gives 128 plus the signal number, for example 137 for
                // SIGKILL, so it cannot pass for a normal exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // Ends and reaps a peer that is still running, also after a failed assertion, before the base
    // class takes down the control it talks to.
    void TearDown() override {
        if (peer_ > 0) {
            kill(peer_, SIGKILL);
            waitpid(peer_, nullptr, 0);
        }
        ControlTest::TearDown();
    }
    // Process id of a peer not yet reaped, or 0 when there is none.
    pid_t peer_ = 0;
};

TEST_F(TwoProcessTest, BothSidesCallEachOtherFromManyThreadsAtOnce) {
    constexpr int kPeerThreads = 4, kPeerCalls = 50;
    constexpr int kOurThreads = 4, kOurCalls = 50;
    StartPeer(kPeerThreads, kPeerCalls);
    ASSERT_TRUE(recorder().Wait([] { return !ControlRecorder::Get().exe_windows.empty(); }));
    {
        std::lock_guard<std::mutex> lock(recorder().mutex);
        EXPECT_EQ(recorder().exe_windows, std::vector<int>{4242});
    }
    void* connection = WaitConnection();

    // Start the peer's callers, then call the peer from our own threads meanwhile.
    ASSERT_FALSE(CallPreview(connection, 1, "go", nullptr).Failed());
    // Raised by four threads at once, hence atomic.
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kOurThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference and stays alive until the joins below.
        callers.emplace_back([&, t] {
            for (int i = 0; i < kOurCalls; ++i) {
                // Each call has its own text, so an answer that reaches the wrong caller shows up
                // as a mismatch.
                std::string text = "call " + std::to_string(t) + "-" + std::to_string(i);
                std::string reason;
                auto result = CallPreview(connection, 2, text, &reason);
                if (result.Failed() || reason != text) ++failures;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures, 0);

    ASSERT_TRUE(recorder().Wait([] {
        for (auto& e : ControlRecorder::Get().events)
            if (e.type == oc::EVENT_PTZLOG) return true;
        return false;
    }));
    std::lock_guard<std::mutex> lock(recorder().mutex);
    // Equal texts fall together in the set, so the 4 * 50 calls of the peer must bring 200
    // different ones.
    std::set<std::string> texts;
    std::string done;
    for (auto& e : recorder().events) {
        if (e.type == oc::EVENT_OPERLOG) texts.insert(e.text);
        if (e.type == oc::EVENT_PTZLOG) done = e.text;
    }
    EXPECT_EQ(done, "done 0") << "the peer's calls failed";
    EXPECT_EQ(texts.size(), static_cast<size_t>(kPeerThreads * kPeerCalls)) << "each event arrives once";
}

TEST_F(TwoProcessTest, PeerDyingDuringACallFailsTheCallAtOnce) {
    StartPeer(1, 1);
    ASSERT_TRUE(recorder().Wait([] { return !ControlRecorder::Get().exe_windows.empty(); }));
    void* connection = WaitConnection();
    // Far above the 20 seconds allowed below, so a call that ended by its time-out could not pass.
    control_.SetCallTimeout(60000);
    auto start = std::chrono::steady_clock::now();
    auto result = CallPreview(connection, 99, "die", nullptr);
    EXPECT_EQ(result.ErrorText(), "Pipe closed!");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << "woken by the close, not the time-out";
    // Exit code 0 shows that the peer ended by itself, and reaping it here leaves nothing for
    // TearDown to kill.
    EXPECT_EQ(WaitPeer(5000), 0);
    // The gone peer's connection cannot be written any more.
    EXPECT_EQ(CallPreview(connection, 2, "anyone?", nullptr).ErrorText(), "Send failed!");
}

}  // namespace
