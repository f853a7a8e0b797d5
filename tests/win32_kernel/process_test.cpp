/*
 * Starts a small child program and checks its command line, start folder, exit code and
 * termination through the process handles. Start launches the child, a test waits on one of the
 * handles or terminates the process, and Close releases both. The child reports through its exit
 * code or a file, which is read only after the wait has shown that it ended. Gone asks the system
 * directly whether the process was reaped.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "test_util.h"
#include "win32/kernel.h"

namespace {

// The child program sits beside the test program in the module folder, under its Windows name.
std::wstring ChildPath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string file(path, n);
    return win32::AnsiToWide(file.substr(0, file.rfind('\\')) + "\\win32_kernel_child.exe");
}

// A failed start is recorded but does not stop the test; info then stays zeroed unless the call
// filled it, so some callers assert on hProcess before going on.
PROCESS_INFORMATION Start(const std::string& command_line, const wchar_t* folder = nullptr) {
    std::wstring line = win32::AnsiToWide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW takes the command line as a writable buffer, so line.data() is passed from a
    // local string, not a literal.
    EXPECT_TRUE(CreateProcessW(ChildPath().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                               &startup, &info));
    return info;
}

// Signal 0 delivers nothing and only tests whether the pid exists. A zombie still exists, so ESRCH
// means the child has ended and has also been reaped.
bool Gone(DWORD pid) {
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The start returns two handles for one child, and each needs its own close.
void Close(PROCESS_INFORMATION& info) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

}  // namespace

TEST(Win32Process, ChildGetsTheCommandLineExactly) {
    ScratchFolder folder;
    std::string out = folder.native("line.txt");
    std::string line = "write " + out + " {0123ABCD-4567-89EF-FEDC-BA9876543210}";
    PROCESS_INFORMATION info = Start(line);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(folder.read("line.txt"), line);
    // Starts at a value other than the expected 0, so a call that stores nothing is noticed.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(Gone(info.dwProcessId));  // reaped by the time the wait returned
    Close(info);
}

TEST(Win32Process, ExitCodeAndStartFolder) {
    PROCESS_INFORMATION info = Start("exit 7");
    // Waits on the thread handle, which must be signalled at the end of the process just as the
    // process handle is.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    Close(info);

    ScratchFolder folder;
    std::wstring start_in = win32::AnsiToWide(folder.windows());
    // The output path is absolute, so the file lands in the scratch folder whatever start folder
    // the child gets.
    info = Start("cwd " + folder.native("cwd.txt"), start_in.c_str());
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(folder.read("cwd.txt"), folder.windows());
    Close(info);
}

TEST(Win32Process, TerminateKillsAndReapsWithoutAWait) {
    PROCESS_INFORMATION info = Start("sleep");
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForInputIdle(info.hProcess, 1000), 0u);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // A running child has no exit code yet; the query succeeds and gives this marker.
    EXPECT_EQ(code, STILL_ACTIVE);
    DWORD pid = info.dwProcessId;
    EXPECT_TRUE(TerminateProcess(info.hProcess, 0));
    Close(info);  // nobody waits: the child must still be reaped, leaving no zombie
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reaping may finish after the handles are closed, so the pid is polled each 5 ms for up to 10
    // seconds.
    while (!Gone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Gone(pid));
}

TEST(Win32Process, TerminatedProcessSignalsItsHandleWithTheGivenCode) {
    PROCESS_INFORMATION info = Start("sleep");
    // The child sleeps for up to 60 seconds, so a wait of 20 ms must time out and leave it
    // running.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(info.hProcess, 3));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(TerminateProcess(info.hProcess, 0));  // already ended: nothing to do
    Close(info);
}

TEST(Win32Process, MissingProgramFailsWithFileNotFound) {
    // An array, not a pointer to a literal, because the call may write to the command line.
    wchar_t line[] = L"{GUID}";
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessW(L"\\no\\such\\scenehost.exe", line, nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(info.hProcess, nullptr);
}
