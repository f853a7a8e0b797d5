// liveview_road: the main job's driver. Starts the sample camera on 127.0.0.1, opens its
// live stream through relaylink's stream sessions and writes what arrives (the media
// header, then the program stream blocks) as a recording file into the output folder.
//
//   liveview_road OUTPUT_DIR [SECONDS]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "relaylink/relaylink_stream.h"
#include "sample_camera_process.h"

namespace {

struct Recording {
    std::mutex mutex;
    std::ofstream file;
    void* session = nullptr;
    long header_blocks = 0;
    long data_blocks = 0;
    long bytes = 0;
};

struct Block {
    const unsigned char* data;
    int length;
};

void OnSession(void* session, void* user) { static_cast<Recording*>(user)->session = session; }

int OnMessage(int, int message, void*) {
    std::fprintf(stderr, "liveview_road: stream message %d\n", message);
    return 0;
}

int OnData(int, int data_type, void* data, void* user) {
    auto* rec = static_cast<Recording*>(user);
    auto* block = static_cast<Block*>(data);
    std::lock_guard lock(rec->mutex);
    rec->file.write(reinterpret_cast<const char*>(block->data), block->length);
    (data_type == 1 ? rec->header_blocks : rec->data_blocks)++;
    rec->bytes += block->length;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: liveview_road OUTPUT_DIR [SECONDS]\n");
        return 2;
    }
    std::string out_dir = argv[1];
    int seconds = argc > 2 ? std::atoi(argv[2]) : 3;

    SampleCameraProcess camera;
    if (!camera.ok()) {
        std::fprintf(stderr, "liveview_road: sample camera did not start: %s\n", camera.error().c_str());
        return 1;
    }

    Recording rec;
    std::string path = out_dir + "/camera1.rec";
    rec.file.open(path, std::ios::binary | std::ios::trunc);
    if (!rec.file) {
        std::fprintf(stderr, "liveview_road: cannot write %s\n", path.c_str());
        return 1;
    }

    stStreamParam param{};
    std::snprintf(param.camcode, sizeof param.camcode, "%s", "camera1");
    std::snprintf(param.mts_ip, sizeof param.mts_ip, "%s", "127.0.0.1");
    param.mts_port = 7000;
    std::snprintf(param.media_ip, sizeof param.media_ip, "%s", "127.0.0.1");
    param.media_port = camera.port();
    param.session_callback = OnSession;
    param.msg_callback = OnMessage;
    param.data_callback = OnData;
    param.user = &rec;

    int result = FLOWPIPE_StartRealStream(&param);
    if (result != 0) {
        std::fprintf(stderr, "liveview_road: stream start refused (%d)\n", result);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    FLOWPIPE_StopRealStream(rec.session);

    std::lock_guard lock(rec.mutex);
    rec.file.close();
    std::printf(
        "main job: sample camera -> relaylink stream session -> %s (%ld header, %ld stream blocks, %ld bytes); "
        "the tile wall, host and control stages do not exist yet.\n",
        path.c_str(), rec.header_blocks, rec.data_blocks, rec.bytes);
    return rec.header_blocks == 1 && rec.data_blocks > 0 ? 0 : 1;
}
