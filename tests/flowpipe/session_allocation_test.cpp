// A stream session's own heap allocations per block in a long live play from the sample
// camera: counted on the session's thread, apart from what libavformat's RTSP demuxer
// allocates inside av_read_frame, which a correct session cannot avoid.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "flowpipe/flowpipe.h"
#include "sample_camera_process.h"
#include "support/heap_count.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Allocations the calling thread has made inside av_read_frame.
thread_local int64_t t_demuxer_allocations = 0;

using ReadFrame = int (*)(AVFormatContext*, AVPacket*);
const ReadFrame g_av_read_frame = reinterpret_cast<ReadFrame>(dlsym(RTLD_NEXT, "av_read_frame"));

}  // namespace

// The program's own av_read_frame, which the stream library's calls reach: libavformat's,
// unchanged, with the allocations made inside it counted.
extern "C" int av_read_frame(AVFormatContext* context, AVPacket* packet) {
    const int64_t before = bench_support::HeapAllocationsOnThisThread();
    const int result = g_av_read_frame(context, packet);
    t_demuxer_allocations += bench_support::HeapAllocationsOnThisThread() - before;
    return result;
}

namespace {

// The session thread's allocations, taken at each stream block's callback: from one block's
// callback to the next, the session reads a packet, muxes it and hands the block over. The
// callback itself allocates nothing.
struct BlockTally {
    static constexpr int kBlocks = 301;
    std::array<int64_t, kBlocks> own{};    // the session's own, the demuxer's left out
    std::array<int64_t, kBlocks> total{};  // everything the thread allocated
    int count = 0;
    std::mutex mutex;
    std::condition_variable changed;

    static int OnData(int, int type, void*, void* user) {
        if (type != FLOWPIPE_DATA_STREAM) return 0;
        const int64_t total = bench_support::HeapAllocationsOnThisThread();
        const int64_t own = total - t_demuxer_allocations;
        auto* self = static_cast<BlockTally*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->count < 0 || self->count == kBlocks) return 0;
        self->own[self->count] = own;
        self->total[self->count] = total;
        if (++self->count == kBlocks) self->changed.notify_all();
        return 0;
    }
    static int OnMessage(int, int, void* user) {
        auto* self = static_cast<BlockTally*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->count = -1;  // the stream ended early
        self->changed.notify_all();
        return 0;
    }
};

TEST(FlowPipeSession, LongLivePlayAllocatesNothingPerBlockBeyondTheDemuxer) {
    ASSERT_GE(bench_support::HeapAllocationsOnThisThread(), 0) << "this build counts no allocations";
    ASSERT_NE(g_av_read_frame, nullptr) << dlerror();
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    FlowPipeInitParam init{9000, 10, 9011, 10};
    ASSERT_EQ(FlowPipe_InitLib(&init), FLOWPIPE_OK);
    FlowPipeConfig config{15000, 10000};  // the camera's encoder may start slowly on a loaded machine
    FlowPipe_SetConfig(&config);

    BlockTally tally;
    const std::string url = camera.Url("cam1");
    FlowPipeStartParam param{};
    param.url = url.c_str();
    param.transport = FLOWPIPE_TRANSPORT_TCP;
    param.msg_callback = &BlockTally::OnMessage;
    param.data_callback = &BlockTally::OnData;
    param.user = &tally;
    param.speed = 1.0;
    void* session = FlowPipe_CreateSession();
    ASSERT_EQ(FlowPipe_StartStream(session, &param), FLOWPIPE_OK);
    bool done;
    {
        std::unique_lock<std::mutex> lock(tally.mutex);
        done = tally.changed.wait_for(lock, std::chrono::seconds(90),
                                      [&] { return tally.count == BlockTally::kBlocks || tally.count < 0; });
    }
    FlowPipe_StopStream(session);
    FlowPipe_ReapStoppedSessions(5000);
    ASSERT_TRUE(done) << "the stream gave " << tally.count << " blocks in 90 s";
    ASSERT_EQ(tally.count, BlockTally::kBlocks) << "the stream ended early";

    // The demuxer allocates for every block (some three dozen on the sample camera: a buffer per RTP packet
    // of the picture, side data for the sender's clock once its reports come, the H.264 parser's assembly of
    // the picture); that is libavformat's and the same for any session. The session's own work allocates
    // nothing: its one muxer writes into the session's one block buffer, which grows only when a block is
    // larger than all before it. The first blocks (two key pictures among them, the largest blocks) settle
    // it; of the blocks counted after them, at most one in 25 may grow it.
    constexpr int kSettling = 50;
    constexpr int kCounted = BlockTally::kBlocks - 1 - kSettling;
    const int64_t own = tally.own[kSettling + kCounted] - tally.own[kSettling];
    const int64_t total = tally.total[kSettling + kCounted] - tally.total[kSettling];
    EXPECT_LE(own, kCounted / 25) << "the session's own allocations in " << kCounted << " blocks (" << total
                                  << " with the demuxer's)";
}

}  // namespace
