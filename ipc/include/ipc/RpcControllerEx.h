// The controller of one call: outcome and the caller's context.
#pragma once

#include <google/protobuf/service.h>

#include <string>

namespace ipc {

// Outcome of one call and the caller's context (the connection to send to, or null).
// Reset, StartCancel and NotifyOnCancel do nothing; a call cannot be cancelled.
class CRpcControllerEx : public google::protobuf::RpcController {
  public:
    explicit CRpcControllerEx(void* user_context = nullptr) : user_context_(user_context) {}
    void Reset() override {}
    bool Failed() const override { return !ok_; }
    std::string ErrorText() const override { return error_text_; }
    void StartCancel() override {}
    void SetFailed(const std::string& reason) override {
        error_text_ = reason;
        ok_ = false;
    }
    bool IsCanceled() const override { return false; }
    void NotifyOnCancel(google::protobuf::Closure* /*callback*/) override {}
    void* GetUserContext() const { return user_context_; }

  private:
    bool ok_ = true;
    std::string error_text_;
    void* user_context_;
};

}  // namespace ipc
