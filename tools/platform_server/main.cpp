// platform_server: runs the sample platform server until SIGINT or SIGTERM.
//   platform_server [--address 127.x.y.z] [--port N] [--error-code E] [--stall]
// Prints "listening on <address>:<port>" once it accepts connections (address 127.0.0.1
// unless given; only loopback addresses are accepted). The channel key is
// the process's setting (YARDLINK_CHANNEL_KEY, else the default).
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform_server/SamplePlatformServer.h"

namespace {
bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string address = "127.0.0.1";
    platform_server::Rule rule;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--address" && i + 1 < argc) {
            address = argv[++i];
        } else if (arg == "--port" && i + 1 < argc && ParseInt(argv[i + 1], &port) && port >= 0 &&
                   port <= 65535) {
            ++i;
        } else if (arg == "--error-code" && i + 1 < argc && ParseInt(argv[i + 1], &rule.error_code)) {
            ++i;
        } else if (arg == "--stall") {
            rule.action = platform_server::Rule::Action::kStall;
        } else {
            std::fprintf(stderr, "usage: %s [--address 127.x.y.z] [--port N] [--error-code E] [--stall]\n",
                         argv[0]);
            return 2;
        }
    }
    // Block the stop signals before any thread starts (threads inherit the mask), so that
    // they stay pending until sigwait takes them: none is lost or handled elsewhere.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0) {
        std::fprintf(stderr, "platform_server: cannot block SIGINT/SIGTERM\n");
        return 1;
    }
    platform_server::SamplePlatformServer server;
    server.SetDefaultRule(rule);
    if (!server.Start(port, address)) {
        std::fprintf(stderr, "platform_server: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    std::printf("listening on %s:%d\n", address.c_str(), server.port());
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&stop_signals, &signal) != 0) {
    }
    server.Stop();
    return 0;
}
