// Runs a piece of work that must end (a script under its limits) with a bounded wait, so that
// a test of it fails with its reason instead of hanging when it does not end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

// Runs `work` on a thread of its own and waits for it at most `limit`. Returns true when it
// ended in time. Otherwise the thread is left running, with everything `work` holds (so `work`
// must own what it uses, for example through shared pointers), and false is returned.
inline bool EndsWithin(std::chrono::seconds limit, std::function<void()> work) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    std::thread thread([state, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        ended = state->changed.wait_for(lock, limit, [&] { return state->done; });
    }
    if (ended)
        thread.join();
    else
        thread.detach();
    return ended;
}

}  // namespace testsupport
