// IO client requests on loopback, each beside its baseline in the same run:
// - a synchronous request's round trip against the sample platform server and against a
//   minimal blocking peer (one thread that reads a frame, decodes it and writes the
//   answer), beside a raw TCP ping-pong of the same sizes: the raw ping-pong is the floor,
//   the minimal peer shows the client's own share, the sample server the whole;
// - requests per second from 1, 8 and 64 threads on one connection.
// Round trips are real time; their CPU column is the whole process's CPU time per round trip
// (both ends run in this process), which other processes' load moves far less. Each round
// trip also reports the whole program's `syscalls` and `switches` (context switches: on one
// pinned core, every hand-over from one thread to another) per round trip; the raw
// ping-pong makes the least a correct exchange needs while a message fits the socket
// buffers: one write and one read on each side, 4 system calls and 2 switches. --pin_cpu=N runs every thread
// on one core, where the two ends of a round trip take turns instead of waking each other across cores: on a
// busy machine the figures are then repeatable.
//
//   yardlink_request_bench [--pin_cpu=N] [--benchmark_...]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform_server/SamplePlatformServer.h"
#include "qlog/qlog.h"
#include "support/bench_main.h"
#include "support/syscall_count.h"
#include "yardlink/ChannelFrame.h"
#include "yardlink/yardlink.h"

namespace {

constexpr const char* kLocal = "127.0.0.1";
int g_user = 0;

int Ignore(int, int, std::string*, void*) {
    return 0;
}

// Both counters are opened before main starts any thread.
const bool g_counters_open =
    (bench_support::SyscallCounter::Instance(), bench_support::SwitchCounter::Instance(), true);

// Sets `syscalls` and `switches` per iteration of the timed loop it spans.
class PerRoundTrip {
  public:
    PerRoundTrip() : syscalls_(), switches_(bench_support::SwitchCounter::Instance().Count()) {}
    void Report(benchmark::State& state) const {
        syscalls_.Report(state);
        const int64_t end = bench_support::SwitchCounter::Instance().Count();
        if (switches_ < 0 || end < 0 || state.iterations() == 0) return;
        state.counters["switches"] =
            static_cast<double>(end - switches_) / static_cast<double>(state.iterations());
    }

  private:
    bench_support::SyscallsPerIteration syscalls_;
    int64_t switches_;
};

// One sample server and one client connection for the whole run.
struct Channel {
    platform_server::SamplePlatformServer server;
    Channel() {
        qlog::set_threshold(5);
        IOCL_Init(50);
        server.SetRecording(false);
        server.Start();
        IOCL_ConnSer(kLocal, server.port(), &g_user, Ignore);
    }
    static Channel& Get() {
        static Channel channel;
        return channel;
    }
};

bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int Listener(sockaddr_in* address);

// Reads one length-prefixed message (4-byte big-endian length, then the body) into `in`,
// which keeps what arrived beyond it for the next call: one read when the message fits.
bool ReadMessage(int fd, std::string& in, size_t& have) {
    for (;;) {
        if (have >= 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(in.data());
            const size_t n = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
            if (have >= 4 + n) {
                have -= 4 + n;
                std::memmove(in.data(), in.data() + 4 + n, have);
                return true;
            }
            if (in.size() < 4 + n) in.resize(4 + n);
        }
        const ssize_t r = read(fd, in.data() + have, in.size() - have);
        if (r <= 0) return false;
        have += static_cast<size_t>(r);
    }
}

// A plain TCP peer: reads a 4-byte length and that many bytes (in one read when they fit),
// answers with 32 bytes in one write.
struct RawPeer {
    int listener = -1, client = -1;
    std::thread thread;
    RawPeer() {
        sockaddr_in a{};
        listener = Listener(&a);
        thread = std::thread([this] {
            const int fd = accept(listener, nullptr, nullptr);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string in(64 * 1024, '\0');
            size_t have = 0;
            char reply[32] = {};
            while (ReadMessage(fd, in, have) && WriteAll(fd, reply, sizeof reply)) {
            }
            close(fd);
        });
        client = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~RawPeer() {
        close(client);
        thread.join();
        close(listener);
    }
};

int Listener(sockaddr_in* address) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address);
    listen(listener, 4);
    socklen_t len = sizeof *address;
    getsockname(listener, reinterpret_cast<sockaddr*>(address), &len);
    return listener;
}

// The platform channel's least possible peer: one blocking thread per connection reads what
// has arrived, decodes its frames and answers each with the reply the sample server would
// send.
struct MinimalPeer {
    int listener = -1;
    int port = 0;
    std::thread thread;
    MinimalPeer() {
        sockaddr_in a{};
        listener = Listener(&a);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            BASE_IO::IOBuffer in, out;
            sendImgInfo::ProtocolMessage reply;
            const BASE_IO::FrameSink answer = [&](std::string_view, const sendImgInfo::ProtocolMessage& m) {
                reply.mutable_header()->set_command(
                    static_cast<sendImgInfo::CommandType>(m.header().command() + 1));
                reply.mutable_header()->set_seqid(m.header().seqid());
                reply.mutable_response()->set_errorcode(0);
                BASE_IO::IOBuffer::OStream os(&out);
                BASE_IO::pb2Stream(reply, os);
            };
            // One read takes what has arrived (a whole request when it fits), one write
            // sends every answer it completed.
            constexpr size_t kChunk = 64 * 1024;
            for (;;) {
                char* tail = in.GrowTail(kChunk);
                const ssize_t r = read(fd, tail, kChunk);
                in.ShrinkTail(kChunk - static_cast<size_t>(r > 0 ? r : 0));
                if (r <= 0 || BASE_IO::RunFrameLoop(&in, answer) != BASE_IO::FrameLoopResult::kDone) break;
                if (out.IsEmpty()) continue;
                if (!WriteAll(fd, out.Data(), static_cast<size_t>(out.BytesConsumable()))) break;
                out.Clear();
            }
            close(fd);
        });
    }
    ~MinimalPeer() {
        shutdown(listener, SHUT_RDWR);
        thread.join();
        close(listener);
    }
};

void BM_RawTcpPingPong(benchmark::State& state) {
    RawPeer peer;
    const auto n = static_cast<uint32_t>(state.range(0));
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
    out += std::string(n, 'x');
    char reply[32];
    const PerRoundTrip counted;
    for (auto _ : state) {
        if (!WriteAll(peer.client, out.data(), out.size()) || !ReadAll(peer.client, reply, sizeof reply)) {
            state.SkipWithError("raw peer failed");
            break;
        }
    }
    counted.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The raw ping-pong with the IO client's threads: the caller writes and sleeps on a
// semaphore, a reader thread of its own blocks in read and wakes it with the answer. Not a
// baseline (it does more than a correct exchange needs): it shows what a client whose replies
// come through another thread cannot go below, one hand-over and a wake more per round trip.
void BM_RawTcpPingPongViaReaderThread(benchmark::State& state) {
    RawPeer peer;
    const auto n = static_cast<uint32_t>(state.range(0));
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
    out += std::string(n, 'x');
    sem_t answered;
    sem_init(&answered, 0, 0);
    std::thread reader([&] {
        char reply[32];
        while (ReadAll(peer.client, reply, sizeof reply)) sem_post(&answered);
        sem_post(&answered);  // the connection ended
    });
    const PerRoundTrip counted;
    for (auto _ : state) {
        if (!WriteAll(peer.client, out.data(), out.size())) {
            state.SkipWithError("raw peer failed");
            break;
        }
        while (sem_wait(&answered) != 0) {
        }
    }
    counted.Report(state);
    shutdown(peer.client, SHUT_RDWR);
    reader.join();
    sem_destroy(&answered);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void RoundTrips(benchmark::State& state, int port, void* user) {
    sendImgInfo::PlayViewParamMsg pv;
    pv.set_monitorno("cam1");
    pv.set_playviewparam(std::string(static_cast<size_t>(state.range(0)), 'x'));
    pv.set_clientno("bench");
    sendImgInfo::ProtocolMessage ret;
    const PerRoundTrip counted;
    for (auto _ : state) {
        if (IOCL_SendPlayview(kLocal, port, user, &pv, &ret) != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    counted.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RequestRoundTrip(benchmark::State& state) {
    Channel& ch = Channel::Get();
    RoundTrips(state, ch.server.port(), &g_user);
}

// The same requests answered by the minimal peer: the client's own share of a round trip.
void BM_RequestRoundTripMinimalPeer(benchmark::State& state) {
    Channel::Get();  // the client library is set up
    MinimalPeer peer;
    int user = 0;
    if (IOCL_ConnSer(kLocal, peer.port, &user, Ignore) != 0) {
        state.SkipWithError("no connection to the minimal peer");
        return;
    }
    RoundTrips(state, peer.port, &user);
    IOCL_DisConnSer(kLocal, peer.port, &user);
}

void BM_RequestsFromThreads(benchmark::State& state) {
    Channel& ch = Channel::Get();
    sendImgInfo::PTZCtrlParamMsg ptz;
    ptz.set_monitorno("cam" + std::to_string(state.thread_index()));
    ptz.set_ptzctrlparam("up");
    ptz.set_clientno("bench");
    sendImgInfo::ProtocolMessage ret;
    for (auto _ : state) {
        if (IOCL_SendPTZControl(kLocal, ch.server.port(), &g_user, &ptz, &ret) != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

#define SIZES ->Arg(64)->Arg(1024)->Arg(16 * 1024)->Arg(256 * 1024)
BENCHMARK(BM_RawTcpPingPong) SIZES->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RawTcpPingPongViaReaderThread) SIZES->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RequestRoundTripMinimalPeer) SIZES->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RequestRoundTrip) SIZES->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RequestsFromThreads)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

PROJECT_BENCH_MAIN()
