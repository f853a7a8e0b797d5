// relaylink's cascade signalling against the sample platform server on loopback: logins,
// PTZ and cascade stream requests, heartbeats, re-login after a server closes or dies,
// counted init and destroy, the refusing exports and the exported scoped lock.
//
// The signalling state is one per process and keeps every login, so each test logs in to
// addresses of its own (127.0.0.N); the keep-alive tick and heartbeat period are shortened.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "krt/krt.h"
#include "platform_server/SamplePlatformServer.h"
#include "protocol/DXProto.pb.h"
#include "qlog/qlog.h"
#include "relaylink/cascade_settings.h"
#include "relaylink/cascade_test_hooks.h"
#include "relaylink/relaylink_cascade.h"
#include "yardlink/settings.h"

namespace {

using namespace std::chrono_literals;
using platform_server::Rule;
using platform_server::SamplePlatformServer;
using sendImgInfo::ProtocolMessage;

constexpr int kTickMs = 20;
constexpr int kHeartbeatTicks = 5;

// A loopback address no other test of this process has logged in to.
std::string FreshAddress() {
    static std::atomic<int> next{0};
    const int n = next++;
    return "127.0." + std::to_string(n / 240) + "." + std::to_string(10 + n % 240);
}

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

stReqInit LoginRecord(const std::string& ip, int port) {
    stReqInit r{};
    std::strncpy(r.ip, ip.c_str(), sizeof r.ip - 1);
    r.port = port;
    return r;
}

stPtz PtzRecord(const char* cam, int command = 21) {
    stPtz p{};
    std::strncpy(p.camCode, cam, sizeof p.camCode);
    p.ptzCommand = command;
    p.action = 1;
    p.speed = 4;
    p.priority = 2;
    p.index = 3;
    return p;
}

stReqRealStream StreamRecord(const char* cam) {
    stReqRealStream r{};
    std::strncpy(r.camcode, cam, sizeof r.camcode);
    std::strcpy(r.recip, "10.1.2.3");
    r.recport = 9100;
    return r;
}

// A sample platform server on an address of its own.
struct Server {
    std::string address = FreshAddress();
    SamplePlatformServer server;

    Server() { EXPECT_TRUE(server.Start(0, address)); }
    int Login() {
        stReqInit r = LoginRecord(address, server.port());
        return CASC_Login(&r);
    }
    std::vector<platform_server::Received> Of(sendImgInfo::CommandType command) const {
        std::vector<platform_server::Received> out;
        for (auto& r : server.Requests())
            if (r.message.header().command() == command) out.push_back(r);
        return out;
    }
    void Answer(sendImgInfo::CommandType command, int error_code) {
        Rule rule;
        rule.error_code = error_code;
        server.SetRule(command, rule);
    }
};

// How many descriptors of this process are TCP sockets connected (or connecting) to
// address:port.
int ConnectionsTo(const std::string& address, int port) {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    // /proc/net/tcp names the remote end as the address's four bytes read as a little-endian
    // word, then the port, both in hexadecimal.
    char remote[32];
    std::snprintf(remote, sizeof remote, "%08X:%04X", static_cast<unsigned>(inet_addr(address.c_str())),
                  port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        count += peer == remote && inodes.count(inode);
    }
    return count;
}

// The sample server as its own process, to be killed and started again.
class ServerProcess {
  public:
    ~ServerProcess() { Kill(); }
    // Starts ./platform_server on `address` and `port` (0: ephemeral); the port it listens on.
    int Start(const std::string& address, int port) {
        int out[2];
        if (pipe(out) != 0) return -1;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string port_text = std::to_string(port);
            execl("./platform_server", "platform_server", "--address", address.c_str(), "--port",
                  port_text.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[128] = {};
        int listening = -1;
        if (fgets(line, sizeof line, lines)) {
            const std::string expected = "listening on " + address + ":%d";
            if (sscanf(line, expected.c_str(), &listening) != 1) listening = -1;
        }
        fclose(lines);
        return listening;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

class CascadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        yardlink::SetReplyWaitMs(2000);
        relaylink::SetTickMs(kTickMs);
        relaylink::SetHeartbeatTicks(kHeartbeatTicks);
        ASSERT_EQ(CASC_Init(), 0);
    }
    void TearDown() override { CASC_Destroy(); }

    qlog::Capture log_;
};

TEST_F(CascadeTest, LoginsGetHandlesInOrderAndOneConnectionPerAddress) {
    Server a, b;
    const int first = a.Login();
    ASSERT_GT(first, 0);
    EXPECT_EQ(b.Login(), first + 1);

    stReqInit again = LoginRecord(a.address, a.server.port());
    EXPECT_EQ(CASC_Login(&again), first);
    EXPECT_TRUE(log_.contains("Server is already login!"));
    EXPECT_TRUE(a.server.WaitForAccepted(1, 2s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a.server.AcceptedCount(), 1);

    // A second server on the same address is another login: its own handle and connection,
    // and PTZ requests of each handle reach its own server.
    platform_server::SamplePlatformServer neighbour;
    ASSERT_TRUE(neighbour.Start(0, a.address));
    stReqInit other_port = LoginRecord(a.address, neighbour.port());
    const int third = CASC_Login(&other_port);
    EXPECT_EQ(third, first + 2);
    EXPECT_TRUE(neighbour.WaitForAccepted(1, 2s));
    stPtz ptz = PtzRecord("dome-1");
    EXPECT_EQ(CASC_PTZCtrl(third, &ptz), 0);
    EXPECT_EQ(CASC_PTZCtrl(first, &ptz), 0);
    EXPECT_TRUE(neighbour.WaitForRequests(1, 2s));
    EXPECT_TRUE(a.server.WaitForRequests(1, 2s));
    std::this_thread::sleep_for(50ms);
    auto ptz_count = [](const platform_server::SamplePlatformServer& server) {
        size_t n = 0;
        for (const auto& received : server.Requests()) n += received.message.has_ptzctrlparammsg();
        return n;
    };
    EXPECT_EQ(ptz_count(neighbour), 1u);
    EXPECT_EQ(ptz_count(a.server), 1u);
}

TEST_F(CascadeTest, LoginRefusedWhenTheConnectCannotStart) {
    EXPECT_EQ(CASC_Login(nullptr), -1);
    stReqInit bad_port = LoginRecord(FreshAddress(), 0);
    EXPECT_EQ(CASC_Login(&bad_port), -1);
    EXPECT_TRUE(log_.contains("[Cascade Login]Login faild!", 5));
}

// What the server answers to a PTZ request, and what the caller gets.
TEST_F(CascadeTest, PtzResultFollowsTheServersErrorCode) {
    Server s;
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    struct Case {
        int error_code;
        int expected;
    };
    for (const Case c : {Case{0, 0}, Case{1, -1}, Case{-1, -1}, Case{0, 0}}) {
        SCOPED_TRACE(c.error_code);
        s.Answer(sendImgInfo::PTZCTRL_REQ, c.error_code);
        stPtz ptz = PtzRecord("dome-1");
        EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), c.expected);
    }
    EXPECT_TRUE(log_.contains("IOCL_SendPTZControl faild! errcode=1! ", 5));

    // What travelled: the camera code, the client id, and the cascade request inside.
    const auto sent = s.Of(sendImgInfo::PTZCTRL_REQ);
    ASSERT_EQ(sent.size(), 4u);
    const auto& payload = sent[0].message.ptzctrlparammsg();
    EXPECT_EQ(payload.monitorno(), "dome-1");
    EXPECT_TRUE(std::regex_match(payload.clientno(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-"
                                                                "[0-9A-F]{4}-[0-9A-F]{12}")))
        << payload.clientno();
    for (const auto& r : sent) EXPECT_EQ(r.message.ptzctrlparammsg().clientno(), payload.clientno());
    cascpackage::DXProtocolMessage inner;
    ASSERT_TRUE(inner.ParseFromString(payload.ptzctrlparam()));
    EXPECT_EQ(inner.header().command(), cascpackage::PTZCONTROL_REQ);
    EXPECT_EQ(inner.ptzcontrol().camcode(), "dome-1");
    EXPECT_EQ(inner.ptzcontrol().ptzcommand(), "21");
    EXPECT_EQ(inner.ptzcontrol().index(), "3");
}

TEST_F(CascadeTest, RequestsWithUnknownHandlesOrNoRecordAreRefused) {
    Server s;
    ASSERT_GT(s.Login(), 0);
    stPtz ptz = PtzRecord("dome-1");
    stReqRealStream stream = StreamRecord("cam1");
    EXPECT_EQ(CASC_PTZCtrl(0, &ptz), -1);
    EXPECT_TRUE(log_.contains("invalid client handle [0]! current max-session = "));
    EXPECT_EQ(CASC_StartRealStream(0, &stream), -1);
    EXPECT_EQ(CASC_StopRealStream(0, 0), -1);
    EXPECT_TRUE(log_.contains("invalid client handle [0]! current max-handle = "));
    EXPECT_EQ(CASC_PTZCtrl(1, nullptr), -1);
    EXPECT_EQ(CASC_StartRealStream(1, nullptr), -1);
    EXPECT_TRUE(s.Of(sendImgInfo::PTZCTRL_REQ).empty());
    EXPECT_TRUE(s.Of(sendImgInfo::PLAYVIEW_REQ).empty());
}

// Cascade stream start and stop as one script: the server's errorCode for each step and
// the caller's result.
TEST_F(CascadeTest, StreamStartAndStopFollowTheServersErrorCode) {
    Server s;
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    struct Step {
        const char* what;
        bool start;
        int session;  // for stops
        int error_code;
        int expected;
    };
    const Step steps[] = {
        {"start answered 0 is session 0", true, 0, 0, 0},
        {"stop of session 0", false, 0, 0, 0},
        {"stop of a session no longer held", false, 0, 0, -1},
        {"start answered -1 is refused", true, 0, -1, -1},
        {"start answered -2 is session -2", true, 0, -2, -2},
        {"stop refused by the server", false, -2, 5, -1},
        {"the refused stop can be repeated", false, -2, 0, 0},
    };
    size_t sent = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s.Answer(sendImgInfo::PLAYVIEW_REQ, step.error_code);
        stReqRealStream record = StreamRecord("cam-42");
        const int result =
            step.start ? CASC_StartRealStream(handle, &record) : CASC_StopRealStream(handle, step.session);
        EXPECT_EQ(result, step.expected);
        const bool should_send = step.start || std::string(step.what) != "stop of a session no longer held";
        sent += should_send;
        const auto requests = s.Of(sendImgInfo::PLAYVIEW_REQ);
        ASSERT_EQ(requests.size(), sent);
        const auto& payload = requests.back().message.playviewparammsg();
        // A stop names the camera recorded at its start.
        EXPECT_EQ(payload.monitorno(), "cam-42");
        cascpackage::DXProtocolMessage inner;
        ASSERT_TRUE(inner.ParseFromString(payload.playviewparam()));
        if (step.start) {
            EXPECT_EQ(inner.header().command(), cascpackage::START_REAL_STREAM_REQ);
            EXPECT_EQ(inner.realstream().command(), 2);
            EXPECT_EQ(inner.realstream().session(), -1);
            EXPECT_EQ(inner.realstream().ip(), "10.1.2.3");
            EXPECT_EQ(inner.realstream().port(), "9100");
        } else if (should_send) {
            EXPECT_EQ(inner.header().command(), cascpackage::STOP_REAL_STREAM_REQ);
            EXPECT_EQ(inner.realstream().command(), 1);
            EXPECT_EQ(inner.realstream().session(), step.session);
            EXPECT_FALSE(inner.realstream().has_camcode());
        }
    }
    EXPECT_TRUE(log_.contains("invalid preview session [0]! ", 5));
}

// Camera codes filling their whole field: the platform payload names all 32 characters;
// the start request inside carries at most 31, the PTZ request all 32.
TEST_F(CascadeTest, FullCameraCodeFieldsTravelWithinTheirSize) {
    Server s;
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    const std::string full(32, 'C');
    stReqRealStream start = StreamRecord("");
    std::memcpy(start.camcode, full.data(), 32);
    EXPECT_EQ(CASC_StartRealStream(handle, &start), 0);
    stPtz ptz = PtzRecord("");
    std::memcpy(ptz.camCode, full.data(), 32);
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), 0);
    EXPECT_EQ(CASC_StopRealStream(handle, 0), 0);

    const auto views = s.Of(sendImgInfo::PLAYVIEW_REQ);
    const auto ptzs = s.Of(sendImgInfo::PTZCTRL_REQ);
    ASSERT_EQ(views.size(), 2u);
    ASSERT_EQ(ptzs.size(), 1u);
    cascpackage::DXProtocolMessage inner;
    EXPECT_EQ(views[0].message.playviewparammsg().monitorno(), full);
    ASSERT_TRUE(inner.ParseFromString(views[0].message.playviewparammsg().playviewparam()));
    EXPECT_EQ(inner.realstream().camcode(), full.substr(0, 31));
    EXPECT_EQ(views[1].message.playviewparammsg().monitorno(), full);  // the stop
    EXPECT_EQ(ptzs[0].message.ptzctrlparammsg().monitorno(), full);
    ASSERT_TRUE(inner.ParseFromString(ptzs[0].message.ptzctrlparammsg().ptzctrlparam()));
    EXPECT_EQ(inner.ptzcontrol().camcode(), full);
}

// Heartbeats come once per period of connected ticks: never sooner and not at twice the
// period, and the ticks while a server is down are not counted; a failed heartbeat changes
// nothing. Times are the server's own receive stamps, so a slow test thread shifts none of them.
TEST_F(CascadeTest, HeartbeatsComeOncePerPeriod) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    constexpr int kTick = 40, kPeriod = 6;
    relaylink::SetTickMs(kTick);
    relaylink::SetHeartbeatTicks(kPeriod);
    // Only heartbeats reach a server in this test until its PTZ request at the end.
    auto heartbeats = [](const SamplePlatformServer& server, size_t count) {
        std::vector<Clock::time_point> at;
        if (!server.WaitForRequests(count, 10s)) return at;
        for (const auto& r : server.Requests())
            if (r.message.header().command() == sendImgInfo::HEARTBEAT_REQ) at.push_back(r.arrived);
        return at;
    };
    Server s;
    ASSERT_GT(s.Login(), 0);
    const auto at = heartbeats(s.server, 7);
    ASSERT_GE(at.size(), 7u);
    auto shortest = milliseconds::max();
    for (size_t i = 1; i < at.size(); ++i)
        shortest = std::min(shortest, duration_cast<milliseconds>(at[i] - at[i - 1]));
    // Ticks are never shorter than the tick; the shortest gap is one period, not two.
    EXPECT_GE(shortest.count(), (kPeriod - 1) * kTick - 10);
    EXPECT_LE(shortest.count(), kPeriod * kTick * 3 / 2);

    // Most of a period after a heartbeat the server goes away for many periods, then comes
    // back on its address and port: the first heartbeat still waits for a whole period of
    // connected ticks, counted from the new login, which comes after the server's start.
    std::this_thread::sleep_for(milliseconds((kPeriod - 2) * kTick));
    s.server.Stop();
    std::this_thread::sleep_for(milliseconds(6 * kPeriod * kTick));
    SamplePlatformServer back;
    const auto started = Clock::now();
    ASSERT_TRUE(back.Start(s.server.port(), s.address));
    const auto first = heartbeats(back, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GE(duration_cast<milliseconds>(first[0] - started).count(), (kPeriod - 1) * kTick - 20);

    Rule failing;
    failing.error_code = 5;
    back.SetRule(sendImgInfo::HEARTBEAT_REQ, failing);
    log_.clear();
    ASSERT_TRUE(WaitUntil([&] { return log_.contains("[Cascade Heartbeat]Heart beat faild!", 5); }));
    stPtz ptz = PtzRecord("dome-1");
    EXPECT_EQ(CASC_PTZCtrl(s.Login(), &ptz), 0);
    EXPECT_EQ(back.AcceptedCount(), 1);
}

// A server that closes its connection is logged in to again, and only that one: requests
// to the others go on meanwhile.
TEST_F(CascadeTest, TheServerThatClosedIsLoggedInAgain) {
    Server older, newer;
    const int older_handle = older.Login();
    const int newer_handle = newer.Login();
    ASSERT_GT(older_handle, 0);
    ASSERT_GT(newer_handle, 0);
    ASSERT_TRUE(older.server.WaitForAccepted(1, 2s));
    ASSERT_TRUE(newer.server.WaitForAccepted(1, 2s));

    older.server.DropAll();
    ASSERT_TRUE(older.server.WaitForAccepted(2, 5s));
    EXPECT_TRUE(WaitUntil([&] { return log_.contains("[Cascade ReLogin]ReLogin successful!"); }));
    stPtz ptz = PtzRecord("dome-1");
    EXPECT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(older_handle, &ptz) == 0; }));
    EXPECT_EQ(CASC_PTZCtrl(newer_handle, &ptz), 0);
    EXPECT_EQ(newer.server.AcceptedCount(), 1);
}

// The server process dies: its requests fail at once ("disconnect") while the keep-alive
// thread keeps trying; once it runs again on its port, the client logs in again by itself.
TEST_F(CascadeTest, KilledServerIsLoggedInAgainWhenItReturns) {
    const std::string address = FreshAddress();
    ServerProcess process;
    const int port = process.Start(address, 0);
    ASSERT_GT(port, 0);
    Server other;
    stReqInit record = LoginRecord(address, port);
    const int handle = CASC_Login(&record);
    ASSERT_GT(handle, 0);
    const int other_handle = other.Login();
    stPtz ptz = PtzRecord("dome-2");
    ASSERT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(handle, &ptz) == 0; }));

    process.Kill();
    ASSERT_TRUE(WaitUntil([&] { return log_.contains("[Cascade ReLogin]ReLogin in!"); }));
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), -1);
    // Between attempts the server is marked down and requests fail without trying.
    EXPECT_TRUE(WaitUntil([&] {
        EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), -1);
        return log_.contains("[Cascade PTZ]Connection is disconnect!", 5);
    }));
    EXPECT_EQ(CASC_PTZCtrl(other_handle, &ptz), 0);  // the other server is not affected

    ASSERT_EQ(process.Start(address, port), port);
    EXPECT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(handle, &ptz) == 0; }));
    EXPECT_EQ(other.server.AcceptedCount(), 1);
}

// A server that closes the connection while a request waits on it: the close callback runs
// while the request holds its lock, and neither waits for the other.
TEST_F(CascadeTest, CloseDuringARequestNeitherDeadlocksNorLosesTheServer) {
    Server s;
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    yardlink::SetReplyWaitMs(300);  // the dropped request waits for its reply until then
    Rule drop;
    drop.action = Rule::Action::kDrop;
    s.server.SetRule(sendImgInfo::PTZCTRL_REQ, drop);
    stPtz ptz = PtzRecord("dome-3");
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), -1);
    ASSERT_TRUE(s.server.WaitForAccepted(2, 5s));
    s.Answer(sendImgInfo::PTZCTRL_REQ, 0);
    EXPECT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(handle, &ptz) == 0; }));
}

// Several tiles sending requests while the server keeps dropping connections: every call
// ends with 0 or -1, and afterwards the server is usable again.
TEST_F(CascadeTest, ConcurrentRequestsWhileConnectionsDrop) {
    Server s;
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    yardlink::SetReplyWaitMs(300);  // requests caught by a drop wait until then
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> tiles;
    for (int t = 0; t < 4; ++t) {
        tiles.emplace_back([&, t] {
            while (!stop) {
                int result;
                if (t % 2 == 0) {
                    stPtz ptz = PtzRecord("dome-4");
                    result = CASC_PTZCtrl(handle, &ptz);
                } else {
                    stReqRealStream record = StreamRecord("cam-4");
                    const int session = CASC_StartRealStream(handle, &record);
                    result = session == -1 ? -1 : CASC_StopRealStream(handle, session);
                }
                EXPECT_TRUE(result == 0 || result == -1);
                ++calls;
            }
        });
    }
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(40ms);
        s.server.DropAll();
    }
    stop = true;
    for (auto& t : tiles) t.join();
    EXPECT_GT(calls.load(), 0);
    stPtz ptz = PtzRecord("dome-4");
    EXPECT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(handle, &ptz) == 0; }));
}

// Tiles init and destroy on their own: the client serves until the last one leaves, and a
// later init brings the known servers back.
TEST_F(CascadeTest, InitAndDestroyAreCountedPerUser) {
    Server s;
    ASSERT_EQ(CASC_Init(), 0);  // a second tile
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    stPtz ptz = PtzRecord("dome-5");
    ASSERT_EQ(CASC_PTZCtrl(handle, &ptz), 0);

    CASC_Destroy();  // the second tile closes; the first goes on
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), 0);
    const size_t beats = s.Of(sendImgInfo::HEARTBEAT_REQ).size();
    EXPECT_TRUE(WaitUntil([&] { return s.Of(sendImgInfo::HEARTBEAT_REQ).size() > beats; }));
    EXPECT_EQ(s.server.AcceptedCount(), 1);

    CASC_Destroy();  // the last user: everything stops
    EXPECT_TRUE(s.server.WaitForOpen(0, 2s));
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), -1);
    EXPECT_EQ(s.Login(), -1);

    ASSERT_EQ(CASC_Init(), 0);  // a new tile: the known server is logged in to again
    EXPECT_EQ(s.Login(), handle);
    EXPECT_TRUE(s.server.WaitForAccepted(2, 5s));
    EXPECT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(handle, &ptz) == 0; }));
}

// After the last destroy and a new init, logging in to a known server gives its handle
// logged in again at once (the keep-alive tick is made too long to do it).
TEST_F(CascadeTest, ALoginAfterAFullStopGivesALiveHandleAtOnce) {
    Server s;
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    // The login's connect runs in the background: a destroy before it reached the server
    // would leave nothing for the server to count.
    ASSERT_TRUE(s.server.WaitForAccepted(1, 5s));
    CASC_Destroy();
    EXPECT_TRUE(s.server.WaitForOpen(0, 2s));
    relaylink::SetTickMs(60000);
    ASSERT_EQ(CASC_Init(), 0);
    EXPECT_EQ(s.Login(), handle);
    stPtz ptz = PtzRecord("dome-6");
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), 0);
    EXPECT_EQ(s.server.AcceptedCount(), 2);
}

// The last destroy ends the server's connection before it returns, whatever the login left
// behind: only its connect (perhaps still under way), an answered request, or a request still
// waiting for its reply (which fails at once). Nothing of it is used after a new init: the
// process holds the new connection only, and a server that serves one connection at a time
// answers the new login's request at once, on its newest connection.
TEST_F(CascadeTest, TheLastDestroyClosesTheConnectionBeforeItReturns) {
    yardlink::SetReplyWaitMs(20000);  // a request the destroy left waiting would wait this long
    const std::string address = FreshAddress();
    SamplePlatformServer server;
    server.SetOneConnectionAtATime(true);
    ASSERT_TRUE(server.Start(0, address));
    stReqInit login = LoginRecord(address, server.port());
    stPtz ptz = PtzRecord("dome-9");
    Rule stall;
    stall.action = Rule::Action::kStall;
    auto ptz_requests = [&] {
        std::vector<platform_server::Received> out;
        for (const auto& received : server.Requests())
            if (received.message.has_ptzctrlparammsg()) out.push_back(received);
        return out;
    };
    enum class Left { kConnect, kAnsweredRequest, kWaitingRequest };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const Left left = static_cast<Left>(round % 3);
        const int handle = CASC_Login(&login);
        ASSERT_GT(handle, 0);
        if (left != Left::kConnect) {
            ASSERT_EQ(CASC_PTZCtrl(handle, &ptz), 0);
            EXPECT_EQ(ptz_requests().back().connection, server.AcceptedCount());
            EXPECT_EQ(ConnectionsTo(address, server.port()), 1);
        }
        std::future<int> waiting;
        if (left == Left::kWaitingRequest) {
            server.SetRule(sendImgInfo::PTZCTRL_REQ, stall);
            const size_t before = ptz_requests().size();
            waiting = std::async(std::launch::async, [&] { return CASC_PTZCtrl(handle, &ptz); });
            ASSERT_TRUE(WaitUntil([&] { return ptz_requests().size() > before; }));
        }
        CASC_Destroy();
        EXPECT_EQ(ConnectionsTo(address, server.port()), 0);
        if (left == Left::kWaitingRequest) {
            ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(waiting.get(), -1);
            server.SetRule(sendImgInfo::PTZCTRL_REQ, Rule{});
        }
        ASSERT_EQ(CASC_Init(), 0);
    }
}

// A login still connecting when the last destroy comes: the destroy waits for it, so the
// server ends up down with the others, and after the next init it works.
TEST_F(CascadeTest, ALoginOverlappingTheLastDestroyLeavesNoDeadServerBehind) {
    Server s;
    std::atomic<bool> destroyed{false};
    std::thread destroyer;
    relaylink::test::SetLoginHook([&] {
        destroyer = std::thread([&] {
            CASC_Destroy();
            destroyed = true;
        });
        WaitUntil([&] { return destroyed.load(); }, 500ms);
    });
    const int handle = s.Login();
    destroyer.join();
    ASSERT_EQ(CASC_Init(), 0);
    if (handle == -1) return;  // refused: nothing was left behind
    stPtz ptz = PtzRecord("dome-7");
    EXPECT_EQ(s.Login(), handle);
    EXPECT_TRUE(WaitUntil([&] { return CASC_PTZCtrl(handle, &ptz) == 0; }));
}

// A tile whose init failed still calls destroy: that must not stop the client under the
// tile that is running.
TEST_F(CascadeTest, AFailedInitIsCountedSoItsDestroyLeavesTheOthersRunning) {
    Server s;
    CASC_Destroy();  // the fixture's user: the client stops
    relaylink::test::FailNextClientStart();
    EXPECT_EQ(CASC_Init(), -1);  // tile A
    ASSERT_EQ(CASC_Init(), 0);   // tile B starts the client
    const int handle = s.Login();
    ASSERT_GT(handle, 0);
    CASC_Destroy();  // tile A leaves
    stPtz ptz = PtzRecord("dome-8");
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), 0);
    EXPECT_EQ(s.server.AcceptedCount(), 1);
}

TEST(CascadeWithoutInit, CallsAreRefusedAndAnExtraDestroyCountsNothing) {
    qlog::Capture log;
    Server s;
    EXPECT_EQ(s.Login(), -1);
    EXPECT_TRUE(log.contains("yardlink not been init!", 5));
    stPtz ptz = PtzRecord("dome-6");
    EXPECT_EQ(CASC_PTZCtrl(1, &ptz), -1);
    EXPECT_EQ(CASC_StopRealStream(1, 0), -1);

    CASC_Destroy();  // without an init: only logged
    ASSERT_EQ(CASC_Init(), 0);
    const int handle = s.Login();
    EXPECT_GT(handle, 0);
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), 0);
    CASC_Destroy();
    EXPECT_EQ(CASC_PTZCtrl(handle, &ptz), -1);
}

// A host that ends without the last CASC_Destroy: the keep-alive thread and the server's
// connection are still alive when the library's objects are destroyed at exit.
TEST(CascadeAtExit, HostEndingWithoutDestroyExitsCleanly) {
    Server s;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string port = std::to_string(s.server.port());
            execl("./relaylink_exit_without_destroy", "relaylink_exit_without_destroy", s.address.c_str(),
                  port.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_FALSE(s.Of(sendImgInfo::PTZCTRL_REQ).empty());
}

TEST(CascadeRefusedExports, EachRefusesAndLogsItsOwnName) {
    struct Export {
        const char* name;
        std::function<int()> call;
    };
    const Export exports[] = {
        {"CASC_StartRealStreamEx", [] { return CASC_StartRealStreamEx(0, 0); }},
        {"CASC_StopRealStreamEx", [] { return CASC_StopRealStreamEx(1, -1); }},
        {"CASC_GetHistoryFile", [] { return CASC_GetHistoryFile(0, 0); }},
        {"CASC_StartPlayBackEx", [] { return CASC_StartPlayBackEx(0, 0); }},
        {"CASC_StartPlayBackControlEx", [] { return CASC_StartPlayBackControlEx(0, 0); }},
        {"CASC_StopPlayBackEx", [] { return CASC_StopPlayBackEx(0, 0); }},
        {"CASC_PictureCapture", [] { return CASC_PictureCapture(0, 0, 0, 0); }},
        {"CASC_StartRecord", [] { return CASC_StartRecord(0, 0, 0); }},
        {"CASC_StopRecord", [] { return CASC_StopRecord(0, 0); }},
        {"CASC_OpenSound", [] { return CASC_OpenSound(0, 0); }},
        {"CASC_CloseSound", [] { return CASC_CloseSound(0, 0); }},
        {"CASC_SetVolume", [] { return CASC_SetVolume(0, 0, 100); }},
        {"CASC_GetRealMediaUrl", [] { return CASC_GetRealMediaUrl(0, 0); }},
        {"CASC_StopTQVoiceTalk", [] { return CASC_StopTQVoiceTalk(0, 0); }},
        {"CASC_GetHistoryFileUrl", [] { return CASC_GetHistoryFileUrl(0, 0); }},
        {"CASC_StartPlayBack", [] { return CASC_StartPlayBack(0, 0); }},
        {"CASC_StartPlayBackControl", [] { return CASC_StartPlayBackControl(0, 0); }},
        {"CASC_StopPlayBack", [] { return CASC_StopPlayBack(0, 0); }},
        {"CASC_GetMoxVoiceUrl", [] { return CASC_GetMoxVoiceUrl(0, 0); }},
        {"CASC_CatalogQuery", [] { return CASC_CatalogQuery(0, 0); }},
        {"CASC_TestWebFunction", [] { return CASC_TestWebFunction(0, 0); }},
        {"CASC_GetVoiceType", [] { return CASC_GetVoiceType(0, 0); }},
        {"CASC_StartVoiceTalk", [] { return CASC_StartVoiceTalk(0, 0); }},
        {"CASC_SendVoiceData", [] { return CASC_SendVoiceData(0, 0, 0, 0); }},
        {"CASC_StopVoiceTalk", [] { return CASC_StopVoiceTalk(0, 0); }},
        {"CASC_IsConfigTransCode", [] { return CASC_IsConfigTransCode(0, 0); }},
        {"CASC_StartTQVoiceTalk", [] { return CASC_StartTQVoiceTalk(0, 0); }},
        {"CASC_SendTQVoiceTalk", [] { return CASC_SendTQVoiceTalk(0, 0, 0); }},
    };
    ASSERT_EQ(std::size(exports), 28u);
    void* library = dlopen("librelaylink.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(dlsym(library, e.name), nullptr);  // exported under its own name
        qlog::Capture log;
        EXPECT_EQ(e.call(), -1);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 5);
        EXPECT_EQ(lines[0].module, "CascadeDll");
        EXPECT_NE(lines[0].text.find("<" + std::string(e.name) + ">,Invalid invoke!"), std::string::npos)
            << lines[0].text;
    }
    dlclose(library);
}

// The tile wall takes the scoped lock from this library: its constructor locks, its
// destructor unlocks.
TEST(CascadeExportedGuard, ConstructorLocksAndDestructorUnlocks) {
    void* library = dlopen("librelaylink.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    using Ctor = void (*)(void* self, KRT_Mutex* mutex);
    using Dtor = void (*)(void* self);
    auto construct = reinterpret_cast<Ctor>(dlsym(library, "_ZN9KRT_GuardC1EP9KRT_Mutex"));
    auto destroy = reinterpret_cast<Dtor>(dlsym(library, "_ZN9KRT_GuardD1Ev"));
    ASSERT_NE(construct, nullptr);
    ASSERT_NE(destroy, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(construct), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("librelaylink.so"), std::string::npos);

    KRT_Mutex mutex;
    alignas(KRT_Guard) unsigned char storage[sizeof(KRT_Guard)];
    construct(storage, &mutex);
    bool locked_elsewhere = true;
    std::thread([&] {
        locked_elsewhere = !mutex.TryLock();
        if (!locked_elsewhere) mutex.Unlock();
    }).join();
    EXPECT_TRUE(locked_elsewhere);
    destroy(storage);
    std::thread([&] {
        locked_elsewhere = !mutex.TryLock();
        if (!locked_elsewhere) mutex.Unlock();
    }).join();
    EXPECT_FALSE(locked_elsewhere);
    dlclose(library);
}

}  // namespace
