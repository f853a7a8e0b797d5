// The IOCL_* interface against the sample platform server on 127.0.0.1: result codes,
// request/reply pairing, server requests and connection events, connect and reconnect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform_server/SamplePlatformServer.h"
#include "qlog/qlog.h"
#include "yardlink/ChannelFrame.h"
#include "yardlink/settings.h"
#include "yardlink/yardlink.h"

using namespace sendImgInfo;
using platform_server::Rule;
using platform_server::SamplePlatformServer;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLocal = "127.0.0.1";
// Requests that are answered wait up to kAnsweredWaitMs (long, for slow sanitizer runs);
// a request that must time out runs under a ShortWait.
constexpr int kAnsweredWaitMs = 5000;
// A request meant to time out costs the test at least this long, so it is short; a request meant
// to be answered must not run under it on a slow machine.
constexpr int kReplyWaitMs = 300;

// The reply wait for the rest of a test; then the answered wait again.
class ReplyWait {
  public:
    // The wait is one setting without a connection argument, so it also holds for requests made on
    // other threads meanwhile. The destructor sets kAnsweredWaitMs and not the value it found, so
    // a guard inside another would end the outer one's wait too.
    explicit ReplyWait(int milliseconds) { yardlink::SetReplyWaitMs(milliseconds); }
    ~ReplyWait() { yardlink::SetReplyWaitMs(kAnsweredWaitMs); }
};

class ShortWait : public ReplyWait {
  public:
    ShortWait() : ReplyWait(kReplyWaitMs) {}
};

// One callback call, with the message copied, so that a test can look at it after the callback has
// returned. A null message is stored as an empty string.
struct Event {
    int event;
    int command;
    std::string message;
    void* user;
};

// Events seen by the callbacks, per callback.
struct EventLog {
    // Guards events, which the client's callbacks append to while the test thread reads and clears
    // them.
    std::mutex mutex;
    std::vector<Event> events;
    void Add(int e, int c, std::string* m, void* u) {
        std::lock_guard lock(mutex);
        events.push_back({e, c, m ? *m : std::string(), u});
    }
    // Returns a copy, so callers can walk through the events without holding the lock and without
    // holding up a callback.
    std::vector<Event> Snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    // Polls every 5 ms until at least `count` events of this kind are in the log, or gives up at
    // the deadline. More than `count` also returns true, so a test that wants an exact number has
    // to check Count or the size afterwards.
    bool WaitFor(int event, size_t count = 1, std::chrono::milliseconds timeout = 3s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            size_t n = 0;
            for (const Event& e : Snapshot()) n += e.event == event;
            if (n >= count) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    size_t Count(int event) {
        size_t n = 0;
        for (const Event& e : Snapshot()) n += e.event == event;
        return n;
    }
};

// Two logs with a callback each, so a test can tell which callback an event went to. They are
// global because the callbacks are plain functions, and they outlive a single test, so SetUp
// empties them.
EventLog g_first, g_second;
int FirstCallback(int e, int c, std::string* m, void* u) {
    g_first.Add(e, c, m, u);
    return 0;
}
int SecondCallback(int e, int c, std::string* m, void* u) {
    g_second.Add(e, c, m, u);
    return 0;
}

PTZCtrlParamMsg Ptz(const std::string& monitor) {
    PTZCtrlParamMsg p;
    p.set_monitorno(monitor);
    // The length is given because the bytes contain a zero, at which a string made from the bare
    // literal would end. The same goes for the parameter in Playview.
    p.set_ptzctrlparam(std::string("\x0a\x00\x08\x07", 4));
    p.set_clientno("client-1");
    return p;
}

PlayViewParamMsg Playview() {
    PlayViewParamMsg p;
    p.set_monitorno("cam1");
    p.set_playviewparam(std::string("\x0a\x04\x08\x02\x10\x01\x00", 7));
    p.set_clientno("client-1");
    return p;
}

// Gives each test its own server and port and an own user pointer. Address, port and user together
// are the key under which the IOCL calls find a connection, so a key left from one test is not met
// by the next.
class IoClient : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(IOCL_Init(50), 0);
        yardlink::SetReplyWaitMs(kAnsweredWaitMs);
    }

    void SetUp() override {
        {
            std::lock_guard a(g_first.mutex);
            g_first.events.clear();
        }
        {
            std::lock_guard b(g_second.mutex);
            g_second.events.clear();
        }
        // The port is read after Start and then used as part of the connection's key in every call
        // of the test.
        ASSERT_TRUE(server_.Start());
        port_ = server_.port();
    }

    void TearDown() override {
        // The connection is removed before the server stops, so the stop does not reach the
        // callback as a close event. Removing a key that was never connected returns 0, so this
        // also suits tests that do not connect.
        IOCL_DisConnSer(kLocal, port_, user());
        server_.Stop();
    }

    // Just the address matters: it is part of the key and comes back as the callback's last
    // argument.
    void* user() { return &user_tag_; }

    void Connect(IOCL_MsgCallBack cb = FirstCallback) {
        // A result of 0 means the connect was started, not that it succeeded; a refused connect
        // also returns 0 and is reported as a close event later. Hence the wait for the server to
        // accept.
        ASSERT_EQ(IOCL_ConnSer(kLocal, port_, user(), cb), 0);
        ASSERT_TRUE(server_.WaitForAccepted(1, 3s));
    }

    // The server's record of the request with this seqId on connection `conn`.
    std::optional<platform_server::Received> ServerSaw(int64_t seq, int conn = 1) {
        // The connection number is compared as well, because the sequence numbers start at 1 again
        // on each new connection.
        for (auto& r : server_.Requests())
            if (r.connection == conn && r.message.header().seqid() == seq) return r;
        return std::nullopt;
    }

    SamplePlatformServer server_;
    int port_ = 0;
    int user_tag_ = 0;
};

// Checks the order of the refusals as well as their codes: `other` is never connected, so a null
// pointer has to give 1 before the lookup can give 22.
TEST_F(IoClient, NullArgumentsAndUnknownConnections) {
    LoginReq login;
    PlayViewParamMsg pv;
    ProtocolMessage ret;
    int other = 0;
    // Each export once with a given key, data and result pointer.
    using Call = std::function<int(const char*, void*, bool, bool)>;
    // The flags say whether to pass the data and the result pointer. Heartbeat has neither and
    // SendResponse has no result, so their lambdas ignore the flags that do not apply, and the
    // loop skips those checks.
    const std::vector<std::pair<const char*, Call>> exports = {
        {"Heartbeat", [&](const char* a, void* u, bool, bool) { return IOCL_Heartbeat(a, port_, u); }},
        {"Register",
         [&](const char* a, void* u, bool d, bool r) {
             return IOCL_Register(a, port_, u, d ? &login : nullptr, r ? &ret : nullptr);
         }},
        {"SendPlayview",
         [&](const char* a, void* u, bool d, bool r) {
             return IOCL_SendPlayview(a, port_, u, d ? &pv : nullptr, r ? &ret : nullptr);
         }},
        {"SendFixedCharge",
         [&](const char* a, void* u, bool d, bool r) {
             FixedChargeMsg m;
             return IOCL_SendFixedCharge(a, port_, u, d ? &m : nullptr, r ? &ret : nullptr);
         }},
        {"SendResponse", [&](const char* a, void* u, bool d,
                             bool) { return IOCL_SendResponse(a, port_, u, d ? &ret : nullptr); }},
    };
    for (const auto& [name, call] : exports) {
        EXPECT_EQ(call(nullptr, &other, true, true), 1) << name;
        EXPECT_EQ(call(kLocal, nullptr, true, true), 1) << name;
        if (std::string(name) != "Heartbeat") {
            EXPECT_EQ(call(kLocal, &other, false, true), 1) << name;
        }
        if (std::string(name) != "Heartbeat" && std::string(name) != "SendResponse") {
            EXPECT_EQ(call(kLocal, &other, true, false), 1) << name;
        }
        EXPECT_EQ(call(kLocal, &other, true, true), 22) << name;  // never connected
    }
    EXPECT_EQ(IOCL_DisConnSer(nullptr, port_, &other), 1);
    EXPECT_EQ(IOCL_DisConnSer(kLocal, port_, nullptr), 1);
    EXPECT_EQ(IOCL_ConnSer(kLocal, port_, &other, nullptr), 1);
    EXPECT_EQ(IOCL_ConnSer(nullptr, port_, &other, FirstCallback), 1);
    EXPECT_EQ(IOCL_ConnSer(kLocal, port_, nullptr, FirstCallback), 1);
    // The ConnSer calls with a null argument must not have opened a connection before they
    // returned.
    EXPECT_EQ(server_.AcceptedCount(), 0);
}

// After each refused key a heartbeat under the same key gives 22, which shows that the failed
// connect left nothing in the table.
TEST_F(IoClient, ConnSerRefusesAnInvalidKeyAndLeavesNoEntry) {
    qlog::Capture capture;
    EXPECT_EQ(IOCL_ConnSer(kLocal, 0, user(), FirstCallback), 22);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, 0, user()), 22);
    EXPECT_EQ(IOCL_ConnSer("", port_, user(), FirstCallback), 22);
    EXPECT_EQ(IOCL_Heartbeat("", port_, user()), 22);
    EXPECT_EQ(IOCL_ConnSer("255.255.255.255", port_, user(), FirstCallback), 22);
    EXPECT_TRUE(capture.contains("must be a legal address", 5));
    EXPECT_EQ(IOCL_DisConnSer("10.9.8.7", 1, user()), 0);  // never connected
}

TEST_F(IoClient, ConnSerTwiceKeepsOneConnectionAndTheNewerCallback) {
    Connect(FirstCallback);
    ASSERT_EQ(IOCL_ConnSer(kLocal, port_, user(), SecondCallback), 0);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 0);
    // The second ConnSer with the same key returned 0 without opening another connection; it just
    // replaced the callback, so the push below must go to the second log.
    EXPECT_EQ(server_.AcceptedCount(), 1);

    ProtocolMessage push;
    push.mutable_header()->set_command(CAPTURE_REQ);
    push.mutable_header()->set_seqid(77);
    // A name with a zero byte in the middle: the message handed to the callback must be compared
    // by its length and not end at the zero.
    push.mutable_capturemsg()->set_gatewayno(std::string("g\0w", 3));
    push.mutable_capturemsg()->set_reformid(1);
    push.mutable_capturemsg()->set_taskid(2);
    server_.Send(push);
    ASSERT_TRUE(g_second.WaitFor(CLIENT_EVENT_NET_READ));
    const Event e = g_second.Snapshot().front();
    EXPECT_EQ(e.command, CAPTURE_REQ);
    EXPECT_EQ(e.message, push.SerializePartialAsString());  // the exact decrypted bytes
    EXPECT_EQ(e.user, user());
    // The replaced callback must get nothing, neither the push nor an event about the replacement.
    EXPECT_TRUE(g_first.Snapshot().empty());
}

// A heartbeat folds its outcome into the result: 0 when answered, 2 for a reply under another
// command, and -1 both for an error code and for no usable reply. The other requests report a
// time-out as 23.
TEST_F(IoClient, HeartbeatResults) {
    struct Case {
        const char* name;
        Rule rule;
        int expected;
        bool times_out;
    };
    Rule error1;
    error1.error_code = 1;
    Rule login;
    login.reply_command = LOGIN_RESP;
    Rule stall;
    stall.action = Rule::Action::kStall;
    Rule broken;
    broken.action = Rule::Action::kUnparseable;
    const Case cases[] = {
        {"answered", Rule{}, 0, false},         {"errorCode 1", error1, -1, false},
        {"LOGIN_RESP", login, 2, false},        {"no reply", stall, -1, true},
        {"unreadable reply", broken, -1, true},
    };
    Connect();
    for (const Case& c : cases) {
        server_.SetRule(HEARTBEAT_REQ, c.rule);
        // Holds a guard just for the cases that must time out. It ends with the loop round, so the
        // next case that needs an answer has the long wait again.
        std::optional<ShortWait> wait;
        if (c.times_out) wait.emplace();
        EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), c.expected) << c.name;
    }
}

TEST_F(IoClient, EverySendCarriesItsPayloadUnderItsCommand) {
    Connect();
    ProtocolMessage ret;
    LoginReq login;
    login.set_gatewayno("gw-1");
    FixedChargeMsg fixed;
    fixed.set_gatewayno("gw");
    fixed.set_starttime(1);
    fixed.set_endtime(2);
    TempChargeMsg temp;
    temp.set_gatewayno("gw");
    temp.set_starttime(1);
    temp.set_endtime(2);
    PassCarMsg pass;
    pass.set_gatewayno("gw");
    pass.set_starttime(1);
    pass.set_endtime(2);
    AbnormalCarMsg abnormal;
    abnormal.set_gatewayno("gw");
    abnormal.set_starttime(1);
    abnormal.set_endtime(2);
    abnormal.mutable_passcarrecord()->set_clientid("c");
    abnormal.mutable_passcarrecord()->set_cardnum("A-1");
    abnormal.mutable_passcarrecord()->set_crosstime(3);
    ParkingPlaceMsg place;
    place.set_gatewayno("gw");
    place.set_time(5);
    ParkingInfoMsg info;
    info.set_gatewayno("gw");
    FixedCarMsg car;
    car.set_gatewayno("gw");
    RealTimeMsg real;
    real.set_gatewayno("gw");
    real.set_time(1);
    real.set_temptotal(2.5);
    real.set_fixedtotal(0);
    real.set_intotal(3);
    real.set_outtotal(4);
    MonitorInfoMsg monitors;
    monitors.set_gatewayno("gw");
    UploadImgMsg upload;
    upload.set_gatewayno("gw");
    upload.set_reformid(1);
    upload.set_taskid(2);
    upload.set_count(1);
    upload.mutable_uploadimg()->set_monitorno("cam");
    upload.mutable_uploadimg()->set_index(0);
    upload.mutable_uploadimg()->set_reformitemid(9);
    upload.mutable_uploadimg()->set_imgdata(std::string("\xff\xd8\0\x01", 4));
    SecuritySysState state;
    state.set_gatewayno("gw");
    state.set_state(STATE_ONLINE);
    const PlayViewParamMsg pv = Playview();
    const PTZCtrlParamMsg ptz = Ptz("cam9");

    // One export with what it should put on the wire. `call` captures the messages by reference,
    // so they must stay unchanged after `sent` has been taken from them.
    struct Case {
        const char* name;
        CommandType command;
        std::function<int()> call;
        std::function<std::string(const ProtocolMessage&)> payload;  // field of the message
        std::string sent;
    };
    // Turns a getter of ProtocolMessage into a function that serialises that field. The getters
    // return different types, so a generic lambda brings them into one form that can be compared
    // as bytes.
    auto field = [](auto getter) {
        return [getter](const ProtocolMessage& m) { return (m.*getter)().SerializePartialAsString(); };
    };
    const std::vector<Case> cases = {
        {"Register", LOGIN_REQ, [&] { return IOCL_Register(kLocal, port_, user(), &login, &ret); },
         field(&ProtocolMessage::loginreq), login.SerializePartialAsString()},
        {"FixedCharge", FIXEDCHARGE_REQ,
         [&] { return IOCL_SendFixedCharge(kLocal, port_, user(), &fixed, &ret); },
         field(&ProtocolMessage::fixedchargemsg), fixed.SerializePartialAsString()},
        {"TempCharge", TEMPCHARGE_REQ,
         [&] { return IOCL_SendTempCharge(kLocal, port_, user(), &temp, &ret); },
         field(&ProtocolMessage::tempchargemsg), temp.SerializePartialAsString()},
        {"PassCar", PASSCAR_REQ, [&] { return IOCL_SendPassCar(kLocal, port_, user(), &pass, &ret); },
         field(&ProtocolMessage::passcarmsg), pass.SerializePartialAsString()},
        {"AbnormalCar", ABNORMALCAR_REQ,
         [&] { return IOCL_SendAbnormalCar(kLocal, port_, user(), &abnormal, &ret); },
         field(&ProtocolMessage::abnormalcarmsg), abnormal.SerializePartialAsString()},
        {"ParkingPlace", PARKINGPLACE_REQ,
         [&] { return IOCL_SendParkingPlace(kLocal, port_, user(), &place, &ret); },
         field(&ProtocolMessage::parkingplacemsg), place.SerializePartialAsString()},
        {"ParkingInfo", PARKINGINFO_REQ,
         [&] { return IOCL_SendParkingInfo(kLocal, port_, user(), &info, &ret); },
         field(&ProtocolMessage::parkinginfomsg), info.SerializePartialAsString()},
        {"FixedCar", FIXEDCAR_REQ, [&] { return IOCL_SendFixedCar(kLocal, port_, user(), &car, &ret); },
         field(&ProtocolMessage::fixedcarmsg), car.SerializePartialAsString()},
        {"RealTime", REALTIME_REQ, [&] { return IOCL_SendRealTime(kLocal, port_, user(), &real, &ret); },
         field(&ProtocolMessage::realtimemsg), real.SerializePartialAsString()},
        {"CameraInfo", MONITORINFO_REQ,
         [&] { return IOCL_SendCameraInfo(kLocal, port_, user(), &monitors, &ret); },
         field(&ProtocolMessage::monitorinfomsg), monitors.SerializePartialAsString()},
        {"UploadCaptureImg", UPLOADIMG_REQ,
         [&] { return IOCL_SendUploadCaptureImg(kLocal, port_, user(), &upload, &ret); },
         field(&ProtocolMessage::uploadimgmsg), upload.SerializePartialAsString()},
        {"SecuritySysState", SECURITYSYSSTATE_REQ,
         [&] { return IOCL_SendSecuritySysState(kLocal, port_, user(), &state, &ret); },
         field(&ProtocolMessage::securitysysstate), state.SerializePartialAsString()},
        {"Playview", PLAYVIEW_REQ, [&] { return IOCL_SendPlayview(kLocal, port_, user(), &pv, &ret); },
         field(&ProtocolMessage::playviewparammsg), pv.SerializePartialAsString()},
        {"PTZControl", PTZCTRL_REQ, [&] { return IOCL_SendPTZControl(kLocal, port_, user(), &ptz, &ret); },
         field(&ProtocolMessage::ptzctrlparammsg), ptz.SerializePartialAsString()},
    };
    // The connection is new, so its numbering starts at 1, and each call draws exactly one number:
    // Register gets 1 and PTZControl, the last of the fourteen, gets 14.
    int64_t seq = 0;
    for (const Case& c : cases) {
        ++seq;
        // Emptied so that the reply to the previous call cannot pass the checks of this one.
        ret.Clear();
        ASSERT_EQ(c.call(), 0) << c.name;
        // A reply's command is its request's plus one: UPLOADIMG_REQ is 105, so its reply has to
        // come as 106.
        EXPECT_EQ(ret.header().command(), c.command + 1) << c.name;
        EXPECT_EQ(ret.header().seqid(), seq) << c.name;
        auto seen = ServerSaw(seq);
        ASSERT_TRUE(seen) << c.name;
        const ProtocolMessage& req = seen->message;
        EXPECT_EQ(req.header().command(), c.command) << c.name;
        EXPECT_FALSE(req.header().has_msgtype()) << c.name;
        EXPECT_FALSE(req.has_response()) << c.name;
        EXPECT_EQ(c.payload(req), c.sent) << c.name;
        // The header and exactly the one payload field on the wire.
        std::vector<const google::protobuf::FieldDescriptor*> present;
        // ListFields gives the fields that are set. Two means the header and the payload, so an
        // export that also filled in another field would fail here.
        req.GetReflection()->ListFields(req, &present);
        EXPECT_EQ(present.size(), 2u) << c.name;
    }
}

TEST_F(IoClient, ALargeUploadNearTheFrameLimitGoesThrough) {
    Connect();
    UploadImgMsg upload;
    upload.set_gatewayno("gw");
    upload.set_reformid(1);
    upload.set_taskid(2);
    upload.set_count(1);
    UploadImg* img = upload.mutable_uploadimg();
    img->set_monitorno("cam");
    img->set_index(0);
    img->set_reformitemid(3);
    // The picture is 1,024,000 bytes. Multiplying by the odd 131 gives a pattern that repeats
    // after 256 bytes, so lost or swapped pieces are likely to show.
    std::string picture(1000 * 1024, '\0');
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131);
    img->set_imgdata(picture);
    ProtocolMessage ret;
    ASSERT_EQ(IOCL_SendUploadCaptureImg(kLocal, port_, user(), &upload, &ret), 0);
    EXPECT_EQ(ret.header().command(), UPLOADIMG_RESP);
    ASSERT_TRUE(server_.WaitForRequests(1, 1s));
    EXPECT_EQ(server_.Requests().front().message.uploadimgmsg().uploadimg().imgdata(), picture);
}

// A server request carrying a picture of `bytes` bytes, near the frame limit by default.
ProtocolMessage BigUpload(int64_t seq, std::string* picture, size_t bytes = 1000 * 1024) {
    // The caller's string is filled with the same bytes as the message, to be compared with what
    // arrives at the other end.
    picture->resize(bytes);
    for (size_t i = 0; i < picture->size(); ++i) (*picture)[i] = static_cast<char>(i * 131);
    ProtocolMessage big;
    big.mutable_header()->set_command(UPLOADIMG_REQ);
    big.mutable_header()->set_seqid(seq);
    UploadImgMsg* upload = big.mutable_uploadimgmsg();
    upload->set_gatewayno("gw");
    upload->set_reformid(1);
    upload->set_taskid(2);
    upload->set_count(1);
    UploadImg* img = upload->mutable_uploadimg();
    img->set_monitorno("cam");
    img->set_index(0);
    img->set_reformitemid(3);
    img->set_imgdata(*picture);
    return big;
}

// Frames near the limit pushed back to back and followed by a reply of the same size: the
// client reads each over many reads; all arrive whole and in order.
TEST_F(IoClient, FramesNearTheLimitArriveWholeAndInOrder) {
    Connect();
    std::string picture;
    ProtocolMessage big = BigUpload(0, &picture);
    constexpr int kPushed = 4;
    // Sent before the request, so the client has about 4 MB of pushed frames to get through before
    // the reply it waits for. The numbers 1000 to 1003 let the test check their order.
    for (int i = 0; i < kPushed; ++i) {
        big.mutable_header()->set_seqid(1000 + i);
        server_.Send(big);
    }
    Rule rule;
    ProtocolMessage extra;
    *extra.mutable_uploadimgmsg() = big.uploadimgmsg();
    // Puts the picture into the reply, which makes the reply as large as the pushes. It lies in a
    // field other than the request's own, because the client overwrites that one in the result.
    rule.extra = extra;
    server_.SetRule(PTZCTRL_REQ, rule);
    const PTZCtrlParamMsg ptz = Ptz("cam1");
    ProtocolMessage ret;
    ASSERT_EQ(IOCL_SendPTZControl(kLocal, port_, user(), &ptz, &ret), 0);
    // Compared inside EXPECT_TRUE so that a failure does not print two pictures of a megabyte
    // each.
    EXPECT_TRUE(ret.uploadimgmsg().uploadimg().imgdata() == picture);

    ASSERT_TRUE(g_first.WaitFor(CLIENT_EVENT_NET_READ, kPushed));
    const std::vector<Event> events = g_first.Snapshot();
    // Exactly the pushes: the reply went to the waiting call and must not show up as an event too.
    ASSERT_EQ(events.size(), static_cast<size_t>(kPushed));
    for (int i = 0; i < kPushed; ++i) {
        ProtocolMessage m;
        ASSERT_TRUE(m.ParseFromString(events[i].message));
        EXPECT_EQ(m.header().seqid(), 1000 + i);
        EXPECT_TRUE(m.uploadimgmsg().uploadimg().imgdata() == picture);
    }
}

// The sample server pushes more than the socket buffers of both ends hold to a peer that
// reads nothing meanwhile: what a socket does not take is queued, and the peer then reads
// every frame whole and in order, the reply to its request last.
TEST(SamplePlatformServerWrites, MoreThanTheSocketsHoldArrivesWholeAndInOrder) {
    SamplePlatformServer server;
    ASSERT_TRUE(server.Start());
    // A plain socket instead of the IOCL client, which would read the frames as they come. Here
    // nothing may be read until the server has had to queue.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Makes recv fail after ten seconds without data, so a lost frame ends the test instead of
    // hanging it.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_TRUE(server.WaitForAccepted(1, 3s));

    std::string picture;
    ProtocolMessage big = BigUpload(0, &picture);
    constexpr int kPushed = 16;  // 16 MB: more than a loopback socket pair buffers
    for (int i = 0; i < kPushed; ++i) {
        big.mutable_header()->set_seqid(i);
        server.Send(big, 1);
    }
    // The server reads the request only after it has written or queued every push before it.
    ProtocolMessage request;
    request.mutable_header()->set_command(HEARTBEAT_REQ);
    request.mutable_header()->set_seqid(99);
    const std::string frame = SamplePlatformServer::EncodeFrame(request);
    // MSG_NOSIGNAL turns a connection closed by the server into an error result; otherwise SIGPIPE
    // would end the test program.
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    // Reading starts after this point. The server has the request by now, so the pushes are
    // written or queued although the peer has not taken a byte.
    ASSERT_TRUE(server.WaitForRequests(1, 5s));

    BASE_IO::IOBuffer in;
    std::vector<int64_t> seqs;
    int whole = 0;
    constexpr size_t kChunk = 64 * 1024;
    // Sixteen pushes and the reply to the request, seventeen frames in all.
    while (seqs.size() < kPushed + 1) {
        char* tail = in.GrowTail(kChunk);
        const ssize_t n = recv(fd, tail, kChunk, 0);
        // Gives back the part of the chunk that recv did not fill: after 1000 bytes, 64536 are
        // removed, and after an error or a close the whole chunk. Otherwise the frame loop would
        // read unfilled bytes as data.
        in.ShrinkTail(kChunk - static_cast<size_t>(n > 0 ? n : 0));
        ASSERT_GT(n, 0) << "after " << seqs.size() << " frames";
        // Runs after each read, though a frame of about a megabyte needs some sixteen reads of 64
        // KB. The same buffer is used throughout, so the start of an unfinished frame stays in it
        // until the rest arrives.
        BASE_IO::RunFrameLoop(&in, [&](std::string_view, const ProtocolMessage& m) {
            seqs.push_back(m.header().seqid());
            whole += m.uploadimgmsg().uploadimg().imgdata() == picture;
        });
    }
    std::vector<int64_t> expected;
    for (int i = 0; i < kPushed; ++i) expected.push_back(i);
    expected.push_back(99);
    EXPECT_EQ(seqs, expected);
    // The heartbeat's reply has no picture and does not count, so the total is that of the pushes.
    EXPECT_EQ(whole, kPushed);
    close(fd);
}

// The call returns 0 although the server answered with code 7: the result says that a reply came,
// and the verdict is in ret. The payload the server put into the reply is replaced by the one the
// caller sent.
TEST_F(IoClient, ThePayloadOfTheReplyIsTheCallersAndTheServersVerdictStays) {
    Connect();
    Rule rule;
    rule.error_code = 7;
    ProtocolMessage extra;
    *extra.mutable_ptzctrlparammsg() = Ptz("server-put-this-here");
    rule.extra = extra;
    server_.SetRule(PTZCTRL_REQ, rule);
    const PTZCtrlParamMsg ptz = Ptz("cam1");
    ProtocolMessage ret;
    ASSERT_EQ(IOCL_SendPTZControl(kLocal, port_, user(), &ptz, &ret), 0);
    EXPECT_EQ(ret.response().errorcode(), 7);
    EXPECT_EQ(ret.ptzctrlparammsg().SerializePartialAsString(), ptz.SerializePartialAsString());
}

// Replies the client cannot use: the request times out (23), nothing reaches the
// callback except what the case names, and the connection stays usable or is closed.
TEST_F(IoClient, BadRepliesEndInTimeOutWithoutDisturbingTheConnection) {
    struct Case {
        const char* name;
        Rule::Action action;
        bool closes;
        const char* log;     // expected log text, or null
        const char* absent;  // log text that must not appear, or null
    };
    const Case cases[] = {
        {"stall", Rule::Action::kStall, false, "response time out", nullptr},
        {"garbage frame", Rule::Action::kGarbage, false, "Decrypy data fail.", nullptr},
        {"unparseable body", Rule::Action::kUnparseable, false, "ProtocolMessage from decrypy fail.",
         nullptr},
        {"seqId -1", Rule::Action::kSeqMinusOne, false, nullptr, "Get sync response handle fail"},
        {"unknown seqId", Rule::Action::kWrongSeq, false, "get sync rs handle failed", nullptr},
        {"oversized frame", Rule::Action::kOversize, true, "too long", nullptr},
        {"dropped", Rule::Action::kDrop, true, nullptr, nullptr},
        {"truncated, then closed", Rule::Action::kTruncate, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case, since some cases close the connection. Its own port and tag also
        // keep a late event or reply of one case away from the next.
        SamplePlatformServer server;
        ASSERT_TRUE(server.Start());
        int tag = 0;
        {
            std::lock_guard lock(g_first.mutex);
            g_first.events.clear();
        }
        ASSERT_EQ(IOCL_ConnSer(kLocal, server.port(), &tag, FirstCallback), 0);
        Rule rule;
        rule.action = c.action;
        server.SetRule(PLAYVIEW_REQ, rule);
        qlog::Capture capture;
        const PlayViewParamMsg pv = Playview();
        ProtocolMessage ret;
        // A recognisable value, to show below that a request without a usable reply leaves the
        // caller's message alone.
        ret.mutable_header()->set_seqid(4242);
        {
            // The block ends the short wait before the heartbeat below, which has to be answered
            // and needs the long one.
            ShortWait wait;
            EXPECT_EQ(IOCL_SendPlayview(kLocal, server.port(), &tag, &pv, &ret), 23);
        }
        EXPECT_EQ(ret.header().seqid(), 4242);  // untouched
        EXPECT_FALSE(ret.has_playviewparammsg());
        if (c.closes) {
            // WaitFor is content with one or more events, so the count after it checks that the
            // close was not reported twice.
            EXPECT_TRUE(g_first.WaitFor(CLIENT_EVENT_NET_CLOSE));
            EXPECT_EQ(g_first.Count(CLIENT_EVENT_NET_CLOSE), 1u);
        } else {
            // The connection still works; this reply comes after the bad one, so the bad
            // one has been handled (and logged) by then.
            EXPECT_EQ(IOCL_Heartbeat(kLocal, server.port(), &tag), 0);
            EXPECT_EQ(g_first.Snapshot().size(), 0u);
        }
        // Checked after the close event or the heartbeat, so that the client has dealt with the
        // bad reply by the time the log is searched.
        if (c.log) {
            EXPECT_TRUE(capture.contains(c.log)) << c.log;
        }
        if (c.absent) {
            EXPECT_FALSE(capture.contains(c.absent)) << c.absent;
        }
        // Returns 0 also where the server closed the connection, because the entry stays until the
        // host removes it.
        EXPECT_EQ(IOCL_DisConnSer(kLocal, server.port(), &tag), 0);
    }
}

// The message comes under PLAYVIEW_RESP, yet it does not end the wait: the call returns 23 and the
// callback gets the message as a read event. The command alone therefore does not make a message a
// reply.
TEST_F(IoClient, AServerRequestWithAWaitingSeqIdGoesToTheCallback) {
    Connect();
    Rule rule;
    rule.action = Rule::Action::kNoResponse;
    server_.SetRule(PLAYVIEW_REQ, rule);
    const PlayViewParamMsg pv = Playview();
    ProtocolMessage ret;
    ShortWait wait;
    EXPECT_EQ(IOCL_SendPlayview(kLocal, port_, user(), &pv, &ret), 23);
    ASSERT_TRUE(g_first.WaitFor(CLIENT_EVENT_NET_READ));
    EXPECT_EQ(g_first.Snapshot().front().command, PLAYVIEW_RESP);
}

TEST_F(IoClient, SequenceNumbersRunPerConnectionAndRestartOnReconnect) {
    Connect();
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 0);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 0);
    ASSERT_TRUE(server_.WaitForRequests(2, 1s));
    auto first = server_.Requests();
    // The first heartbeat is exactly header { command 4, seqId 1 }.
    EXPECT_EQ(first[0].plaintext, std::string("\x0a\x04\x08\x04\x10\x01", 6));
    EXPECT_EQ(first[1].message.header().seqid(), 2);

    // A response the host sends carries its own seqId, but draws a number all the same.
    ProtocolMessage answer;
    answer.mutable_header()->set_command(CAPTURE_RESP);
    answer.mutable_header()->set_seqid(9);
    answer.mutable_response()->set_errorcode(0);
    EXPECT_EQ(IOCL_SendResponse(kLocal, port_, user(), &answer), 0);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 0);
    ASSERT_TRUE(server_.WaitForRequests(4, 1s));
    auto seen = server_.Requests();
    EXPECT_EQ(seen[2].plaintext, answer.SerializePartialAsString());
    // Heartbeats took 1 and 2. The response drew 3 although it was sent with its own seqId 9, so
    // this heartbeat is 4.
    EXPECT_EQ(seen[3].message.header().seqid(), 4);

    // A message that serialises to nothing cannot be framed: logged, not sent, not failed.
    {
        qlog::Capture capture;
        EXPECT_EQ(IOCL_SendResponse(kLocal, port_, user(), &answer), 0);
        const ProtocolMessage empty;
        EXPECT_EQ(IOCL_SendResponse(kLocal, port_, user(), &empty), 0);
        EXPECT_TRUE(capture.contains("stResponse2Server::Request pb2Stream fail.", 5));
        ASSERT_TRUE(server_.WaitForRequests(5, 1s));
        // The five are three heartbeats and the answer sent twice. The empty message returned 0
        // but must not have reached the server.
        EXPECT_EQ(server_.Requests().size(), 5u);
    }

    EXPECT_EQ(IOCL_DisConnSer(kLocal, port_, user()), 0);
    ASSERT_EQ(IOCL_ConnSer(kLocal, port_, user(), FirstCallback), 0);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 0);
    ASSERT_TRUE(server_.WaitForRequests(6, 1s));
    const auto last = server_.Requests().back();
    // The server's record runs on over both connections, so the sixth request is the first of
    // connection 2, and its number is 1 again.
    EXPECT_EQ(last.connection, 2);
    EXPECT_EQ(last.message.header().seqid(), 1);
}

TEST_F(IoClient, ConcurrentRequestsEachGetTheirOwnReply) {
    Connect();
    // Two requests held by the server and answered newest first.
    Rule hold;
    // The server answers when it holds two requests, and the newer one first. A client that sent
    // one request at a time would never get an answer here, and one that paired replies by order
    // of arrival would swap them.
    hold.hold_count = 2;
    server_.SetRule(PTZCTRL_REQ, hold);
    auto check_own = [&](const std::string& monitor, std::atomic<int>& failures) {
        const PTZCtrlParamMsg ptz = Ptz(monitor);
        ProtocolMessage ret;
        if (IOCL_SendPTZControl(kLocal, port_, user(), &ptz, &ret) != 0) {
            ++failures;
            return;
        }
        // Looking at the monitor in ret would prove nothing, since the client puts the caller's
        // own payload there. Instead the seqId of the reply leads to the request the server saw
        // under it, which must be this thread's.
        auto seen = ServerSaw(ret.header().seqid());
        if (!seen || seen->message.ptzctrlparammsg().monitorno() != monitor) ++failures;
    };
    std::atomic<int> failures{0};
    {
        // std::thread copies its arguments, so the counter has to be passed through std::ref.
        // Failures are counted because a fatal assertion on these threads would not stop the test.
        std::thread a(check_own, "A", std::ref(failures));
        std::thread b(check_own, "B", std::ref(failures));
        a.join();
        b.join();
    }
    EXPECT_EQ(failures, 0);

    // The default rule answers at once. With the hold still in place, a request could be left
    // waiting for a second one.
    server_.SetRule(PTZCTRL_REQ, Rule{});
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                check_own("cam-" + std::to_string(t) + "-" + std::to_string(i), failures);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    std::set<int64_t> seqs;
    for (const auto& r : server_.Requests()) seqs.insert(r.message.header().seqid());
    // Two held requests and 8 * 40 = 320 more make 322. A number given to two requests would count
    // once in the set and make it smaller.
    EXPECT_EQ(seqs.size(), static_cast<size_t>(2 + kThreads * kEach));
}

TEST_F(IoClient, AServerCloseIsReportedOnceAndTheHostReconnects) {
    Connect();
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 0);
    server_.DropAll();
    ASSERT_TRUE(g_first.WaitFor(CLIENT_EVENT_NET_CLOSE));
    // Leaves time for a second close event, which would come after the first and be missed if the
    // count were taken at once.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_first.Count(CLIENT_EVENT_NET_CLOSE), 1u);
    const PlayViewParamMsg pv = Playview();
    ProtocolMessage ret;
    {
        ShortWait wait;
        EXPECT_EQ(IOCL_SendPlayview(kLocal, port_, user(), &pv, &ret), 23);  // still in the table
    }

    // Removed first because ConnSer with a key still in the table keeps the existing entry and
    // opens no new connection.
    EXPECT_EQ(IOCL_DisConnSer(kLocal, port_, user()), 0);
    ASSERT_EQ(IOCL_ConnSer(kLocal, port_, user(), FirstCallback), 0);
    EXPECT_EQ(IOCL_SendPlayview(kLocal, port_, user(), &pv, &ret), 0);
    EXPECT_EQ(server_.AcceptedCount(), 2);
}

TEST_F(IoClient, ARefusedConnectIsReportedAsAClose) {
    // Started and stopped to get a port on which nothing listens any more, so the connect is
    // refused.
    SamplePlatformServer gone;
    ASSERT_TRUE(gone.Start());
    const int port = gone.port();
    gone.Stop();
    int tag = 0;
    ASSERT_EQ(IOCL_ConnSer(kLocal, port, &tag, SecondCallback), 0);
    EXPECT_TRUE(g_second.WaitFor(CLIENT_EVENT_NET_CLOSE));
    ShortWait wait;
    // -1 and not 22: the failed connection is still in the table and the heartbeat just gets no
    // reply. The entry goes with DisConnSer below.
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port, &tag), -1);
    EXPECT_EQ(IOCL_DisConnSer(kLocal, port, &tag), 0);
}

TEST_F(IoClient, AConnectWithoutAnswerIsReportedAsACloseAtTheConnectTimeOut) {
    // A listener whose accept queue (backlog 0) is full drops every further handshake.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), len), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // The address was bound with port 0, so the system chose a port, which is read back here for
    // the connects.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len);
    std::vector<int> fillers;
    bool full = false;
    // Adds connections until one does not complete. Since the sockets do not block, connect
    // returns at once, and a poll result of 0 after 300 ms means the handshake went unanswered.
    // The sockets stay open until the end so that the queue stays full.
    for (int i = 0; i < 8 && !full; ++i) {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), len);
        pollfd p{fillers.back(), POLLOUT, 0};
        full = poll(&p, 1, 300) == 0;
    }
    ASSERT_TRUE(full);

    EXPECT_EQ(yardlink::GetConnectTimeoutMs(), yardlink::kDefaultConnectTimeoutMs);
    ASSERT_TRUE(yardlink::SetConnectTimeoutMs(100));
    const int port = ntohs(address.sin_port);
    int tag = 0;
    ASSERT_EQ(IOCL_ConnSer(kLocal, port, &tag, SecondCallback), 0);
    // Set back right after the connect has been started, so later tests run with the default
    // whatever the checks below say.
    yardlink::SetConnectTimeoutMs(yardlink::kDefaultConnectTimeoutMs);
    EXPECT_TRUE(g_second.WaitFor(CLIENT_EVENT_NET_CLOSE));
    EXPECT_EQ(g_second.Count(CLIENT_EVENT_NET_CLOSE), 1u);
    EXPECT_EQ(IOCL_DisConnSer(kLocal, port, &tag), 0);
    for (int fd : fillers) close(fd);
    close(listener);
}

// A removed connection is closed at once, also while a request waits on it: that request
// ends without its reply instead of keeping the connection in use until its wait is over.
TEST_F(IoClient, DisConnSerWhileARequestWaitsClosesTheConnectionAndEndsTheRequest) {
    Connect();
    ReplyWait wait(30000);  // what the request would wait if nothing ended it
    Rule stall;
    stall.action = Rule::Action::kStall;
    server_.SetRule(PLAYVIEW_REQ, stall);
    // The async policy gives the request a thread of its own. Under the default policy it could be
    // deferred until get() and would never be waiting while the connection is removed.
    std::future<int> waiting = std::async(std::launch::async, [&] {
        const PlayViewParamMsg pv = Playview();
        ProtocolMessage ret;
        return IOCL_SendPlayview(kLocal, port_, user(), &pv, &ret);
    });
    // The removal has to meet a request that is under way, and this makes sure the server already
    // has it.
    ASSERT_TRUE(server_.WaitForRequests(1, 2s));
    EXPECT_EQ(IOCL_DisConnSer(kLocal, port_, user()), 0);
    EXPECT_TRUE(server_.WaitForOpen(0, 5s));
    // Five seconds is far below the 30 the request would wait, so being ready shows that the
    // removal ended it and not its own time-out.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 23);
    EXPECT_TRUE(g_first.Snapshot().empty());  // removed: no close event for the host
}

TEST_F(IoClient, TheCallbackMayRemoveItsOwnConnection) {
    // The callback has to convert to a plain function pointer and so cannot capture; it reaches
    // these as statics. They outlive a run of the test, so they are set anew below.
    static std::atomic<int> calls{0};
    static int port = 0;
    calls = 0;
    port = port_;
    IOCL_MsgCallBack remover = [](int event, int, std::string*, void* u) {
        if (event == CLIENT_EVENT_NET_READ) {
            ++calls;  // first: the removal closes the connection, which the test waits for
            IOCL_DisConnSer(kLocal, port, u);
        }
        return 0;
    };
    ASSERT_EQ(IOCL_ConnSer(kLocal, port_, user(), remover), 0);
    ASSERT_TRUE(server_.WaitForAccepted(1, 2s));
    ProtocolMessage push;
    push.mutable_header()->set_command(CAPTURE_REQ);
    push.mutable_header()->set_seqid(1);
    server_.Send(push);
    server_.Send(push);  // may arrive in the same read; must not reach a removed connection
    EXPECT_TRUE(server_.WaitForOpen(0, 3s));
    // Exactly one: the second push, even if it was already read, must not be delivered after the
    // callback has removed the connection.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port_, user()), 22);
}

// The sample server as a separate program, the way another component's tests may use it.
TEST(IoClientWithServerProgram, TalksToTheServerProcess) {
    // This test does not use the fixture and may run alone, so it starts the client itself. After
    // the fixture's tests it is a further start in the same process, which must also return 0.
    ASSERT_EQ(IOCL_Init(50), 0);
    yardlink::SetReplyWaitMs(kAnsweredWaitMs);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard output becomes the pipe, and both original descriptors are closed
        // before the program starts.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Port 0 leaves the choice of a port to the system. The path is relative, so the test has
        // to run in the directory that holds the program.
        execl("./platform_server", "platform_server", "--port", "0", "--error-code", "5",
              static_cast<char*>(nullptr));
        // Reached just when the program could not be started. _exit leaves without running the
        // exit handlers and flushing the output buffers copied from the test process.
        _exit(127);
    }
    // Without this the pipe would keep a writer in the test process, and fgets would wait forever
    // instead of seeing the end when the program fails to start.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[128] = {};
    int port = 0;
    ASSERT_NE(fgets(line, sizeof line, lines), nullptr);  // the program announces its port
    ASSERT_EQ(sscanf(line, "listening on 127.0.0.1:%d", &port), 1);

    int tag = 0;
    ASSERT_EQ(IOCL_ConnSer(kLocal, port, &tag, FirstCallback), 0);
    const PTZCtrlParamMsg ptz = Ptz("cam1");
    ProtocolMessage ret;
    EXPECT_EQ(IOCL_SendPTZControl(kLocal, port, &tag, &ptz, &ret), 0);
    EXPECT_EQ(ret.response().errorcode(), 5);
    EXPECT_EQ(IOCL_Heartbeat(kLocal, port, &tag), -1);  // errorCode 5 fails a heartbeat
    EXPECT_EQ(IOCL_DisConnSer(kLocal, port, &tag), 0);

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // A process killed by the signal does not count as exited, so the program has to handle
    // SIGTERM and end by itself with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(lines);
}

}  // namespace

// The default channel key is a placeholder that no server has: starting the client without
// ever setting the key says so. Runs in a fresh process, where the key is still unset.
TEST(IoClientKey, InitWarnsWhileTheKeyWasNeverSet) {
    // This style runs the test binary again for the child. The default one would fork this
    // process, together with whatever key earlier tests have set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Starts the client twice. The first start must warn; then the key is set, to its default
    // value, and the second must not, so the warning depends on the key having been set and not on
    // what it is. The exit code is 0 when both hold, which is how the child reports back.
    EXPECT_EXIT(
        {
            unsetenv("YARDLINK_CHANNEL_KEY");
            qlog::Capture log;
            IOCL_Init(1);
            const bool warned = log.contains("channel key was never set", 4);
            IOCL_Unit();
            log.clear();
            yardlink::SetChannelKey(yardlink::kDefaultChannelKey);
            IOCL_Init(1);
            const bool quiet = !log.contains("channel key was never set");
            IOCL_Unit();
            std::exit(warned && quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
