// Trace and drop lines of the RPC framework, written through the log library.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "qlog/qlog.h"

namespace ipc {

inline constexpr char kTraceModule[] = "ipc";
constexpr int kTraceLevel = 2;  // developer detail
constexpr int kDropLevel = 4;   // bad input from the peer

#define IPC_TRACE(...) qlog::log(::ipc::kTraceLevel, ::ipc::kTraceModule, __VA_ARGS__)
#define IPC_DROP(...) qlog::log(::ipc::kDropLevel, ::ipc::kTraceModule, __VA_ARGS__)

}  // namespace ipc
