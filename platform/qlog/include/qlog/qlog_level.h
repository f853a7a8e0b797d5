// qlog's level filter for callers that build a line's text in steps before logging it.
//
// Thread-safety: may be called from any thread.
#pragma once

namespace qlog {

// True when a line of `level` would be written or captured now: a caller that formats its
// text itself checks this first, so that a filtered-out line costs nothing.
bool enabled(int level);

}  // namespace qlog
