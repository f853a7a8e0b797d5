// Test peer for the process tests. Its whole command line is one argument:
//   "sleep"          sleeps until killed (bounded: 60 s)
//   "exit N"         exits with code N
//   "write PATH ..." writes its command line, exactly as GetCommandLineA gives it, to PATH
//   "cwd PATH"       writes its current folder to PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/kernel.h"

int main() {
    std::string line = GetCommandLineA();
    char word[32] = {0}, arg[4096] = {0};
    sscanf(line.c_str(), "%31s %4095s", word, arg);
    if (!strcmp(word, "sleep")) {
        Sleep(60000);
        return 0;
    }
    if (!strcmp(word, "exit")) return atoi(arg);
    if (!strcmp(word, "write") || !strcmp(word, "cwd")) {
        FILE* f = fopen(arg, "wb");
        if (!f) return 2;
        if (!strcmp(word, "write")) {
            fputs(line.c_str(), f);
        } else {
            char folder[MAX_PATH];
            GetCurrentDirectoryA(sizeof(folder), folder);
            fputs(folder, f);
        }
        fclose(f);
        return 0;
    }
    return 1;
}
