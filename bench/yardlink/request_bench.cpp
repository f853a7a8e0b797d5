// IO client requests on loopback: a synchronous request's round trip beside a raw TCP
// ping-pong of the same sizes, and requests per second from 1, 8 and 64 threads on one
// connection, against the sample platform server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform_server/SamplePlatformServer.h"
#include "qlog/qlog.h"
#include "yardlink/yardlink.h"

namespace {

constexpr const char* kLocal = "127.0.0.1";
int g_user = 0;

int Ignore(int, int, std::string*, void*) {
    return 0;
}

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

// A plain TCP peer: reads a 4-byte length and that many bytes, answers with 32 bytes.
struct RawPeer {
    int listener = -1, client = -1;
    std::thread thread;
    RawPeer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        thread = std::thread([this] {
            const int fd = accept(listener, nullptr, nullptr);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string body;
            char reply[32] = {};
            for (;;) {
                unsigned char prefix[4];
                if (!ReadAll(fd, reinterpret_cast<char*>(prefix), 4)) break;
                const uint32_t n = uint32_t{prefix[0]} << 24 | uint32_t{prefix[1]} << 16 |
                                   uint32_t{prefix[2]} << 8 | prefix[3];
                body.resize(n);
                if (!ReadAll(fd, body.data(), n) || !WriteAll(fd, reply, sizeof reply)) break;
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

void BM_RawTcpPingPong(benchmark::State& state) {
    RawPeer peer;
    const auto n = static_cast<uint32_t>(state.range(0));
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
    out += std::string(n, 'x');
    char reply[32];
    for (auto _ : state) {
        if (!WriteAll(peer.client, out.data(), out.size()) || !ReadAll(peer.client, reply, sizeof reply)) {
            state.SkipWithError("raw peer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RequestRoundTrip(benchmark::State& state) {
    Channel& ch = Channel::Get();
    sendImgInfo::PlayViewParamMsg pv;
    pv.set_monitorno("cam1");
    pv.set_playviewparam(std::string(static_cast<size_t>(state.range(0)), 'x'));
    pv.set_clientno("bench");
    sendImgInfo::ProtocolMessage ret;
    for (auto _ : state) {
        if (IOCL_SendPlayview(kLocal, ch.server.port(), &g_user, &pv, &ret) != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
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
BENCHMARK(BM_RawTcpPingPong) SIZES->UseRealTime();
BENCHMARK(BM_RequestRoundTrip) SIZES->UseRealTime();
BENCHMARK(BM_RequestsFromThreads)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
