// A host that exits while six stream starts still connect: run by the stream session tests,
// it must exit cleanly. The starts go to 127.0.0.1:<port>, where the test's peer accepts and
// never answers; the program returns from main once its standard input ends (the peer has
// accepted all six by then), with the starts still under way on their threads.
//   relaylink_stream_exit_while_starting <port>
// Exit status: 0 after a normal end; 2 bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "relaylink/relaylink_stream.h"

namespace {

constexpr int kStarts = 6;

void OnSession(void*, void*) {}
int OnMessage(int, int, void*) {
    return 0;
}
int OnData(int, int, void*, void*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int port = std::atoi(argv[1]);
    if (port <= 0) return 2;
    static int users[kStarts];
    for (int i = 0; i < kStarts; ++i) {
        stStreamParam param{};
        std::snprintf(param.camcode, sizeof param.camcode, "exit-%d", i);
        std::strcpy(param.mts_ip, "10.0.0.1");
        param.mts_port = 8000;
        std::strcpy(param.media_ip, "127.0.0.1");
        param.media_port = port;
        param.session_callback = &OnSession;
        param.msg_callback = &OnMessage;
        param.data_callback = &OnData;
        param.user = &users[i];
        // Left running: the process ends while they connect.
        std::thread([param]() mutable { FLOWPIPE_StartRealStream(&param); }).detach();
    }
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
