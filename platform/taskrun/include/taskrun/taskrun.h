// taskrun: threads and task loops.
//
// Thread: derive, implement Run(), Start() runs it on a new thread, Wait() joins it. The object
// may be started again once Wait() returned. REQUIRES: a derived class calls Wait() in its own
// destructor when its thread may still run (the base destructor joins too, but by then the
// derived part is gone).
//
// ThreadLoop: one worker thread that runs posted tasks one at a time, in posting order. The
// loop owns every task handed to PostTask: it deletes each one after running it, and deletes
// without running any task it cannot run (posted while the loop is not started, or still queued
// when Wait(false) ends the loop).
//
// Thread-safety: every member function may be called from any thread. Wait() called from the
// object's own thread (inside Run or a task) does not join itself; it returns at once.
//
// Self-destruction: a Thread may be destroyed from its own Run, and a ThreadLoop from one of
// its own tasks (queued tasks are then deleted unrun). The thread is detached and ends once
// Run (or that task) returns; the code must not touch the object after destroying it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace taskrun {

class Thread {
  public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts Run() on a new thread. Returns false when a thread of this object is already
    // started and not yet waited for, or when no thread could be made.
    bool Start();
    // Joins the thread. Returns at once when none was started or it was already joined.
    void Wait();
    // True between a successful Start() and the end of Run().
    bool IsRunning() const;

  protected:
    // The body of the thread.
    virtual void Run() = 0;

  private:
    void Body();

    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
};

class Task {
  public:
    Task() = default;
    virtual ~Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual void Run() = 0;
};

// A task that runs a callable; the callable owns copies of whatever it needs.
std::unique_ptr<Task> MakeTask(std::function<void()> body);

class ThreadLoop {
  public:
    ThreadLoop();
    // Ends the loop as Wait(false) does.
    ~ThreadLoop();
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    // Starts the worker thread. Returns true when the loop runs afterwards (also when it
    // already ran), false when no thread could be made or when called from the loop's own
    // worker after it ended the loop. A loop ended by Wait can start again.
    bool Start();
    // Hands `task` to the loop, which owns it from now on. Returns true when it was queued;
    // false when the loop does not run, in which case the task has been deleted unrun.
    // A null task is refused (false).
    bool PostTask(Task* task);
    bool PostTask(std::unique_ptr<Task> task) { return PostTask(task.release()); }
    bool PostTask(std::function<void()> body) { return PostTask(MakeTask(std::move(body))); }
    // Ends the loop and joins its thread. The task that runs at the call finishes first.
    // run_pending true: every task queued before the call runs before the loop ends;
    // false: queued tasks are deleted without running. Posts after the call are refused.
    void Wait(bool run_pending);
    // True between Start() and Wait().
    bool IsRunning() const;
    // Number of tasks queued and not yet started.
    size_t PendingCount() const;

  private:
    void Body();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Task>> queue_;
    std::thread thread_;
    bool accepting_ = false;  // posts are queued
    bool stopping_ = false;   // the worker ends once the queue is empty
};

}  // namespace taskrun
