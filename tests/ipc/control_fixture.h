// The control's endpoint under test, with its callbacks recorded.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CenterServiceImply.h"
#include "pipe_fixture.h"

struct RecordedEvent {
    unsigned type;
    int32_t int_param;
    std::string text;
    CScenecontrolCtrl* owner;
};

// What the control's callbacks saw; the callbacks are plain functions, so it is one object.
struct ControlRecorder {
    static ControlRecorder& Get() {
        static ControlRecorder recorder;
        return recorder;
    }
    static void OnFireEvent(unsigned type, FireEventRecord* record) {
        auto& self = Get();
        std::lock_guard<std::mutex> lock(self.mutex);
        self.events.push_back({type, record->intParam, record->text, record->owner});
        delete record;
        self.cv.notify_all();
    }
    static void OnExeWnd(ExeWndRecord* record) {
        auto& self = Get();
        std::lock_guard<std::mutex> lock(self.mutex);
        self.exe_windows.push_back(record->hWnd);
        self.exe_owner = record->owner;
        delete record;
        self.cv.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
        exe_windows.clear();
        connections.clear();
    }
    template <typename Predicate>
    bool Wait(Predicate done, int timeout_ms = 10000) {
        return pipetest::WaitFor(mutex, cv, done, timeout_ms);
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<RecordedEvent> events;
    std::vector<int> exe_windows;
    CScenecontrolCtrl* exe_owner = nullptr;
    std::vector<void*> connections;
};

// A control endpoint listening on a fresh pipe, with its callbacks wired to the recorder.
class ControlTest : public pipetest::PipeFolderTest {
  protected:
    void SetUp() override {
        PipeFolderTest::SetUp();
        recorder().Clear();
        guid_ = pipe_name_.substr(pipe_name_.rfind('\\') + 1);
        ASSERT_NO_FATAL_FAILURE(StartControl());
    }
    // Hooks the recorder to the control's pipe and starts serving it (again after a
    // FiniTransfer; an accept function set before is kept).
    void StartControl() {
        control_.SetConnectFunc([](void* connection) {
            auto& r = ControlRecorder::Get();
            std::lock_guard<std::mutex> lock(r.mutex);
            r.connections.push_back(connection);
            r.cv.notify_all();
        });
        control_.SetFireEventCallback(&ControlRecorder::OnFireEvent, owner());
        control_.SetExeWndCallback(&ControlRecorder::OnExeWnd, owner());
        ASSERT_TRUE(control_.InitTransfer(guid_.c_str()));
    }
    void TearDown() override {
        control_.FiniTransfer();
        PipeFolderTest::TearDown();
    }

    static ControlRecorder& recorder() { return ControlRecorder::Get(); }
    // The owner pointer is only carried through the records; any recognisable value does.
    static CScenecontrolCtrl* owner() {
        return reinterpret_cast<CScenecontrolCtrl*>(&ControlRecorder::Get());
    }

    void* WaitConnection() {
        EXPECT_TRUE(recorder().Wait([] { return !ControlRecorder::Get().connections.empty(); }));
        std::lock_guard<std::mutex> lock(recorder().mutex);
        return recorder().connections.empty() ? nullptr : recorder().connections.back();
    }

    struct Outcome {
        bool failed;
        std::string error;
        bool Failed() const { return failed; }
        const std::string& ErrorText() const { return error; }
    };

    // A PostPreviewInfo from the control to the host on `connection`.
    Outcome CallPreview(void* connection, int cmd, const std::string& xml, std::string* reason) {
        oc::PreviewInfoReq request;
        request.set_cmd(cmd);
        request.set_xml(xml);
        oc::PreviewInfoRsp response;
        ipc::CRpcControllerEx controller(connection);
        static_cast<TerminalService&>(control_).PostPreviewInfo(&controller, &request, &response, nullptr);
        if (reason) *reason = response.errorreson();
        return {controller.Failed(), controller.ErrorText()};
    }

    std::string guid_;
    CenterServiceImply control_;
};
