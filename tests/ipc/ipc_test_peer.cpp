// The host end of the two-process tests: connects to the control's pipe, announces its
// window, and on command calls the control from several threads at once.
//   ipc_test_peer GUID THREADS CALLS
// Commands (PostPreviewInfo cmd): 1 start the calls, 2 echo xml, 98 quit, 99 die at once.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_endpoint.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: ipc_test_peer GUID THREADS CALLS\n");
        return 2;
    }
    const int threads = atoi(argv[2]);
    const int calls = atoi(argv[3]);
    ipc::SetDefaultCallTimeout(10000);

    std::mutex mutex;
    std::condition_variable cv;
    bool burst = false, quit = false;
    HostEndpoint host;
    host.on_preview = [&](const oc::PreviewInfoReq& request, oc::PreviewInfoRsp* response) {
        switch (request.cmd()) {
            case 99:
                _exit(0);  // the pipe breaks while the control waits for this answer
            case 1:
            case 98: {
                std::lock_guard<std::mutex> lock(mutex);
                (request.cmd() == 1 ? burst : quit) = true;
                cv.notify_all();
                break;
            }
            default:
                break;
        }
        response->set_type(oc::ERROR_SUCC);
        response->set_errorreson(request.xml());
    };
    if (!host.Connect(argv[1])) return 3;
    if (!host.AnnounceWindow(4242)) return 4;

    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return burst || quit; })) return 5;
    if (burst) {
        lock.unlock();
        std::atomic<int> failures{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < threads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < calls; ++i) {
                    std::string text = "event " + std::to_string(t) + "-" + std::to_string(i);
                    if (!host.FireEvent(oc::EVENT_OPERLOG, text.c_str(), nullptr)) ++failures;
                }
            });
        }
        for (auto& caller : callers) caller.join();
        std::string done = "done " + std::to_string(failures.load());
        host.FireEvent(oc::EVENT_PTZLOG, done.c_str(), nullptr);
        lock.lock();
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return quit; })) return 6;
    }
    return 0;
}
