// A callback with its context, swapped under a lock that is also held while it runs, so that
// a caller who replaces it knows the old one has finished. The delivering thread may replace
// it from inside the callback without waiting for itself.
#pragma once

#include <mutex>

namespace ipc::pipecourier {

template <typename Callback>
class CallbackSlot {
  public:
    void Set(Callback callback, void* context) {
        if (delivering_ == this) {
            callback_ = callback;
            context_ = context;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
        context_ = context;
    }

    // Runs the callback, when one is set, with `args...` followed by the context.
    template <typename... Args>
    void Deliver(Args... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!callback_) return;
        const void* outer = delivering_;
        delivering_ = this;
        callback_(args..., context_);
        delivering_ = outer;
    }

  private:
    std::mutex mutex_;
    Callback callback_ = nullptr;
    void* context_ = nullptr;
    static thread_local const void* delivering_;
};

template <typename Callback>
thread_local const void* CallbackSlot<Callback>::delivering_ = nullptr;

}  // namespace ipc::pipecourier
