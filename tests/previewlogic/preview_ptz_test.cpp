// A tile's PTZ queue and thread against sample platform servers: requests reach the server
// as cascade PTZ messages, one at a time and in queue order, each at its own camera's
// gateway; failures come back as BUSINES_MSG_PTZ_FAILED.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>

#include "preview_fixture.h"
#include "protocol/DXProto.pb.h"
#include "relaylink/cascade_test_hooks.h"

namespace previewtest {
namespace {

struct SentPtz {
    std::string camcode;
    std::string command;
    std::string action;
    std::string priority;
    std::string speed;
    std::chrono::steady_clock::time_point arrived;
};

// The PTZ commands a server received, decoded from their cascade payload.
std::vector<SentPtz> PtzOf(const platform_server::SamplePlatformServer& server) {
    std::vector<SentPtz> out;
    for (const auto& received : server.Requests()) {
        if (!received.message.has_ptzctrlparammsg()) continue;
        cascpackage::DXProtocolMessage inner;
        if (!inner.ParseFromString(received.message.ptzctrlparammsg().ptzctrlparam())) continue;
        const auto& ptz = inner.ptzcontrol();
        out.push_back(
            {ptz.camcode(), ptz.ptzcommand(), ptz.action(), ptz.priority(), ptz.speed(), received.arrived});
    }
    return out;
}

_tagPtzReq Request(const std::string& gatewayIp, int gatewayPort, int command, int action,
                   const char* camera = "cam7") {
    _tagPtzReq request{};
    request.action = action;
    request.command = command;
    request.gatewayPort = gatewayPort;
    std::strcpy(request.cameraIndexCode, camera);
    std::strcpy(request.gatewayIp, gatewayIp.c_str());
    return request;
}

class PtzFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = std::make_unique<ModuleFolder>("");
        yardlink::SetReplyWaitMs(3000);
        logic_ = std::make_unique<CPreviewLogic>();
        logic_->SetBusinessSink(&Sink::Entry, &sink_);
    }
    void TearDown() override { logic_.reset(); }

    std::unique_ptr<ModuleFolder> module_;
    Sink sink_;
    std::unique_ptr<CPreviewLogic> logic_;
};

TEST_F(PtzFixture, RequestsReachTheServerOneAtATimeInQueueOrder) {
    platform_server::SamplePlatformServer server;
    ASSERT_TRUE(server.Start(0, "127.0.0.2"));
    platform_server::Rule slow;
    slow.delay_ms = 100;
    server.SetRule(sendImgInfo::PTZCTRL_REQ, slow);

    // The tile never played: it logs in with the first request's gateway.
    const int commands[] = {21, 22, 23, 24, 25};
    for (int i = 0; i < 5; ++i) {
        _tagPtzReq request = Request("127.0.0.2", server.port(), commands[i], i % 2);
        ASSERT_TRUE(logic_->PushPtz(&request));
        std::memset(&request, 0, sizeof request);  // the queue keeps its own copy
    }
    ASSERT_TRUE(PollUntil([&] { return PtzOf(server).size() >= 5; }, 20s));

    const std::vector<SentPtz> sent = PtzOf(server);
    ASSERT_EQ(sent.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].camcode, "cam7");
        EXPECT_EQ(sent[i].command, std::to_string(commands[i]));
        EXPECT_EQ(sent[i].action, std::to_string(i % 2));
        EXPECT_EQ(sent[i].priority, "50");
        EXPECT_EQ(sent[i].speed, "4");
    }
    // Each request leaves only after the previous one was answered, which the server does
    // 100 ms after it arrived (times taken by the server, so the test's own pace adds nothing).
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].arrived - sent[i - 1].arrived, 100ms) << i;
    EXPECT_EQ(sink_.Count(BUSINES_MSG_PTZ_FAILED), 0u);
}

TEST_F(PtzFixture, TheRequestsSpeedIsSentWhenItIsOneToSeven) {
    platform_server::SamplePlatformServer server;
    ASSERT_TRUE(server.Start(0, "127.0.0.2"));
    const struct {
        int speed;
        const char* sent;
    } cases[] = {{1, "1"}, {6, "6"}, {7, "7"}, {0, "4"}, {8, "4"}, {-3, "4"}};
    for (const auto& c : cases) {
        _tagPtzReq request = Request("127.0.0.2", server.port(), 21, 0);
        request.speed = c.speed;
        ASSERT_TRUE(logic_->PushPtz(&request));
    }
    ASSERT_TRUE(PollUntil([&] { return PtzOf(server).size() >= std::size(cases); }, 20s));
    const std::vector<SentPtz> sent = PtzOf(server);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sent[i].speed, cases[i].sent) << cases[i].speed;
}

// Gateways on two addresses, and two on one address (their ports alone tell them apart).
TEST_F(PtzFixture, EachRequestGoesToItsOwnCamerasGateway) {
    const std::pair<const char*, const char*> addresses[] = {{"127.0.0.3", "127.0.0.4"},
                                                             {"127.0.0.1", "127.0.0.1"}};
    for (const auto& [a, b] : addresses) {
        SCOPED_TRACE(std::string(a) + " and " + b);
        platform_server::SamplePlatformServer first, second;
        ASSERT_TRUE(first.Start(0, a));
        ASSERT_TRUE(second.Start(0, b));
        const _tagPtzReq requests[] = {Request(a, first.port(), 21, 0, "camA"),
                                       Request(b, second.port(), 22, 0, "camB"),
                                       Request(a, first.port(), 23, 1, "camA")};
        for (const _tagPtzReq& request : requests) ASSERT_TRUE(logic_->PushPtz(&request));
        ASSERT_TRUE(PollUntil(
            [&] { return PtzOf(first).size() + PtzOf(second).size() >= std::size(requests); }, 20s));
        ASSERT_EQ(PtzOf(first).size(), 2u);
        ASSERT_EQ(PtzOf(second).size(), 1u);
        EXPECT_EQ(PtzOf(first)[0].command, "21");
        EXPECT_EQ(PtzOf(first)[1].command, "23");
        EXPECT_EQ(PtzOf(second)[0].camcode, "camB");
        EXPECT_EQ(sink_.Count(BUSINES_MSG_PTZ_FAILED), 0u);
    }
}

// A start logs in to a gateway that shares its address with the gateway of the requests
// queued behind it: every request still reaches its own gateway.
TEST_F(PtzFixture, RequestsQueuedBehindAStartAtAnotherPortOfTheAddressReachTheirOwnGateway) {
    platform_server::SamplePlatformServer requested, started;
    ASSERT_TRUE(requested.Start(0, "127.0.0.1"));
    ASSERT_TRUE(started.Start(0, "127.0.0.1"));
    // A camera whose stream cannot open: only the start's login matters here.
    logic_->StartRealPlay(Block(started.port(), 9, "127.0.0.1"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(started.WaitForAccepted(1, 20s)) << "the start logged in to its gateway";
    for (int i = 0; i < 8; ++i) {
        const _tagPtzReq request = Request("127.0.0.1", requested.port(), 21 + i, 0, "camA");
        ASSERT_TRUE(logic_->PushPtz(&request));
    }
    ASSERT_TRUE(PollUntil([&] { return PtzOf(requested).size() + PtzOf(started).size() >= 8; }, 20s));
    EXPECT_EQ(PtzOf(requested).size(), 8u);
    EXPECT_TRUE(PtzOf(started).empty());
    EXPECT_EQ(sink_.Count(BUSINES_MSG_PTZ_FAILED), 0u);
    logic_->StopRealPlay(true);
}

TEST_F(PtzFixture, ARequestIsSentWithItsOwnLoginWhenAStartLogsInElsewhereMeanwhile) {
    platform_server::SamplePlatformServer first, second;
    ASSERT_TRUE(first.Start(0, "127.0.0.3"));
    ASSERT_TRUE(second.Start(0, "127.0.0.4"));
    // While the request logs in to its gateway, the tile starts a camera of another gateway:
    // the start's login waits for the request's and follows right after it.
    std::promise<void> requestLogsIn;
    relaylink::test::SetLoginHook([&] {
        requestLogsIn.set_value();
        std::this_thread::sleep_for(100ms);  // lets the start reach its login meanwhile
    });
    const _tagPtzReq request = Request("127.0.0.3", first.port(), 21, 0, "camA");
    ASSERT_TRUE(logic_->PushPtz(&request));
    ASSERT_EQ(requestLogsIn.get_future().wait_for(20s), std::future_status::ready);
    // A camera of the second gateway whose stream cannot open: only its login matters here.
    logic_->StartRealPlay(Block(second.port(), 9, "127.0.0.4"), nullptr, nullptr, nullptr);

    ASSERT_TRUE(PollUntil([&] { return PtzOf(first).size() + PtzOf(second).size() >= 1; }, 20s));
    ASSERT_EQ(PtzOf(first).size(), 1u) << "the request went to the gateway of the start";
    EXPECT_EQ(PtzOf(first)[0].camcode, "camA");
    EXPECT_TRUE(PtzOf(second).empty());
    EXPECT_EQ(sink_.Count(BUSINES_MSG_PTZ_FAILED), 0u);
    logic_->StopRealPlay(true);
}

TEST_F(PtzFixture, FailedLoginOrRefusedCommandIsReported) {
    platform_server::SamplePlatformServer refusing;
    ASSERT_TRUE(refusing.Start(0, "127.0.0.5"));
    platform_server::Rule refuse;
    refuse.error_code = 7;
    refusing.SetRule(sendImgInfo::PTZCTRL_REQ, refuse);
    struct Case {
        const char* what;
        _tagPtzReq request;
    } cases[] = {
        {"gateway refuses the command", Request("127.0.0.5", refusing.port(), 21, 0)},
        {"gateway cannot be reached", Request("127.0.0.6", 9, 21, 0)},
    };
    size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(logic_->PushPtz(&c.request));
        ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_PTZ_FAILED, ++failures, 20s));
    }
    EXPECT_EQ(PtzOf(refusing).size(), 1u);
}

TEST_F(PtzFixture, RequestsWaitingWhenTheTileEndsStillReachTheCamera) {
    platform_server::SamplePlatformServer server;
    ASSERT_TRUE(server.Start(0, "127.0.0.2"));
    // A move and its stop pushed right before the tile goes: the stop is not lost, or the
    // camera would keep turning.
    const _tagPtzReq requests[] = {Request("127.0.0.2", server.port(), 21, 0),
                                   Request("127.0.0.2", server.port(), 21, 1)};
    for (const _tagPtzReq& request : requests) ASSERT_TRUE(logic_->PushPtz(&request));
    logic_.reset();
    ASSERT_TRUE(PollUntil([&] { return PtzOf(server).size() >= 2; }, 10s));
    EXPECT_EQ(PtzOf(server)[0].action, "0");
    EXPECT_EQ(PtzOf(server)[1].action, "1");
}

// The sample platform server as its own program, printing each PTZ request it receives.
class PrintingServer {
  public:
    PrintingServer() {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "platform_server").string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(program.c_str(), "platform_server", "--port", "0", "--print-ptz",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        std::string first = Line(10s);
        if (sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port_) != 1) port_ = 0;
    }
    ~PrintingServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    // The next line the program printed, without its end; "" when none came in time.
    std::string Line(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (fd_ < 0 || left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char chunk[256];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string buffer_;
};

TEST_F(PtzFixture, ThePointOrBoxARequestAimsAtReachesThePlatformServerProgram) {
    PrintingServer server;
    ASSERT_GT(server.port(), 0);
    struct Case {
        int command, pointCount;
        int points[4];
        const char* printed;
    } cases[] = {
        {21, 0, {0, 0, 0, 0}, "ptz camera cam7 command 21 action 0 speed 4"},
        {301, 1, {500, 250, 0, 0}, "ptz camera cam7 command 301 action 0 speed 4 at 500 250"},
        {99, 2, {10, 20, 200, 255}, "ptz camera cam7 command 99 action 0 speed 4 at 10 20 200 255"},
    };
    for (const Case& c : cases) {
        _tagPtzReq request = Request("127.0.0.1", server.port(), c.command, 0);
        request.pointCount = c.pointCount;
        std::memcpy(request.points, c.points, sizeof request.points);
        ASSERT_TRUE(logic_->PushPtz(&request));
    }
    for (const Case& c : cases) EXPECT_EQ(server.Line(20s), c.printed);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_PTZ_FAILED), 0u);
}

TEST_F(PtzFixture, NullRequestIsRefused) {
    EXPECT_FALSE(logic_->PushPtz(nullptr));
}

// Threads of this process.
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(PtzFixture, TheThreadStartsWithTheFirstRequestAndNoneAfterTheStop) {
    platform_server::SamplePlatformServer server;
    ASSERT_TRUE(server.Start(0, "127.0.0.2"));
    const int idle = ThreadCount();
    CPreviewLogic other;
    EXPECT_EQ(ThreadCount(), idle) << "a tile that moves no camera keeps no PTZ thread";

    const _tagPtzReq request = Request("127.0.0.2", server.port(), 21, 0);
    ASSERT_TRUE(logic_->PushPtz(&request));
    ASSERT_TRUE(PollUntil([&] { return PtzOf(server).size() == 1; }, 10s));
    EXPECT_EQ(ThreadCount(), idle + 1);

    logic_->StopPtzThread();
    other.StopPtzThread();
    EXPECT_EQ(ThreadCount(), idle);
    EXPECT_FALSE(logic_->PushPtz(&request)) << "refused after the stop";
    EXPECT_FALSE(other.PushPtz(&request)) << "no thread is started after the stop";
    EXPECT_EQ(ThreadCount(), idle);
}

}  // namespace
}  // namespace previewtest
