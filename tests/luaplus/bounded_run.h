// Runs a piece of work that must end (a script under its limits) with a bounded wait, so that
// a test of it fails with its reason instead of hanging when it does not end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

// As EndsWithin, for work that holds what the rest of the program needs (the process-wide Lua
// lock): when it has not ended within `limit`, no later test could run, so the program ends
// at once with a line on standard error naming `what`. `work` may use the caller's objects.
inline void EndsWithinOrEndProgram(std::chrono::seconds limit, const std::string& what,
                                   std::function<void()> work) {
    if (EndsWithin(limit, std::move(work))) return;
    std::fprintf(stderr, "%s still runs after %lld s\n", what.c_str(), static_cast<long long>(limit.count()));
    std::_Exit(1);
}

}  // namespace testsupport
