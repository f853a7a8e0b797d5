/*
 * Runs the camera server as a child process tied to this object's lifetime by two pipes. The
 * constructor builds the argument list, spawns the program and blocks until a port line arrives on
 * the child's standard output or the start-up time runs out. Failures are kept in error_ with
 * port_ at 0 rather than thrown, so callers check ok() first. Kill, the destructor and a failed
 * start go through Stop, which signals, closes the child's standard input and reaps.
 */
#include "sample_camera_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string SampleCameraProcess::ProgramPath() {
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("SAMPLE_CAMERA_PROGRAM"); path && *path) return path;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "/sample_camera";
}

SampleCameraProcess::SampleCameraProcess(const Options& options) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The server's standard input: this process holds the writing end until Stop, and the
    // server ends when it sees the end, so a test program that dies does not leave it behind.
    int life[2];
    // Close-on-exec matters here: another child that inherited life[1] would keep the server's
    // input open after this process died. The dup2 copies made for the server lose the flag, so it
    // still gets its two ends.
    if (pipe2(life, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        error_ = "pipe failed";
        return;
    }
    life_fd_ = life[1];
    const std::string program = ProgramPath();
    const std::string port = std::to_string(options.port);
    std::vector<std::string> args = {
        program, "--address", "127.0.0.1", "--port", port, "--fps", std::to_string(options.fps)};
    for (const std::string& camera : options.refused_cameras) {
        args.push_back("--refuse");
        args.push_back(camera);
    }
    if (!options.source.empty()) args.insert(args.end(), {"--source", options.source});
    if (options.still) args.insert(args.end(), {"--still", "1"});
    if (!options.pattern.empty()) args.insert(args.end(), {"--pattern", options.pattern});
    if (options.shared) args.insert(args.end(), {"--shared", "1"});
    if (!options.audio.empty()) args.insert(args.end(), {"--audio", options.audio});
    if (options.damage > 0) args.insert(args.end(), {"--damage", std::to_string(options.damage)});
    if (options.silent) args.insert(args.end(), {"--silent", "1"});
    args.insert(args.end(), {"--end-with-stdin", "1"});
    std::vector<char*> argv;
    // These pointers reach into the strings of args, so args must not change or go away before the
    // spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, life[0], STDIN_FILENO);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held out[1], read could never report the end of output from a server that
    // died early.
    close(out[1]);
    close(life[0]);
    // posix_spawn returns the error number itself. Resetting pid_ keeps Stop from signalling a
    // process that was never started.
    if (spawned != 0) {
        pid_ = -1;
        close(out[0]);
        error_ = "cannot start " + program + ": " + std::strerror(spawned);
        return;
    }

    // Read "PORT <n>\n" within the start-up time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.startup_timeout_ms);
    std::string text;
    // The line may come in pieces, such as "PORT 41" and then "234\n"; one deadline covers them
    // all.
    while (text.find('\n') == std::string::npos) {
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, remaining_ms(deadline));
        if (ready <= 0) {
            error_ = "sample_camera did not report its port in time";
            break;
        }
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            error_ = "sample_camera ended before reporting its port";
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (error_.empty()) {
        if (std::sscanf(text.c_str(), "PORT %d", &port_) != 1 || port_ <= 0) {
            port_ = 0;
            error_ = "unexpected output from sample_camera: " + text;
        }
    }
    if (port_ <= 0) Stop(SIGKILL, 0);
}

SampleCameraProcess::~SampleCameraProcess() {
    Stop(SIGTERM, 2000);
}

void SampleCameraProcess::Kill() {
    Stop(SIGKILL, 0);
}

void SampleCameraProcess::Freeze() {
    // The guard is vital: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

// Harmless to repeat, since pid_ and life_fd_ are both -1 afterwards; the destructor may therefore
// follow Kill. port_ keeps its value.
void SampleCameraProcess::Stop(int signal, int grace_ms) {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);  // a frozen server could not act on SIGTERM
        kill(pid_, signal);
    }
    // After the signal: a killed server must not start an orderly end first.
    if (life_fd_ >= 0) {
        close(life_fd_);
        life_fd_ = -1;
    }
    if (pid_ <= 0) return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) break;
        // With a grace of 0, a child not yet reaped at the first check gets SIGKILL at once, then
        // a blocking wait.
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

std::string SampleCameraProcess::Url(const std::string& camera, const std::string& query) const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/rlx01/" + camera + query;
}
