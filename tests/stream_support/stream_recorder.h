// Records what a flowpipe session hands to its callbacks, for the tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "flowpipe/flowpipe.h"

struct StreamRecorder {
    struct Block {
        int session;
        int type;
        std::vector<uint8_t> bytes;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Block> blocks;
    std::vector<int> messages;
    std::atomic<int> callbacks{0};
    std::atomic<int> inside{0};  // callbacks running right now
    std::atomic<bool> on_caller_thread{false};
    std::thread::id caller = std::this_thread::get_id();
    // Runs inside the data callback after the block is recorded (e.g. to stop from there).
    std::function<void(int session, size_t blocks_so_far)> on_block;

    static int OnData(int session, int type, void* block, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        ++self->inside;
        ++self->callbacks;
        if (std::this_thread::get_id() == self->caller) self->on_caller_thread = true;
        const auto* data = static_cast<const FlowPipeDataBlock*>(block);
        size_t count;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->blocks.push_back(
                {session, type, std::vector<uint8_t>(data->data, data->data + data->length)});
            count = self->blocks.size();
        }
        self->changed.notify_all();
        if (self->on_block) self->on_block(session, count);
        --self->inside;
        return 0;
    }

    static int OnMessage(int /*session*/, int message, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        ++self->inside;
        ++self->callbacks;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->messages.push_back(message);
        }
        self->changed.notify_all();
        --self->inside;
        return 0;
    }

    // Waits (bounded) until `done` holds over the recorded blocks and messages.
    bool WaitUntil(const std::function<bool(const StreamRecorder&)>& done, int timeout_ms = 15000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(*this); });
    }

    size_t block_count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }

    // The stream blocks (type 2) joined, as a reader of the program stream would see them.
    std::vector<uint8_t> StreamBytes() const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint8_t> out;
        for (const Block& block : blocks)
            if (block.type == FLOWPIPE_DATA_STREAM)
                out.insert(out.end(), block.bytes.begin(), block.bytes.end());
        return out;
    }
};

inline uint16_t Word16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
