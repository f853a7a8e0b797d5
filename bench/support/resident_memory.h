// Resident memory of this process, read from /proc/self/status.
#pragma once

#include <cstdio>

namespace bench_support {

// In mebibytes: all of it (VmRSS) and its anonymous part (RssAnon: heap, stacks and other
// memory of the process's own, without the pages of mapped files such as libraries' code).
struct Resident {
    double total = 0;
    double anon = 0;
};

inline Resident ResidentMiB() {
    Resident r;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long kb = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) r.total = kb / 1024.0;
            if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1) r.anon = kb / 1024.0;
        }
        std::fclose(f);
    }
    return r;
}

}  // namespace bench_support
