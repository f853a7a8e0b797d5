// The flowpipe stream library against a real RTSP server (the sample camera) on 127.0.0.1.
#include "flowpipe/flowpipe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "ps_probe.h"
#include "sample_camera_process.h"
#include "silent_camera.h"
#include "slow_camera_relay.h"
#include "stream_recorder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening TCP socket on 127.0.0.1 that never accepts: connections complete in the
// kernel's backlog and then hear nothing, like a hung server.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// An address whose connection attempts go unanswered, as behind a firewall that drops them: a
// listener on 127.0.0.1 whose queue of accepted connections is full (one connection, never
// taken), so the kernel drops every further SYN. ok() says whether it does so here.
class BlackHole {
  public:
    BlackHole() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || filler_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        // A probe connection must not complete: its SYN is dropped, not answered.
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) return;
        const bool pending = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                             errno == EINPROGRESS;
        pollfd end{probe, POLLOUT, 0};
        if (pending && poll(&end, 1, 300) == 0) port_ = ntohs(address.sin_port);
        close(probe);
    }
    ~BlackHole() {
        for (int fd : {filler_, listener_})
            if (fd >= 0) close(fd);
    }
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    SilentServer probe;
    return probe.port();  // closed again when `probe` goes
}

TEST(FlowPipeLibrary, SessionsNeedTheLibraryStartedAndInitRefusesANullRecord) {
    // Runs first in its program (ctest also runs each test in a process of its own),
    // so the library has not been started yet.
    EXPECT_EQ(FlowPipe_CreateSession(), nullptr);
    EXPECT_EQ(FlowPipe_InitLib(nullptr), FLOWPIPE_ERR_PARAM);
    FlowPipeInitParam init{9000, 10, 9011, 10};
    EXPECT_EQ(FlowPipe_InitLib(&init), FLOWPIPE_OK);
    EXPECT_EQ(FlowPipe_InitLib(&init), FLOWPIPE_OK);
    void* first = FlowPipe_CreateSession();
    void* second = FlowPipe_CreateSession();
    ASSERT_NE(first, nullptr);
    EXPECT_GT(reinterpret_cast<intptr_t>(first), 0);
    EXPECT_LE(reinterpret_cast<intptr_t>(second), INT32_MAX) << "handles fit in an int";
    EXPECT_NE(first, second);
    FlowPipe_StopStream(first);
    FlowPipe_StopStream(second);
}

class FlowPipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FlowPipeInitParam init{9000, 10, 9011, 10};
        ASSERT_EQ(FlowPipe_InitLib(&init), FLOWPIPE_OK);
        // Generous: the camera's encoder start can be slow on a loaded machine, and a time-out
        // only bounds a failing test.
        FlowPipeConfig config{15000, 10000};
        FlowPipe_SetConfig(&config);
    }
    void TearDown() override { FlowPipe_SetConfig(nullptr); }

    FlowPipeStartParam Param(const std::string& url, StreamRecorder* recorder) {
        url_ = url;
        FlowPipeStartParam param{};
        param.url = url_.c_str();
        param.user_name = "admin";
        param.password = "secret";
        param.version = "2.3.6";
        param.transport = FLOWPIPE_TRANSPORT_TCP;
        param.msg_callback = &StreamRecorder::OnMessage;
        param.data_callback = &StreamRecorder::OnData;
        param.user = recorder;
        param.speed = 1.0;
        return param;
    }

    std::string url_;
};

TEST_F(FlowPipeTest, LiveStreamDeliversHeaderThenProgramStreamThatDecodesAsH264) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    StreamRecorder recorder;
    void* session = FlowPipe_CreateSession();
    ASSERT_NE(session, nullptr);
    const FlowPipeStartParam param =
        Param(camera.Url("10.2.2.2:8000:1001", "?rlxMode=0&usrName=admin"), &recorder);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    // A second start of a running session is refused and leaves it running.
    EXPECT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_ERR_STATE);

    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 20; }));
    FlowPipe_StopStream(session);

    const int id = static_cast<int>(reinterpret_cast<intptr_t>(session));
    ASSERT_EQ(recorder.blocks[0].type, FLOWPIPE_DATA_HEADER);
    const std::vector<uint8_t>& header = recorder.blocks[0].bytes;
    ASSERT_EQ(header.size(), 40u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "FPMH");
    EXPECT_EQ(Word16(header, 6), 40);
    EXPECT_EQ(Word16(header, FLOWPIPE_SYSTEM_FORMAT_OFFSET), FLOWPIPE_SYSTEM_PS);
    EXPECT_EQ(Word16(header, FLOWPIPE_CODEC_OFFSET), FLOWPIPE_CODEC_H264);
    EXPECT_EQ(Word16(header, FLOWPIPE_AUDIO_CODEC_OFFSET), 0) << "a camera without sound";
    for (size_t i = 1; i < recorder.blocks.size(); ++i)
        EXPECT_EQ(recorder.blocks[i].type, FLOWPIPE_DATA_STREAM);
    for (const auto& block : recorder.blocks) EXPECT_EQ(block.session, id);
    EXPECT_FALSE(recorder.on_caller_thread) << "callbacks belong on the session's thread";
    EXPECT_TRUE(recorder.messages.empty());

    const std::vector<uint8_t> stream = recorder.StreamBytes();
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[0], 0x00);  // a pack header opens the stream
    EXPECT_EQ(stream[3], 0xBA);
    const PsProbeResult probe = ProbeProgramStream(stream);
    ASSERT_EQ(probe.error, "");
    EXPECT_EQ(probe.format, "mpeg");
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_GE(probe.decoded_frames, 10);
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.height, 360);
    EXPECT_EQ(probe.sound_codec, "");
}

// The camera's sound track, whatever its coding, comes out as layer II sound in the same
// program stream; the video is untouched, and the stream still reads as a recording does
// (the header, then the blocks).
class FlowPipeSoundTest : public FlowPipeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FlowPipeSoundTest, CamerasSoundTrackIsCarriedAsMpegAudio) {
    SampleCameraProcess::Options options;
    options.audio = GetParam();
    SampleCameraProcess camera(options);
    ASSERT_TRUE(camera.ok()) << camera.error();
    StreamRecorder recorder;
    void* session = FlowPipe_CreateSession();
    const FlowPipeStartParam param = Param(camera.Url("cam1"), &recorder);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    // A few seconds of video and sound blocks.
    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 150; }));
    FlowPipe_StopStream(session);

    const std::vector<uint8_t>& header = recorder.blocks[0].bytes;
    ASSERT_EQ(header.size(), 40u);
    EXPECT_EQ(Word16(header, FLOWPIPE_CODEC_OFFSET), FLOWPIPE_CODEC_H264);
    EXPECT_EQ(Word16(header, FLOWPIPE_AUDIO_CODEC_OFFSET), FLOWPIPE_AUDIO_MP2);

    const std::vector<uint8_t> stream = recorder.StreamBytes();
    const PsProbeResult probe = ProbeProgramStream(stream);
    ASSERT_EQ(probe.error, "");
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_GE(probe.decoded_frames, 40);
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.sound_codec, "mp2");
    EXPECT_EQ(probe.sound_rate, 16000);
    EXPECT_GE(probe.sound.size(), 16000u) << "a second of sound at least";
    EXPECT_NEAR(ToneFrequency(probe.sound, probe.sound_rate), 440, 440 * 0.05);

    // As a recording file: the header, then the blocks; ffprobe reads past the header.
    char path[] = "/tmp/flowpipe-sound-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(fd);
    const std::string command = std::string(
                                    "ffprobe -v error -skip_initial_bytes 40 -f mpeg -show_entries "
                                    "stream=codec_name -of csv=p=0 ") +
                                path + " | sort";
    std::string listed;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128];
        while (fgets(line, sizeof line, pipe)) listed += line;
        pclose(pipe);
    }
    unlink(path);
    EXPECT_EQ(listed, "h264\nmp2\n");
}

INSTANTIATE_TEST_SUITE_P(Tracks, FlowPipeSoundTest, ::testing::Values("aac", "pcma"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(FlowPipeTest, StopIsSynchronousAndReleasesTheHandle) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    StreamRecorder recorder;
    void* session = FlowPipe_CreateSession();
    const FlowPipeStartParam param = Param(camera.Url("cam1"), &recorder);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 3; }));

    EXPECT_EQ(FlowPipe_StopStream(session), 0);
    EXPECT_EQ(recorder.inside, 0) << "a callback still ran after the stop returned";
    const int after_stop = recorder.callbacks;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.callbacks, after_stop);
    EXPECT_TRUE(recorder.messages.empty());

    EXPECT_EQ(FlowPipe_StopStream(session), 0);                            // stopping again changes nothing
    EXPECT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_ERR_PARAM);  // the handle is gone
}

// Stopped sessions' threads end on their own; a reaper can wait for them, and learns how many
// session threads are still alive (a running session's among them).
TEST_F(FlowPipeTest, StoppedSessionsThreadsCanBeWaitedForAndCounted) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    ASSERT_EQ(FlowPipe_ReapStoppedSessions(2000), 0) << "threads of earlier tests are still alive";
    StreamRecorder first, second;
    void* a = FlowPipe_CreateSession();
    void* b = FlowPipe_CreateSession();
    const FlowPipeStartParam pa = Param(camera.Url("cam1"), &first);
    ASSERT_EQ(FlowPipe_StartStream(a, &pa), FLOWPIPE_OK);
    const FlowPipeStartParam pb = Param(camera.Url("cam2"), &second);
    ASSERT_EQ(FlowPipe_StartStream(b, &pb), FLOWPIPE_OK);
    ASSERT_TRUE(second.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 3; }));
    EXPECT_EQ(FlowPipe_ReapStoppedSessions(0), 2);

    FlowPipe_StopStream(a);
    EXPECT_EQ(FlowPipe_ReapStoppedSessions(2000), 1) << "the stopped session's thread did not end";
    FlowPipe_StopStream(b);
    EXPECT_EQ(FlowPipe_ReapStoppedSessions(2000), 0);
}

// The stop waits for a callback under way (its user data may go once the stop returns), and
// no callback starts afterwards, although the session's thread itself may still be ending.
TEST_F(FlowPipeTest, StopWaitsForTheCallbackUnderWayAndNoneFollowsIt) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    StreamRecorder recorder;
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    recorder.on_block = [&](int, size_t count) {
        if (count != 3) return;
        entered.set_value();
        released.wait();
    };
    void* session = FlowPipe_CreateSession();
    const FlowPipeStartParam param = Param(camera.Url("cam1"), &recorder);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    ASSERT_EQ(entered.get_future().wait_for(15s), std::future_status::ready);

    // The stop's thread may start late on a busy machine; the callback is let go only once the
    // stop is called, so every block after it would be one that followed the stop.
    std::promise<void> stopping;
    auto stop = std::async(std::launch::async, [session, &stopping] {
        stopping.set_value();
        return FlowPipe_StopStream(session);
    });
    EXPECT_EQ(stopping.get_future().wait_for(15s), std::future_status::ready);
    EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout) << "the stop returned inside a callback";
    release.set_value();
    ASSERT_EQ(stop.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(stop.get(), 0);
    EXPECT_EQ(recorder.inside, 0);
    const int after_stop = recorder.callbacks;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.callbacks, after_stop);
    EXPECT_EQ(recorder.block_count(), 3u);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(FlowPipeTest, StopFromInsideACallbackEndsTheSessionAfterThatCallback) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    StreamRecorder recorder;
    std::promise<void> stopped;
    recorder.on_block = [&](int session, size_t count) {
        if (count == 3) {
            EXPECT_EQ(FlowPipe_StopStream(reinterpret_cast<void*>(static_cast<intptr_t>(session))), 0);
            stopped.set_value();
        }
    };
    void* session = FlowPipe_CreateSession();
    const FlowPipeStartParam param = Param(camera.Url("cam1"), &recorder);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    ASSERT_EQ(stopped.get_future().wait_for(15s), std::future_status::ready);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.block_count(), 3u);

    // The library goes on serving new sessions (and joins the ended thread on the way).
    StreamRecorder second;
    void* next = FlowPipe_CreateSession();
    const FlowPipeStartParam next_param = Param(camera.Url("cam2"), &second);
    ASSERT_EQ(FlowPipe_StartStream(next, &next_param), FLOWPIPE_OK);
    EXPECT_TRUE(second.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 2; }));
    FlowPipe_StopStream(next);
}

TEST_F(FlowPipeTest, RefusedStartsReturnTheirCodeAndMakeNoCallback) {
    SampleCameraProcess::Options options;
    options.refused_cameras = {"gone"};
    SampleCameraProcess camera(options);
    ASSERT_TRUE(camera.ok()) << camera.error();
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(camera.port());
    SlowCameraRelay hangs_up(ClosedPort(), 0ms);  // its camera is gone: it closes each connection
    ASSERT_GT(hangs_up.port(), 0);
    struct Case {
        const char* what;
        std::string url;
        int code;
    };
    const Case cases[] = {
        {"camera the server does not know", camera.Url("gone"), FLOWPIPE_ERR_REFUSED},
        {"path outside the camera tree", base + "/other/cam1", FLOWPIPE_ERR_REFUSED},
        {"nothing listening", "rtsp://127.0.0.1:" + std::to_string(ClosedPort()) + "/rlx01/cam1",
         FLOWPIPE_ERR_CONNECT},
        // An answer that never comes is a time-out; a connection closed at once is not.
        {"server that hangs up", "rtsp://127.0.0.1:" + std::to_string(hangs_up.port()) + "/rlx01/cam1",
         FLOWPIPE_ERR_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRecorder recorder;
        void* session = FlowPipe_CreateSession();
        const FlowPipeStartParam param = Param(c.url, &recorder);
        EXPECT_EQ(FlowPipe_StartStream(session, &param), c.code);
        EXPECT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_ERR_PARAM)
            << "a refused session is released";
        EXPECT_EQ(FlowPipe_StopStream(session), 0);
        EXPECT_EQ(recorder.callbacks, 0);
    }
}

TEST_F(FlowPipeTest, MalformedRecordsAreRefusedBeforeAnyConnection) {
    StreamRecorder recorder;
    struct Case {
        const char* what;
        void (*change)(FlowPipeStartParam&);
        int code;
    };
    const Case cases[] = {
        {"no url", [](FlowPipeStartParam& p) { p.url = nullptr; }, FLOWPIPE_ERR_PARAM},
        {"file url", [](FlowPipeStartParam& p) { p.url = "file:///etc/passwd"; }, FLOWPIPE_ERR_PARAM},
        {"http url", [](FlowPipeStartParam& p) { p.url = "http://127.0.0.1:1/x"; }, FLOWPIPE_ERR_PARAM},
        {"no message callback", [](FlowPipeStartParam& p) { p.msg_callback = nullptr; }, FLOWPIPE_ERR_PARAM},
        {"no data callback", [](FlowPipeStartParam& p) { p.data_callback = nullptr; }, FLOWPIPE_ERR_PARAM},
        {"unknown transport", [](FlowPipeStartParam& p) { p.transport = 7; }, FLOWPIPE_ERR_PARAM},
        {"play back mode", [](FlowPipeStartParam& p) { p.mode = 1; }, FLOWPIPE_ERR_UNSUPPORTED},
        {"double speed", [](FlowPipeStartParam& p) { p.speed = 2.0; }, FLOWPIPE_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlowPipeStartParam param = Param("rtsp://127.0.0.1:1/rlx01/cam1", &recorder);
        c.change(param);
        void* session = FlowPipe_CreateSession();
        EXPECT_EQ(FlowPipe_StartStream(session, &param), c.code);
        FlowPipe_StopStream(session);
    }
    const FlowPipeStartParam param = Param("rtsp://127.0.0.1:1/rlx01/cam1", &recorder);
    EXPECT_EQ(FlowPipe_StartStream(nullptr, &param), FLOWPIPE_ERR_PARAM);
    EXPECT_EQ(FlowPipe_StartStream(reinterpret_cast<void*>(intptr_t{987654}), &param), FLOWPIPE_ERR_PARAM);
    void* session = FlowPipe_CreateSession();
    EXPECT_EQ(FlowPipe_StartStream(session, nullptr), FLOWPIPE_ERR_PARAM);
    EXPECT_EQ(FlowPipe_StopStream(nullptr), 0);
    EXPECT_EQ(recorder.callbacks, 0);
}

TEST_F(FlowPipeTest, HungServerTimesOutAndAStopCutsAStartShort) {
    SilentServer server;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/rlx01/cam1";
    StreamRecorder recorder;

    FlowPipeConfig config{300, 300};
    FlowPipe_SetConfig(&config);
    void* session = FlowPipe_CreateSession();
    FlowPipeStartParam param = Param(url, &recorder);
    const auto begin = Clock::now();
    EXPECT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_ERR_TIMEOUT);
    EXPECT_LT(Clock::now() - begin, 3s);

    // A stop cuts short a start that waits for an answer, or for its connect to be answered.
    BlackHole unreachable;
    ASSERT_TRUE(unreachable.ok()) << "this machine answers connections to a full listener";
    config = {20000, 20000};
    FlowPipe_SetConfig(&config);
    for (const int port : {server.port(), unreachable.port()}) {
        SCOPED_TRACE(port == server.port() ? "silent server" : "address that drops the connect");
        session = FlowPipe_CreateSession();
        param = Param("rtsp://127.0.0.1:" + std::to_string(port) + "/rlx01/cam1", &recorder);
        auto start = std::async(std::launch::async, [&] { return FlowPipe_StartStream(session, &param); });
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(FlowPipe_StopStream(session), 0);
        ASSERT_EQ(start.wait_for(5s), std::future_status::ready) << "the stop did not cut the start short";
        EXPECT_EQ(start.get(), FLOWPIPE_ERR_STOPPED);
    }
    EXPECT_EQ(recorder.callbacks, 0);
}

// The open time-out bounds the camera's silence, not the whole set-up: a busy camera that
// answers every step, each a good part of the time-out late, is waited for although the set-up
// takes several time-outs; one that falls silent, wherever in the set-up, fails once the
// time-out has passed since its last word.
TEST_F(FlowPipeTest, AStartWaitsForABusyCameraThatAnswersButNotForASilentOne) {
    SampleCameraProcess::Options options;
    options.shared = true;  // its stream runs already: the relay's delay is the whole wait
    SampleCameraProcess camera(options);
    ASSERT_TRUE(camera.ok()) << camera.error();
    constexpr auto kTimeout = 3000ms;
    SlowCameraRelay busy(camera.port(), kTimeout * 2 / 5);
    SlowCameraRelay silent_after_describe(camera.port(), 0ms, 2);  // OPTIONS, DESCRIBE
    SlowCameraRelay silent_at_play(camera.port(), 0ms, 3);         // ... and SETUP
    ASSERT_GT(busy.port(), 0);
    ASSERT_GT(silent_after_describe.port(), 0);
    ASSERT_GT(silent_at_play.port(), 0);
    SilentCamera silent;
    BlackHole unreachable;
    ASSERT_TRUE(unreachable.ok()) << "this machine answers connections to a full listener";
    FlowPipeConfig config{static_cast<int>(kTimeout.count()), 10000};
    FlowPipe_SetConfig(&config);
    struct Case {
        const char* what;
        int port;
        int code;
    };
    const Case cases[] = {
        {"busy camera", busy.port(), FLOWPIPE_OK},
        {"silent camera", silent.port(), FLOWPIPE_ERR_TIMEOUT},
        {"camera silent after DESCRIBE", silent_after_describe.port(), FLOWPIPE_ERR_TIMEOUT},
        {"camera silent at PLAY", silent_at_play.port(), FLOWPIPE_ERR_TIMEOUT},
        {"address that drops the connect", unreachable.port(), FLOWPIPE_ERR_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRecorder recorder;
        void* session = FlowPipe_CreateSession();
        const FlowPipeStartParam param =
            Param("rtsp://127.0.0.1:" + std::to_string(c.port) + "/rlx01/cam1", &recorder);
        const auto begin = Clock::now();
        const int result = FlowPipe_StartStream(session, &param);
        const auto took = Clock::now() - begin;
        EXPECT_EQ(result, c.code);
        EXPECT_GE(took, kTimeout) << "the set-up should outlast one time-out";
        if (result == FLOWPIPE_OK) {
            EXPECT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 3; }));
        } else {
            EXPECT_LT(took, kTimeout + 3s) << "a silent camera was waited for past the time-out";
            EXPECT_EQ(recorder.callbacks, 0);
        }
        FlowPipe_StopStream(session);
    }
}

// The open time-out stays on the connection of a running stream; a wait for the next packet
// that outlasts it goes on until the read time-out, over TCP and over UDP alike.
TEST_F(FlowPipeTest, AStreamIsLostAfterTheReadTimeOutNotTheShorterOpenTimeOut) {
    SampleCameraProcess::Options options;
    options.silent = true;  // answers the set-up, then sends no media
    SampleCameraProcess camera(options);
    ASSERT_TRUE(camera.ok()) << camera.error();
    constexpr auto kOpenTimeout = 1000ms;
    constexpr auto kReadTimeout = 4000ms;
    FlowPipeConfig config{static_cast<int>(kOpenTimeout.count()), static_cast<int>(kReadTimeout.count())};
    FlowPipe_SetConfig(&config);
    for (const int transport : {FLOWPIPE_TRANSPORT_TCP, FLOWPIPE_TRANSPORT_UDP}) {
        SCOPED_TRACE(transport == FLOWPIPE_TRANSPORT_TCP ? "TCP" : "UDP");
        StreamRecorder recorder;
        void* session = FlowPipe_CreateSession();
        FlowPipeStartParam param = Param(camera.Url("cam1"), &recorder);
        param.transport = transport;
        const auto begin = Clock::now();
        ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
        ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return !r.messages.empty(); }));
        EXPECT_GE(Clock::now() - begin, kReadTimeout) << "the stream was given up early";
        EXPECT_EQ(recorder.messages, std::vector<int>{FLOWPIPE_MSG_STREAM_LOST});
        FlowPipe_StopStream(session);
    }
}

TEST_F(FlowPipeTest, CameraThatDiesEndsTheSessionWithOneMessage) {
    auto camera = std::make_unique<SampleCameraProcess>();
    ASSERT_TRUE(camera->ok()) << camera->error();
    StreamRecorder recorder;
    void* session = FlowPipe_CreateSession();
    const FlowPipeStartParam param = Param(camera->Url("cam1"), &recorder);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 3; }));

    camera->Kill();
    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return !r.messages.empty(); }, 10000));
    const int after_message = recorder.callbacks;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.callbacks, after_message) << "nothing may follow the end message";
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_TRUE(recorder.messages[0] == FLOWPIPE_MSG_STREAM_END ||
                recorder.messages[0] == FLOWPIPE_MSG_STREAM_LOST);
    EXPECT_EQ(FlowPipe_StopStream(session), 0);
}

TEST_F(FlowPipeTest, HungCameraIsReportedLostAndStoppingItDoesNotWait) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    FlowPipeConfig config{15000, 300};
    FlowPipe_SetConfig(&config);
    StreamRecorder lost, stopped;
    void* lost_session = FlowPipe_CreateSession();
    void* stopped_session = FlowPipe_CreateSession();
    const FlowPipeStartParam lost_param = Param(camera.Url("cam1"), &lost);
    ASSERT_EQ(FlowPipe_StartStream(lost_session, &lost_param), FLOWPIPE_OK);
    config.read_timeout_ms = 20000;  // this one would wait long for data
    FlowPipe_SetConfig(&config);
    const FlowPipeStartParam stopped_param = Param(camera.Url("cam2"), &stopped);
    ASSERT_EQ(FlowPipe_StartStream(stopped_session, &stopped_param), FLOWPIPE_OK);
    ASSERT_TRUE(lost.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 2; }));
    ASSERT_TRUE(stopped.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 2; }));

    camera.Freeze();
    ASSERT_TRUE(lost.WaitUntil([](const StreamRecorder& r) { return !r.messages.empty(); }, 10000));
    EXPECT_EQ(lost.messages, std::vector<int>{FLOWPIPE_MSG_STREAM_LOST});

    const auto begin = Clock::now();
    EXPECT_EQ(FlowPipe_StopStream(stopped_session), 0);
    EXPECT_LT(Clock::now() - begin, 3s) << "a stop waited on a silent server";
    EXPECT_TRUE(stopped.messages.empty());
    EXPECT_EQ(FlowPipe_StopStream(lost_session), 0);
}

TEST_F(FlowPipeTest, RtpOverUdpDeliversTheSameStream) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    StreamRecorder recorder;
    void* session = FlowPipe_CreateSession();
    FlowPipeStartParam param = Param(camera.Url("cam1"), &recorder);
    param.transport = FLOWPIPE_TRANSPORT_UDP;
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) { return r.blocks.size() >= 10; }));
    FlowPipe_StopStream(session);
    const PsProbeResult probe = ProbeProgramStream(recorder.StreamBytes());
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_GE(probe.decoded_frames, 5);
}

}  // namespace
