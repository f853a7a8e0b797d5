// The input blocks of a live port waiting for its thread: a ring of byte buffers. A buffer
// whose block has been read is kept for the next block, so a stream in steady state queues
// its blocks without allocating. The buffer freed last is used first: a port whose thread
// keeps up (one block queued at a time) keeps one buffer, the size of its largest block.
//
// Not thread-safe: the port guards it with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace playctrl {

class BlockQueue {
  public:
    // Appends a copy of the block.
    void Push(const uint8_t* data, size_t length) {
        if (count_ == ring_.size()) Grow();
        auto& slot = ring_[(head_ + count_) % ring_.size()];
        if (!spare_.empty()) {
            slot = std::move(spare_.back());
            spare_.pop_back();
        }
        slot.assign(data, data + length);
        ++count_;
        bytes_ += length;
    }
    bool empty() const { return count_ == 0; }
    // Bytes of the queued blocks.
    size_t bytes() const { return bytes_; }
    // The oldest block; only while not empty.
    const std::vector<uint8_t>& front() const { return ring_[head_]; }
    // Removes the oldest block, keeping its buffer.
    void PopFront() {
        bytes_ -= ring_[head_].size();
        spare_.push_back(std::move(ring_[head_]));
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    // Moves the oldest block into `taken` (only while not empty); the buffer `taken` held
    // stays in the queue for a later block.
    void TakeFront(std::vector<uint8_t>* taken) {
        bytes_ -= ring_[head_].size();
        std::swap(*taken, ring_[head_]);
        spare_.push_back(std::move(ring_[head_]));
        ring_[head_].clear();
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    // Removes every block and gives the buffers back.
    void Clear() {
        ring_.clear();
        ring_.shrink_to_fit();
        spare_.clear();
        spare_.shrink_to_fit();
        head_ = count_ = bytes_ = 0;
    }

  private:
    // Makes room for more blocks, the queued ones first in the new ring.
    void Grow() {
        std::vector<std::vector<uint8_t>> grown(ring_.empty() ? 4 : ring_.size() * 2);
        for (size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_ = std::move(grown);
        head_ = 0;
    }

    std::vector<std::vector<uint8_t>> ring_;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of blocks read, the last freed at the back
    size_t head_ = 0;
    size_t count_ = 0;
    size_t bytes_ = 0;
};

}  // namespace playctrl
