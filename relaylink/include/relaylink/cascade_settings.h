// Settings of relaylink's cascade signalling: the keep-alive thread's tick and heartbeat
// period. The reply wait of each request is the IO client's (yardlink/settings.h:
// yardlink::SetReplyWaitMs or YARDLINK_REPLY_WAIT_MS, 10000 ms by default).
//
// Defaults: a tick of 1000 ms and a heartbeat every 25 ticks. The environment variables
// RELAYLINK_TICK_MS and RELAYLINK_HEARTBEAT_TICKS (decimal, at least 1), read once at first
// use, replace them; a malformed value is ignored. Tests shorten them with the setters.
//
// Thread-safety: every function may be called from any thread; the keep-alive thread reads
// the tick before each wait and the period at each tick.
#pragma once

namespace relaylink {

inline constexpr int kDefaultTickMs = 1000;
inline constexpr int kDefaultHeartbeatTicks = 25;

int GetTickMs();
// Values below 1 are refused (false); the setting stays.
bool SetTickMs(int milliseconds);

int GetHeartbeatTicks();
// Values below 1 are refused (false); the setting stays.
bool SetHeartbeatTicks(int ticks);

}  // namespace relaylink
