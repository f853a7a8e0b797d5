// RTP packets of a media file, made with libavformat's RTP muxer.
#pragma once

#include <string>
#include <vector>

#include "media_support.h"

namespace muxshift_test {

// The video of `path` as RTP packets of at most `mtu` bytes; empty on failure.
std::vector<media_test::Bytes> RtpPackets(const std::string& path, int mtu = 1400);

}  // namespace muxshift_test
