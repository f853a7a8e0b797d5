// Sockets in a private folder: which folders are taken, and what a connect finds there.
#include "sockfolder/sockfolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives each test a new folder below /tmp, so tests running side by side do not meet, and removes
// it with all its contents afterwards.
class SockFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X
        // characters.
        char pattern[] = "/tmp/sockfolder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all does not throw for file system errors, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    std::string base_;
};

// Owns one stream socket for its scope. Closing a bound socket leaves its name in the folder,
// which the "ended" case below relies on.
struct Socket {
    Socket() : fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd >= 0) close(fd);
    }
    int fd;
};

TEST_F(SockFolderTest, OnlyAPrivateFolderOfTheUserIsTaken) {
    struct Case {
        const char* what;
        // Prepares what stands at the path before Open is called; a plain function pointer
        // suffices because the lambdas capture nothing.
        void (*make)(const std::string& path, const std::string& base);
        bool create;
        bool taken;
        const char* said;  // part of the refusal's sentence
    };
    const Case cases[] = {
        {"a folder of mode 0700", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); },
         false, true, ""},
        {"a folder made on the way", [](const std::string&, const std::string&) {}, true, true, ""},
        {"no folder", [](const std::string&, const std::string&) {}, false, false, "cannot open"},
        {"a folder others may enter",
         [](const std::string& p, const std::string&) {
             mkdir(p.c_str(), 0700);
             // mkdir's mode is cut by the umask: with 077, 0711 would become 0700 and the folder
             // would be private after all. chmod sets the mode exactly.
             chmod(p.c_str(), 0711);
         },
         false, false, "is not a private folder"},
        {"a folder of another user",
         [](const std::string& p, const std::string&) {
             mkdir(p.c_str(), 0700);
             // Giving a folder away needs privileges. Without them chown fails and the folder is
             // opened to others instead, which has to be refused with the same words. The other id
             // is chosen to differ from the user running the test.
             if (chown(p.c_str(), getuid() == 65534 ? 65533 : 65534, -1) != 0) chmod(p.c_str(), 0755);
         },
         false, false, "is not a private folder"},
        {"a link to a private folder",
         [](const std::string& p, const std::string& base) {
             mkdir((base + "/real").c_str(), 0700);
             // The target alone would be a proper private folder, so the refusal can come from the
             // link only.
             symlink((base + "/real").c_str(), p.c_str());
         },
         true, false, "not a folder of its own"},
        {"a file", [](const std::string& p, const std::string&) { std::ofstream(p) << "x"; }, true, false,
         "not a folder of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = base_ + "/case";
        // The cases share one path, so what the last one left has to go first. For a link
        // remove_all takes the link and not its target, hence the second call.
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(base_ + "/real");
        c.make(path, base_);
        sockfolder::Folder folder = sockfolder::Folder::Open(path, c.create);
        EXPECT_EQ(folder.is_open(), c.taken) << folder.error();
        if (c.taken) {
            // Asks the open descriptor and not the path, so it is the folder really opened whose
            // mode is checked.
            struct stat st {};
            ASSERT_EQ(fstat(folder.fd(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_NE(folder.error().find(c.said), std::string::npos) << folder.error();
            EXPECT_NE(folder.error().find(path), std::string::npos) << "the sentence names the folder";
        }
    }
}

TEST_F(SockFolderTest, ConnectFindsOnlySocketsThatListenAndFollowsNoLinks) {
    sockfolder::Folder folder = sockfolder::Folder::Open(base_ + "/sockets", true);
    ASSERT_TRUE(folder.is_open()) << folder.error();
    const std::string dir = base_ + "/sockets/";
    Socket live;
    ASSERT_EQ(folder.Bind(live.fd, "live"), 0);
    // Connections to a listening local socket complete without an accept, so the test needs no
    // server thread.
    ASSERT_EQ(listen(live.fd, 1), 0);
    {
        // Bound but not listening, then closed at the end of the block: its name stays, and a
        // connect to it is refused.
        Socket ended;
        ASSERT_EQ(folder.Bind(ended.fd, "ended"), 0);
    }
    std::ofstream(dir + "file") << "x";
    // Leads to the socket that listens. Were links followed, connecting through it would succeed
    // instead of giving ENOTSOCK.
    ASSERT_EQ(symlink((dir + "live").c_str(), (dir + "link").c_str()), 0);
    Socket again;
    EXPECT_EQ(folder.Bind(again.fd, "live"), -1) << "a name in use is not taken over";
    EXPECT_EQ(errno, EADDRINUSE);

    struct Case {
        const char* name;
        int error;  // 0: connected
    } const cases[] = {
        {"live", 0}, {"ended", ECONNREFUSED}, {"absent", ENOENT}, {"file", ENOTSOCK}, {"link", ENOTSOCK},
    };
    for (const Case& c : cases) {
        // A new socket for each case, since a connected stream socket cannot be connected again.
        Socket client;
        const int rc = folder.Connect(client.fd, c.name);
        // A successful call does not reset errno, so it is read only after a failure.
        EXPECT_EQ(rc == 0 ? 0 : errno, c.error) << c.name;
    }
    struct stat st {};
    // lstat looks at the name itself, which shows that the socket is still there and open to its
    // owner alone.
    ASSERT_EQ(lstat((dir + "live").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(folder.Remove("ended"));
    EXPECT_FALSE(std::filesystem::exists(dir + "ended"));
}

}  // namespace
