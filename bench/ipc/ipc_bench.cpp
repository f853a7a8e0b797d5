// Round trip of a synchronous call over the pipe frames, beside a raw Unix-socket ping-pong
// moving the same number of bytes each way with the fewest system calls a correct exchange
// makes (four per round trip while a block fits the socket buffer), so the framework's own
// cost shows. Every round trip is timed in real time: both ends' threads
// count, not the calling thread's CPU alone; the CPU column is the whole process's CPU time
// per round trip (every thread of both ends), which other processes' load moves far less
// than the real time. --pin_cpu=N runs every thread on one core.
// Where gRPC is installed, the same call over gRPC on a Unix socket runs beside them
// (grpc_baseline.cpp).
//
//   ipc_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/RpcCentreFrame.h"
#include "ipc/RpcTerminalFrame.h"
#include "ipc/TerminalService.h"
#include "mainframe.pb.h"
#include "round_trip.h"
#include "support/bench_main.h"
#include "support/syscall_count.h"

namespace {

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a 4-byte length and the block with one gathered write where the socket takes it.
bool WriteBlock(int fd, const char* data, uint32_t length) {
    iovec parts[2] = {{&length, 4}, {const_cast<char*>(data), length}};
    const ssize_t n = writev(fd, parts, 2);
    if (n < 0) return false;
    const size_t sent = static_cast<size_t>(n);
    if (sent < 4)
        return WriteAll(fd, reinterpret_cast<const char*>(&length) + sent, 4 - sent) &&
               WriteAll(fd, data, length);
    return WriteAll(fd, data + (sent - 4), length - (sent - 4));
}

// Reads one length-prefixed block into `buffer` (length and body together) with as few
// reads as the socket allows: one read for a block the socket buffer holds whole.
bool ReadBlock(int fd, std::string* buffer) {
    size_t have = 0, need = 4;
    while (have < need) {
        if (buffer->size() < need) buffer->resize(need);
        const ssize_t n = read(fd, buffer->data() + have, buffer->size() - have);
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
        if (need == 4 && have >= 4) {
            uint32_t length;
            std::memcpy(&length, buffer->data(), 4);
            need = 4 + static_cast<size_t>(length);
        }
    }
    return true;
}

// The least a correct round trip does: the caller writes its block (length and body, one
// gathered write) and reads the answer with one read; the far side reads the block with one
// read and writes it back with one write. Four system calls per round trip while a block
// fits the socket buffer (more reads and writes only where it does not).
void BM_RawUnixSocketPingPong(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    std::thread echo([fd = fds[1], size] {
        std::string block(4 + size, '\0');
        while (ReadBlock(fd, &block)) {
            uint32_t length;
            std::memcpy(&length, block.data(), 4);
            if (!WriteAll(fd, block.data(), 4 + length)) break;
        }
    });
    std::string out(size, 'p'), in(4 + size, '\0');
    uint32_t length = static_cast<uint32_t>(size);
    const bench_support::SyscallsPerIteration counted;
    for (auto _ : state) {
        WriteBlock(fds[0], out.data(), length);
        ReadBlock(fds[0], &in);
    }
    counted.Report(state);
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

// The pipe transport alone: the server echoes each block back to the client.
struct PipeEcho {
    static void __stdcall OnConnect(void* connection, void* context) {
        static_cast<PipeEcho*>(context)->connection = connection;
    }
    static void __stdcall OnServerData(void* connection, const char* data, unsigned long length,
                                       void* context) {
        static_cast<PipeEcho*>(context)->server->Send(connection, data, length, 0);
    }
    static void __stdcall OnClientData(const char*, unsigned long, void* context) {
        auto* self = static_cast<PipeEcho*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->answered = true;
        self->cv.notify_all();
    }
    ipc::ITransferServer* server = nullptr;
    std::atomic<void*> connection{nullptr};
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
};

void BM_PipeCourierPingPong(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string name = "\\\\.\\pipe\\{bench-raw-" + std::to_string(getpid()) + "}";
    PipeEcho echo;
    echo.server = ipc::CreateTransferServer(ipc::IMP_TYPE_NAMED_PIPE);
    if (echo.server) {
        echo.server->SetConnectCallback(&PipeEcho::OnConnect, &echo);
        echo.server->SetRecvCallback(&PipeEcho::OnServerData, &echo);
    }
    ipc::ITransferClient* client = ipc::CreateTransferClient(ipc::IMP_TYPE_NAMED_PIPE);
    if (!echo.server || !client) {
        state.SkipWithError("transport not available");
    } else if (!echo.server->Start(name.c_str(), 0x500000, 0)) {
        state.SkipWithError("server did not start");
    } else {
        client->SetRecvCallback(&PipeEcho::OnClientData, &echo);
        if (!client->Connect(name.c_str(), 0x500000, 0)) state.SkipWithError("client did not connect");
    }
    const std::string block(size, 'p');
    const bench_support::SyscallsPerIteration counted;
    for (auto _ : state) {
        if (!client->Send(block.data(), static_cast<unsigned long>(size), 0)) {
            state.SkipWithError("send failed");
            break;
        }
        std::unique_lock<std::mutex> lock(echo.mutex);
        if (!echo.cv.wait_for(lock, std::chrono::seconds(10), [&] { return echo.answered; })) {
            state.SkipWithError("no echo within 10 s");
            break;
        }
        echo.answered = false;
    }
    counted.Report(state);
    ipc::DestoryTransferClient(client);
    ipc::DestoryTransferServer(echo.server);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

struct Service : ipc::IRpcService {
    Service() {
        RegisterMethod("PostPreviewInfo",
                       std::make_shared<ipc::MethodAdapterImp<oc::PreviewInfoReq, oc::PreviewInfoRsp>>(
                           [](google::protobuf::RpcController*, const oc::PreviewInfoReq* request,
                              oc::PreviewInfoRsp* response, google::protobuf::Closure*) {
                               response->set_type(oc::ERROR_SUCC);
                               response->set_errorreson(request->xml());
                           }));
    }
};

// PostPreviewInfo from the server side to a client that echoes the text back.
void BM_SyncCallRoundTrip(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string name = "\\\\.\\pipe\\{bench-" + std::to_string(getpid()) + "}";
    TerminalService caller;
    ipc::CRpcCentreFrame server;
    std::atomic<void*> connection{nullptr};
    server.SetConnectFunc([&](void* c) { connection = c; });
    if (!server.Init(nullptr, static_cast<ipc::IRpcClient*>(&caller), nullptr, name.c_str(), 0x500000)) {
        state.SkipWithError("server did not start");
        return;
    }
    Service served;
    ipc::CRpcTerminalFrame client;
    if (!client.Init(&served, nullptr, nullptr, name.c_str(), 0x500000)) {
        state.SkipWithError("client did not connect");
        return;
    }
    while (!connection) std::this_thread::yield();
    oc::PreviewInfoReq request;
    request.set_cmd(2);
    request.set_xml(std::string(size, 'p'));
    const bench_support::SyscallsPerIteration counted;
    for (auto _ : state) {
        oc::PreviewInfoRsp response;
        ipc::CRpcControllerEx controller(connection.load());
        caller.PostPreviewInfo(&controller, &request, &response, nullptr);
        if (controller.Failed()) {
            state.SkipWithError(controller.ErrorText().c_str());
            break;
        }
    }
    counted.Report(state);
    client.UnInit();
    server.UnInit();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

// Framing alone: pack one message and unpack it again.
void BM_PackUnpack(benchmark::State& state) {
    const std::string message(static_cast<size_t>(state.range(0)), 'p');
    ipc::CIpcTransProtocol sender, receiver;
    ipc::CByteBuffer block;
    size_t delivered = 0;
    for (auto _ : state) {
        block.clear();
        sender.Pack(message.data(), static_cast<unsigned long>(message.size()), block);
        receiver.Unpack(block.data(), static_cast<unsigned long>(block.size()),
                        [&](const char*, unsigned long length) { delivered += length; });
    }
    benchmark::DoNotOptimize(delivered);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

BENCHMARK(BM_PackUnpack)->Arg(64)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_RawUnixSocketPingPong)->Apply(HostChannelRoundTrip);
BENCHMARK(BM_PipeCourierPingPong)->Apply(HostChannelRoundTrip);
BENCHMARK(BM_SyncCallRoundTrip)->Apply(HostChannelRoundTrip);

}  // namespace

int main(int argc, char** argv) {
    bench_support::SyscallCounter::Instance();  // before any thread starts
    if (!bench_support::Initialize(&argc, argv)) return 1;
    // Pipes of this run live in a private folder of their own.
    char folder[] = "/tmp/ipcbench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
