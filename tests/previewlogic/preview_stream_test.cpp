// The preview logic of one tile on real peers: the sample camera's live RTSP stream through
// relaylink, the play library and the repackaging path into a window; the stream session's
// reports, reconnection when the camera goes away and comes back, stops, and the rules on
// threads (no callback after a stop, no wait for the UI thread).
#include <atomic>
#include <future>
#include <memory>

#include "playctrl/playctrl_testing.h"
#include "preview_fixture.h"

namespace previewtest {
namespace {

constexpr UINT kPictureSizeMessage = 0x401;

TEST_F(LiveFixture, LiveCameraPlaysThroughTheWholeRoadAndStopsForGood) {
    logic_->SetNotifyWindow(window_);
    StartAndWaitForFrames();
    logic_->SetBitRateCounting(true);  // a start switches it off, as every stop does

    EXPECT_EQ(Only(sink_.Codes(), {BUSINES_MSG_STREAM_ACCEPTED, BUSINES_MSG_START_PREVIEW}),
              (std::vector<int>{BUSINES_MSG_STREAM_ACCEPTED, BUSINES_MSG_START_PREVIEW}));
    for (const Event& e : sink_.Events()) {
        EXPECT_EQ(e.camera, "cam1");
        if (e.code == BUSINES_MSG_START_PREVIEW) {
            EXPECT_EQ(std::make_pair(e.p1, e.p2), std::make_pair(11L, 22L));
        }
    }
    EXPECT_GE(logic_->GetSession(), 0);
    EXPECT_EQ(logic_->GetSystemFormatText(), "PS");
    EXPECT_EQ(logic_->GetCodecText(), "H264");
    int width = 0, height = 0;
    EXPECT_EQ(logic_->GetPictureSize(&width, &height), 1);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 360));
    EXPECT_TRUE(logic_->IsPlayingSame(LiveBlock()));
    EXPECT_TRUE(PollUntil([&] { return logic_->GetBitRate() > 0; }, 5s));

    // The new picture size reaches the notification window as a posted message.
    MSG msg{};
    EXPECT_TRUE(PollUntil(
        [&] { return PeekMessageA(&msg, window_, kPictureSizeMessage, kPictureSizeMessage, PM_REMOVE); },
        5s));
    EXPECT_EQ(std::make_pair(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam)),
              std::make_pair(640, 360));

    // A main/sub switch restarts the session without a second START_PREVIEW.
    logic_->SwitchMainSubStream();
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_STREAM_ACCEPTED, 2, 5s));
    EXPECT_STREQ(logic_->GetRealPlayParam().streamType, "SUB");
    ASSERT_TRUE(PollUntil([&] { return FramesShown(logic_->GetPlayPort()) >= 3; }));
    EXPECT_EQ(sink_.Count(BUSINES_MSG_START_PREVIEW), 1u);

    logic_->StopRealPlay(false);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_PLAY_END), 1u);
    EXPECT_EQ(sink_.Events().back().code, BUSINES_MSG_PLAY_END);
    EXPECT_EQ(logic_->GetSession(), -1);
    EXPECT_EQ(logic_->GetPlayPort(), -1);
    EXPECT_EQ(logic_->GetTransformPort(), -1);
    const size_t atStop = sink_.Size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(sink_.Size(), atStop) << "a callback came after the stop returned";
}

TEST_F(LiveFixture, QuietStopEndsWithoutPlayEndAndLoudStopWithOne) {
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "loud");
        const size_t ends = sink_.Count(BUSINES_MSG_PLAY_END);
        const size_t previews = sink_.Count(BUSINES_MSG_START_PREVIEW);
        ASSERT_TRUE(logic_->StartRealPlay(LiveBlock(), window_, nullptr, nullptr));
        ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_START_PREVIEW, previews + 1));
        logic_->StopRealPlay(quiet);
        EXPECT_EQ(sink_.Count(BUSINES_MSG_PLAY_END) - ends, quiet ? 0u : 1u);
    }
}

TEST_F(LiveFixture, EveryHandleFromZeroIsATransformPort) {
    playctrl::testing::SetNextHandle(0);
    StartAndWaitForFrames();
    EXPECT_EQ(logic_->GetTransformPort(), 0);
    EXPECT_GT(logic_->GetPlayPort(), 0);
}

// relaylink refuses a login whose connection cannot even start (a refused or unreachable
// gateway shows up later as a closed connection, which its keep-alive logs in again).
TEST_F(LiveFixture, FailedGatewayLoginIsReportedAsAFailedStart) {
    struct Case {
        const char* what;
        const char* ip;
        int port;
    } cases[] = {{"no gateway port", "127.0.0.1", 0}, {"no gateway address", "", 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sink_.Size();
        EXPECT_FALSE(logic_->StartRealPlay(Block(c.port, camera_->port(), c.ip), window_, nullptr, nullptr));
        const std::vector<Event> events = sink_.Events();
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_EQ(events[before].code, BUSINES_MSG_PLAY_FAILED);
        EXPECT_EQ(events[before + 1].code, BUSINES_MSG_PLAY_END);
        EXPECT_EQ(std::make_pair(events[before + 1].p1, events[before + 1].p2), std::make_pair(11L, 22L));
        EXPECT_EQ(logic_->GetSession(), -1);
    }
    EXPECT_EQ(sink_.Count(BUSINES_MSG_STREAM_ACCEPTED), 0u);
}

TEST_F(LiveFixture, AddressStartIsRefusedRatherThanReplayingTheLastCamera) {
    StartAndWaitForFrames();
    _tagRealPlayParam block{};
    std::strcpy(block.cameraIndexCode, "urlcam");
    const size_t before = sink_.Size();
    EXPECT_FALSE(logic_->StartRealPlayByUrl(block, "rtsp://127.0.0.1/other", window_, "a", "b"));
    EXPECT_EQ(Only(sink_.Codes(), {BUSINES_MSG_PLAY_END, BUSINES_MSG_PLAY_FAILED}),
              (std::vector<int>{BUSINES_MSG_PLAY_END, BUSINES_MSG_PLAY_FAILED, BUSINES_MSG_PLAY_END}));
    // The stop of the camera that played names it; the refusal names the address's camera.
    const std::vector<Event> events = sink_.Events();
    std::vector<std::pair<int, std::string>> named;
    for (size_t i = before; i < events.size(); ++i) named.emplace_back(events[i].code, events[i].camera);
    EXPECT_EQ(named, (std::vector<std::pair<int, std::string>>{{BUSINES_MSG_PLAY_END, "cam1"},
                                                               {BUSINES_MSG_PLAY_FAILED, "urlcam"},
                                                               {BUSINES_MSG_PLAY_END, "urlcam"}}));
    EXPECT_EQ(logic_->GetSession(), -1);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_STREAM_ACCEPTED), 1u);
}

// A short data time-out, so an outage is seen within seconds.
class OutageFixture : public LiveFixture {
  protected:
    std::string Settings() const override { return "TimeOutSpan=2\n"; }
};

TEST_F(OutageFixture, CameraStoppedAndStartedAgainIsReconnectedWithTheBudgetRestored) {
    StartAndWaitForFrames();
    const size_t before = sink_.Size();
    const int livePort = logic_->GetPlayPort();
    const int port = camera_->port();
    camera_->Kill();
    SampleCameraProcess::Options again;
    again.port = port;
    camera_ = std::make_unique<SampleCameraProcess>(again);
    ASSERT_TRUE(camera_->ok()) << camera_->error();

    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_STREAM_ACCEPTED, 2, 30s));
    const std::vector<Event> events = sink_.Events();
    std::vector<int> after;
    for (size_t i = before; i < events.size(); ++i) after.push_back(events[i].code);
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], BUSINES_MSG_NO_DATA);
    EXPECT_EQ(after[1], BUSINES_MSG_RECONNECT);
    EXPECT_EQ(events[before + 1].p2, 1);  // attempts left after this one
    EXPECT_EQ(after.back(), BUSINES_MSG_STREAM_ACCEPTED);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_PLAY_FAILED), 0u);

    // The picture comes back on the reopened display port, and the data restore the
    // reconnection budget although no setting names one.
    ASSERT_TRUE(PollUntil([&] {
        const int now = logic_->GetPlayPort();
        return now != livePort && FramesShown(now) >= 5;
    }));
    EXPECT_EQ(logic_->GetReconnectCount(), 2);
}

class LastingOutageFixture : public LiveFixture {
  protected:
    std::string Settings() const override { return "TimeOutSpan=1\n"; }
};

TEST_F(LastingOutageFixture, CameraThatStaysDownUsesUpTheAttemptsAndEndsThePlay) {
    StartAndWaitForFrames();
    const size_t before = sink_.Size();
    camera_->Kill();
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_PLAY_END, 1, 40s));
    const std::vector<Event> events = sink_.Events();
    std::vector<std::pair<int, long>> after;
    for (size_t i = before; i < events.size(); ++i)
        if (events[i].code != BUSINES_MSG_INITPLAY_FAILED) after.emplace_back(events[i].code, events[i].p2);
    // Refused restarts are retried tick by tick without a new NO_DATA.
    EXPECT_EQ(after, (std::vector<std::pair<int, long>>{{BUSINES_MSG_NO_DATA, 0},
                                                        {BUSINES_MSG_RECONNECT, 1},
                                                        {BUSINES_MSG_RECONNECT, 0},
                                                        {BUSINES_MSG_PLAY_FAILED, 0},
                                                        {BUSINES_MSG_PLAY_END, 22}}));
    EXPECT_EQ(logic_->GetSession(), -1);
}

// A camera that sends three pictures a second never leaves a one-second gap, so the time-out
// never fires, however the seconds of the wall clock fall between its pictures.
TEST_F(LastingOutageFixture, SlowButSteadyStreamNeverTimesOut) {
    SampleCameraProcess::Options slow;
    slow.fps = 3;
    camera_ = std::make_unique<SampleCameraProcess>(slow);
    ASSERT_TRUE(camera_->ok()) << camera_->error();
    ASSERT_TRUE(logic_->StartRealPlay(LiveBlock(), window_, nullptr, nullptr));
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_START_PREVIEW));
    ASSERT_TRUE(PollUntil([&] { return FramesShown(logic_->GetPlayPort()) >= 3; }));
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_NO_DATA), 0u);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_RECONNECT), 0u);
    EXPECT_EQ(sink_.Count(BUSINES_MSG_STREAM_ACCEPTED), 1u);
}

// A camera that answers every RTSP request but never sends media: the stream header that
// comes with each accepted start is no media data, so the attempts run out and the play
// ends as failed instead of being retried for ever.
TEST_F(LastingOutageFixture, CameraThatSendsNoMediaUsesUpTheAttemptsAndEndsThePlay) {
    SampleCameraProcess::Options silent;
    silent.silent = true;
    camera_ = std::make_unique<SampleCameraProcess>(silent);
    ASSERT_TRUE(camera_->ok()) << camera_->error();
    ASSERT_TRUE(logic_->StartRealPlay(LiveBlock(), window_, nullptr, nullptr));
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_PLAY_END, 1, 60s))
        << "accepted starts " << sink_.Count(BUSINES_MSG_STREAM_ACCEPTED) << ", reconnects "
        << sink_.Count(BUSINES_MSG_RECONNECT);
    std::vector<std::pair<int, long>> events;
    for (const Event& e : sink_.Events())
        if (e.code == BUSINES_MSG_NO_DATA || e.code == BUSINES_MSG_RECONNECT ||
            e.code == BUSINES_MSG_PLAY_FAILED)
            events.emplace_back(e.code, e.p2);
    EXPECT_EQ(events, (std::vector<std::pair<int, long>>{{BUSINES_MSG_NO_DATA, 0},
                                                         {BUSINES_MSG_RECONNECT, 1},
                                                         {BUSINES_MSG_NO_DATA, 0},
                                                         {BUSINES_MSG_RECONNECT, 0},
                                                         {BUSINES_MSG_NO_DATA, 0},
                                                         {BUSINES_MSG_PLAY_FAILED, 0}}));
    EXPECT_EQ(sink_.Count(BUSINES_MSG_STREAM_ACCEPTED), 3u);
    EXPECT_EQ(FramesShown(logic_->GetPlayPort()), 0);
}

// Data that arrive but never make a picture (here every byte of the video damaged) keep the
// no-data clock from running out; the tile treats them as a stream without data and restarts
// it with the reconnection texts instead of showing nothing, or a frozen picture, for good.
TEST_F(OutageFixture, DataThatNeverMakeAPictureAreRestartedLikeAStreamWithoutData) {
    SampleCameraProcess::Options broken;
    broken.damage = 1;
    camera_ = std::make_unique<SampleCameraProcess>(broken);
    ASSERT_TRUE(camera_->ok()) << camera_->error();
    ASSERT_TRUE(logic_->StartRealPlay(LiveBlock(), window_, nullptr, nullptr));
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_RECONNECT, 1, 40s));
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_STREAM_ACCEPTED, 2, 20s));
    EXPECT_GE(sink_.Count(BUSINES_MSG_NO_DATA), 1u);
    const std::vector<int> codes = Only(sink_.Codes(), {BUSINES_MSG_NO_DATA, BUSINES_MSG_RECONNECT});
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], BUSINES_MSG_NO_DATA);
    EXPECT_EQ(codes[1], BUSINES_MSG_RECONNECT);
}

// The UI thread (here the test's thread, which owns both windows and never pumps while it
// drives the logic) joins the stream thread in StopRealPlay; nothing on the stream road may
// wait for it, or the stop never returns.
TEST_F(LiveFixture, StartAndStopOnTheUiThreadNeverWaitForIt) {
    logic_->SetNotifyWindow(window_);
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !finished.load(); ++i) std::this_thread::sleep_for(100ms);
        if (!finished.load()) {
            ADD_FAILURE() << "the UI thread hangs in start or stop";
            std::abort();
        }
    });
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(logic_->StartRealPlay(LiveBlock(), window_, nullptr, nullptr));
        ASSERT_TRUE(PollUntil([&] { return FramesShown(logic_->GetPlayPort()) >= 3; }));
        logic_->StopRealPlay(false);
    }
    finished.store(true);
    watchdog.join();
    // Business codes came on the logic's own threads, never on the UI thread that drove it.
    for (const Event& e : sink_.Events()) EXPECT_NE(e.thread, std::this_thread::get_id()) << e.code;
}

// Holds the first draw after it is armed until released (at most 10 s), then reads the
// port as the tile's camera-information drawing does.
class DrawGate {
  public:
    explicit DrawGate(CPreviewLogic* logic) : logic_(logic) {}
    static void CALLBACK Entry(HDC, RECT*, void* user) { static_cast<DrawGate*>(user)->OnDraw(); }
    void Arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        entered_ = released_ = false;
    }
    bool WaitEntered(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    void OnDraw() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (armed_) {
                armed_ = false;
                entered_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, 10s, [&] { return released_; });
            }
        }
        int width = 0, height = 0;
        logic_->GetPictureSize(&width, &height);
    }

    CPreviewLogic* logic_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false, entered_ = false, released_ = false;
};

// The UI thread stops something that waits for the port thread to leave its callbacks while
// the draw callback, on that thread, is about to read the port: the call must not hold what
// the reading takes, or both wait for ever.
TEST_F(LiveFixture, CallsThatWaitForThePortThreadLetItsDrawCallbackReadThePort) {
    struct Case {
        const char* what;
        void (*call)(CPreviewLogic&);
    } cases[] = {
        {"sound off", [](CPreviewLogic& logic) { logic.StopSound(); }},
        {"snapshot stop", [](CPreviewLogic& logic) { logic.StopSnapShot(); }},
    };
    StartAndWaitForFrames();
    DrawGate gate(logic_.get());
    logic_->SetDrawCallback(&DrawGate::Entry, &gate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gate.Arm();
        ASSERT_TRUE(gate.WaitEntered(10s)) << "no picture drawn";
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> returned = done->get_future();
        std::thread caller([&, done] {
            c.call(*logic_);
            done->set_value();
        });
        // By now the call waits for the port thread, which is held in the draw callback.
        std::this_thread::sleep_for(200ms);
        gate.Release();
        if (returned.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << c.what << " and the draw callback wait for each other";
            std::abort();  // both threads are stuck for good: fail now rather than hang
        }
        caller.join();
    }
    // No draw reaches the gate once the stop returned.
    logic_->StopRealPlay(true);
}

}  // namespace
}  // namespace previewtest
