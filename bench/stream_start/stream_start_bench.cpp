// Time from FLOWPIPE_StartRealStream to the first program stream block, beside a plain
// libavformat RTSP open and first video packet of the same camera, in the same run. The
// sample camera runs as a separate process on 127.0.0.1.
//
//   stream_start_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "flowpipe/flowpipe.h"
#include "relaylink/relaylink_stream.h"
#include "sample_camera_process.h"
#include "support/live_peers.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using bench_support::LivePeers;

using Clock = std::chrono::steady_clock;

// Carries the result from a stream's callbacks to the benchmark waiting for its first data block.
// Its address travels as the `user` pointer, so it has to outlive the stream. `when` is meaningful
// only once `done` is true; OnData sets both under `mutex`.
struct FirstBlock {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    Clock::time_point when;
    void* session = nullptr;

    static void OnSession(void* session, void* user) { static_cast<FirstBlock*>(user)->session = session; }
    static int OnMessage(int, int, void*) { return 0; }
    static int OnData(int, int type, void*, void* user) {
        auto* self = static_cast<FirstBlock*>(user);
        // Blocks of other types neither stop the clock nor wake the waiter.
        if (type != FLOWPIPE_DATA_STREAM) return 0;
        std::lock_guard<std::mutex> lock(self->mutex);
        // Later stream blocks leave the time of the first one untouched.
        if (!self->done) {
            self->done = true;
            self->when = Clock::now();
            self->arrived.notify_all();
        }
        return 0;
    }
};

void BM_RelaylinkStartToFirstDataBlock(benchmark::State& state) {
    int camera_number = 0;
    for (auto _ : state) {
        FirstBlock first;
        stStreamParam param{};
        // Counting up gives each iteration its own camera code: bench1, then bench2 and so on.
        std::snprintf(param.camcode, sizeof param.camcode, "bench%d", ++camera_number);
        std::strcpy(param.mts_ip, "1.2.3.4");
        param.mts_port = 7000;
        std::strcpy(param.media_ip, "127.0.0.1");
        param.media_port = LivePeers().camera->port();
        param.session_callback = &FirstBlock::OnSession;
        param.msg_callback = &FirstBlock::OnMessage;
        param.data_callback = &FirstBlock::OnData;
        param.user = &first;

        // The clock starts once the parameters are filled in, so only the start call and the wait
        // for data are timed.
        const auto begin = Clock::now();
        if (FLOWPIPE_StartRealStream(&param) != 0) {
            state.SkipWithError("FLOWPIPE_StartRealStream refused");
            break;
        }
        bool arrived;
        {
            std::unique_lock<std::mutex> lock(first.mutex);
            // The predicate makes the wait return at once when the block came before it began, and
            // ignores spurious wake-ups. A false result means 5 seconds passed without a block.
            arrived = first.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return first.done; });
        }
        // Stopping before the timeout check ends the stream on both outcomes while `first` still
        // exists.
        FLOWPIPE_StopRealStream(first.session);
        if (!arrived) {
            state.SkipWithError("no data block within 5 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(first.when - begin).count());
    }
}
// Manual time reports what SetIterationTime was given, so stopping the stream is not part of the
// figure.
BENCHMARK(BM_RelaylinkStartToFirstDataBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LibavformatOpenToFirstVideoPacket(benchmark::State& state) {
    const std::string url = LivePeers().camera->Url("1.2.3.4:7000:plain", "?rlxMode=0&usrName=admin");
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        const auto begin = Clock::now();
        AVFormatContext* context = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        const int opened = avformat_open_input(&context, url.c_str(), av_find_input_format("rtsp"), &options);
        // The open leaves options it did not use in the dictionary, which the caller has to free
        // even after a failure.
        av_dict_free(&options);
        if (opened < 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        bool got = false;
        while (!got && av_read_frame(context, packet) >= 0) {
            // The stream index must be read before the unref, which resets the packet's fields.
            got = context->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            av_packet_unref(packet);
        }
        // Taken before the close, so teardown is not timed.
        const auto end = Clock::now();
        avformat_close_input(&context);
        if (!got) {
            state.SkipWithError("no video packet");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    av_packet_free(&packet);
}
BENCHMARK(BM_LibavformatOpenToFirstVideoPacket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithLivePeers(argc, argv, "stream_start_bench", false);
}
