// Pipes between two processes in folders of any depth: a socket address holds at most 107
// bytes of path, and neither a deep $XDG_RUNTIME_DIR nor a long pipe name may keep a pipe
// from working.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "pipe_fixture.h"
#include "pipe_greeting.h"
#include "qlog/qlog.h"

extern char** environ;

namespace {

using pipetest::PipeFolderTest;

std::string PeerPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pipe_peer").string();
}

// Makes a folder whose path is exactly `length` characters, below `base`.
std::string FolderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        const size_t left = length - path.size() - 1;  // after the '/'
        // Each component stays well under the file-name limit, and none is left empty.
        size_t part = std::min<size_t>(left, 200);
        if (left > 200 && left - part < 2) part -= 2;
        path += "/" + std::string(part, 'd');
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "";
    }
    return path;
}

// The peer program in its own process, its standard output read through a pipe.
class Peer {
  public:
    Peer(const char* role, const std::string& pipe_name) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = PeerPath();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(role),
                        const_cast<char*>(pipe_name.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~Peer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Waits (bounded) for the peer's "ready" line.
    bool WaitReady() {
        std::string seen;
        while (seen.find("ready\n") == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return false;
            char chunk[64];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            seen.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    // The peer's exit status (bounded wait), -1 when it did not end in time.
    int Exit() {
        for (int i = 0; i < 2000 && pid_ > 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST_F(PipeFolderTest, PipesWorkBetweenTwoProcessesWhateverTheFolderDepth) {
    const std::string short_name = "\\\\.\\pipe\\{0A1B2C3D-0000-1111-2222-333344445555}";
    // The longest name there is: too long even beside the shortest path to a folder.
    const std::string long_name = "\\\\.\\pipe\\" + std::string(100, 'n');
    for (size_t depth : {20u, 80u, 150u, 400u}) {
        const std::string runtime = FolderOfLength(runtime_dir_, depth);
        ASSERT_EQ(runtime.size(), depth);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (const std::string& name : {short_name, long_name}) {
            for (bool we_serve : {true, false}) {
                SCOPED_TRACE("folder of " + std::to_string(depth) + " characters, name of " +
                             std::to_string(name.size()) + ", " + (we_serve ? "server here" : "client here"));
                std::string failure;
                int peer_exit = -1;
                if (we_serve) {
                    std::unique_ptr<Peer> peer;
                    failure =
                        pipetest::Greet(true, name, [&] { peer = std::make_unique<Peer>("connect", name); });
                    if (peer) peer_exit = peer->Exit();
                } else {
                    Peer peer("serve", name);
                    ASSERT_TRUE(peer.WaitReady());
                    failure = pipetest::Greet(false, name, [] {});
                    peer_exit = peer.Exit();
                }
                EXPECT_EQ(failure, "");
                EXPECT_EQ(peer_exit, 0);
                // Nothing is left behind: neither the socket nor its lock file.
                std::error_code error;
                EXPECT_TRUE(std::filesystem::is_empty(runtime + "/pipecourier", error)) << error.message();
            }
        }
    }
}

// Refusals say why, at any depth: a name too long, a folder others may enter.
TEST_F(PipeFolderTest, RefusedPipesSayWhyAtAnyDepth) {
    const std::string runtime = FolderOfLength(runtime_dir_, 400);
    ASSERT_EQ(runtime.size(), 400u);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    struct Case {
        std::string name;
        mode_t folder_mode;  // 0: no folder made beforehand
        std::string logged;
    };
    const Case cases[] = {
        {"\\\\.\\pipe\\" + std::string(101, 'n'), 0, "only letters, digits and {}-_. up to 100 characters"},
        {"\\\\.\\pipe\\open", 0755, "is not a private folder of this user"},
        {"\\\\.\\pipe\\open", 0750, "is not a private folder of this user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " " + c.logged);
        const std::string folder = runtime + "/pipecourier";
        std::filesystem::remove_all(folder);
        if (c.folder_mode != 0) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        }
        qlog::Capture log;
        std::unique_ptr<ipc::ITransferServer, void (*)(ipc::ITransferServer*)> server(
            ipc::CreateTransferServer(ipc::IMP_TYPE_NAMED_PIPE), &ipc::DestoryTransferServer);
        EXPECT_FALSE(server->Start(c.name.c_str(), 0x500000, 0));
        std::unique_ptr<ipc::ITransferClient, void (*)(ipc::ITransferClient*)> client(
            ipc::CreateTransferClient(ipc::IMP_TYPE_NAMED_PIPE), &ipc::DestoryTransferClient);
        EXPECT_FALSE(client->Connect(c.name.c_str(), 0x500000, 0));
        EXPECT_EQ(log.count(c.logged), 2u) << "both ends say why";
    }
}

}  // namespace
