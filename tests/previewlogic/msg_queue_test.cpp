// CMsgQueue: a bounded FIFO of whole records whose not-empty event is signalled exactly
// while records wait (and its empty event exactly while none do), also when producer and
// consumer race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MsgQueue.h"

namespace {

struct Record {
    int value;
    char text[16];
};

bool Signalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

TEST(MsgQueue, HoldsCapacityRecordsInOrderAcrossTheWrap) {
    CMsgQueue<Record> queue;
    Record out{};
    EXPECT_FALSE(queue.Push(Record{1, "x"})) << "no slots before CreateMsgQueue";
    ASSERT_TRUE(queue.CreateMsgQueue(4));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(Signalled(queue.GetEmptyEvent()));
    EXPECT_FALSE(queue.Pop(out));

    int next = 0, expected = 0;
    // Fill, drain half, refill past the end of the ring, drain all.
    for (int round : {4, -2, 2, -4}) {
        for (int i = 0; i < round; ++i) ASSERT_TRUE(queue.Push(Record{next++, "r"}));
        for (int i = 0; i < -round; ++i) {
            ASSERT_TRUE(queue.Pop(out));
            EXPECT_EQ(out.value, expected++);
        }
        EXPECT_EQ(Signalled(queue.GetEmptyEvent()), round == -4) << round;
        if (round == 4 || round == 2) {
            EXPECT_TRUE(queue.IsFull());
            EXPECT_FALSE(queue.Push(Record{99, "over"}));
        }
    }
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(Signalled(queue.GetNotEmptyEvent()));

    ASSERT_TRUE(queue.Push(Record{7, "kept"}));
    EXPECT_FALSE(Signalled(queue.GetEmptyEvent()));
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(Signalled(queue.GetEmptyEvent())) << "dropped records wait no more";
    EXPECT_FALSE(queue.Push(Record{8, "refused"})) << "a cleared queue refuses until made again";
    EXPECT_FALSE(queue.Pop(out));
}

// A consumer that takes the record between the push's release of the mutex and its return
// must not find the not-empty event set afterwards: the push signals while it holds the
// mutex, so the pop's reset comes after the signal. A stale signal on an empty queue is taken
// back by the next pop that finds nothing.
TEST(MsgQueue, NotEmptyEventIsNeverLeftSetOnAnEmptyQueue) {
    CMsgQueue<Record> queue;
    ASSERT_TRUE(queue.CreateMsgQueue(8));
    Record out{};
    int takenInside = 0;
    queue.SetAfterPushHook([&] {
        if (queue.Pop(out)) ++takenInside;
    });
    ASSERT_TRUE(queue.Push(Record{1, "taken"}));
    queue.SetAfterPushHook(nullptr);
    ASSERT_EQ(takenInside, 1);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(Signalled(queue.GetNotEmptyEvent())) << "signalled after the record was taken";
    EXPECT_TRUE(Signalled(queue.GetEmptyEvent()));

    SetEvent(queue.GetNotEmptyEvent());  // a signal nothing backs
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_FALSE(Signalled(queue.GetNotEmptyEvent())) << "an empty pop leaves the signal set";
}

TEST(MsgQueue, NotEmptyEventFollowsTheContentWhileThreadsRace) {
    CMsgQueue<Record> queue;
    ASSERT_TRUE(queue.CreateMsgQueue(1024));
    std::atomic<int> popped{0};
    constexpr int kRecords = 20000;
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        const HANDLE events[2] = {queue.GetExitEvent(), queue.GetNotEmptyEvent()};
        Record out{};
        while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            while (queue.Pop(out)) ++popped;
        }
    });
    std::thread producer([&] {
        for (int i = 0; i < kRecords && !stop.load();) {
            if (queue.Push(Record{i, "p"})) ++i;
        }
    });
    producer.join();
    // Every record pushed is taken by a consumer that only waits on the event: a lost
    // signal would leave records behind, a stale one an empty queue that looks full.
    for (int i = 0; i < 500 && popped.load() < kRecords; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(popped.load(), kRecords);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(Signalled(queue.GetNotEmptyEvent()));
    EXPECT_TRUE(Signalled(queue.GetEmptyEvent()));
    queue.SetExit();
    consumer.join();
}

}  // namespace
