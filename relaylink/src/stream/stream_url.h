// The RTSP URL of a camera's live stream at the gateway:
//   rtsp://<media_ip>:<media_port>/rlx01/<mts_ip>:<mts_port>:<camcode>
//       ?rlxMode=0&usrName=admin&passWord=<password>&isActiveConnDown=0
#pragma once

#include <string>

#include "relaylink/relaylink_stream.h"

namespace relaylink {

// Longest URL the gateway accepts.
constexpr size_t kMaxStreamUrlLength = 255;

enum class StreamUrlProblem {
    kNone,
    kBadCamcode,  // empty, or a character outside letters, digits and "-._~"
    kBadMtsIp,    // empty, or a character outside letters, digits, '.' and '-'
    kBadMediaIp,  // likewise
    kBadPort,     // media_port outside 1..65535, mts_port outside 0..65535
    kTooLong      // the URL would exceed kMaxStreamUrlLength characters
};

// Builds the URL from the record's fields (each read up to its NUL, at most its size) and
// the stream password (percent-encoded). On kNone `url` holds it; otherwise `url` is left
// empty: a URL that does not fit is refused, never cut.
StreamUrlProblem BuildStreamUrl(const stStreamParam& param, const std::string& password, std::string* url);

// A short text for a problem, for log lines.
const char* StreamUrlProblemText(StreamUrlProblem problem);

}  // namespace relaylink
