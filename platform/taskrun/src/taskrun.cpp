#include "taskrun/taskrun.h"

#include <system_error>
#include <utility>

#include "faultcap/faultcap.h"

namespace taskrun {

namespace {
// Set on a worker thread when the Thread or ThreadLoop it serves was destroyed on that
// very thread (inside Run or a task): the worker then leaves without touching the object.
thread_local bool t_owner_destroyed = false;

// Detaches `thread` when it is the calling thread, which cannot join itself; true then.
bool DetachIfSelf(std::thread& thread) {
    if (!thread.joinable() || thread.get_id() != std::this_thread::get_id()) return false;
    thread.detach();
    t_owner_destroyed = true;
    return true;
}
}  // namespace

// ---- Thread ----

Thread::Thread() = default;

Thread::~Thread() {
    {
        std::lock_guard lock(mutex_);
        // Destroyed from its own Run: the thread ends by itself once Run returns.
        if (DetachIfSelf(thread_)) return;
    }
    // Last resort only: a std::thread that is still joinable would end the process.
    Wait();
}

bool Thread::Start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return false;  // started and not yet waited for
    try {
        running_ = true;
        thread_ = std::thread(&Thread::Body, this);
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void Thread::Body() {
    FaultCap_PrepareThread();
    Run();
    if (t_owner_destroyed) return;  // Run destroyed this object
    std::lock_guard lock(mutex_);
    running_ = false;
}

void Thread::Wait() {
    std::thread joining;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) return;  // cannot join itself
        joining = std::move(thread_);
    }
    joining.join();
}

bool Thread::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// ---- Task ----

namespace {
class FunctionTask : public Task {
  public:
    explicit FunctionTask(std::function<void()> body) : body_(std::move(body)) {}
    void Run() override {
        if (body_) body_();
    }

  private:
    std::function<void()> body_;
};
}  // namespace

std::unique_ptr<Task> MakeTask(std::function<void()> body) {
    return std::make_unique<FunctionTask>(std::move(body));
}

// ---- ThreadLoop ----

ThreadLoop::ThreadLoop() = default;

ThreadLoop::~ThreadLoop() {
    Wait(false);
    // Destroyed by one of its own tasks: Wait could not join, so the worker is let go; it
    // leaves as soon as that task is over.
    std::lock_guard lock(mutex_);
    DetachIfSelf(thread_);
}

bool ThreadLoop::Start() {
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        if (accepting_) return true;
        // The worker cannot restart its own loop: it would have to join itself.
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return false;
        // A loop ended from its own worker keeps that thread until here.
        previous = std::move(thread_);
    }
    if (previous.joinable()) previous.join();
    std::lock_guard lock(mutex_);
    if (accepting_) return true;
    stopping_ = false;
    try {
        thread_ = std::thread(&ThreadLoop::Body, this);
    } catch (const std::system_error&) {
        return false;
    }
    accepting_ = true;
    return true;
}

bool ThreadLoop::PostTask(Task* task) {
    std::unique_ptr<Task> owned(task);
    if (!owned) return false;
    {
        std::lock_guard lock(mutex_);
        if (accepting_) {
            queue_.push_back(std::move(owned));
            wake_.notify_one();
            return true;
        }
    }
    return false;  // `owned` deletes the task here, outside the lock
}

void ThreadLoop::Wait(bool run_pending) {
    std::deque<std::unique_ptr<Task>> dropped;
    std::thread joining;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        stopping_ = true;
        if (!run_pending) dropped.swap(queue_);
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            joining = std::move(thread_);
    }
    // Deleted outside the lock: a task's destructor may post (and is refused).
    dropped.clear();
    if (joining.joinable()) joining.join();
}

bool ThreadLoop::IsRunning() const {
    std::lock_guard lock(mutex_);
    return accepting_;
}

size_t ThreadLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void ThreadLoop::Body() {
    FaultCap_PrepareThread();
    for (;;) {
        std::unique_ptr<Task> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task->Run();
        task.reset();
        if (t_owner_destroyed) return;  // the task destroyed the loop
    }
}

}  // namespace taskrun
