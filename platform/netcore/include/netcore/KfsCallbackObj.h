// The receiver of a connection's events: an object whose handler is a member function,
// bound with ObjectMethod. Not copyable.
#pragma once

#include <memory>

namespace BASE_IO {

class ObjectMethodBase {
  public:
    virtual ~ObjectMethodBase() = default;
    virtual int execute(int code, void* data) = 0;
};

// Binds an object and one of its member functions of the form int (T::*)(int, void*).
template <class T>
class ObjectMethod final : public ObjectMethodBase {
  public:
    using Method = int (T::*)(int code, void* data);
    ObjectMethod(T* object, Method method) : object_(object), method_(method) {}
    int execute(int code, void* data) override { return (object_->*method_)(code, data); }

  private:
    T* object_;
    Method method_;
};

class KfsCallbackObj {
  public:
    KfsCallbackObj() = default;
    virtual ~KfsCallbackObj() = default;
    KfsCallbackObj(const KfsCallbackObj&) = delete;
    KfsCallbackObj& operator=(const KfsCallbackObj&) = delete;

    // Runs the bound handler; 0 when none is bound.
    int HandleEvent(int code, void* data) { return handler_ ? handler_->execute(code, data) : 0; }

  protected:
    void SetHandler(std::unique_ptr<ObjectMethodBase> handler) { handler_ = std::move(handler); }

  private:
    std::unique_ptr<ObjectMethodBase> handler_;
};

}  // namespace BASE_IO
