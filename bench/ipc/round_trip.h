// How the host-channel round trips are registered, the call and its baselines alike: the
// message sizes, real time, and the whole process's CPU time (every thread of both ends) as
// the CPU column.
#pragma once

#include <benchmark/benchmark.h>

inline void HostChannelRoundTrip(benchmark::internal::Benchmark* benchmark) {
    for (int size : {64, 4096, 65536, 1 << 20}) benchmark->Arg(size);
    benchmark->UseRealTime()->MeasureProcessCPUTime();
}
