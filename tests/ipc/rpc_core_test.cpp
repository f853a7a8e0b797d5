// The call and service core over an in-memory wire that delivers on its own thread, as the
// pipe's receive thread would.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "ipc/RpcCore.h"
#include "mainframe.pb.h"
#include "pipecourier/pipecourier.h"
#include "qlog/qlog.h"

using namespace ipc;

namespace {

struct Service : IRpcService {};

// Gives null for a name the service does not declare, and CallMethod then fails with "Input param
// is invalid!".
const google::protobuf::MethodDescriptor* Method(const char* name) {
    return oc::MainFrameService::descriptor()->FindMethodByName(name);
}

// Joins a channel and a service. Requests go through `on_request`, which by default serves
// them; answers go back to the channel. Everything is delivered on the wire's own thread.
class Wire {
  public:
    // The thread starts last, when both send functions and on_request are in place. A test that
    // replaces on_request must do so while nothing is queued, since the assignment takes no lock.
    Wire(CRpcChannel& channel, IRpcService& service) : channel_(channel), service_(service) {
        // Copies the bytes, as the sender's buffer need not outlive this call. Queuing counts as a
        // successful send, so a request nobody answers ends in a time-out and not in "Send
        // failed!".
        channel_.SetSendFunc([this](const char* data, unsigned long length, void* context) {
            Push({true, std::string(data, length), context});
            return true;
        });
        service_.SetSendFunc([this](void*, const char* data, unsigned long length) {
            Push({false, std::string(data, length), nullptr});
            return true;
        });
        on_request = [this](const ipc_transfer& request, void* context) {
            service_.OnRequest(context, request);
        };
        thread_ = std::thread([this] { Run(); });
    }
    // The quit item queues behind earlier items, so those are still delivered; an answer pushed
    // while they drain lands behind it and is not. The join comes before the send functions are
    // cleared because the wire's thread may still be sending through them. Threads that call
    // Answer must have ended by then.
    ~Wire() {
        Push({false, "", nullptr, true});
        thread_.join();
        channel_.SetSendFunc(nullptr);
        service_.SetSendFunc(nullptr);
    }

    // Sends an answer envelope to the channel as the serving side would.
    void Answer(const ipc_transfer& request, const std::string& message, int32_t type = IPC_TYPE_RESPONSE) {
        // Starting from a copy of the request keeps its sequence and user_data, by which the
        // channel finds the waiting call and its thread.
        ipc_transfer answer = request;
        answer.set_type(type);
        answer.set_message(message);
        std::string bytes;
        answer.SerializeToString(&bytes);
        Push({false, bytes, nullptr});
    }

    // Runs on the wire's thread with mutex_ released, so it may call Answer. While it runs,
    // nothing else is delivered.
    std::function<void(const ipc_transfer&, void*)> on_request;

  private:
    // to_service selects the direction; context matters only for requests and is null for answers.
    struct Item {
        bool to_service;
        std::string bytes;
        void* context;
        bool quit = false;
    };
    void Push(Item item) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(item));
        cv_.notify_all();
    }
    void Run() {
        for (;;) {
            Item item;
            {
                // The lock covers just the removal from the queue. Delivering under it would
                // deadlock, since serving a request pushes its answer and Push takes the same
                // mutex.
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (item.quit) return;
            ipc_transfer envelope;
            // A failed assertion returns from Run and ends the thread, so later items stay
            // undelivered and calls waiting for them time out.
            ASSERT_TRUE(envelope.ParseFromString(item.bytes));
            if (item.to_service) {
                on_request(envelope, item.context);
            } else {
                channel_.OnResponseReceived(envelope);
            }
        }
    }

    CRpcChannel& channel_;
    IRpcService& service_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::thread thread_;
};

// Serves PostPreviewInfo by echoing xml into ErrorReson.
std::shared_ptr<MethodAdapter> EchoAdapter(const char* prefix = "") {
    // The lambda keeps the pointer and not the text, so the prefix must outlive the adapter, as
    // string literals do.
    return std::make_shared<MethodAdapterImp<oc::PreviewInfoReq, oc::PreviewInfoRsp>>(
        [prefix](google::protobuf::RpcController*, const oc::PreviewInfoReq* request,
                 oc::PreviewInfoRsp* response, google::protobuf::Closure*) {
            response->set_type(oc::ERROR_SUCC);
            response->set_errorreson(prefix + request->xml());
        });
}

// Copies of what the controller and response held, since both are locals of Call. An empty reason
// does not by itself mean failure.
struct CallResult {
    bool failed;
    std::string error;
    std::string reason;
};

// Blocks until the call is answered, fails or times out, so the response can be read right after
// CallMethod. Waiting is per thread: to have two calls pending at once, use two threads.
CallResult Call(CRpcChannel& channel, const std::string& xml, int cmd = 1) {
    oc::PreviewInfoReq request;
    request.set_cmd(cmd);
    request.set_xml(xml);
    oc::PreviewInfoRsp response;
    CRpcControllerEx controller;
    channel.CallMethod(Method("PostPreviewInfo"), &controller, &request, &response, nullptr);
    return {controller.Failed(), controller.ErrorText(), response.errorreson()};
}

// Each test gets a new channel, whose sequences start again at 1. As members, the channel and
// service outlive the Wire a test creates as a local, which its destructor relies on.
class RpcCoreTest : public ::testing::Test {
  protected:
    CRpcChannel channel_;
    Service service_;
};

TEST_F(RpcCoreTest, CallsAreServedWithSequencesCountingFromOneAcrossThreads) {
    service_.RegisterMethod("PostPreviewInfo", EchoAdapter());
    Wire wire(channel_, service_);
    std::mutex mutex;
    std::vector<uint64_t> sequences;
    std::vector<int32_t> threads;
    // Records each request before serving it. The caller cannot return before its answer, so the
    // vectors are complete when the test reads them.
    wire.on_request = [&](const ipc_transfer& request, void* context) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sequences.push_back(request.sequence());
            threads.push_back(request.user_data());
        }
        EXPECT_EQ(request.method_name(), "PostPreviewInfo");
        service_.OnRequest(context, request);
    };
    EXPECT_EQ(Call(channel_, "first").reason, "first");
    std::thread other([&] { EXPECT_EQ(Call(channel_, "second").reason, "second"); });
    other.join();
    // The second thread's first call gets 2, so the counter belongs to the channel and not to the
    // thread.
    EXPECT_EQ(sequences, (std::vector<uint64_t>{1, 2}));
    EXPECT_NE(threads[0], threads[1]);
    // user_data carries the id of the calling thread, which routes the answer back to it.
    EXPECT_EQ(threads[0], GetCurrentThreadId());
}

TEST_F(RpcCoreTest, EachThreadGetsItsOwnAnswerWhenAnswersComeInReverse) {
    Wire wire(channel_, service_);
    std::mutex mutex;
    std::vector<ipc_transfer> held;
    // Holds the first request unanswered until the second arrives, so both calls are pending when
    // the answers go out, the second call's first.
    wire.on_request = [&](const ipc_transfer& request, void*) {
        std::lock_guard<std::mutex> lock(mutex);
        held.push_back(request);
        if (held.size() == 2) {
            wire.Answer(held[1], [&] {
                oc::PreviewInfoRsp r;
                r.set_errorreson("for second");
                return r.SerializeAsString();
            }());
            wire.Answer(held[0], [&] {
                oc::PreviewInfoRsp r;
                r.set_errorreson("for first");
                return r.SerializeAsString();
            }());
        }
    };
    CallResult first, second;
    std::thread a([&] { first = Call(channel_, "a"); });
    // Make sure "a" is sent first.
    for (int i = 0; i < 2500; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!held.empty()) break;
        }
        // Polls for up to 5 seconds, 2500 times 2 ms. Without the wait, "b" could be sent first
        // and become held[0], which would swap the expected answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::thread b([&] { second = Call(channel_, "b"); });
    a.join();
    b.join();
    EXPECT_EQ(first.reason, "for first");
    EXPECT_EQ(second.reason, "for second");
}

TEST_F(RpcCoreTest, CallFailuresAreReportedThroughTheController) {
    // No send function bound.
    CallResult unbound = Call(channel_, "x");
    EXPECT_TRUE(unbound.failed);
    EXPECT_EQ(unbound.error, "Send failed!");

    // Missing arguments fail instead of looking like success.
    oc::PreviewInfoReq request;
    oc::PreviewInfoRsp response;
    CRpcControllerEx controller;
    // The method is the null argument here; request, response and controller are valid.
    channel_.CallMethod(nullptr, &controller, &request, &response, nullptr);
    EXPECT_TRUE(controller.Failed());
    EXPECT_EQ(controller.ErrorText(), "Input param is invalid!");

    // A null controller: the call runs, failures reach nobody.
    channel_.CallMethod(Method("PostPreviewInfo"), nullptr, &request, &response, nullptr);

    // An answer that is not the response type.
    Wire wire(channel_, service_);
    // Each 0xFF byte says that another one follows, so the field tag never ends and the response
    // does not parse. The envelope around it is well formed, because its message is plain bytes,
    // so the failure comes from the response type alone.
    wire.on_request = [&](const ipc_transfer& request, void*) { wire.Answer(request, "\xFF\xFF\xFF"); };
    CallResult garbage = Call(channel_, "x");
    EXPECT_TRUE(garbage.failed);
    EXPECT_EQ(garbage.error, "Response parser failed!");
}

TEST_F(RpcCoreTest, UnservedMethodGetsAnErrorAnswerAtOnce) {
    qlog::Capture log;
    Wire wire(channel_, service_);
    // Far above the 5 seconds allowed below, so a call that merely timed out would fail the test
    // on time as well as on its error text.
    channel_.SetCallTimeout(20000);
    auto start = std::chrono::steady_clock::now();
    CallResult result = Call(channel_, "x");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.error, "Peer refused the call: method not served");
    EXPECT_TRUE(log.contains("\"PostPreviewInfo\", which is not served"));
}

TEST_F(RpcCoreTest, CallTimesOutAndALateAnswerNeverSatisfiesTheNextCall) {
    std::thread delayed;
    Wire wire(channel_, service_);
    // Short, because the first call is meant to run into it: its request is stored and gets no
    // answer until the second one arrives.
    channel_.SetCallTimeout(200);
    std::mutex mutex;
    std::vector<ipc_transfer> requests;
    wire.on_request = [&](const ipc_transfer& request, void*) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        if (requests.size() == 2) {
            // The first call's answer turns up late, just before the second call's own.
            oc::PreviewInfoRsp late, own;
            late.set_errorreson("late");
            own.set_errorreson("own");
            // Sent twice, so that discarding one late answer is not enough. Both are queued before
            // the second call's own answer, and their sequence belongs to the call that timed out.
            wire.Answer(requests[0], late.SerializeAsString());
            wire.Answer(requests[0], late.SerializeAsString());
            // Waits on a separate thread, because a sleep here would also hold back the two late
            // answers. The 50 ms let them reach the channel while the second call is waiting.
            delayed = std::thread([&wire, request, own] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                wire.Answer(request, own.SerializeAsString());
            });
        }
    };
    qlog::Capture log;
    CallResult first = Call(channel_, "1");
    EXPECT_TRUE(first.failed);
    EXPECT_EQ(first.error, "Wait for response timed out!");
    channel_.SetCallTimeout(10000);  // the second call waits for its own answer, however slow
    CallResult second = Call(channel_, "2");
    EXPECT_FALSE(second.failed) << second.error;
    EXPECT_EQ(second.reason, "own");
    // One line for each of the two late answers.
    EXPECT_GE(log.count("that no call waits for"), 2u);
    // Must be joined before the wire it uses is destroyed, and a joinable std::thread would end
    // the process in its destructor.
    delayed.join();
}

// A duplicate answer that arrives while its call is still pending leaves the thread's event
// signalled after the call has ended. The next call must not take that wake-up for its own
// answer, even when its response is empty on the wire (so any bytes would parse).
TEST_F(RpcCoreTest, StaleWakeUpNeverEndsACallWhoseResponseIsEmpty) {
    // Stages the leftover signal by hand on this thread's own sync object, the one the call below
    // will wait on.
    auto sync = channel_.GetThreadSync(GetCurrentThreadId());
    ipc_transfer duplicate;
    duplicate.set_sequence(1000);
    duplicate.set_type(IPC_TYPE_RESPONSE);
    duplicate.set_method_name("PostPreviewInfo");
    duplicate.set_message("");
    duplicate.set_user_data(GetCurrentThreadId());
    // The channel is new and numbers its calls from 1, so 1000 cannot match the sequence of the
    // call made below.
    ASSERT_TRUE(sync->AddRequest(1000));
    channel_.OnResponseReceived(duplicate);
    ASSERT_TRUE(sync->Wait(1000, 1000));     // the call has its answer
    channel_.OnResponseReceived(duplicate);  // a duplicate while it is still pending
    sync->RemoveRequest(1000);               // the call ends

    Wire wire(channel_, service_);
    std::thread delayed;
    std::atomic<bool> own_answer_sent{false};
    wire.on_request = [&](const ipc_transfer& request, void*) {
        ASSERT_EQ(request.method_name(), "PostScenecontrolWndInfo");
        // Answers after 100 ms, a window in which a call ended by the old signal would return
        // early.
        delayed = std::thread([&wire, &own_answer_sent, request] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Set before the answer is queued, so a call that returns because of that answer finds
            // it true, while one that returned early would find it false.
            own_answer_sent = true;
            wire.Answer(request, oc::OCXWndRsp().SerializeAsString());  // 0 bytes
        });
    };
    channel_.SetCallTimeout(10000);
    oc::ScenecontrolWndReq request;
    request.set_hwnd(1);
    oc::OCXWndRsp response;
    CRpcControllerEx controller;
    channel_.CallMethod(Method("PostScenecontrolWndInfo"), &controller, &request, &response, nullptr);
    EXPECT_FALSE(controller.Failed()) << controller.ErrorText();
    EXPECT_TRUE(own_answer_sent) << "the call returned before its own answer";
    delayed.join();

    // Without any answer, the same call times out instead of succeeding.
    channel_.SetCallTimeout(150);
    // The wire's thread is out of the old function by now: it delivered the answer only after
    // returning from it.
    wire.on_request = [](const ipc_transfer&, void*) {};
    CRpcControllerEx unanswered;
    channel_.CallMethod(Method("PostScenecontrolWndInfo"), &unanswered, &request, &response, nullptr);
    // The error text is checked because the response has no fields that could show a false
    // success.
    EXPECT_EQ(unanswered.ErrorText(), "Wait for response timed out!");
}

// A call dropped by the bound on a thread's pending calls fails as such, not as a time-out.
TEST_F(RpcCoreTest, CallDroppedByThePendingBoundFailsWithoutTimingOut) {
    Wire wire(channel_, service_);
    channel_.SetCallTimeout(5000);
    // Runs while the caller waits and fills that caller's own pending table. If the call has
    // sequence 1, entries 2 to 1002 are added; with the call itself that is 1002, one above the
    // bound of 1001. The call is both the oldest entry and the lowest sequence, and it is the one
    // pushed out.
    wire.on_request = [&](const ipc_transfer& request, void*) {
        auto sync = channel_.GetThreadSync(request.user_data());
        for (uint64_t s = 0; s < 1001; ++s) sync->AddRequest(request.sequence() + 1 + s);
    };
    auto start = std::chrono::steady_clock::now();
    CallResult result = Call(channel_, "x");
    EXPECT_EQ(result.error, "Wait for response failed!");
    // Below the 5 second time-out, so the waiting call must have been woken when its entry was
    // dropped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // Starts as true so that Wait has to clear it. 12345 lies outside the sequences added above,
    // so the wait fails because nothing is pending under that number.
    bool timed_out = true;
    EXPECT_FALSE(channel_.GetThreadSync(GetCurrentThreadId())->Wait(12345, 10, &timed_out));
    EXPECT_FALSE(timed_out);
}

TEST_F(RpcCoreTest, AnswersNamingUnknownThreadsOrSequencesAreDropped) {
    qlog::Capture log;
    ipc_transfer answer;
    answer.set_sequence(77);
    answer.set_type(IPC_TYPE_RESPONSE);
    answer.set_method_name("PostPreviewInfo");
    answer.set_message("");
    // An id under which this channel has made no call, so the answer finds no thread to go to.
    answer.set_user_data(GetCurrentThreadId() + 1000000);
    channel_.OnResponseReceived(answer);
    EXPECT_TRUE(log.contains("which has no call, dropped"));

    // Makes this thread known to the channel without a call, so the next answer gets past the
    // thread check and fails on its sequence.
    auto sync = channel_.GetThreadSync(GetCurrentThreadId());
    answer.set_user_data(GetCurrentThreadId());
    channel_.OnResponseReceived(answer);
    EXPECT_TRUE(log.contains("sequence 77 that no call waits for dropped"));
    EXPECT_EQ(sync->PendingCount(), 0u);

    // The pending table of a thread is bounded.
    for (uint64_t s = 1; s <= 1005; ++s) sync->AddRequest(s);
    // 1005 entries were added and none removed by hand, so at least four must have been dropped to
    // make room.
    EXPECT_LE(sync->PendingCount(), 1001u);
}

TEST_F(RpcCoreTest, ServingRulesForAdaptersAndHandlers) {
    service_.RegisterMethod("PostPreviewInfo", EchoAdapter("old:"));
    // Registering a name again replaces its adapter; the prefixes show which one served the call.
    service_.RegisterMethod("PostPreviewInfo", EchoAdapter("new:"));
    // A handler that fails still answers normally; the caller sees success.
    service_.RegisterMethod(
        "PostScenecontrolWndInfo",
        std::make_shared<MethodAdapterImp<oc::ScenecontrolWndReq, oc::OCXWndRsp>>(
            [](google::protobuf::RpcController* controller, const oc::ScenecontrolWndReq*, oc::OCXWndRsp*,
               google::protobuf::Closure*) { controller->SetFailed("no"); }));
    // A request with a required field missing still reaches its handler.
    bool saw_partial = false;
    // Stores what the handler saw, since the response has no field to report it in.
    service_.RegisterMethod(
        "PostExeWndInfo",
        std::make_shared<MethodAdapterImp<oc::ExeWndReq, oc::ExeWndRsp>>(
            [&](google::protobuf::RpcController*, const oc::ExeWndReq* request, oc::ExeWndRsp*,
                google::protobuf::Closure*) { saw_partial = !request->has_exehwnd(); }));
    Wire wire(channel_, service_);
    EXPECT_EQ(Call(channel_, "x").reason, "new:x");

    oc::ScenecontrolWndReq wnd;
    wnd.set_hwnd(5);
    oc::OCXWndRsp wnd_response;
    CRpcControllerEx controller;
    channel_.CallMethod(Method("PostScenecontrolWndInfo"), &controller, &wnd, &wnd_response, nullptr);
    // The handler's controller belongs to the serving side, and its failure is not sent back. A
    // handler that must report an error has to put it into its response.
    EXPECT_FALSE(controller.Failed());

    oc::ExeWndReq empty;
    oc::ExeWndRsp exe_response;
    CRpcControllerEx exe_controller;
    // The request goes out although ExeHwnd is required and unset, so neither the channel nor the
    // service may insist on complete messages.
    channel_.CallMethod(Method("PostExeWndInfo"), &exe_controller, &empty, &exe_response, nullptr);
    EXPECT_FALSE(exe_controller.Failed());
    EXPECT_TRUE(saw_partial);
}

TEST_F(RpcCoreTest, HeartbeatIsAnsweredWithAck) {
    struct Case {
        const char* text;
        const char* answer;
    };
    // A null text must be accepted and answered with the suffix alone.
    for (const Case& c : {Case{"abc", "abc:ack"}, Case{"", ":ack"}, Case{nullptr, ":ack"}}) {
        std::string sent;
        void* sent_to = nullptr;
        // Takes the wire's place: the heartbeat is answered inside OnHeartBeat, so the bytes can
        // be read as soon as it returns.
        service_.SetSendFunc([&](void* context, const char* data, unsigned long length) {
            sent.assign(data, length);
            sent_to = context;
            return true;
        });
        // Only its address matters, as a context that must come back unchanged.
        int connection = 0;
        service_.OnHeartBeat(&connection, c.text);
        ipc_transfer answer;
        // The envelope requires all five fields, so parsing succeeds only if the zero sequence and
        // user_data were written explicitly.
        ASSERT_TRUE(answer.ParseFromString(sent));
        EXPECT_EQ(answer.message(), c.answer);
        EXPECT_EQ(answer.type(), IPC_TYPE_HEARTBEAT);
        EXPECT_EQ(answer.method_name(), "");
        EXPECT_EQ(answer.sequence(), 0u);
        EXPECT_EQ(answer.user_data(), 0);
        EXPECT_EQ(sent_to, &connection);
    }
}

}  // namespace

// The call and send time-outs are process settings read from the environment on first use;
// a value that is not a positive number keeps the default. Each case runs in a fresh process.
TEST(IpcSettings, TimeOutsComeFromTheEnvironment) {
    // This style starts the test program anew for each case. A plain fork would inherit time-outs
    // that earlier tests had already read, and the variables set in the child would have no
    // effect.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        unsigned expected;
    };
    // "0" is a number but not a positive one, so it falls back to 30000 just as "abc" does.
    for (const Case& c : {Case{"1234", 1234u}, Case{"abc", 30000u}, Case{"0", 30000u}, Case{"", 30000u}}) {
        // The child reports through its exit status, 0 when both settings match, and its
        // environment changes do not reach this process.
        EXPECT_EXIT(
            {
                setenv("IPC_CALL_TIMEOUT_MS", c.value, 1);
                setenv("PIPECOURIER_SEND_TIMEOUT_MS", c.value, 1);
                const bool read = ipc::GetDefaultCallTimeout() == c.expected &&
                                  ipc::pipecourier::GetSendTimeout() == c.expected;
                std::exit(read ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.value;
    }
}
