// Start-up of the benchmarks that play live streams: the sample camera as a child process
// on 127.0.0.1 and, for those that log in through the gateway, the sample platform server in
// this process. Both live while the benchmarks run and are reachable through LivePeers().
#pragma once

#include <functional>

#include "sample_camera_process.h"

namespace platform_server {
class SamplePlatformServer;
}

namespace bench_support {

struct LivePeerSet {
    SampleCameraProcess* camera = nullptr;
    platform_server::SamplePlatformServer* server = nullptr;  // null unless asked for
};

// The running peers; empty outside RunWithLivePeers.
const LivePeerSet& LivePeers();

// main() of a live benchmark program: takes the shared flags (--pin_cpu=N), starts the
// sample camera (and the platform server when `with_server`), runs the selected
// benchmarks and stops the peers. Returns the program's exit code; a peer that does not
// start is reported on stderr under `program`.
int RunWithLivePeers(int argc, char** argv, const char* program, bool with_server);

// The same with the camera's options and a step of the program's own: `run` is called
// once the peers are up, in place of running the selected benchmarks directly, and its
// result is the program's exit code.
int RunWithLivePeers(int argc, char** argv, const char* program, bool with_server,
                     const SampleCameraProcess::Options& camera_options, const std::function<int()>& run);

}  // namespace bench_support
