// The fixture of the control module's tests: a temporary folder with the module and a host
// program beside it (the fake host by default; a test links the real one in its place), the
// module registered and loaded, and the control made by its ProgID with a sink of its events.
// Lives on the test's thread.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ScenecontrolIds.h"
#include "com/com.h"
#include "win32/messages.h"
#include "win32/paths.h"
#include "win32/screen.h"
#include "win32/window.h"

namespace controltest {

namespace fs = std::filesystem;

struct Fired {
    DISPID id;
    std::vector<std::string> arguments;
    bool operator==(const Fired& other) const { return id == other.id && arguments == other.arguments; }
};
inline std::ostream& operator<<(std::ostream& out, const Fired& f) {
    out << f.id << "(";
    for (auto& a : f.arguments) out << a << ";";
    return out << ")";
}

class Sink : public IDispatch {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = (iid == IID_IUnknown || iid == IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, void*, UINT*) override {
        Fired fired{id, {}};
        for (UINT i = params->cArgs; i > 0; --i) {
            com::Variant argument;
            VariantCopy(argument.get(), &params->rgvarg[i - 1]);
            fired.arguments.push_back(argument.ToText());
        }
        events.push_back(fired);
        return S_OK;
    }
    std::vector<Fired> events;
};

struct Site : IOleClientSite {
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// The page's live-view start (PVX_StartPreview's argument) of camera `name` ("C001") behind
// the platform server at 127.0.0.1:`platform_port`, its stream at 127.0.0.1:`media_port`.
inline std::string StartPreviewJson(int platform_port, int media_port, const std::string& name = "Gate 1") {
    return R"({"monitorName":")" + name + R"(","monitorNo":"C001","DXWIP":"127.0.0.1","DXWPort":)" +
           std::to_string(platform_port) + R"(,"mediaIP":"127.0.0.1","mediaPort":)" +
           std::to_string(media_port) + "}";
}

// While it lives, the host program a control starts shows its windows on X server `display`
// (the test's own).
struct HostOnServer {
    explicit HostOnServer(const std::string& display) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("WIN32_SCREEN", "x11", 1);
    }
    ~HostOnServer() {
        setenv("WIN32_SCREEN", "memory", 1);
        unsetenv("DISPLAY");
    }
    HostOnServer(const HostOnServer&) = delete;
    HostOnServer& operator=(const HostOnServer&) = delete;
};

inline void Pump(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
}

template <typename Predicate>
bool PumpUntil(Predicate done, int timeout_ms = 10000) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        if (done()) return true;
        Pump(10);
    }
    return done();
}

class ControlModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/scenecontrol-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "run");
        chmod((dir_ / "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("SCENE_COM_REGISTRY", (dir_ / "registry").c_str(), 1);
        setenv("FAKE_HOST_LOG", (dir_ / "host.log").c_str(), 1);
        setenv("FAKE_HOST_MODE", "normal", 1);
        unsetenv("SCENECONTROL_HOST_WAIT_MS");
        bin_ = fs::read_symlink("/proc/self/exe").parent_path();
        // The module's folder is this test's folder: the module and the host stand-in beside it.
        fs::create_symlink(bin_ / "libscenecontrol.so", dir_ / "libscenecontrol.so");
        fs::create_symlink(bin_ / "scenecontrol_fakehost", dir_ / "scenehost");
        win32::SetModuleFolderOverride(dir_.c_str());
        module_ = dlopen((dir_ / "libscenecontrol.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
        ASSERT_EQ(register_server(), S_OK);
    }
    void TearDown() override {
        Destroy();
        win32::screen::Detach();  // a test on an X server that ended early
        if (module_) dlclose(module_);
        CoFreeUnusedLibraries();
        win32::SetModuleFolderOverride(nullptr);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Creates the control by its ProgID and connects the sink (no site yet).
    void Create() {
        CLSID clsid;
        std::u16string prog_id = com::Utf16FromUtf8(kScenecontrolProgId);
        ASSERT_EQ(CLSIDFromProgID(prog_id.c_str(), &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&control_)),
                  S_OK);
        IConnectionPointContainer* container = nullptr;
        ASSERT_EQ(
            control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
            S_OK);
        ASSERT_EQ(container->FindConnectionPoint(DIID__DScenecontrolEvents, &point_), S_OK);
        container->Release();
        ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
        ASSERT_EQ(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object_)), S_OK);
    }
    // The control starts the real host program from now on, in place of the stand-in.
    void UseTheRealHost() {
        fs::remove(dir_ / "scenehost");
        fs::create_symlink(bin_ / "scenehost", dir_ / "scenehost");
    }
    // Gives the control its site, which starts it; the result of that.
    HRESULT Start() { return object_->SetClientSite(&site_); }
    // A top-level window of the test's own that stands for the page, at `x`,`y` (screen).
    static HWND MakePage(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE) {
        static const bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "TestPage";
            return RegisterClassExA(&wc) != 0;
        }();
        (void)registered;
        return CreateWindowExA(0, "TestPage", "page", style, x, y, width, height, nullptr, nullptr, nullptr,
                               nullptr);
    }
    // Creates and starts the control and shows it in `page` at its top-left, `width` x `height`.
    void StartInPage(HWND page, int width, int height) {
        Create();
        ASSERT_EQ(Start(), S_OK);
        SetParent(Window(), page);
        ShowWindow(Window(), SW_SHOW);
        MoveWindow(Window(), 0, 0, width, height, TRUE);
    }
    HWND Window() {
        IOleWindow* window = nullptr;
        HWND hwnd = nullptr;
        control_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window));
        window->GetWindow(&hwnd);
        window->Release();
        return hwnd;
    }
    void Destroy() {
        if (object_) object_->Close(0);
        if (point_) point_->Unadvise(cookie_);
        for (IUnknown** held : {reinterpret_cast<IUnknown**>(&point_), reinterpret_cast<IUnknown**>(&object_),
                                reinterpret_cast<IUnknown**>(&control_)}) {
            if (*held) (*held)->Release();
            *held = nullptr;
        }
    }

    HRESULT Call(DISPID id, const std::vector<com::Variant>& arguments, com::Variant* result = nullptr) {
        return com::InvokeMethod(control_, id, arguments, result);
    }
    std::vector<std::string> HostLog() {
        std::ifstream in(dir_ / "host.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> HostLines(const std::string& prefix) {
        std::vector<std::string> lines;
        for (auto& line : HostLog())
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
    std::vector<pid_t> HostPids() {
        std::vector<pid_t> pids;
        for (auto& line : HostLines("start ")) pids.push_back(atoi(line.c_str() + 6));
        return pids;
    }

    fs::path dir_, bin_;
    void* module_ = nullptr;
    IDispatch* control_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    IOleObject* object_ = nullptr;
    DWORD cookie_ = 0;
    Sink sink_;
    Site site_;
};

}  // namespace controltest
