// System calls made by the whole benchmark program (every thread, peers started inside it
// included), counted by the kernel's raw_syscalls:sys_enter trace point through a perf event
// opened before the program starts its threads. Needs tracefs and perf events (root, or a
// perf_event_paranoid that allows trace points); without them Count() is -1 and the
// benchmarks leave the counter out.
#pragma once

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace bench_support {

// One kind of kernel event counted for the whole program: every thread, those started
// later included. Count() is -1 when the event cannot be counted.
class ProgramEventCounter {
  public:
    int64_t Count() const {
        uint64_t value = 0;
        if (fd_ < 0 || read(fd_, &value, sizeof value) != sizeof value) return -1;
        return static_cast<int64_t>(value);
    }

  protected:
    void Open(uint32_t type, uint64_t config) {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = type;
        attr.config = config;
        attr.inherit = 1;  // threads started later count too
        attr.sample_period = 0;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }

  private:
    int fd_ = -1;
};

// System calls. The program's counter, opened on first use: call it from main() before
// threads start.
class SyscallCounter : public ProgramEventCounter {
  public:
    static SyscallCounter& Instance() {
        static SyscallCounter counter;
        return counter;
    }

  private:
    SyscallCounter() {
        FILE* id_file = std::fopen("/sys/kernel/tracing/events/raw_syscalls/sys_enter/id", "r");
        if (!id_file) id_file = std::fopen("/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id", "r");
        unsigned long long id = 0;
        const bool have_id = id_file && std::fscanf(id_file, "%llu", &id) == 1;
        if (id_file) std::fclose(id_file);
        if (have_id) Open(PERF_TYPE_TRACEPOINT, id);
    }
};

// Context switches (the kernel's software event); on one pinned core each is a hand-over
// from one thread to another. Opened on first use, like the system-call counter.
class SwitchCounter : public ProgramEventCounter {
  public:
    static SwitchCounter& Instance() {
        static SwitchCounter counter;
        return counter;
    }

  private:
    SwitchCounter() { Open(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES); }
};

// Counts the system calls of a benchmark's timed loop: construct before the loop, Report()
// after it sets the counter `syscalls` (per iteration).
class SyscallsPerIteration {
  public:
    SyscallsPerIteration() : begin_(SyscallCounter::Instance().Count()) {}
    void Report(benchmark::State& state) const {
        const int64_t end = SyscallCounter::Instance().Count();
        if (begin_ < 0 || end < 0 || state.iterations() == 0) return;
        state.counters["syscalls"] =
            static_cast<double>(end - begin_) / static_cast<double>(state.iterations());
    }

  private:
    int64_t begin_;
};

}  // namespace bench_support
