/*
 * Connects a stream session to a play port. Start registers the static callbacks with the tile as
 * user pointer; OnSession keeps the session handle, and OnData opens the port on the media header
 * and then feeds it the later blocks. Blocks that come before a port is open are dropped. The
 * mutex covers opening, feeding and freeing the port.
 */
#include "live_tile.h"

#include <cstdio>

#include "playctrl/playctrl.h"
#include "relaylink/relaylink_stream.h"

namespace {
// OnData casts the callback's data pointer to this, so the layout must match what the session
// passes.
struct Block {
    const unsigned char* data;
    int length;
};
}  // namespace

int LiveTile::Start(const std::string& camera, const std::string& media_ip, int media_port) {
    if (!library_started_) library_started_ = VPLAY_Init() == 0;
    stStreamParam param{};
    std::snprintf(param.camcode, sizeof param.camcode, "%s", camera.c_str());
    std::snprintf(param.mts_ip, sizeof param.mts_ip, "%s", media_ip.c_str());
    param.mts_port = 7000;
    std::snprintf(param.media_ip, sizeof param.media_ip, "%s", media_ip.c_str());
    param.media_port = media_port;
    param.session_callback = OnSession;
    param.msg_callback = OnMessage;
    param.data_callback = OnData;
    param.user = this;
    return FLOWPIPE_StartRealStream(&param);
}

void LiveTile::Stop() {
    if (session_) {
        FLOWPIPE_StopRealStream(session_);
        session_ = nullptr;
    }
    // Taken only after the session stop, so a callback waiting for the lock in OnData can still
    // finish while the stop runs.
    std::lock_guard lock(mutex_);
    if (port_ > 0) {
        VPLAY_FreePlayHandle(port_);
        port_ = 0;
    }
    if (library_started_) {
        VPLAY_Fini();
        library_started_ = false;
    }
}

int64_t LiveTile::frames_shown() const {
    VPLAY_PORT_STATS stats{};
    int port = port_.load();
    // Gives 0 both before the port opens and after Stop.
    if (port <= 0 || VPLAY_GetPortStats(port, &stats) != 0) return 0;
    return stats.framesShown;
}

void LiveTile::OnSession(void* session, void* user) { static_cast<LiveTile*>(user)->session_ = session; }

int LiveTile::OnMessage(int, int message, void*) {
    std::fprintf(stderr, "live tile: stream message %d\n", message);
    return 0;
}

int LiveTile::OnData(int, int data_type, void* data, void* user) {
    auto* tile = static_cast<LiveTile*>(user);
    auto* block = static_cast<Block*>(data);
    std::lock_guard lock(tile->mutex_);
    if (data_type == 1) {  // media header: open a port on it and play into the window
        if (tile->port_ > 0) return 0;
        int port = VPLAY_GetPlayHandle(nullptr);
        if (port <= 0) return 0;
        // The open mode is set before the stream opens. If any step fails the handle is freed and
        // port_ stays 0, so another header tries again.
        if (VPLAY_SetStreamOpenMode(port, tile->picture_blocks_ ? VPLAY_STREAM_PICTURE_BLOCKS : 0) != 0 ||
            VPLAY_OpenStream(port, block->data, block->length, 4 << 20) != 0 ||
            VPLAY_Play(port, tile->window_) != 0) {
            VPLAY_FreePlayHandle(port);
            return 0;
        }
        tile->port_ = port;
    } else if (tile->port_ > 0) {
        VPLAY_InputStreamData(tile->port_, block->data, block->length, 0);
        ++tile->blocks_;
    }
    return 0;
}
