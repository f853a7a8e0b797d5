/*
 * Starts child processes with posix_spawn and presents them as waitable handles. The CreateProcess
 * variants convert their arguments and pass them to Start, which spawns the child, hands it to a
 * detached Reap thread and registers the handles. Reap records the exit code and wakes the
 * waiters, so the general wait functions work on processes without special treatment. Reap and
 * TerminateProcess both work under WaitMutex, which ties the `ended` flag to the time the pid is
 * still valid.
 */
#include "win32/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "objects.h"
#include "win32/codepage.h"
#include "win32/error.h"
#include "win32/paths.h"

extern char** environ;

namespace {

using win32::detail::WaitChanged;
using win32::detail::WaitMutex;

// Shared by the handles and the Reap thread. `pid` never changes and may be read without a lock;
// `terminate_code` counts only once `terminate_requested` is set.
class ProcessObject : public win32::detail::EndObject {
  public:
    explicit ProcessObject(pid_t pid) : pid(pid) {}
    const pid_t pid;
    bool terminate_requested = false;  // under WaitMutex
    UINT terminate_code = 0;
};

// Waits for the child to end without reaping it, records the end under the wait lock, then
// reaps it. While `ended` is false the child's pid cannot be reused, so TerminateProcess
// (which checks `ended` under the same lock) never signals a stranger.
void Reap(std::shared_ptr<ProcessObject> process) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(WaitMutex());
        // A termination code from TerminateProcess takes precedence over what the system reports,
        // which would be SIGKILL. Otherwise a normal exit keeps its status, and death by a signal
        // gives 128 plus its number, for example 139 for signal 11.
        if (process->terminate_requested)
            process->exit_code = process->terminate_code;
        else if (info.si_code == CLD_EXITED)
            process->exit_code = static_cast<DWORD>(info.si_status);
        else
            process->exit_code = 128u + static_cast<DWORD>(info.si_status);
        // Must come before waitpid and under the same lock, because waitpid frees the pid for
        // reuse. The call does not hold the lock for long, since the child has already ended.
        process->ended = true;
        int status;
        while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    WaitChanged().notify_all();
}

// The first token of a command line, quotes removed: the program when no application is named.
std::string FirstToken(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    if (line[start] == '"') {
        size_t end = line.find('"', start + 1);
        return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    size_t end = line.find_first_of(" \t", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Common path for both CreateProcess variants, with all strings already narrow. `has_command_line`
// separates a missing command line from an empty one, which the string alone cannot show.
BOOL Start(const std::string& application, const std::string& command_line, bool has_command_line,
           const char* current_folder, LPPROCESS_INFORMATION info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string program = win32::ToNativePath(application.empty() ? FirstToken(command_line) : application);
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Falls back from `tools/conv.exe` to `tools/conv`, but only when the first cannot be executed
    // and the second can. A file that really carries the ending is therefore preferred.
    if (access(program.c_str(), X_OK) != 0 && program.size() > 4 &&
        program.compare(program.size() - 4, 4, ".exe") == 0) {
        std::string without = program.substr(0, program.size() - 4);
        if (access(without.c_str(), X_OK) == 0) program = without;
    }
    // The whole command line goes into argv[0] unsplit, so a child that reads it through
    // GetCommandLineA gets the text exactly as given. `argv` points into `arg0`, which has to stay
    // alive and unchanged until the spawn.
    std::string arg0 = has_command_line ? command_line : application;
    std::vector<char*> argv{arg0.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string folder = current_folder ? win32::ToNativePath(current_folder) : std::string();
    // The folder change takes place in the child, so this process keeps its own current folder.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawn returns its error code directly, so `error` is examined rather than errno. The
    // path is used as given, without a search through PATH.
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : win32::ErrorFromErrno(error));
        return FALSE;
    }

    auto process = std::make_shared<ProcessObject>(pid);
    std::thread(Reap, process).detach();
    // Both handles refer to the same object: a wait on either ends with the process, and each must
    // be closed separately.
    info->hProcess = win32::detail::Insert(process);
    info->hThread = win32::detail::Insert(process);  // the main thread ends with the process
    info->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the id of a process's main thread equals its process id.
    info->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

}  // namespace

BOOL CreateProcessA(LPCSTR application, LPSTR command_line, void*, void*, BOOL, DWORD, LPVOID environment,
                    LPCSTR current_folder, LPSTARTUPINFOA, LPPROCESS_INFORMATION info) {
    // A custom environment is refused, because the child is started with this process's own.
    if (environment || (!application && !command_line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Start(application ? application : "", command_line ? command_line : "", command_line != nullptr,
                 current_folder, info);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, void*, void*, BOOL, DWORD, LPVOID environment,
                    LPCWSTR current_folder, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
    if (environment || (!application && !command_line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Paths are UTF-8 on Linux; the command line travels in the ANSI code page, which is what
    // the child's GetCommandLineW converts back from.
    std::string folder = current_folder ? win32::WideToUtf8(current_folder) : std::string();
    return Start(application ? win32::WideToUtf8(application) : "",
                 command_line ? win32::WideToAnsi(command_line) : "", command_line != nullptr,
                 current_folder ? folder.c_str() : nullptr, info);
}

// Returns without waiting for the end; callers who need that must wait on the handle. A process
// that has already ended counts as success and keeps its exit code.
BOOL TerminateProcess(HANDLE handle, UINT exit_code) {
    auto process = win32::detail::FindAs<ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(WaitMutex());
    if (process->ended) return TRUE;
    // The first request decides the exit code. A later call sends the signal again but does not
    // change the code.
    if (!process->terminate_requested) {
        process->terminate_requested = true;
        process->terminate_code = exit_code;
    }
    kill(process->pid, SIGKILL);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
    return GetExitCodeThread(process, exit_code);
}

// Only checks that the handle belongs to a process and reports readiness at once; the timeout is
// ignored.
DWORD WaitForInputIdle(HANDLE handle, DWORD) {
    if (!win32::detail::FindAs<ProcessObject>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return 0;
}

DWORD GetProcessId(HANDLE handle) {
    auto process = win32::detail::FindAs<ProcessObject>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(process->pid);
}
