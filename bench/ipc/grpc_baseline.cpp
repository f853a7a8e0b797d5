// gRPC baseline of the host channel's call round trip: the same request and answer
// (PostPreviewInfo, the text echoed back) over a gRPC channel on a Unix socket in the run's
// private folder, a synchronous server in this process. Built only where gRPC is installed.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "grpc_echo.grpc.pb.h"
#include "round_trip.h"

namespace {

class PreviewEcho final : public bench::PreviewEcho::Service {
    grpc::Status PostPreviewInfo(grpc::ServerContext*, const oc::PreviewInfoReq* request,
                                 oc::PreviewInfoRsp* response) override {
        response->set_type(oc::ERROR_SUCC);
        response->set_errorreson(request->xml());
        return grpc::Status::OK;
    }
};

void BM_GrpcUnixSocketCall(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    const std::string address =
        "unix:" + std::string(folder ? folder : "/tmp") + "/grpc-bench-" + std::to_string(getpid());
    PreviewEcho service;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials());
    builder.RegisterService(&service);
    builder.SetMaxReceiveMessageSize(16 << 20);
    builder.SetMaxSendMessageSize(16 << 20);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server) {
        state.SkipWithError("gRPC server did not start");
        return;
    }
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(16 << 20);
    arguments.SetMaxSendMessageSize(16 << 20);
    auto stub = bench::PreviewEcho::NewStub(
        grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments));
    oc::PreviewInfoReq request;
    request.set_cmd(2);
    request.set_xml(std::string(size, 'p'));
    for (auto _ : state) {
        grpc::ClientContext context;
        oc::PreviewInfoRsp response;
        grpc::Status status = stub->PostPreviewInfo(&context, request, &response);
        if (!status.ok()) {
            state.SkipWithError(status.error_message().c_str());
            break;
        }
    }
    stub.reset();
    server->Shutdown();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

BENCHMARK(BM_GrpcUnixSocketCall)->Apply(HostChannelRoundTrip);

}  // namespace
