// Recording files: opened (indexed), stepped through to their end, then a seek into the
// middle and stepped to the end again. Steps run without the play pace; pictures are decoded
// without a window.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "fuzz_support.h"
#include "playctrl/playctrl.h"

namespace {

struct EndWait {
    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0;
    // True when the file reached its end `count` times within the wait.
    bool For(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(1), [&] { return ends >= count; });
    }
};

void CALLBACK OnEnd(int, void* user) {
    auto* wait = static_cast<EndWait*>(user);
    std::lock_guard<std::mutex> lock(wait->mutex);
    ++wait->ends;
    wait->changed.notify_all();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VPLAY_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path =
        fuzz::WriteScratch("recording", std::string_view(reinterpret_cast<const char*>(data), size));
    int port = VPLAY_GetPlayHandle(nullptr);
    if (port < 0) return 0;
    EndWait wait;
    if (VPLAY_OpenFile(port, path.c_str()) == 0 && VPLAY_GetFileTotalFrames(port) < 200) {
        VPLAY_SetFileEndCallback(port, &OnEnd, &wait);
        const int steps = static_cast<int>(VPLAY_GetFileTotalFrames(port)) + 2;
        if (VPLAY_Play(port, nullptr) == 0 && VPLAY_Pause(port, 1) == 0) {
            for (int i = 0; i < steps; ++i) VPLAY_OneByOne(port);
            if (wait.For(1) && VPLAY_SetFilePlayPos(port, 0.5f) == 0) {
                for (int i = 0; i < steps; ++i) VPLAY_OneByOne(port);
                wait.For(2);
            }
        }
    }
    VPLAY_FreePlayHandle(port);
    return 0;
}
