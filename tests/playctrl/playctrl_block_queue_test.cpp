// The live port's queue of input blocks: blocks come out whole and in order while the ring
// wraps and grows, and a buffer is used again for a later block, also when its block was
// taken out of the queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "block_queue.h"

namespace {

using playctrl::BlockQueue;

std::vector<uint8_t> BlockOf(size_t length, uint8_t fill) {
    return std::vector<uint8_t>(length, fill);
}

TEST(PlayctrlBlockQueue, BlocksComeOutWholeAndInOrderWhileTheRingWrapsAndGrows) {
    BlockQueue queue;
    // Pushes and pops in a pattern that wraps the ring of 4 and then makes it grow while it
    // is wrapped: queued counts 3, 1, 6, 0.
    const struct {
        int push;
        int pop;
    } steps[] = {{3, 0}, {0, 2}, {5, 0}, {0, 6}};
    uint8_t next_in = 1, next_out = 1;
    size_t queued_bytes = 0;
    for (const auto& step : steps) {
        for (int i = 0; i < step.push; ++i, ++next_in) {
            const auto block = BlockOf(100 + next_in, next_in);
            queue.Push(block.data(), block.size());
            queued_bytes += block.size();
        }
        for (int i = 0; i < step.pop; ++i, ++next_out) {
            ASSERT_FALSE(queue.empty());
            EXPECT_EQ(queue.front(), BlockOf(100 + next_out, next_out));
            queued_bytes -= queue.front().size();
            queue.PopFront();
        }
        EXPECT_EQ(queue.bytes(), queued_bytes);
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(next_in, next_out);
}

TEST(PlayctrlBlockQueue, TheBufferFreedLastTakesTheNextBlockAndClearGivesTheBuffersBack) {
    BlockQueue queue;
    const auto large = BlockOf(4096, 7), small = BlockOf(10, 9);
    queue.Push(large.data(), large.size());
    const uint8_t* buffer = queue.front().data();
    queue.PopFront();
    // Blocks read one at a time go through that one buffer, whatever the ring's position.
    for (int i = 0; i < 5; ++i) {
        queue.Push(small.data(), small.size());
        EXPECT_EQ(queue.front(), small);
        EXPECT_EQ(queue.front().data(), buffer);
        queue.PopFront();
    }
    queue.Push(small.data(), small.size());
    queue.Clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
    queue.Push(small.data(), small.size());
    EXPECT_EQ(queue.front().capacity(), small.size());
}

TEST(PlayctrlBlockQueue, ATakenBlockLeavesItsTakersOldBufferForTheNextBlock) {
    BlockQueue queue;
    const auto first = BlockOf(3000, 1), second = BlockOf(2000, 2), third = BlockOf(1000, 3);
    std::vector<uint8_t> taken;
    queue.Push(first.data(), first.size());
    queue.TakeFront(&taken);
    EXPECT_EQ(taken, first);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
    // The reader and the queue trade two buffers: no block after the first two needs a new one.
    queue.Push(second.data(), second.size());
    const uint8_t* first_buffer = taken.data();
    queue.TakeFront(&taken);
    EXPECT_EQ(taken, second);
    queue.Push(third.data(), third.size());
    EXPECT_EQ(queue.front().data(), first_buffer);
    queue.TakeFront(&taken);
    EXPECT_EQ(taken, third);
}

}  // namespace
