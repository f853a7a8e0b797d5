// The crash reporter: a fault writes a report with a backtrace, then the process dies of it.
// The faults are SIGILL: the sanitizers of the checked builds take SIGSEGV for themselves.
#include "faultcap/faultcap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FaultCapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/faultcap-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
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
    struct Case {
        bool start;
        unsigned flags;
        bool report;
        bool memory_map;
    } cases[] = {
        {true, 0x9B67, true, true}, {true, kFaultCapBacktrace, true, false}, {false, 0x9B67, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::string folder = folder_.string();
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
    FaultCap_SetReportFolder("/nonexistent/folder");
    EXPECT_FALSE(FaultCap_Start()) << "no writable report folder: not active";
    FaultCap_SetReportFolder(nullptr);
}

}  // namespace
