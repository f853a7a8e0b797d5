// platform_server: runs the sample platform server until SIGINT or SIGTERM.
//   platform_server [--address 127.x.y.z] [--port N] [--error-code E] [--stall] [--print-ptz]
// Prints "listening on <address>:<port>" once it accepts connections (address 127.0.0.1
// unless given; only loopback addresses are accepted). With --print-ptz it prints a line
// "ptz camera C command N action A speed S" for each PTZ request as it arrives, followed by
// " at X Y" for a request that aims at a point and " at X1 Y1 X2 Y2" for a box. The channel key is
// the process's setting (YARDLINK_CHANNEL_KEY, else the default).
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform_server/SamplePlatformServer.h"
#include "protocol/DXProto.pb.h"

namespace {
bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}

// Prints each PTZ request the server receives until `stop` is set.
void PrintPtzRequests(const platform_server::SamplePlatformServer& server, const std::atomic<bool>& stop) {
    size_t seen = 0;
    while (!stop.load()) {
        if (!server.WaitForRequests(seen + 1, std::chrono::milliseconds(200))) continue;
        const std::vector<platform_server::Received> received = server.Requests();
        for (; seen < received.size(); ++seen) {
            const auto& message = received[seen].message;
            if (!message.has_ptzctrlparammsg()) continue;
            cascpackage::DXProtocolMessage inner;
            if (!inner.ParseFromString(message.ptzctrlparammsg().ptzctrlparam())) continue;
            const auto& ptz = inner.ptzcontrol();
            std::string at;
            if (ptz.has_coordinates()) {
                const auto& c = ptz.coordinates();
                at = " at " + std::to_string(c.x1()) + " " + std::to_string(c.y1());
                if (c.has_x2() || c.has_y2())
                    at += " " + std::to_string(c.x2()) + " " + std::to_string(c.y2());
            }
            std::printf("ptz camera %s command %s action %s speed %s%s\n", ptz.camcode().c_str(),
                        ptz.ptzcommand().c_str(), ptz.action().c_str(), ptz.speed().c_str(), at.c_str());
            std::fflush(stdout);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string address = "127.0.0.1";
    platform_server::Rule rule;
    bool printPtz = false;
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
        } else if (arg == "--print-ptz") {
            printPtz = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--address 127.x.y.z] [--port N] [--error-code E] [--stall] [--print-ptz]\n",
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
    std::atomic<bool> stopPrinting{false};
    std::thread printer;
    if (printPtz) printer = std::thread(PrintPtzRequests, std::cref(server), std::cref(stopPrinting));
    int signal = 0;
    while (sigwait(&stop_signals, &signal) != 0) {
    }
    stopPrinting = true;
    if (printer.joinable()) printer.join();
    server.Stop();
    return 0;
}
