// Plays the host program for the control's tests: connects to the pipe its command line
// names, reports a window, records every call of the control as one line in $FAKE_HOST_LOG
// and, asked by a command, sends events back. $FAKE_HOST_MODE:
//   normal   reports window 4242 (default)
//   silent   connects and never reports a window
//   window0  reports window 0
//   exit     ends at once, before connecting
//   flood    reports window 4242, then again and again until the pipe closes
// A command whose text starts with "fire " sends events, given as "type,intParam,text"
// items separated by '|' ("-" for no intParam), after the command was answered.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "ipc/RpcCore.h"
#include "ipc/RpcTerminalFrame.h"
#include "ipc/TerminalService.h"
#include "mainframe.pb.h"

namespace {

// Runs a small RPC peer with two directions over one connection: incoming calls are logged and
// answered by handlers, and outgoing calls report a window or events. Handlers never send; a
// command that asks for events leaves its batch in a queue, and main's loop takes it out and sends
// it. The queue and the closed flag are shared under one mutex, with a condition variable to wake
// main. The disconnect callback sets the flag, which ends both main's loop and the flood thread.
std::mutex g_lock;
std::condition_variable g_wake;
std::deque<std::string> g_fire;  // event batches to send
// Goes from false to true once, under g_lock, and is never reset.
bool g_closed = false;

// Takes g_lock, which is not recursive, so a caller must not hold it. Opening and closing the file
// for each line puts the line in the file before the call is answered. Without the variable, or
// when the file can't be opened, the line is dropped.
void Log(const std::string& line) {
    const char* path = getenv("FAKE_HOST_LOG");
    if (!path) return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (FILE* file = fopen(path, "a")) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

class FakeService : public oc::MainFrameService, public ipc::IRpcService {
  public:
    FakeService() {
        // The adapters capture this, so the object must outlive the frame that dispatches to them;
        // main declares the host before the frame for that.
        RegisterMethod("PostPreviewInfo",
                       std::make_shared<ipc::MethodAdapterImp<oc::PreviewInfoReq, oc::PreviewInfoRsp>>(
                           [this](auto* c, auto* q, auto* r, auto* d) { PostPreviewInfo(c, q, r, d); }));
        RegisterMethod(
            "PostScenecontrolWndInfo",
            std::make_shared<ipc::MethodAdapterImp<oc::ScenecontrolWndReq, oc::OCXWndRsp>>(
                [this](auto* c, auto* q, auto* r, auto* d) { PostScenecontrolWndInfo(c, q, r, d); }));
        RegisterMethod(
            "PostPreviewOnsizeInfo",
            std::make_shared<ipc::MethodAdapterImp<oc::PreviewOnsizeReq, oc::OnsizeRsp>>(
                [this](auto* c, auto* q, auto* r, auto* d) { PostPreviewOnsizeInfo(c, q, r, d); }));
    }
    void PostPreviewInfo(google::protobuf::RpcController*, const oc::PreviewInfoReq* request,
                         oc::PreviewInfoRsp* response, google::protobuf::Closure*) override {
        Log("cmd " + std::to_string(request->cmd()) + " " + request->xml());
        response->set_type(oc::ERROR_SUCC);
        // Matches only at position 0: "fire 3,1,ok" queues "3,1,ok", while "x fire 3" is just
        // logged.
        if (request->xml().rfind("fire ", 0) == 0) {
            std::lock_guard<std::mutex> lock(g_lock);
            g_fire.push_back(request->xml().substr(5));
            g_wake.notify_all();
        }
    }
    void PostScenecontrolWndInfo(google::protobuf::RpcController*, const oc::ScenecontrolWndReq* request,
                                 oc::OCXWndRsp*, google::protobuf::Closure*) override {
        Log("wnd " + std::to_string(request->hwnd()));
    }
    void PostPreviewOnsizeInfo(google::protobuf::RpcController*, const oc::PreviewOnsizeReq* request,
                               oc::OnsizeRsp*, google::protobuf::Closure*) override {
        Log("size " + std::to_string(request->left()) + " " + std::to_string(request->top()) + " " +
            std::to_string(request->width()) + " " + std::to_string(request->height()));
    }
};

class FakeHost : public FakeService, public TerminalService {
  public:
    void SendExeWnd(int window) {
        oc::ExeWndReq request;
        request.set_exehwnd(window);
        oc::ExeWndRsp response;
        ipc::CRpcControllerEx controller(nullptr);
        TerminalService::PostExeWndInfo(&controller, &request, &response, nullptr);
    }
    // For "3,1,ok|4,-,a,b" this makes two calls in order: type 3 with intParam 1 and text "ok",
    // then type 4 with intParam unset and text "a,b". An empty batch sends nothing.
    void SendEvents(const std::string& batch) {
        std::stringstream items(batch);
        for (std::string item; std::getline(items, item, '|');) {
            std::stringstream fields(item);
            std::string type, number, text;
            std::getline(fields, type, ',');
            std::getline(fields, number, ',');
            // No separator here, so the text keeps its commas; it can't hold '|', which already
            // ended the item.
            std::getline(fields, text);
            oc::FireEventReq request;
            request.set_evttype(static_cast<oc::EventType>(atoi(type.c_str())));
            // An empty number is not "-", so it sets 0 instead of leaving the field unset.
            if (number != "-") request.set_intparam(atoi(number.c_str()));
            // Lets a short command ask for a text of 600 characters.
            if (text == "<600>") text = std::string(600, 'x');
            request.set_xml(text);
            oc::FireEventRsp response;
            ipc::CRpcControllerEx controller(nullptr);
            TerminalService::PostFireEventInfo(&controller, &request, &response, nullptr);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string mode = getenv("FAKE_HOST_MODE") ? getenv("FAKE_HOST_MODE") : "normal";
    // The pipe's name is read from the first word of the command line, where a program's own path
    // usually stands.
    std::string guid = argc > 0 ? argv[0] : "";
    Log("start " + std::to_string(getpid()) + " " + guid);
    if (mode == "exit") return 3;
    FakeHost host;
    ipc::CRpcTerminalFrame frame;
    // Set before Init, so a disconnect right after connecting is not missed.
    frame.SetDisconnectFunc([] {
        std::lock_guard<std::mutex> lock(g_lock);
        g_closed = true;
        g_wake.notify_all();
    });
    if (!frame.Init(static_cast<ipc::IRpcService*>(&host), static_cast<ipc::IRpcClient*>(&host), nullptr,
                    ("\\\\.\\pipe\\" + guid).c_str(), 0x500000))
        return 1;
    if (mode == "normal") host.SendExeWnd(4242);
    if (mode == "window0") host.SendExeWnd(0);
    std::thread flood;
    if (mode == "flood") {
        host.SendExeWnd(4242);
        flood = std::thread([&host] {
            for (;;) {
                {
                    // The lock covers only the check; held during the call, it would block logging
                    // and the disconnect callback.
                    std::lock_guard<std::mutex> lock(g_lock);
                    if (g_closed) return;
                }
                host.SendExeWnd(4242);
            }
        });
    }
    for (;;) {
        std::string batch;
        {
            std::unique_lock<std::mutex> lock(g_lock);
            // The predicate also catches a batch queued or a close signalled before the wait
            // began. Closing wins: batches still queued are then dropped.
            g_wake.wait(lock, [] { return g_closed || !g_fire.empty(); });
            if (g_closed) break;
            batch = g_fire.front();
            g_fire.pop_front();
        }
        // Sent with the lock released, so handlers can log and queue more meanwhile.
        host.SendEvents(batch);
    }
    // The thread uses host and must end before it is destroyed; g_closed is true here, so it
    // leaves its loop.
    if (flood.joinable()) flood.join();
    frame.UnInit();
    return 0;
}
