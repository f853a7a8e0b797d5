/*
 * Runs a benchmark program's step with its peers up: the flags are taken first, then the camera
 * and, if asked for, the platform server are started and published through one global set. Pinning
 * happens while the flags are read, so the peers' start has to step outside it afterwards.
 * RunWithLivePeers owns the peers; the set only borrows them.
 */
#include "support/live_peers.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "support/bench_main.h"

namespace bench_support {
namespace {

LivePeerSet g_peers;

}  // namespace

const LivePeerSet& LivePeers() {
    return g_peers;
}

int RunWithLivePeers(int argc, char** argv, const char* program, bool with_server) {
    // The step returns 0 even when a benchmark was skipped with an error.
    return RunWithLivePeers(argc, argv, program, with_server, {}, [] {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
}

int RunWithLivePeers(int argc, char** argv, const char* program, bool with_server,
                     const SampleCameraProcess::Options& camera_options, const std::function<int()>& run) {
    if (!Initialize(&argc, argv)) return 1;
    avformat_network_init();
    // The peers run beside the measured program, not on its pinned core.
    std::unique_ptr<SampleCameraProcess> camera;
    std::unique_ptr<platform_server::SamplePlatformServer> server;
    {
        UnpinnedScope unpinned;
        camera = std::make_unique<SampleCameraProcess>(camera_options);
        if (!camera->ok()) {
            std::fprintf(stderr, "%s: sample camera: %s\n", program, camera->error().c_str());
            return 1;
        }
        if (with_server) {
            server = std::make_unique<platform_server::SamplePlatformServer>();
            if (!server->Start(0, "127.0.0.1")) {
                std::fprintf(stderr, "%s: the sample platform server does not start\n", program);
                return 1;
            }
        }
    }
    g_peers = {camera.get(), server.get()};
    const int status = run();
    benchmark::Shutdown();
    // Cleared before the return destroys the server and then the camera, so no pointer to a
    // destroyed peer stays behind.
    g_peers = {};
    return status;
}

}  // namespace bench_support
