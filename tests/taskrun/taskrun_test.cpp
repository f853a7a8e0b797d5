/*
 * Takes threads and task loops through starting, posting, waiting, restarting and deletion from
 * their own worker. Tasks note their runs in a shared Trace under its mutex and count their
 * deletions atomically, so a test can tell a task that ran from one that was dropped. Promises
 * hold a worker at a known point, which keeps most outcomes independent of timing. Wait(true) lets
 * queued tasks run first, while Wait(false) deletes them unrun.
 */
#include "taskrun/taskrun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Counts runs; Run blocks until released so a test can look at a running thread.
class GateThread : public taskrun::Thread {
  public:
    // The wait has to be in this class: by the time a base destructor runs, the members that Run
    // uses are gone. It blocks until Release has been called if a run is still at the gate.
    ~GateThread() override { Wait(); }
    // May be called once per object, as a second set_value throws. The gate then stays open for
    // later runs.
    void Release() { released_.set_value(); }
    std::atomic<int> runs{0};

  protected:
    void Run() override {
        released_future_.wait();
        ++runs;
    }

  private:
    std::promise<void> released_;
    // Must stay below `released_`, because members are initialized in order of declaration and
    // this one takes its future from it.
    std::shared_future<void> released_future_ = released_.get_future().share();
};

class CountingThread : public taskrun::Thread {
  public:
    ~CountingThread() override { Wait(); }
    std::atomic<int> runs{0};

  protected:
    void Run() override { ++runs; }
};

// Records whether it ran and that it was deleted.
struct Trace {
    // Guards `ran` only. `deleted` is atomic because destructors count without the lock, on
    // whichever thread deletes the task.
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> deleted{0};
};

class TracedTask : public taskrun::Task {
  public:
    // Keeps a reference, so the Trace must outlive the loop that holds the task. The tests declare
    // it first for that reason.
    TracedTask(Trace& trace, int id) : trace_(trace), id_(id) {}
    ~TracedTask() override { ++trace_.deleted; }
    void Run() override {
        std::lock_guard lock(trace_.mutex);
        trace_.ran.push_back(id_);
    }

  private:
    Trace& trace_;
    int id_;
};

}  // namespace

TEST(TaskrunThread, RestartsAfterWait) {
    CountingThread thread;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(thread.Start());
        thread.Wait();
        EXPECT_EQ(thread.runs, i);
        EXPECT_FALSE(thread.IsRunning());
    }
    thread.Wait();  // nothing to join: returns at once
}

TEST(TaskrunThread, SecondStartWhileRunningIsRefused) {
    GateThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start());
    thread.Release();
    thread.Wait();
    // One run, so the refused start was not kept for later either.
    EXPECT_EQ(thread.runs, 1);
}

TEST(TaskrunThreadLoop, RunsTasksOneAtATimeInPostingOrder) {
    Trace trace;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    taskrun::ThreadLoop loop;
    ASSERT_TRUE(loop.Start());
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(loop.PostTask([&, i] {
            // A second task running at the same time would see 2 here. `i` is captured by value
            // because the task may run after its loop step is over.
            if (++inside > 1) overlapped = true;
            std::lock_guard lock(trace.mutex);
            trace.ran.push_back(i);
            --inside;
        }));
    }
    loop.Wait(true);
    ASSERT_EQ(trace.ran.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(trace.ran[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(TaskrunThreadLoop, PostAfterEndDeletesTaskWithoutRunningIt) {
    Trace trace;
    taskrun::ThreadLoop loop;
    // PostTask takes ownership even when it refuses, so the caller must not delete the task. The
    // three deletions below are the two refused tasks and the one that ran.
    EXPECT_FALSE(loop.PostTask(new TracedTask(trace, 1)));  // never started
    ASSERT_TRUE(loop.Start());
    ASSERT_TRUE(loop.PostTask(new TracedTask(trace, 2)));
    loop.Wait(true);
    EXPECT_FALSE(loop.PostTask(new TracedTask(trace, 3)));  // ended
    // The cast selects the overload that takes a task pointer. A null task is refused and adds no
    // deletion.
    EXPECT_FALSE(loop.PostTask(static_cast<taskrun::Task*>(nullptr)));
    EXPECT_EQ(trace.ran, std::vector<int>{2});
    EXPECT_EQ(trace.deleted, 3);
}

TEST(TaskrunThreadLoop, WaitFalseDropsQueuedTasksAfterTheRunningOne) {
    Trace trace;
    std::promise<void> entered, release;
    taskrun::ThreadLoop loop;
    ASSERT_TRUE(loop.Start());
    ASSERT_TRUE(loop.PostTask([&] {
        entered.set_value();
        release.get_future().wait();
        std::lock_guard lock(trace.mutex);
        trace.ran.push_back(0);
    }));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(loop.PostTask(new TracedTask(trace, i)));
    // Without this, Wait(false) could come before the first task has begun and drop it as well,
    // leaving `ran` empty.
    entered.get_future().wait();
    // Wait(false) blocks this thread until the running task is done, so the release has to come
    // from another one. The pause gives Wait time to end the loop while the five tasks are still
    // queued.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    loop.Wait(false);  // the running task finishes; the five queued ones are deleted unrun
    releaser.join();
    EXPECT_EQ(trace.ran, std::vector<int>{0});
    EXPECT_EQ(trace.deleted, 5);
    EXPECT_FALSE(loop.IsRunning());
}

TEST(TaskrunThreadLoop, TaskPostingFromItsDestructorAfterEndIsRefused) {
    // A task dropped at the end that posts while being deleted must not deadlock or leak.
    Trace trace;
    taskrun::ThreadLoop loop;
    struct PostingTask : taskrun::Task {
        PostingTask(taskrun::ThreadLoop& l, Trace& t) : loop(l), trace(t) {}
        // Runs while the loop is dropping its queue, so a lock held by the loop across the
        // deletion would be taken again here.
        ~PostingTask() override { loop.PostTask(new TracedTask(trace, 9)); }
        void Run() override {}
        taskrun::ThreadLoop& loop;
        Trace& trace;
    };
    std::promise<void> release;
    ASSERT_TRUE(loop.Start());
    // Keeps the worker busy, so the posting task is still queued when the loop ends.
    loop.PostTask([&] { release.get_future().wait(); });
    loop.PostTask(new PostingTask(loop, trace));
    // Released only once Wait has ended the loop: the posting task is then dropped, not run.
    std::thread releaser([&] {
        while (loop.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release.set_value();
    });
    // IsRunning must turn false while the worker is still in its first task; otherwise the
    // releaser and this call would wait for each other.
    loop.Wait(false);
    releaser.join();
    EXPECT_TRUE(trace.ran.empty());
    // The one deletion is the task posted from the destructor: refused, and deleted by PostTask.
    EXPECT_EQ(trace.deleted, 1);
}

TEST(TaskrunThreadLoop, RestartsAfterWaitAndDestructorEndsARunningLoop) {
    Trace trace;
    {
        taskrun::ThreadLoop loop;
        ASSERT_TRUE(loop.Start());
        loop.PostTask(new TracedTask(trace, 1));
        loop.Wait(true);
        ASSERT_TRUE(loop.Start());
        loop.PostTask(new TracedTask(trace, 2));
        loop.Wait(true);
        ASSERT_TRUE(loop.Start());
        // The destructor may drop some of these, so only the first two runs are certain, but all 1
        // + 1 + 50 = 52 tasks must be deleted.
        for (int i = 0; i < 50; ++i) loop.PostTask(new TracedTask(trace, 3));
    }  // destructor ends the loop; every task is either run or deleted
    EXPECT_GE(trace.ran.size(), 2u);
    EXPECT_EQ(trace.deleted, 52);
}

TEST(TaskrunThreadLoop, ConcurrentPostersLoseNothing) {
    std::atomic<int> ran{0};
    taskrun::ThreadLoop loop;
    ASSERT_TRUE(loop.Start());
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i) loop.PostTask([&] { ++ran; });
        });
    // All posters are joined before the loop ends, since a later post would be refused and the sum
    // of 4 * 250 would fall short.
    for (auto& p : posters) p.join();
    loop.Wait(true);
    EXPECT_EQ(ran, 1000);
}

TEST(TaskrunThreadLoop, WaitFromInsideATaskDoesNotHang) {
    taskrun::ThreadLoop loop;
    std::promise<void> done;
    ASSERT_TRUE(loop.Start());
    loop.PostTask([&] {
        // A worker cannot join itself, so this call only ends the loop and returns while its task
        // goes on.
        loop.Wait(false);
        EXPECT_FALSE(loop.Start());  // the worker cannot restart its own loop
        done.set_value();
    });
    // The limit turns a hang into a failed check.
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(loop.PostTask([] {}));
    EXPECT_TRUE(loop.Start());  // another thread can, once the old worker is done
    EXPECT_TRUE(loop.PostTask([] {}));
    loop.Wait(true);
}

namespace {

// Deletes itself as the last thing Run does (a fire-and-forget thread).
class SelfDeletingThread : public taskrun::Thread {
  public:
    explicit SelfDeletingThread(std::promise<void>* finished) : finished_(finished) {}
    ~SelfDeletingThread() override { Wait(); }  // on its own thread: returns at once

  protected:
    void Run() override {
        // Copied to the stack because the member no longer exists after `delete this`. Setting the
        // promise afterwards shows that the deletion itself returned.
        std::promise<void>* finished = finished_;
        delete this;
        finished->set_value();
    }

  private:
    std::promise<void>* finished_;
};

}  // namespace

TEST(TaskrunThread, DeletingItselfFromRunLetsTheThreadEnd) {
    std::promise<void> finished;
    auto* thread = new SelfDeletingThread(&finished);
    // After this the object may already be deleted, so the test does not touch it again.
    ASSERT_TRUE(thread->Start());
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(TaskrunThreadLoop, ATaskMayDeleteItsOwnLoop) {
    Trace trace;
    std::promise<void> release;
    std::promise<void> task_gone;
    auto* loop = new taskrun::ThreadLoop;
    ASSERT_TRUE(loop->Start());

    // Deletes the loop, then records a run; reports its own deletion.
    class DeletingTask : public taskrun::Task {
      public:
        DeletingTask(taskrun::ThreadLoop* loop, std::shared_future<void> go, std::promise<void>* gone)
            : loop_(loop), go_(std::move(go)), gone_(gone) {}
        // Tells the test that the worker still deletes its current task after the loop object is
        // gone.
        ~DeletingTask() override { gone_->set_value(); }
        void Run() override {
            // Holds the deletion back until the test has queued its other tasks; posting to a
            // deleted loop would be undefined behaviour.
            go_.wait();
            delete loop_;
        }

      private:
        taskrun::ThreadLoop* loop_;
        std::shared_future<void> go_;
        std::promise<void>* gone_;
    };
    ASSERT_TRUE(loop->PostTask(new DeletingTask(loop, release.get_future().share(), &task_gone)));
    // Queued behind the deleting task: deleted unrun along with the loop.
    ASSERT_TRUE(loop->PostTask(new TracedTask(trace, 1)));
    ASSERT_TRUE(loop->PostTask(new TracedTask(trace, 2)));
    release.set_value();
    EXPECT_EQ(task_gone.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Read once the deleting task itself is gone, which comes after its Run, so both queued tasks
    // must have been deleted by then.
    EXPECT_EQ(trace.deleted, 2);
    EXPECT_TRUE(trace.ran.empty());
}
