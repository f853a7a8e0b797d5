// yardlink settings: values that were fixed in code and are now set per process.
//
// - The channel key: the 16-byte AES-128 key of the platform channel, the same for both
//   directions and every connection, shared with the server. Its default
//   (kDefaultChannelKey) is a placeholder of this project, not any server's key: set the
//   servers' key through the environment variable YARDLINK_CHANNEL_KEY (32 hex digits, read
//   once on first use) or SetChannelKey. A malformed variable is refused with a log line and
//   the default stays; IOCL_Init logs a warning while the key was never set. The key is
//   never logged.
// - The reply wait: how long a synchronous request waits for its reply, 10000 ms by
//   default; YARDLINK_REPLY_WAIT_MS or SetReplyWaitMs replace it (tests shorten it).
// - The connect time-out: how long a new connection's TCP handshake may take before the
//   connection counts as closed by the server (the host gets the close event), 5000 ms by
//   default; YARDLINK_CONNECT_TIMEOUT_MS or SetConnectTimeoutMs replace it.
//
// Thread-safety: every function may be called from any thread; a change applies to frames
// and requests started after it.
#pragma once

#include <array>
#include <cstdint>

namespace yardlink {

using ChannelKey = std::array<unsigned char, 16>;

// "Kfs#Chan&2014@IO" as bytes.
inline constexpr ChannelKey kDefaultChannelKey = {0x4b, 0x66, 0x73, 0x23, 0x43, 0x68, 0x61, 0x6e,
                                                  0x26, 0x32, 0x30, 0x31, 0x34, 0x40, 0x49, 0x4f};
inline constexpr int kDefaultReplyWaitMs = 10000;
inline constexpr int kDefaultConnectTimeoutMs = 5000;

ChannelKey GetChannelKey();
// Counts the changes of the key: a user that keeps a copy asks GetChannelKey again only when
// this differs from what it saw with its copy (one atomic read instead of a lock per frame).
uint64_t ChannelKeyVersion();
// Reads 32 hex digits (either case) into `key`; false, leaving `key` alone, otherwise.
bool ParseChannelKey(const char* hex, ChannelKey* key);
void SetChannelKey(const ChannelKey& key);
// True once a key came from the environment or SetChannelKey.
bool ChannelKeyWasSet();

int GetReplyWaitMs();
// Values below 1 are refused (false); the setting stays.
bool SetReplyWaitMs(int milliseconds);

int GetConnectTimeoutMs();
// Values below 1 are refused (false); the setting stays. Applies to later connections.
bool SetConnectTimeoutMs(int milliseconds);

}  // namespace yardlink
