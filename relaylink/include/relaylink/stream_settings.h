// Settings of relaylink's stream sessions.
//
// Thread-safety: both functions may be called from any thread.
#pragma once

#include <string>

namespace relaylink {

// The password that the gateway's RTSP service expects in stream URLs. Its default is the
// gateway's factory password "60817"; when the environment variable
// RELAYLINK_STREAM_PASSWORD is set at the first use, its value is the default instead.
// Any text is allowed: it is percent-encoded into the URL. It is never logged.
std::string GetStreamPassword();
void SetStreamPassword(const std::string& password);

}  // namespace relaylink
