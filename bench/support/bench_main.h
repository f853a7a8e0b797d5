// The benchmarks' shared start-up: Google Benchmark's own flags plus
//   --pin_cpu=N   run the whole program (and every thread it starts) on CPU N, so that a
//                 round trip's two ends take turns on one core instead of waking each
//                 other across cores; on a busy machine this makes round trips repeatable.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench_support {

// The CPUs the program could use before --pin_cpu pinned it (empty when not pinned).
inline cpu_set_t& UnpinnedCpus() {
    static cpu_set_t set = [] {
        cpu_set_t s;
        CPU_ZERO(&s);
        return s;
    }();
    return set;
}

// While it lives, the calling thread runs on the CPUs it had before pinning: peers started
// meanwhile (child processes, threads of in-process servers) inherit that set and do not
// share the measured program's core.
class UnpinnedScope {
  public:
    UnpinnedScope() {
        pinned_ = CPU_COUNT(&UnpinnedCpus()) > 0 && sched_getaffinity(0, sizeof saved_, &saved_) == 0 &&
                  sched_setaffinity(0, sizeof(cpu_set_t), &UnpinnedCpus()) == 0;
    }
    ~UnpinnedScope() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    UnpinnedScope(const UnpinnedScope&) = delete;
    UnpinnedScope& operator=(const UnpinnedScope&) = delete;

  private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

// Removes --pin_cpu=N from the arguments and pins the process to CPU N. False (with a
// message) when N is not a CPU this process may use.
inline bool TakePinFlag(int* argc, char** argv) {
    constexpr const char* kFlag = "--pin_cpu=";
    int kept = 0;
    bool ok = true;
    for (int i = 0; i < *argc; ++i) {
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        char* end = nullptr;
        const long cpu = std::strtol(argv[i] + std::strlen(kFlag), &end, 10);
        cpu_set_t set;
        CPU_ZERO(&set);
        if (end && *end == '\0' && cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(static_cast<int>(cpu), &set);
        if (CPU_COUNT(&UnpinnedCpus()) == 0) sched_getaffinity(0, sizeof(cpu_set_t), &UnpinnedCpus());
        if (CPU_COUNT(&set) == 0 || sched_setaffinity(0, sizeof set, &set) != 0) {
            std::fprintf(stderr, "%s: cannot pin to CPU [%s]\n", argv[0], argv[i] + std::strlen(kFlag));
            ok = false;
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return ok;
}

// Initialises Google Benchmark after taking the pin flag; false when the arguments are bad.
inline bool Initialize(int* argc, char** argv) {
    if (!TakePinFlag(argc, argv)) return false;
    benchmark::Initialize(argc, argv);
    return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

}  // namespace bench_support

// main() for a benchmark program that needs nothing else at start.
#define PROJECT_BENCH_MAIN()                                   \
    int main(int argc, char** argv) {                          \
        if (!bench_support::Initialize(&argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                   \
        benchmark::Shutdown();                                 \
        return 0;                                              \
    }
