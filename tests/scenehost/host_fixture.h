// Starts the real scenehost program against the control's end of the pipe in this process.
// Each test gets its own program folder (a copy of the program, its language files) and its
// own working folder, whose "log4cxx.properties" sends the host's log to "host.log" there;
// the tests read what the host did from that log.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control_fixture.h"

extern char** environ;

namespace hosttest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostProgramTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        bin_dir_ = fs::read_symlink("/proc/self/exe").parent_path();
        program_dir_ = fs::path(runtime_dir_) / "program";
        work_dir_ = fs::path(runtime_dir_) / "work";
        fs::create_directories(program_dir_);
        fs::create_directories(work_dir_);
        fs::copy_file(bin_dir_ / "scenehost", program_dir_ / "scenehost");
        WriteFile(program_dir_ / "Language/ZEBLanguage/Language.xml",
                  "<Language><Default>MultiLanDefine_En.xml</Default></Language>");
        WriteFile(program_dir_ / "Language/ZEBLanguage/MultiLanDefine_En.xml",
                  "<MultiLanDefine><String Key=\"LAN_ZEB_PARA_SET_FAILED\">Setting failed</String>"
                  "</MultiLanDefine>");
        WriteFile(work_dir_ / "log4cxx.properties",
                  "log4j.rootLogger=INFO, file\nlog4j.appender.file.File=host.log\n");
        control_.SetCallTimeout(30000);
    }
    void TearDown() override {
        if (host_ > 0) {
            kill(host_, SIGKILL);
            waitpid(host_, nullptr, 0);
            host_ = 0;
        }
        ControlTest::TearDown();
    }

    // Starts the host with `command_line` as its whole command line, the way the control
    // starts it (CreateProcess hands the command line over as the one argument).
    void StartHost(const std::string& command_line) {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) env_text.push_back(*e);
        env_text.push_back("LD_LIBRARY_PATH=" + bin_dir_.string());
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::string program = (program_dir_ / "scenehost").string();
        std::string argument = command_line;
        char* argv[] = {argument.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work_dir_.c_str());
        ASSERT_EQ(posix_spawn(&host_, program.c_str(), &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Starts the host on our pipe and waits for the hand-shake: its window and its connection.
    void StartConnectedHost() {
        StartHost(guid_);
        ASSERT_TRUE(recorder().Wait([] { return !ControlRecorder::Get().exe_windows.empty(); }, 20000))
            << "the host never announced its window; its log:\n"
            << Log();
        connection_ = WaitConnection();
        ASSERT_NE(connection_, nullptr);
        ASSERT_TRUE(WaitLog("CScenehostDlg::OnCreate>,OnCreate success"));
    }

    // The host's exit status (128 + signal when killed), or -1 when it runs on after the time.
    int WaitExit(int timeout_ms) {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            int status = 0;
            if (waitpid(host_, &status, WNOHANG) == host_) {
                host_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // The tile wall's resources (skins, scripts, PTZ pictures) and settings beside the program,
    // for tests whose host plays live view.
    void UseWallResources() {
        for (const char* name : {"skin", "scripts", "ptz"})
            fs::create_directory_symlink(bin_dir_ / name, program_dir_ / name);
        WriteFile(program_dir_ / "DefCfg.ini",
                  "[Test]\nTimeOutSpan=20\nForcePlay=0\n[CameraInfo]\nName=1\nDecode=1\nTransf=1\n");
    }

    std::string Log() { return ReadFile(work_dir_ / "host.log"); }
    // Waits (bounded) until the host's log holds `needle`.
    bool WaitLog(const std::string& needle, int timeout_ms = 10000) {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            if (Log().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    size_t CountLog(const std::string& needle) {
        std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    }

    // The control's other two calls to the host.
    Outcome SendControlWindow(int hwnd) {
        oc::ScenecontrolWndReq request;
        request.set_hwnd(hwnd);
        oc::OCXWndRsp response;
        ipc::CRpcControllerEx controller(connection_);
        static_cast<TerminalService&>(control_).PostScenecontrolWndInfo(&controller, &request, &response,
                                                                        nullptr);
        return {controller.Failed(), controller.ErrorText()};
    }
    Outcome SendControlSize(int left, int top, int width, int height) {
        oc::PreviewOnsizeReq request;
        request.set_left(left);
        request.set_top(top);
        request.set_width(width);
        request.set_height(height);
        oc::OnsizeRsp response;
        ipc::CRpcControllerEx controller(connection_);
        static_cast<TerminalService&>(control_).PostPreviewOnsizeInfo(&controller, &request, &response,
                                                                      nullptr);
        return {controller.Failed(), controller.ErrorText()};
    }
    // A command; `type` receives the answer's type (ERROR_UNKNOWN when absent).
    Outcome Command(int cmd, const std::string& text, int* type = nullptr, std::string* reason = nullptr) {
        oc::PreviewInfoReq request;
        request.set_cmd(cmd);
        request.set_xml(text);
        oc::PreviewInfoRsp response;
        ipc::CRpcControllerEx controller(connection_);
        static_cast<TerminalService&>(control_).PostPreviewInfo(&controller, &request, &response, nullptr);
        if (type) *type = response.type();
        if (reason) *reason = response.has_errorreson() ? response.errorreson() : "<absent>";
        return {controller.Failed(), controller.ErrorText()};
    }

    fs::path bin_dir_, program_dir_, work_dir_;
    pid_t host_ = 0;
    void* connection_ = nullptr;
};

}  // namespace hosttest
