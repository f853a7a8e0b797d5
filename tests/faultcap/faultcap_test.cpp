// The crash reporter: a fault writes a report with a backtrace, then the process dies of it.
// The faults are SIGILL: the sanitizers of the checked builds take SIGSEGV for themselves;
// only the stack overflow on a worker thread, which is a SIGSEGV, runs in plain builds alone.
#include "faultcap/faultcap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "krt/krt.h"
#include "taskrun/taskrun.h"
#include "win32/sync.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so the searches for expected text in the
// callers fail rather than this helper.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FaultCapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/faultcap-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Looks at the folder's top level only, in no fixed order; callers check the count before they
    // use the first entry.
    std::vector<fs::path> Reports() {
        std::vector<fs::path> found;
        for (auto& entry : fs::directory_iterator(folder_))
            if (entry.path().extension() == ".crash") found.push_back(entry.path());
        return found;
    }
    fs::path folder_;
};

__attribute__((noinline)) void CrashInsideAFunction(unsigned flags) {
    FaultCap_SetReportFlags(flags);
    raise(SIGILL);
}

TEST_F(FaultCapTest, FaultWritesAReportAndTheProcessDiesOfTheSignal) {
    // With 0x9B67 the report has a memory map, with kFaultCapBacktrace alone it has none, and
    // without a start there is no report, yet the process must still die of SIGILL.
    struct Case {
        bool start;
        unsigned flags;
        bool report;
        bool memory_map;
    } cases[] = {
        {true, 0x9B67, true, true}, {true, kFaultCapBacktrace, true, false}, {false, 0x9B67, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Emptied for each case, so that a report left by the case before is not counted again.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::string folder = folder_.string();
        // The statement runs in a child process, so the handler and its settings never reach the
        // test process; the report comes back through the folder on disk. A failed start exits
        // with 3, which does not count as killed by SIGILL.
        EXPECT_EXIT(
            {
                FaultCap_SetReportFolder(folder.c_str());
                if (c.start && !FaultCap_Start()) _exit(3);
                CrashInsideAFunction(c.flags);
            },
            ::testing::KilledBySignal(SIGILL), "");
        auto reports = Reports();
        ASSERT_EQ(reports.size(), c.report ? 1u : 0u);
        if (!c.report) continue;
        std::string report = ReadAll(reports[0]);
        EXPECT_NE(report.find("signal 4 (ILL)"), std::string::npos) << report;
        EXPECT_NE(report.find("backtrace:"), std::string::npos);
        EXPECT_NE(report.find("faultcap_tests"), std::string::npos) << "frames name the program";
        EXPECT_EQ(report.find("memory map:") != std::string::npos, c.memory_map);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Recurses until the thread's stack is gone.
volatile bool g_deeper = true;
// The addition after the call and the volatile array keep this from becoming a loop that uses no
// stack. Each level takes at least 512 bytes, so a stack of 8 MiB is gone within 16384 calls.
__attribute__((noinline)) int Overflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return g_deeper ? Overflow(depth + 1) + frame[0] : 0;
}

class Overflowing : public taskrun::Thread {
  protected:
    void Run() override { Overflow(0); }
};

// A stack overflow on a thread the platform started is reported like one on the main thread:
// each thread start gives its thread an alternate stack for the handler.
TEST_F(FaultCapTest, StackOverflowOnAPlatformThreadIsReported) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers take SIGSEGV for themselves";
    struct Case {
        const char* start;
        std::function<void()> run;  // starts a thread that overflows its stack, and waits
    } cases[] = {
        {"CreateThread",
         [] {
             HANDLE thread = CreateThread(
                 nullptr, 0, [](LPVOID) -> DWORD { return static_cast<DWORD>(Overflow(0)); }, nullptr, 0,
                 nullptr);
             // Without the wait the child could reach its _exit(4) before the new thread has
             // overflowed.
             WaitForSingleObject(thread, INFINITE);
         }},
        {"KRT_Thread_Create",
         [] {
             KRT_THREAD thread =
                 KRT_Thread_Create([](void*) { return static_cast<unsigned>(Overflow(0)); }, nullptr);
             KRT_Thread_Wait(thread);
         }},
        {"taskrun::Thread",
         [] {
             Overflowing thread;
             thread.Start();
             thread.Wait();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::string folder = folder_.string();
        // A plain fork gives the test the child's pid, which the last check of the loop needs.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultCap_SetReportFolder(folder.c_str());
            if (!FaultCap_Start()) _exit(3);
            c.run();
            // Reached only if the thread came back without a fault; the status 4 then shows in the
            // failure message, apart from 3 for a failed start. _exit also keeps the child from
            // going on into the loop and the fixture's clean-up.
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        auto reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        std::string report = ReadAll(reports[0]);
        EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << report;
        // On Linux the main thread's id equals the process id. The line breaks on both sides make
        // it match a whole line, so 123 is not found in 1234.
        EXPECT_EQ(report.find("\nthread " + std::to_string(child) + "\n"), std::string::npos)
            << "the worker thread faulted, not the main one";
    }
}

TEST_F(FaultCapTest, StoppedReporterWritesNothing) {
    std::string folder = folder_.string();
    EXPECT_EXIT(
        {
            FaultCap_SetReportFolder(folder.c_str());
            if (!FaultCap_Start()) _exit(3);
            FaultCap_Stop();
            raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "");
    EXPECT_TRUE(Reports().empty());
    // From here on the calls run in the test process itself, so the folder is set back to null for
    // whatever runs later in it.
    FaultCap_SetReportFolder("/nonexistent/folder");
    EXPECT_FALSE(FaultCap_Start()) << "no writable report folder: not active";
    FaultCap_SetReportFolder(nullptr);
}

}  // namespace
