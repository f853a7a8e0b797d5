// The other process of the pipe tests: one end of the greeting of pipe_greeting.h.
//   pipe_peer serve NAME     starts a server on NAME, prints "ready", serves one client
//   pipe_peer connect NAME   connects to NAME
// Exits 0 when both greetings went through, 1 (with a line on stderr) otherwise.
#include <cstdio>
#include <cstring>

#include "pipe_greeting.h"

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "serve") != 0 && strcmp(argv[1], "connect") != 0)) {
        fprintf(stderr, "usage: pipe_peer serve|connect NAME\n");
        return 2;
    }
    const std::string failure = pipetest::Greet(strcmp(argv[1], "serve") == 0, argv[2], [] {
        printf("ready\n");
        fflush(stdout);
    });
    if (failure.empty()) return 0;
    fprintf(stderr, "pipe_peer %s: %s\n", argv[1], failure.c_str());
    return 1;
}
