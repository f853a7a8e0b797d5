// relaylink's stream sessions end to end: FLOWPIPE_StartRealStream through the real stream
// library to the sample camera on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flowpipe/flowpipe.h"
#include "ps_probe.h"
#include "qlog/qlog.h"
#include "relaylink/relaylink_stream.h"
#include "relaylink/stream_settings.h"
#include "sample_camera_process.h"
#include "silent_camera.h"
#include "stream_recorder.h"

namespace {

using namespace std::chrono_literals;

// What one tile of the wall sees of its stream session.
struct Tile : StreamRecorder {
    // Session callbacks are counted separately from the recorder's `callbacks`. The refused-start
    // test sees one of these while `callbacks` stays at 0.
    std::atomic<int> session_calls{0};
    // Written by OnSession on the thread that called the start and read without a lock, so a test
    // may use it after that start has returned on the same thread, or after joining the thread.
    void* session = nullptr;
    bool session_on_caller_thread = false;
    // Number of blocks already recorded when the latest session was handed out. It is 0 for a
    // tile's first start; after a restart it is the index where the new session's blocks begin.
    size_t blocks_before_session = 0;

    // The pointer passes through void*, so it has to be cast back to the same type it was made
    // from. Handing out the StreamRecorder base lets the recorder's callbacks and OnSession share
    // one user value.
    void* user() { return static_cast<StreamRecorder*>(this); }

    // Undoes user() in two steps, void* to StreamRecorder* and then down to Tile*. The thread
    // check compares with `caller`, so a test that starts a stream on another thread sets `caller`
    // there first.
    static void OnSession(void* session, void* user) {
        auto* tile = static_cast<Tile*>(static_cast<StreamRecorder*>(user));
        ++tile->session_calls;
        tile->session = session;
        tile->session_on_caller_thread = std::this_thread::get_id() == tile->caller;
        tile->blocks_before_session = tile->block_count();
    }

    // The handle is a number carried in a pointer, not an address to follow. Going through
    // intptr_t gives the integer that each Block stores as its session.
    int session_number() const { return static_cast<int>(reinterpret_cast<intptr_t>(session)); }

    // Every recorded block belongs to `session`.
    bool OnlyBlocksOf(int session_id) const {
        // Blocks can still be arriving on another thread while this runs. An empty list also
        // returns true, so tests wait for some blocks before they rely on the answer.
        std::lock_guard<std::mutex> lock(mutex);
        for (const Block& block : blocks)
            if (block.session != session_id) return false;
        return true;
    }
};

class RelaylinkStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Generous: the camera's encoder start can be slow on a loaded machine, and a time-out
        // only bounds a failing test.
        FlowPipeConfig config{15000, 10000};
        FlowPipe_SetConfig(&config);
        SampleCameraProcess::Options options;
        // Start requests for this camera code are turned down;
        // RefusedStartPassesTheStreamLibraryCodeThrough depends on the name.
        options.refused_cameras = {"gone"};
        camera_ = std::make_unique<SampleCameraProcess>(options);
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // no test starts a stream without its camera.
        ASSERT_TRUE(camera_->ok()) << camera_->error();
    }
    void TearDown() override { FlowPipe_SetConfig(nullptr); }

    // Builds a complete, acceptable record that a test then alters in one place. The connection
    // goes to media_ip and media_port; the mts values merely become text in the URL path. The
    // record keeps a raw pointer to the tile, which has to outlive the callbacks.
    stStreamParam Record(const char* camcode, Tile* tile) {
        stStreamParam param{};
        std::strcpy(param.camcode, camcode);
        std::strcpy(param.mts_ip, "1.2.3.4");
        param.mts_port = 7000;
        std::strcpy(param.media_ip, "127.0.0.1");
        param.media_port = camera_->port();
        param.session_callback = &Tile::OnSession;
        param.msg_callback = &StreamRecorder::OnMessage;
        param.data_callback = &StreamRecorder::OnData;
        param.user = tile->user();
        return param;
    }

    // `count` is the total over the tile's whole life, not per session. To wait for new blocks,
    // take block_count() first and add to it: with 7 recorded, waiting for 5 more means passing
    // 12.
    static bool Blocks(Tile& tile, size_t count) {
        return tile.WaitUntil([count](const StreamRecorder& r) { return r.blocks.size() >= count; });
    }

    std::unique_ptr<SampleCameraProcess> camera_;
};

TEST_F(RelaylinkStreamTest, LiveStreamDeliversSessionThenHeaderThenDecodableH264) {
    qlog::Capture log;
    Tile tile;
    stStreamParam param = Record("10.2.2.2", &tile);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&param), 0);
    EXPECT_EQ(tile.session_calls, 1);
    EXPECT_TRUE(tile.session_on_caller_thread);
    EXPECT_EQ(tile.blocks_before_session, 0u);
    ASSERT_NE(tile.session, nullptr);

    // The recording has to hold enough video for the probe further down, which expects at least 10
    // decoded frames.
    ASSERT_TRUE(Blocks(tile, 15));
    EXPECT_EQ(FLOWPIPE_StopRealStream(tile.session), 0);
    EXPECT_EQ(tile.inside, 0);
    // Taken after the stop returned, so a late callback during the 300 ms sleep would make the two
    // counts differ.
    const int after_stop = tile.callbacks;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tile.callbacks, after_stop) << "a callback came after the stop returned";

    // The blocks are read without the mutex from here on because the stop has returned and nothing
    // adds to them any more.
    ASSERT_EQ(tile.blocks[0].type, FLOWPIPE_DATA_HEADER);
    ASSERT_EQ(tile.blocks[0].bytes.size(), 40u);
    EXPECT_EQ(Word16(tile.blocks[0].bytes, 8), 2) << "system format: program stream";
    EXPECT_EQ(Word16(tile.blocks[0].bytes, 10), 0x100) << "codec: H.264";
    EXPECT_TRUE(tile.OnlyBlocksOf(tile.session_number()));
    const PsProbeResult probe = ProbeProgramStream(tile.StreamBytes());
    // Fatal on purpose: the codec, frame count and picture size mean nothing if the probe could
    // not parse the stream.
    ASSERT_EQ(probe.error, "");
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_GE(probe.decoded_frames, 10);
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.height, 360);

    EXPECT_TRUE(log.contains("FLOWPIPE_StartRealStream in!", 3));
    EXPECT_TRUE(log.contains(
        "\t<CStreamControl::startrealstream>,[OCX Cascade Stream]FlowPipe_StartStream successful!"));
    EXPECT_TRUE(log.contains("FlowPipe_StopStream successful!camcode=10.2.2.2"));
    // The stream URL carries the password, so logging the URL unmasked anywhere between start and
    // stop would fail this loop.
    for (const qlog::Line& line : log.lines())
        EXPECT_EQ(line.text.find("60817"), std::string::npos) << line.text;

    // Stopping again only logs.
    EXPECT_EQ(FLOWPIPE_StopRealStream(tile.session), 0);
    // Stopping an unknown session also returns 0, so the log line is what tells it apart from a
    // real stop.
    EXPECT_TRUE(log.contains(
        "[OCX Cascade Stream]Invalid session! session=" + std::to_string(tile.session_number()), 5));
}

// The same camera code with two different users gives two sessions. Compare the next test, where
// the same code and the same user replace the session.
TEST_F(RelaylinkStreamTest, OneCameraInTwoTilesPlaysInBothAndStopsIndependently) {
    Tile left, right;
    stStreamParam left_param = Record("cam1", &left);
    stStreamParam right_param = Record("cam1", &right);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&left_param), 0);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&right_param), 0);
    ASSERT_NE(left.session, right.session);
    ASSERT_TRUE(Blocks(left, 3));
    ASSERT_TRUE(Blocks(right, 3));

    EXPECT_EQ(FLOWPIPE_StopRealStream(left.session), 0);
    // Counted after the left tile was stopped, so the five further blocks must have arrived
    // without it.
    const size_t right_before = right.block_count();
    EXPECT_TRUE(Blocks(right, right_before + 5)) << "the other tile's stream stopped too";
    EXPECT_TRUE(left.OnlyBlocksOf(left.session_number()));
    EXPECT_TRUE(right.OnlyBlocksOf(right.session_number()));
    EXPECT_EQ(FLOWPIPE_StopRealStream(right.session), 0);
}

TEST_F(RelaylinkStreamTest, RestartOfTheSameCameraByTheSameTileReplacesItsSession) {
    qlog::Capture log;
    Tile tile;
    stStreamParam param = Record("cam1", &tile);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&param), 0);
    void* first = tile.session;
    ASSERT_TRUE(Blocks(tile, 2));

    ASSERT_EQ(FLOWPIPE_StartRealStream(&param), 0);
    void* second = tile.session;
    ASSERT_NE(first, second);
    // One stop is logged although the test has not called stop yet: the second start ended the
    // first session itself.
    EXPECT_EQ(log.count("FlowPipe_StopStream successful!camcode=cam1"), 1u);
    EXPECT_TRUE(log.contains("sessioncount=1"));
    // The old session was stopped before the new one was handed out.
    const size_t before = tile.blocks_before_session;
    // If the first session left 4 blocks, `before` is 4, the wait is for 6, and blocks[4] has to
    // be the new session's header.
    ASSERT_TRUE(Blocks(tile, before + 2));
    {
        // The second session is still running and appending, so the vector may be walked only
        // under the lock.
        std::lock_guard<std::mutex> lock(tile.mutex);
        EXPECT_EQ(tile.blocks[before].type, FLOWPIPE_DATA_HEADER) << "the new session starts with its header";
        for (size_t i = before; i < tile.blocks.size(); ++i)
            EXPECT_EQ(tile.blocks[i].session, tile.session_number());
    }

    FLOWPIPE_StopRealStream(first);
    // The replaced handle is no longer known, and using it must leave the second session alone,
    // which the next stop then ends normally.
    EXPECT_TRUE(log.contains("Invalid session! session=" +
                             std::to_string(static_cast<int>(reinterpret_cast<intptr_t>(first)))));
    EXPECT_EQ(FLOWPIPE_StopRealStream(second), 0);
}

TEST_F(RelaylinkStreamTest, EachSessionReachesOnlyTheUserOfItsOwnStart) {
    Tile one, two;
    stStreamParam first = Record("cam1", &one);
    stStreamParam second = Record("cam2", &two);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&first), 0);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&second), 0);
    ASSERT_TRUE(Blocks(one, 5));
    ASSERT_TRUE(Blocks(two, 5));
    FLOWPIPE_StopRealStream(one.session);
    FLOWPIPE_StopRealStream(two.session);
    EXPECT_TRUE(one.OnlyBlocksOf(one.session_number()));
    EXPECT_TRUE(two.OnlyBlocksOf(two.session_number()));
}

TEST_F(RelaylinkStreamTest, RefusedStartPassesTheStreamLibraryCodeThrough) {
    qlog::Capture log;
    Tile tile;
    stStreamParam param = Record("gone", &tile);  // the camera answers 404
    EXPECT_EQ(FLOWPIPE_StartRealStream(&param), FLOWPIPE_ERR_REFUSED);
    // The host therefore holds a handle even when its start fails. That handle is already invalid
    // when the start returns, as the stop below shows.
    EXPECT_EQ(tile.session_calls, 1) << "the session is handed out before the stream starts";
    EXPECT_TRUE(log.contains("[OCX Cascade Stream]FlowPipe_StartStream return errcode=6! ", 5));
    EXPECT_EQ(FLOWPIPE_StopRealStream(tile.session), 0);
    EXPECT_TRUE(log.contains("Invalid session!"));

    Tile unreachable;
    stStreamParam closed = Record("cam1", &unreachable);
    closed.media_port = 1;  // nothing listens on port 1 of 127.0.0.1
    EXPECT_EQ(FLOWPIPE_StartRealStream(&closed), FLOWPIPE_ERR_CONNECT);
    EXPECT_EQ(tile.callbacks + unreachable.callbacks, 0);
}

TEST_F(RelaylinkStreamTest, RefusedRecordsChangeNothingAndCallNothing) {
    Tile running;
    stStreamParam running_param = Record("cam1", &running);
    ASSERT_EQ(FLOWPIPE_StartRealStream(&running_param), 0);
    ASSERT_TRUE(Blocks(running, 2));

    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*change)(stStreamParam&);
    };
    const Case cases[] = {
        {"no msg callback", [](stStreamParam& p) { p.msg_callback = nullptr; }},
        {"no data callback", [](stStreamParam& p) { p.data_callback = nullptr; }},
        {"no session callback", [](stStreamParam& p) { p.session_callback = nullptr; }},
        {"camcode that adds a query key",
         [](stStreamParam& p) { std::strcpy(p.camcode, "cam1&passWord=x"); }},
        {"media_ip that adds a path", [](stStreamParam& p) { std::strcpy(p.media_ip, "127.0.0.1/x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tile other;
        stStreamParam param = Record("cam1", &other);
        c.change(param);
        // Set after `change`, so that a refused record with camera code cam1 matches the running
        // session in both code and user. Were the replacement done before the checks, the running
        // stream would be stopped.
        param.user = running.user();  // the running session's own key, were it accepted
        EXPECT_EQ(FLOWPIPE_StartRealStream(&param), -1);
        EXPECT_EQ(other.callbacks, 0);
    }
    stStreamParam no_user = Record("cam1", &running);
    no_user.user = nullptr;
    EXPECT_EQ(FLOWPIPE_StartRealStream(&no_user), -1);
    EXPECT_EQ(FLOWPIPE_StartRealStream(nullptr), -1);

    // A URL that would be cut is refused.
    const std::string password = relaylink::GetStreamPassword();
    // The password is a process-wide setting, so it is saved and put back. The check in between is
    // an EXPECT, which does not leave the function, so the restore is reached even when it fails.
    relaylink::SetStreamPassword(std::string(300, 'p'));
    Tile too_long;
    stStreamParam long_param = Record("cam2", &too_long);
    EXPECT_EQ(FLOWPIPE_StartRealStream(&long_param), -1);
    relaylink::SetStreamPassword(password);
    EXPECT_EQ(too_long.session_calls, 0);

    // The refused records in the loop carried this tile as their user, so a session callback from
    // one of them would have raised this count.
    EXPECT_EQ(running.session_calls, 1);
    const size_t before = running.block_count();
    EXPECT_TRUE(Blocks(running, before + 3)) << "the running session was disturbed";
    EXPECT_EQ(FLOWPIPE_StopRealStream(running.session), 0);
}

TEST_F(RelaylinkStreamTest, TilesStartingAndStoppingAtOnceEachGetTheirOwnStream) {
    constexpr int kTiles = 4;
    constexpr int kRounds = 2;
    Tile tiles[kTiles];
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kTiles; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; everything
        // else is shared by reference.
        threads.emplace_back([&, t] {
            Tile& tile = tiles[t];
            tile.caller = std::this_thread::get_id();
            for (int round = 0; round < kRounds; ++round) {
                // Two tiles per camera code.
                stStreamParam param = Record(t % 2 ? "cam1" : "cam2", &tile);
                const size_t before = tile.block_count();
                // A failed start skips the wait, because `||` stops at the first true operand.
                // Failures are counted and checked after the joins, on the main thread.
                if (FLOWPIPE_StartRealStream(&param) != 0 || !Blocks(tile, before + 2)) ++failures;
                FLOWPIPE_StopRealStream(tile.session);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // The joins order the threads' writes before these reads, so the plain fields can be read
    // directly. Each tile ran two rounds, hence two session calls.
    for (Tile& tile : tiles) {
        EXPECT_EQ(tile.session_calls, kRounds);
        EXPECT_TRUE(tile.session_on_caller_thread);
        EXPECT_EQ(tile.inside, 0);
        EXPECT_TRUE(tile.messages.empty());
    }
}

// Global because the callback that fills it is a lambda without captures, and its user pointer
// already belongs to the recorder. Atomic because one thread writes it and another reads it.
std::atomic<void*> g_silentSession{nullptr};

TEST_F(RelaylinkStreamTest, ASilentCameraDelaysOnlyItsOwnTile) {
    // The silent start would wait out a long open time-out; the test stops it instead.
    FlowPipeConfig config{60000, 10000};
    // Replaces the fixture's shorter time-out. With that one, a slow live start could let the
    // silent start expire by itself and fail the check that it is still waiting.
    FlowPipe_SetConfig(&config);
    SilentCamera silent;
    ASSERT_GT(silent.port(), 0);
    Tile waiting, live;
    stStreamParam silentRecord = Record("silent", &waiting);
    silentRecord.media_port = silent.port();
    // The session is read on this thread while its start still runs on the other.
    silentRecord.session_callback = [](void* session, void*) { g_silentSession = session; };
    std::atomic<bool> silentReturned{false};
    std::atomic<int> silentResult{0};
    std::thread silentStart([&] {
        waiting.caller = std::this_thread::get_id();
        // The result is stored before the flag, so whoever sees silentReturned set also sees the
        // final result.
        silentResult = FLOWPIPE_StartRealStream(&silentRecord);
        silentReturned = true;
    });
    // The silent camera's start is inside its connect: it has been accepted and waits for an
    // answer that never comes.
    ASSERT_TRUE(silent.WaitAccepted(10s));

    stStreamParam liveRecord = Record("live", &live);
    EXPECT_EQ(FLOWPIPE_StartRealStream(&liveRecord), 0);
    EXPECT_TRUE(Blocks(live, 3)) << "the live camera shows nothing";
    EXPECT_FALSE(silentReturned) << "the live start waited for the silent camera";

    // A stop of the session still connecting ends its start at once, as a failure.
    ASSERT_NE(g_silentSession.load(), nullptr);
    EXPECT_EQ(FLOWPIPE_StopRealStream(g_silentSession.load()), 0);
    // Joining first means the result and the tile are final when they are checked. Any nonzero
    // code is accepted.
    silentStart.join();
    EXPECT_NE(silentResult, 0);
    EXPECT_EQ(waiting.block_count(), 0u);
    EXPECT_EQ(FLOWPIPE_StopRealStream(live.session), 0);
}

// A host that exits while six stream starts still connect: its stream sessions are ended at
// exit and no start touches them afterwards, so the process ends cleanly every time (under
// AddressSanitizer, without a report).
TEST(StreamSessionsAtExit, AHostExitingWhileStartsConnectEndsCleanly) {
    SilentCamera camera;
    ASSERT_GT(camera.port(), 0);
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        int input[2], errors[2];
        // Close-on-exec keeps the pipes' original ends out of the new program; the dup2 copies
        // stay open. If the host inherited the write end of its own input, it would never see end
        // of file and would not exit.
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(errors[1], STDERR_FILENO);
            const std::string port = std::to_string(camera.port());
            execl("./relaylink_stream_exit_while_starting", "relaylink_stream_exit_while_starting",
                  port.c_str(), static_cast<char*>(nullptr));
            // Reached when execl fails. _exit skips the test program's own exit handlers in the
            // child, and 127 shows up in the status check below.
            _exit(127);
        }
        close(input[0]);
        // The parent must drop its copy of the write end, or the read loop below would wait for an
        // end of file that cannot come.
        close(errors[1]);
        // One camera serves every run, so the expected count is cumulative: 6 for the first run,
        // 12 for the second, 72 for the last.
        const bool connecting = camera.WaitAccepted(20s, 6 * (run + 1));
        close(input[1]);  // the host's cue to exit
        // A host that did not connect is killed, but the test does not fail yet: the pipe is
        // drained and the child reaped before the ASSERT on `connecting`.
        if (!connecting) kill(pid, SIGKILL);
        std::string report;
        char chunk[4096];
        // Drained before waitpid, since a report larger than the pipe's buffer would block the
        // child in its write while the parent waited for it to end.
        for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
        close(errors[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(connecting) << "the six starts did not reach the camera";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << report;
        EXPECT_EQ(WEXITSTATUS(status), 0) << report;
        EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
    }
}

}  // namespace
