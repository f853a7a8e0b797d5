// Envelope kinds and process settings of the RPC framework.
#pragma once

#include <cstdint>

namespace ipc {

// Kinds of envelope (ipc_transfer.type).
enum IpcType : int32_t {
    IPC_TYPE_REQUEST = 0,
    IPC_TYPE_RESPONSE = 1,
    IPC_TYPE_HEARTBEAT = 2,
    // Answer to a request that could not be served (an unknown method): the message holds the
    // reason. The caller's call fails with it at once instead of waiting for its time-out.
    IPC_TYPE_ERROR = 3,
};

// Time a synchronous call waits for its answer unless its channel says otherwise. A process
// setting: IPC_CALL_TIMEOUT_MS from the environment (read on first use) or the setter, for
// channels created afterwards.
constexpr unsigned kDefaultCallTimeoutMs = 30000;
void SetDefaultCallTimeout(unsigned milliseconds);
unsigned GetDefaultCallTimeout();

// The calling thread's id as carried in user_data (the kernel thread id).
int32_t GetCurrentThreadId();

}  // namespace ipc
