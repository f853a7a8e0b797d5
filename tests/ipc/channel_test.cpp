// Both pipe frames over the real transport in one process: the control's endpoint as server,
// the host endpoint (or a raw peer) as client.
#include <gtest/gtest.h>

#include <thread>

#include "control_fixture.h"
#include "host_endpoint.h"
#include "ipc/RpcCentreFrame.h"
#include "qlog/qlog.h"

using namespace ipc;

namespace {

// A raw pipe peer that speaks the fragment framing, for what a well-behaved endpoint never sends.
class RawPeer {
  public:
    // Both callbacks are set before Connect can run, so data or a close that comes right after
    // connecting finds its handler. The transport hands `this` back as the context of the static
    // functions.
    RawPeer() : client_(CreateTransferClient(IMP_TYPE_NAMED_PIPE)) {
        client_->SetRecvCallback(&RawPeer::OnData, this);
        client_->SetDisconnectCallback(&RawPeer::OnClose, this);
    }
    ~RawPeer() { DestoryTransferClient(client_); }

    bool Connect(const std::string& name) { return client_->Connect(name.c_str(), 0x500000, 0); }
    // Sends the bytes as they are, without framing, so a test can send garbage or hand-made
    // fragments. A valid message has to go through Frame first.
    bool SendBlock(const std::string& block) {
        return client_->Send(block.data(), static_cast<unsigned long>(block.size()), 0);
    }
    // Uses EXPECT rather than ASSERT because the function returns a value. A failed Pack marks the
    // test as failed and still returns whatever is in the buffer.
    std::string Frame(const std::string& payload) {
        CByteBuffer out;
        EXPECT_TRUE(framer_.Pack(payload.data(), static_cast<unsigned long>(payload.size()), out));
        return std::string(out.begin(), out.end());
    }
    // Static, so a test or a raw server can build an envelope without a peer. The result still has
    // to be packed before it goes on a pipe.
    static std::string Envelope(int32_t type, const std::string& method, const std::string& message,
                                uint64_t sequence = 0, int32_t user_data = 0) {
        ipc_transfer envelope;
        envelope.set_sequence(sequence);
        envelope.set_type(type);
        envelope.set_method_name(method);
        envelope.set_message(message);
        envelope.set_user_data(user_data);
        return envelope.SerializeAsString();
    }
    // Counts everything received since the peer was made, not since the last wait, because
    // received_ is not cleared. A test that wants a second answer therefore waits for 2.
    bool WaitReceived(size_t count, int timeout_ms = 5000) {
        return pipetest::WaitFor(
            mutex_, cv_, [&] { return received_.size() >= count; }, timeout_ms);
    }
    // Waits (bounded) until the server closed the pipe on us.
    bool WaitClosed(int timeout_ms = 5000) {
        // With a short timeout this also serves the opposite check: a false result after 50 ms
        // shows that the connection is still open.
        return pipetest::WaitFor(
            mutex_, cv_, [&] { return closed_; }, timeout_ms);
    }
    // Returns a copy made under the lock, since OnData may append from the transport's thread
    // while the test is still looking at the answers.
    std::vector<ipc_transfer> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    // While held, the peer's receive callback does not return, so the peer reads nothing more.
    void Hold(bool on) {
        // The notify matters on release: OnData sleeps on the same condition variable and would
        // not notice held_ turning false without it.
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = on;
        cv_.notify_all();
    }

  private:
    static void __stdcall OnData(const char* data, unsigned long length, void* context) {
        auto* self = static_cast<RawPeer*>(context);
        {
            // The wait has its own scope so that the lock is gone before Unpack. The lambda below
            // locks the same mutex, and std::mutex is not recursive, so keeping it here would
            // deadlock.
            std::unique_lock<std::mutex> lock(self->mutex_);
            self->cv_.wait(lock, [self] { return !self->held_; });
        }
        self->framer_.Unpack(data, length, [self](const char* payload, unsigned long size) {
            ipc_transfer envelope;
            // Leaves the lambda, not OnData. A payload that does not parse is not counted, so
            // WaitReceived counts parsed envelopes and not blocks.
            if (!envelope.ParseFromArray(payload, static_cast<int>(size))) return;
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->received_.push_back(envelope);
            self->cv_.notify_all();
        });
    }

    static void __stdcall OnClose(void* context) {
        auto* self = static_cast<RawPeer*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->closed_ = true;
        self->cv_.notify_all();
    }

    // Owned by the peer. The destructor body destroys it while the mutex, the condition variable
    // and the vector used by its callbacks still exist.
    ITransferClient* client_;
    CIpcTransProtocol framer_;
    // Guards received_, held_ and closed_, which the test thread shares with the transport's
    // callbacks. A change to any of them is announced through cv_.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ipc_transfer> received_;
    bool held_ = false;
    bool closed_ = false;
};

// Gives the tests that set up their own endpoints a suite name of their own; nothing is listening
// when they start.
class PipeFrames : public pipetest::PipeFolderTest {};

TEST_F(PipeFrames, InitRefusesBadArgumentsAndAGivenTransport) {
    CRpcTerminalFrame client;
    EXPECT_FALSE(client.Init(nullptr, nullptr, nullptr, "", 0x500000));
    EXPECT_FALSE(client.Init(nullptr, nullptr, nullptr, "\\\\.\\pipe\\{x}", 0));
    // The name and size passed with this transport are the usual kind, so the given transport
    // itself is what Init refuses. The test keeps ownership after the refusal and destroys it.
    ITransferClient* given = CreateTransferClient(IMP_TYPE_NAMED_PIPE);
    EXPECT_FALSE(client.Init(nullptr, nullptr, given, "\\\\.\\pipe\\{x}", 0x500000));
    DestoryTransferClient(given);
    // All arguments are acceptable this time; Init fails because no server has this pipe name. The
    // SendData after it shows that a frame whose Init failed has nothing to send on.
    EXPECT_FALSE(client.Init(nullptr, nullptr, nullptr, "\\\\.\\pipe\\{nobody-listens}", 0x500000));
    EXPECT_FALSE(client.SendData("x", 1));

    CRpcCentreFrame server;
    EXPECT_FALSE(server.Init(nullptr, nullptr, nullptr, "", 0x500000));
    EXPECT_FALSE(server.Init(nullptr, nullptr, nullptr, "\\\\.\\pipe\\{x}", 0));
    ITransferServer* given_server = CreateTransferServer(IMP_TYPE_NAMED_PIPE);
    EXPECT_FALSE(server.Init(nullptr, nullptr, given_server, "\\\\.\\pipe\\{x}", 0x500000));
    DestoryTransferServer(given_server);
    // The connection is a made-up non-null pointer, so a mere null check would not explain the
    // refusal: the frame was not started.
    EXPECT_FALSE(server.SendData(reinterpret_cast<void*>(1), "x", 1));

    CenterServiceImply control;
    // Unlike the frames' Init, InitTransfer takes the bare name without the pipe prefix, and a
    // name with a path step in it is refused.
    EXPECT_FALSE(control.InitTransfer("../escape"));
}

// A bare server frame with a service that answers heartbeats and serves PostFireEventInfo.
class ServerFrameTest : public pipetest::PipeFolderTest {
  protected:
    struct ControlService : IRpcService {};
    // Cuts off everything up to the last backslash, so "\\.\pipe\{x}" gives "{x}".
    // HostEndpoint::Connect wants this short form, while the frame's Init wants the full
    // pipe_name_.
    std::string Guid() const { return pipe_name_.substr(pipe_name_.rfind('\\') + 1); }
    // Declared before frame_ and so destroyed after it: the frame holds a pointer to this service
    // from Init on.
    ControlService service_;
    CRpcCentreFrame frame_;
};

TEST_F(ServerFrameTest, UnInitFromInsideAServedHandlerIsSafe) {
    // Atomic because the handler runs on the transport's thread while the test thread reads the
    // count.
    std::atomic<int> handled{0};
    service_.RegisterMethod("PostFireEventInfo",
                            std::make_shared<MethodAdapterImp<oc::FireEventReq, oc::FireEventRsp>>(
                                [&](google::protobuf::RpcController*, const oc::FireEventReq*,
                                    oc::FireEventRsp*, google::protobuf::Closure*) {
                                    frame_.UnInit();  // the framer delivering this is still unpacking
                                    // Counted after UnInit has returned, so a count of 1 also
                                    // proves that UnInit did not wait for the very thread it was
                                    // called on.
                                    ++handled;
                                }));
    qlog::Capture log;
    // The served request ends on the transport's thread after the call has failed: its answer
    // finds no transport. Past that line the thread no longer uses the service.
    auto wait_for_the_end_of_request = [&log](size_t n) {
        // Polls for at most about 5 seconds (1000 rounds of 5 ms). The count covers the whole
        // capture, which is why the second run waits for 2 and not for 1.
        for (int i = 0; i < 1000 && log.count("SendData Error") < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return log.count("SendData Error") >= n;
    };
    ASSERT_TRUE(frame_.Init(&service_, nullptr, nullptr, pipe_name_.c_str(), 0x500000));
    HostEndpoint host;
    host.SetCallTimeout(3000);
    ASSERT_TRUE(host.Connect(Guid()));
    EXPECT_FALSE(host.FireEvent(oc::EVENT_OPERLOG, "stop", nullptr));  // no answer: the server went
    ASSERT_TRUE(wait_for_the_end_of_request(1));
    EXPECT_EQ(handled, 1);

    // The frame starts again from scratch.
    ASSERT_TRUE(frame_.Init(&service_, nullptr, nullptr, pipe_name_.c_str(), 0x500000));
    // A fresh endpoint for the second run, so that it depends on nothing left from the connection
    // that the stopped server took down.
    HostEndpoint again;
    again.SetCallTimeout(3000);
    ASSERT_TRUE(again.Connect(Guid()));
    EXPECT_FALSE(again.FireEvent(oc::EVENT_OPERLOG, "stop again", nullptr));
    ASSERT_TRUE(wait_for_the_end_of_request(2));
    EXPECT_EQ(handled, 2);
}

// A connection the service refuses (the control serves one host) is closed at once, so the
// refused client ends instead of waiting for the served one to go; the served one goes on.
TEST_F(ServerFrameTest, AConnectionTheServiceRefusesIsClosedAtOnce) {
    void* served = nullptr;
    // Set before Init so that the very first connection is already put to it. It keeps the first
    // connection it sees and answers false to later ones.
    frame_.SetAcceptFunc([&served](void* connection) {
        if (served) return false;
        served = connection;
        return true;
    });
    ASSERT_TRUE(frame_.Init(&service_, nullptr, nullptr, pipe_name_.c_str(), 0x500000));
    RawPeer first, second;
    ASSERT_TRUE(first.Connect(pipe_name_));
    ASSERT_TRUE(first.SendBlock(first.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "one"))));
    // The answer proves that the first client was accepted and stored in `served`. Without this
    // wait the second client might be judged first and take the place.
    ASSERT_TRUE(first.WaitReceived(1));
    ASSERT_TRUE(second.Connect(pipe_name_));
    EXPECT_TRUE(second.WaitClosed()) << "the refused client should hear the close at once";
    // Expected to time out: 50 ms without a close shows that refusing the second client did not
    // touch the first.
    EXPECT_FALSE(first.WaitClosed(50));
    ASSERT_TRUE(first.SendBlock(first.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "two"))));
    ASSERT_TRUE(first.WaitReceived(2));
    EXPECT_EQ(first.received()[1].message(), "two:ack");
}

// Past the connection limit a newcomer is refused; the connections already served keep working.
TEST_F(ServerFrameTest, ConnectionsBeyondTheLimitAreRefusedNotTheLiveOnes) {
    qlog::Capture log;
    ASSERT_TRUE(frame_.Init(&service_, nullptr, nullptr, pipe_name_.c_str(), 0x500000));
    std::vector<std::unique_ptr<RawPeer>> peers;
    // One more than the limit of 16, so the last peer, at index 16, is the newcomer. Its Connect
    // still succeeds, as the refusal comes afterwards in the form of a close.
    for (int i = 0; i < 17; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(peers.back()->Connect(pipe_name_));
    }
    // The transport closes the newcomer at once.
    for (int i = 0; i < 1000 && !log.contains("refused a client: 16 connections already"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(log.contains("refused a client: 16 connections already"));
    for (int i = 0; i < 16; ++i) {
        // The text differs per peer, so an answer that went to the wrong connection would show up
        // in the comparison below.
        const std::string ping = "ping " + std::to_string(i);
        ASSERT_TRUE(peers[i]->SendBlock(peers[i]->Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", ping))));
        ASSERT_TRUE(peers[i]->WaitReceived(1)) << "peer " << i;
        EXPECT_EQ(peers[i]->received()[0].message(), ping + ":ack");
    }
    bool refused = false;
    // A send may still succeed until the close has reached the peer, so sending is repeated for up
    // to about 5 seconds until it fails.
    for (int i = 0; i < 1000 && !refused; ++i) {
        refused = !peers[16]->SendBlock(peers[16]->Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "x")));
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(refused) << "the newcomer's sends should fail once it is closed";
    // Nothing was answered either, so the sends that got through before the close were not served.
    EXPECT_FALSE(peers[16]->WaitReceived(1, 50));

    // A closed connection frees its place for the next newcomer.
    peers[3].reset();
    // Resetting the pointer destroyed peer 3 and with it its pipe client. Its slot in the vector
    // stays empty, and the new peer goes to the end.
    peers.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(peers.back()->Connect(pipe_name_));
    bool answered = false;
    // Each round sends a heartbeat and gives the answer 50 ms, which makes about 5 seconds in all.
    // One answer is enough, however many heartbeats were sent.
    for (int i = 0; i < 100 && !answered; ++i) {  // until the server has seen the close
        ASSERT_TRUE(
            peers.back()->SendBlock(peers.back()->Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "n"))));
        answered = peers.back()->WaitReceived(1, 50);
    }
    EXPECT_TRUE(answered);
}

// Two clients whose messages come in fragments with the same packet ids, interleaved: each
// connection has its own reassembly, so each gets the answer to its own message.
TEST_F(ServerFrameTest, FragmentsOfTwoClientsWithTheSamePacketIdsStayApart) {
    ASSERT_TRUE(frame_.Init(&service_, nullptr, nullptr, pipe_name_.c_str(), 0x500000));
    // Builds one fragment by hand: 4 marker bytes, then packet id, count, index and payload size
    // as 32-bit words with the lowest byte first, then the payload and 4 closing bytes. The id is
    // fixed at 1 so that both clients use the same one. A 10-byte payload, for example, has the
    // size bytes 0A 00 00 00.
    auto fragment = [](uint32_t count, uint32_t index, const std::string& payload) {
        // The explicit length of 4 keeps the zero byte, which would be lost if the string were
        // built from the literal alone.
        std::string out("ABC\0", 4);
        for (uint32_t word : {1u, count, index, static_cast<uint32_t>(payload.size())})
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(word >> shift));
        return out + payload + std::string("EFG\0", 4);
    };
    RawPeer first, second;
    ASSERT_TRUE(first.Connect(pipe_name_));
    ASSERT_TRUE(second.Connect(pipe_name_));
    const std::string a = RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "first client's heartbeat");
    const std::string b = RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "second client's heartbeat, longer");
    // The pieces arrive as a0, b0, a1, b1. With one reassembly for both pipes, packet 1 would get
    // index 0 twice and mix the two messages.
    ASSERT_TRUE(first.SendBlock(fragment(2, 0, a.substr(0, 10))));
    ASSERT_TRUE(second.SendBlock(fragment(2, 0, b.substr(0, 10))));
    ASSERT_TRUE(first.SendBlock(fragment(2, 1, a.substr(10))));
    ASSERT_TRUE(second.SendBlock(fragment(2, 1, b.substr(10))));
    ASSERT_TRUE(first.WaitReceived(1));
    ASSERT_TRUE(second.WaitReceived(1));
    EXPECT_EQ(first.received()[0].message(), "first client's heartbeat:ack");
    EXPECT_EQ(second.received()[0].message(), "second client's heartbeat, longer:ack");
}

// A client that stops reading while the server answers it must not hold up UnInit.
TEST_F(ServerFrameTest, UnInitReturnsWhileAnAnswerIsStuckOnAPeerThatDoesNotRead) {
    ASSERT_TRUE(frame_.Init(&service_, nullptr, nullptr, pipe_name_.c_str(), 0x500000));
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(pipe_name_));
    // Held before the first heartbeat goes out, so that its answer is certain to get stuck in the
    // peer's receive callback.
    peer.Hold(true);
    ASSERT_TRUE(peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "first"))));
    // Its answer blocks the peer's receive thread; the next, large one fills the pipe.
    ASSERT_TRUE(
        peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", std::string(4 << 20, 'h')))));
    // Gives the server time to take in the 4194304-character heartbeat and start on its answer, so
    // that UnInit meets a send already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = std::chrono::steady_clock::now();
    frame_.UnInit();
    // The limit is generous on purpose: it tells a return from a hang and does not measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Has to come before the peer is destroyed, or its receive callback would still be waiting on
    // held_ while the destructor takes the client down.
    peer.Hold(false);
}

class ChannelTest : public ControlTest {
  protected:
    // The base SetUp has to run first: it sets guid_ and starts the control, without which the
    // host has nothing to connect to.
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(host_.Connect(guid_));
        connection_ = WaitConnection();
    }
    HostEndpoint host_;
    // The control's handle for the host's pipe, as recorded by the connect callback. Calls from
    // the control to the host name it in their controller.
    void* connection_ = nullptr;
};

TEST_F(ChannelTest, HandshakeAndCallsInBothDirections) {
    ASSERT_TRUE(host_.AnnounceWindow(4242));
    {
        // Held in a block of its own, because the recorder's callbacks take the same mutex and
        // have to be free to run during the calls that follow.
        std::lock_guard<std::mutex> lock(recorder().mutex);
        ASSERT_EQ(recorder().exe_windows, std::vector<int>{4242});
        EXPECT_EQ(recorder().exe_owner, owner());
    }
    std::string reason;
    auto result = CallPreview(connection_, 1, "{\"monitorNo\":\"1\"}", &reason);
    EXPECT_FALSE(result.Failed()) << result.ErrorText();
    EXPECT_EQ(reason, "{\"monitorNo\":\"1\"}");

    TerminalService& calls = control_;
    oc::ScenecontrolWndReq wnd;
    wnd.set_hwnd(77);
    oc::OCXWndRsp wnd_response;
    // The controller carries the connection the call goes out on and, afterwards, its result. So
    // every call here gets a new one.
    CRpcControllerEx wnd_controller(connection_);
    calls.PostScenecontrolWndInfo(&wnd_controller, &wnd, &wnd_response, nullptr);
    EXPECT_FALSE(wnd_controller.Failed());
    EXPECT_EQ(host_.control_hwnd, 77);

    oc::PreviewOnsizeReq size;
    size.set_left(1);
    size.set_top(2);
    size.set_width(30);
    size.set_height(40);
    oc::OnsizeRsp size_response;
    CRpcControllerEx size_controller(connection_);
    calls.PostPreviewOnsizeInfo(&size_controller, &size, &size_response, nullptr);
    EXPECT_FALSE(size_controller.Failed());
    // The four values side by side: 1, 02, 30, 40, or 1*1000000 + 2*10000 + 30*100 + 40. Two
    // swapped fields would give another number.
    EXPECT_EQ(host_.onsize, 1023040);

    // A call without a connection cannot be sent.
    auto nowhere = CallPreview(nullptr, 1, "x", nullptr);
    EXPECT_EQ(nowhere.ErrorText(), "Send failed!");
}

TEST_F(ChannelTest, FireEventsReachTheControlByTheirRules) {
    // A null xml or int_param leaves that argument out of the event. The expected values are
    // compared only where `delivered` is true; the other rows just fill them in.
    struct Case {
        const char* what;
        int type;
        const char* xml;
        const int* int_param;
        bool delivered;
        int32_t expected_int;
        std::string expected_text;
    };
    const int three = 3, one = 1;
    const std::string long_text(600, 'L');
    // Where no int_param is given, a delivered event carries -100, and a missing text arrives as
    // an empty one. The last row shows the cut: of 600 characters the first 511 arrive.
    const Case cases[] = {
        {"PTZ log with text", oc::EVENT_PTZLOG, "<ptz/>", nullptr, true, -100, "<ptz/>"},
        {"PTZ set", oc::EVENT_PTZSET, "s", nullptr, true, -100, "s"},
        {"create ok, no text", oc::EVENT_CREATE_OK, nullptr, nullptr, true, -100, ""},
        {"preview success without intParam", oc::EVENT_PREVIEW_SUC, "x", nullptr, false, 0, ""},
        {"preview success with intParam", oc::EVENT_PREVIEW_SUC, nullptr, &three, true, 3, ""},
        {"upload result", oc::EVENT_UPLOADRESULT, "resp", &one, true, 1, "resp"},
        {"all windows idle", oc::EVENT_ALL_WNDIDLE, "x", &one, false, 0, ""},
        {"window selected", oc::EVENT_WNDSEL, "x", nullptr, false, 0, ""},
        {"unknown", oc::EVENT_UNKOWN, "x", nullptr, false, 0, ""},
        {"600-byte text", oc::EVENT_OPERLOG, long_text.c_str(), nullptr, true, -100,
         long_text.substr(0, 511)},
    };
    for (const Case& c : cases) {
        // Empties the recorder so that the count below belongs to this case alone. It takes the
        // recorder's mutex, which the previous round released when its scope ended.
        recorder().Clear();
        // True for the undelivered rows too: the control answers the call even when it does not
        // pass the event on.
        ASSERT_TRUE(host_.FireEvent(c.type, c.xml, c.int_param)) << c.what;
        // The answer comes after the handler, so whatever it recorded is there now.
        std::lock_guard<std::mutex> lock(recorder().mutex);
        ASSERT_EQ(recorder().events.size(), c.delivered ? 1u : 0u) << c.what;
        if (!c.delivered) continue;
        const RecordedEvent& e = recorder().events[0];
        EXPECT_EQ(e.type, static_cast<unsigned>(c.type)) << c.what;
        EXPECT_EQ(e.int_param, c.expected_int) << c.what;
        EXPECT_EQ(e.text, c.expected_text) << c.what;
        EXPECT_EQ(e.owner, owner()) << c.what;
    }
    // A request without EvtType is answered and hands nothing on.
    recorder().Clear();
    // Built by hand, since FireEvent takes a type and this request must go out without one.
    oc::FireEventReq partial;
    partial.set_xml("no type");
    oc::FireEventRsp response;
    CRpcControllerEx controller;
    host_.PostFireEventInfo(&controller, &partial, &response, nullptr);
    EXPECT_FALSE(controller.Failed());
    std::lock_guard<std::mutex> lock(recorder().mutex);
    EXPECT_TRUE(recorder().events.empty());
}

TEST_F(ChannelTest, LargestMessageCrossesAndALargerOneIsRefused) {
    // The answer echoes the text, so the envelope is this large both ways.
    const std::string largest(CIpcTransProtocol::kMaxMessage - 200, 'M');
    std::string reason;
    auto result = CallPreview(connection_, 1, largest, &reason);
    ASSERT_FALSE(result.Failed()) << result.ErrorText();
    // Compared inside EXPECT_TRUE so that a mismatch does not print both huge strings, as
    // EXPECT_EQ would.
    EXPECT_TRUE(reason == largest);

    // The text alone is already kMaxMessage long, so the envelope around it must be over the
    // limit. The short call after it shows that the refusal leaves the connection usable.
    const std::string too_large(CIpcTransProtocol::kMaxMessage, 'M');
    EXPECT_EQ(CallPreview(connection_, 1, too_large, nullptr).ErrorText(), "Send failed!");
    EXPECT_FALSE(CallPreview(connection_, 1, "after", nullptr).Failed());
}

TEST_F(ChannelTest, HeartbeatIsAnsweredOnTheSameConnection) {
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(pipe_name_));
    // Sequence and user data are non-zero in both heartbeats, so the zeros checked below prove
    // that the answer does not copy them. The second one also shows that a method name is ignored
    // and an empty text gives just ":ack".
    ASSERT_TRUE(peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "abc", 5, 6))));
    ASSERT_TRUE(peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "x", "", 7, 8))));
    ASSERT_TRUE(peer.WaitReceived(2));
    auto answers = peer.received();
    EXPECT_EQ(answers[0].message(), "abc:ack");
    EXPECT_EQ(answers[1].message(), ":ack");
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.type(), IPC_TYPE_HEARTBEAT);
        EXPECT_EQ(answer.method_name(), "");
        EXPECT_EQ(answer.sequence(), 0u);
        EXPECT_EQ(answer.user_data(), 0);
    }
}

TEST_F(ChannelTest, BadInputIsDroppedAndTheChannelKeepsWorking) {
    qlog::Capture log;
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(pipe_name_));
    ASSERT_TRUE(peer.SendBlock(std::string(100, '\x07')));       // no fragment at all
    // The opening marker is right here, but zeros stand where the closing marker should follow an
    // empty payload.
    ASSERT_TRUE(peer.SendBlock("ABC" + std::string(40, '\0')));  // wrong marker bytes
    std::string bad_count = peer.Frame("x");
    // Bytes 8 to 11 hold the fragment count, after 4 marker bytes and the 4-byte packet id. With
    // the lowest byte first, 01 08 is 1 + 8*256 = 2049.
    bad_count[8] = '\x01';
    bad_count[9] = '\x08';  // count 2049
    ASSERT_TRUE(peer.SendBlock(bad_count));
    ASSERT_TRUE(peer.SendBlock(peer.Frame("this is not an envelope")));  // does not parse
    // An answer nobody asked for. Its user data is taken as the thread waiting for it, and there
    // is none with this number.
    ASSERT_TRUE(
        peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_RESPONSE, "PostPreviewInfo", "", 1, 31337))));
    ASSERT_TRUE(peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_REQUEST, "NoSuchMethod", "", 4, 9))));
    ASSERT_TRUE(peer.SendBlock(peer.Frame(RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "still here"))));
    // Seven blocks went out and two are answered. As the heartbeat was sent last, its answer also
    // shows that the blocks before it have been dealt with.
    ASSERT_TRUE(peer.WaitReceived(2));
    auto answers = peer.received();
    EXPECT_EQ(answers[0].type(), IPC_TYPE_ERROR);  // the unknown method is refused, not ignored
    // Unlike a heartbeat's answer, the refusal carries the request's sequence and user data back,
    // so a caller could match it to its call.
    EXPECT_EQ(answers[0].sequence(), 4u);
    EXPECT_EQ(answers[0].user_data(), 9);
    EXPECT_EQ(answers[1].message(), "still here:ack");
    EXPECT_TRUE(log.contains("malformed block"));
    EXPECT_TRUE(log.contains("does not parse dropped"));
    EXPECT_TRUE(log.contains("naming thread 31337"));
    EXPECT_TRUE(log.contains("which is not served"));

    // The real host on its own connection is unaffected.
    ASSERT_TRUE(host_.AnnounceWindow(5));
    EXPECT_FALSE(CallPreview(connection_, 2, "ok", nullptr).Failed());
}

TEST_F(ChannelTest, HostFrameDropsHeartbeatsAfterTracingThem) {
    qlog::Capture log;
    const std::string heartbeat = RawPeer::Envelope(IPC_TYPE_HEARTBEAT, "", "ping");
    // Takes the bare envelope: the frame does the packing itself, so RawPeer::Frame must not be
    // applied first.
    ASSERT_TRUE(control_.frame().SendData(connection_, heartbeat.data(),
                                          static_cast<unsigned long>(heartbeat.size())));
    // A call after it proves the heartbeat was handled (blocks of a pipe arrive in order).
    ASSERT_TRUE(host_.AnnounceWindow(8));
    EXPECT_TRUE(log.contains("OnPayloadReceived:" + std::to_string(heartbeat.size())));
    EXPECT_TRUE(log.contains("ParseFromArray:1"));
    EXPECT_EQ(log.count("OnPayloadReceived:"), 2u);  // the heartbeat and the call's answer
    EXPECT_EQ(log.count("on request"), 1u);          // only the control served something
}

TEST_F(ChannelTest, SecondInitReplacesTheConnection) {
    ASSERT_TRUE(host_.Connect(guid_));
    // WaitConnection is content with any recorded connection and could return the old one. Waiting
    // for two first makes sure that the last entry is the new one.
    ASSERT_TRUE(recorder().Wait([] { return ControlRecorder::Get().connections.size() >= 2; }));
    void* second = WaitConnection();
    EXPECT_NE(second, connection_);
    std::string reason;
    EXPECT_FALSE(CallPreview(second, 2, "new", &reason).Failed());
    EXPECT_EQ(reason, "new");
    // The first client is gone: its connection cannot be written for long.
    bool sent = true;
    // The first calls may still get through until the control has seen the close, so the loop goes
    // on until one fails, for at most 100 calls.
    for (int i = 0; i < 100 && sent; ++i) {
        sent = !CallPreview(connection_, 2, "old", nullptr).Failed();
    }
    EXPECT_FALSE(sent);
}

TEST_F(ChannelTest, UnInitStopsBothDirections) {
    host_.frame.UnInit();
    EXPECT_EQ(host_.FireEvent(oc::EVENT_OPERLOG, "x", nullptr), false);
    oc::FireEventReq request;
    request.set_evttype(oc::EVENT_OPERLOG);
    oc::FireEventRsp response;
    CRpcControllerEx controller;
    // The same call as above without the FireEvent wrapper, whose bool result would hide the error
    // text.
    host_.PostFireEventInfo(&controller, &request, &response, nullptr);
    EXPECT_EQ(controller.ErrorText(), "Send failed!");

    // The control's call to the gone host fails (the pipe is closed) instead of hanging.
    control_.SetCallTimeout(300);
    // Only the failure is checked and not its text, since the call may fail at sending or run into
    // the 300 ms timeout.
    auto result = CallPreview(connection_, 2, "anyone?", nullptr);
    EXPECT_TRUE(result.Failed());
}

// Each side stops its frame while the other keeps calling it: the transport stops before the
// send functions and framers it uses are cleared, so nothing runs on half-cleared state.
TEST_F(ChannelTest, StoppingAFrameWhileCallsArriveIsSafe) {
    // Short timeouts keep a caller from sitting long in a call whose answer will not come, so the
    // joins at the end finish soon.
    host_.SetCallTimeout(500);
    control_.SetCallTimeout(500);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            while (!stop) host_.FireEvent(oc::EVENT_OPERLOG, "busy", nullptr);
        });
        callers.emplace_back([&] {
            while (!stop) CallPreview(connection_, 2, "busy", nullptr);
        });
    }
    // Makes sure that calls are really flowing before the first stop; otherwise the frames might
    // be stopped while idle and the test would prove nothing.
    ASSERT_TRUE(recorder().Wait([] { return ControlRecorder::Get().events.size() >= 20; }));
    control_.FiniTransfer();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host_.frame.UnInit();
    // Set after both frames have stopped, so that the callers keep calling through both stops and
    // for a while after them.
    stop = true;
    for (auto& caller : callers) caller.join();
    EXPECT_FALSE(host_.FireEvent(oc::EVENT_OPERLOG, "after", nullptr));
}

TEST_F(ChannelTest, AfterFiniTransferNothingReachesTheControl) {
    control_.FiniTransfer();
    // Has to follow FiniTransfer: it removes the connection recorded in SetUp, which would
    // otherwise fail the last check.
    recorder().Clear();
    host_.SetCallTimeout(300);
    EXPECT_FALSE(host_.FireEvent(oc::EVENT_OPERLOG, "late", nullptr));
    HostEndpoint second;
    EXPECT_FALSE(second.Connect(guid_));
    // Leaves time for a late callback to reach the recorder before it is checked to be empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(recorder().mutex);
    EXPECT_TRUE(recorder().events.empty());
    EXPECT_TRUE(recorder().connections.empty());
}

TEST_F(ChannelTest, ClientFrameServesARequestBeforeTheAnswerInTheSameBlock) {
    // A raw server in place of the control: it answers the host's call and sends a request of
    // its own in one block, request first.
    host_.frame.UnInit();
    // The control has to give up the pipe name before the raw server can start on it.
    control_.FiniTransfer();
    struct Server {
        static void __stdcall OnConnect(void* connection, void* context) {
            static_cast<Server*>(context)->connection = connection;
        }
        static void __stdcall OnData(void* connection, const char* data, unsigned long length,
                                     void* context) {
            auto* self = static_cast<Server*>(context);
            self->framer.Unpack(data, length, [&](const char* payload, unsigned long size) {
                ipc_transfer envelope;
                // ASSERT is allowed here because the lambda returns nothing; a failure leaves the
                // lambda but not the test.
                ASSERT_TRUE(envelope.ParseFromArray(payload, static_cast<int>(size)));
                if (envelope.method_name() == "PostExeWndInfo") {
                    oc::PreviewInfoReq request;
                    request.set_cmd(2);
                    request.set_xml("served first");
                    CByteBuffer block;
                    std::string request_envelope = RawPeer::Envelope(IPC_TYPE_REQUEST, "PostPreviewInfo",
                                                                     request.SerializeAsString(), 1, 1);
                    // Carries the call's own sequence and user data, by which the host finds the
                    // waiting caller. The request above has made-up values of its own.
                    std::string answer = RawPeer::Envelope(IPC_TYPE_RESPONSE, envelope.method_name(), "",
                                                           envelope.sequence(), envelope.user_data());
                    self->framer.Pack(request_envelope.data(),
                                      static_cast<unsigned long>(request_envelope.size()), block);
                    // Packed into the same buffer after the request, so a single Send delivers
                    // both in this order.
                    self->framer.Pack(answer.data(), static_cast<unsigned long>(answer.size()), block);
                    self->server->Send(connection, block.data(), static_cast<unsigned long>(block.size()), 0);
                } else {
                    // The one other message expected here is the host's answer to PostPreviewInfo.
                    // An error envelope would leave the flag false and fail the test.
                    self->answered_request = envelope.type() == IPC_TYPE_RESPONSE;
                }
            });
        }
        ITransferServer* server = CreateTransferServer(IMP_TYPE_NAMED_PIPE);
        CIpcTransProtocol framer;
        void* connection = nullptr;
        std::atomic<bool> answered_request{false};
    } raw;
    // The callbacks are in place before Start, so the host's connection and first message cannot
    // arrive without a handler.
    raw.server->SetConnectCallback(&Server::OnConnect, &raw);
    raw.server->SetRecvCallback(&Server::OnData, &raw);
    ASSERT_TRUE(raw.server->Start(pipe_name_.c_str(), 0x500000, 0));

    std::vector<std::string> order;
    std::mutex order_mutex;
    // Runs when the host serves the request, possibly on another thread than the test's, hence the
    // mutex around `order`.
    host_.on_preview = [&](const oc::PreviewInfoReq& request, oc::PreviewInfoRsp*) {
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back(request.xml());
    };
    ASSERT_TRUE(host_.Connect(guid_));
    ASSERT_TRUE(host_.AnnounceWindow(1));
    {
        std::lock_guard<std::mutex> lock(order_mutex);
        // Added once AnnounceWindow has returned, so the order of the two entries shows which
        // happened first.
        order.push_back("call returned");
        EXPECT_EQ(order, (std::vector<std::string>{"served first", "call returned"}));
    }
    // The host's answer may still be on its way after its own call has returned, so it gets up to
    // about 10 seconds.
    for (int i = 0; i < 2000 && !raw.answered_request; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(raw.answered_request);
    // The host goes first, then the server is stopped and destroyed, all before `raw` leaves
    // scope, because the server's callbacks hold a pointer to it.
    host_.frame.UnInit();
    raw.server->Stop(0);
    DestoryTransferServer(raw.server);
}

}  // namespace
