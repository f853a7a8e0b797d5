// The control module as a page uses it: registered, loaded by ProgID, embedded, called, and
// unloaded, starting a host stand-in (the fake host, as "scenehost" beside the module) that
// records what it receives and sends events when asked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScenecontrolIds.h"
#include "com/com.h"
#include "control_fixture.h"
#include "desktop_handler.h"
#include "ipc/RpcCore.h"
#include "ipc/RpcTerminalFrame.h"
#include "ipc/TerminalService.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "win32/display.h"
#include "win32/messages.h"
#include "win32/paths.h"
#include "win32/screen.h"
#include "win32/sysinfo.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "xserver.h"

namespace {

using namespace controltest;
namespace wt = win32::testing;

bool ProcessAlive(pid_t pid) {
    return kill(pid, 0) == 0;
}

TEST_F(ControlModuleTest, StartUpHandsShakesWithOneHostAndPlacesIt) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(sink_.events, (std::vector<Fired>{{eventidFireOncreate, {"1"}}}));
    // One host, started with the braced upper-case GUID as its whole command line.
    auto starts = HostLines("start ");
    ASSERT_EQ(starts.size(), 1u);
    std::string guid = starts[0].substr(starts[0].rfind(' ') + 1);
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid, [&] {
        std::string upper = guid;
        for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    std::u16string wide = com::Utf16FromUtf8(guid);
    CLSID parsed;
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &parsed), S_OK);
    // The host was told the control's window, and follows its size.
    EXPECT_EQ(HostLines("wnd "), (std::vector<std::string>{"wnd " + std::to_string(intptr_t(Window()))}));
    MoveWindow(Window(), 0, 0, 640, 480, TRUE);
    EXPECT_EQ(HostLines("size ").back(), "size 0 0 640 480");
}

TEST_F(ControlModuleTest, EachMethodSendsItsCommandAndText) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    // The about box is modal: closed as soon as it shows.
    wt::SetModalStartHook([](HWND modal) { PostMessageA(modal, WM_CLOSE, 0, 0); });
    struct Case {
        DISPID id;
        const char* name;
        const char* text;
        const char* sent;  // the host's record; null: nothing is sent
    } cases[] = {
        {1, "PVX_SetLocalParam", R"({"snapPath":"/tmp"})", R"(cmd 0 {"snapPath":"/tmp"})"},
        {2, "PVX_StartPreview", R"({"monitorNo":"C001"})", R"(cmd 1 {"monitorNo":"C001"})"},
        {3, "PVX_Set3DMode", "<ptz3dMode open3d=\"1\"/>", "cmd 2 <ptz3dMode open3d=\"1\"/>"},
        {4, "PVX_SetSpeed", "<speed v=\"5\"/>", "cmd 3 <speed v=\"5\"/>"},
        {5, "PVX_ShowExceptionMsg", "<msg>d\xC3\xA9j\xC3\xA0</msg>", "cmd 4 <msg>d\xC3\xA9j\xC3\xA0</msg>"},
        {6, "PVX_SetPTZPoint", "<ptz point=\"2\"/>", "cmd 5 <ptz point=\"2\"/>"},
        {7, "PVX_SetLanguageType", "en", "cmd 7 en"},
        {8, "PVX_Snap", R"({"URL":"http://127.0.0.1/x"})", R"(cmd 8 {"URL":"http://127.0.0.1/x"})"},
        {8, "PVX_Snap", "", "cmd 8 "},
        {9, "TestIsOcxInstalled", nullptr, nullptr},
        {DISPID_ABOUTBOX, "AboutBox", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = HostLines("cmd ").size();
        std::vector<com::Variant> arguments;
        if (c.text) arguments.emplace_back(std::string(c.text));
        com::Variant result;
        // By name and by dispid alike.
        DISPID id = DISPID_UNKNOWN;
        std::u16string name = com::Utf16FromUtf8(c.name);
        LPOLESTR names[] = {name.data()};
        ASSERT_EQ(control_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, c.id);
        ASSERT_EQ(Call(c.id, arguments, &result), S_OK);
        auto sent = HostLines("cmd ");
        if (c.sent) {
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back(), c.sent);
        } else {
            EXPECT_EQ(sent.size(), before);
        }
        EXPECT_EQ(result.ToText(), c.id == dispidPVX_StartPreview ? "0" : "empty");
    }
    wt::SetModalStartHook(nullptr);
    for (auto& line : HostLines("cmd ")) EXPECT_NE(line.rfind("cmd 6", 0), 0u) << "no method sends command 6";
    // Members that do not exist, and wrong arguments.
    EXPECT_EQ(Call(10, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(-600, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(1, {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(1, {com::Variant(LONG(3))}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(com::InvokeByName(control_, "FireOncreate", {com::Variant(LONG(1))}, nullptr),
              DISP_E_UNKNOWNNAME)
        << "events are not reachable through the scripting interface";
}

TEST_F(ControlModuleTest, SnapTextReachesTheDebugOutputWithoutTheUploadQuery) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    const std::string text = R"({"URL":"HTTPS://127.0.0.1:8443/up?token=secret#frag","monitorNo":"C1"})";
    win32::DebugOutputCapture debug;
    ASSERT_EQ(Call(dispidPVX_Snap, {com::Variant(text)}), S_OK);
    EXPECT_TRUE(debug.contains(R"({"URL":"HTTPS://127.0.0.1:8443/up","monitorNo":"C1"})"));
    for (auto& line : debug.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    auto sent = HostLines("cmd 8 ");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "cmd 8 " + text) << "the host gets the whole text";
}

TEST_F(ControlModuleTest, MethodsWithoutAHostDoNothing) {
    Create();  // no site: no window, no host
    com::Variant result;
    ASSERT_EQ(Call(dispidPVX_StartPreview, {com::Variant(std::string("{}"))}, &result), S_OK);
    EXPECT_EQ(result.ToText(), "-1");
    ASSERT_EQ(Call(dispidPVX_SetLocalParam, {com::Variant(std::string("{}"))}), S_OK);
    EXPECT_TRUE(HostLog().empty());
    EXPECT_TRUE(sink_.events.empty());
}

TEST_F(ControlModuleTest, HostEventsAreFiredInOrder) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    sink_.events.clear();
    const std::string utf8 = "r\xC3\xA9sultat";
    // type,intParam,text items, as the host sends them.
    std::string batch =
        "1,-,oper|0,-,created|2,-,<label/>|3,-,ptz|6,-,ptzlog|7,3,|8,-,|8,0,|4,-,|5,-,|9,1,x|"
        "10,1," +
        utf8 + "|10,0,|10,-,none|11,1,|12,1,|1,-,<600>";
    ASSERT_EQ(Call(dispidPVX_SetLocalParam, {com::Variant("fire " + batch)}), S_OK);
    std::vector<Fired> expected = {
        {eventidFireOperLog, {"oper"}},      {eventidFireInsertLableEvent, {"<label/>"}},
        {eventidFirePTZLog, {"ptzlog"}},     {eventidFirePreviewResultEx, {"1"}},  // whatever window it names
        {eventidFirePreviewResultEx, {"0"}}, {eventidFireUploadResult, {"1"}},
        {eventidFireUploadMsgEx, {utf8}},    {eventidFireUploadResult, {"0"}},
        {eventidFireUploadMsgEx, {""}},      {eventidFireOperLog, {std::string(511, 'x')}},
    };
    ASSERT_TRUE(PumpUntil([&] { return sink_.events.size() >= expected.size(); }));
    Pump(100);
    EXPECT_EQ(sink_.events, expected);
}

TEST_F(ControlModuleTest, StartUpFailsInBoundedTimeWhenTheHostDoesNotReportItsWindow) {
    setenv("SCENECONTROL_HOST_WAIT_MS", "1500", 1);
    struct Case {
        const char* mode;
    } cases[] = {{"silent"}, {"window0"}, {"exit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(dir_ / "host.log");
        setenv("FAKE_HOST_MODE", c.mode, 1);
        Create();
        auto started = std::chrono::steady_clock::now();
        EXPECT_NE(Start(), S_OK);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::milliseconds(10000));
        EXPECT_EQ(sink_.events, (std::vector<Fired>{{eventidFireOncreate, {"0"}}}));
        EXPECT_EQ(Window(), nullptr);
        auto pids = HostPids();
        ASSERT_EQ(pids.size(), 1u);
        // The failed start-up's host is ended with the control's window.
        EXPECT_TRUE(PumpUntil([&] { return !ProcessAlive(pids[0]); }, 5000));
        com::Variant result;
        Call(dispidPVX_StartPreview, {com::Variant(std::string("{}"))}, &result);
        EXPECT_EQ(result.ToText(), "-1");
        Destroy();
        sink_.events.clear();
    }
}

TEST_F(ControlModuleTest, AHostReportingItsWindowWhileTheControlEndsDoesNoHarm) {
    // The host's window reports keep arriving on the pipe thread while the control closes.
    setenv("FAKE_HOST_MODE", "flood", 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Create();
        ASSERT_EQ(Start(), S_OK);
        EXPECT_NE(Window(), nullptr);
        Destroy();
        sink_.events.clear();
    }
    auto pids = HostPids();
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t pid : pids) EXPECT_TRUE(PumpUntil([&] { return !ProcessAlive(pid); }, 5000));
}

TEST_F(ControlModuleTest, AKilledHostIsNoticedAndStartedAgain) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(HostPids().size(), 1u);
    pid_t first = HostPids()[0];
    kill(first, SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return !ProcessAlive(first); }));
    Pump(200);  // the control learns of the closed pipe
    com::Variant result;
    ASSERT_EQ(Call(dispidPVX_StartPreview, {com::Variant(std::string("again"))}, &result), S_OK);
    EXPECT_EQ(result.ToText(), "0");
    auto pids = HostPids();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(ProcessAlive(pids[1]));
    EXPECT_EQ(HostLines("cmd ").back(), "cmd 1 again");
    EXPECT_EQ(HostLines("wnd ").size(), 2u) << "the new host is told the control's window";
    // Events of the new host reach the page.
    sink_.events.clear();
    Call(dispidPVX_SetLocalParam, {com::Variant(std::string("fire 7,0,"))});
    EXPECT_TRUE(PumpUntil([&] { return !sink_.events.empty(); }));
    EXPECT_EQ(sink_.events, (std::vector<Fired>{{eventidFirePreviewResultEx, {"1"}}}));
}

TEST_F(ControlModuleTest, AnotherClientOfThePipeIsRefusedWhileTheHostIsConnected) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    std::string start = HostLines("start ")[0];
    std::string guid = start.substr(start.rfind(' ') + 1);
    // An intruder connects to the same pipe and announces a window of its own.
    struct Intruder : ipc::IRpcService, TerminalService {};
    Intruder intruder;
    ipc::CRpcTerminalFrame frame;
    ASSERT_TRUE(frame.Init(static_cast<ipc::IRpcService*>(&intruder),
                           static_cast<ipc::IRpcClient*>(&intruder), nullptr,
                           ("\\\\.\\pipe\\" + guid).c_str(), 0x500000));
    intruder.SetCallTimeout(1000);
    oc::ExeWndReq request;
    request.set_exehwnd(777);
    oc::ExeWndRsp response;
    ipc::CRpcControllerEx controller(nullptr);
    std::thread call([&] { intruder.PostExeWndInfo(&controller, &request, &response, nullptr); });
    while (!call.joinable()) Pump(10);
    Pump(1500);
    call.join();
    EXPECT_TRUE(controller.Failed()) << "the intruder is not served";
    frame.UnInit();
    // The started host is still the one the control talks to.
    ASSERT_EQ(Call(dispidPVX_SetLanguageType, {com::Variant(std::string("en"))}), S_OK);
    EXPECT_EQ(HostLines("cmd ").back(), "cmd 7 en");
    MoveWindow(Window(), 0, 0, 320, 240, TRUE);
    EXPECT_EQ(HostLines("size ").back(), "size 0 0 320 240");
}

TEST_F(ControlModuleTest, ModuleStaysWhileTheControlLivesAndUnloadsAfterIt) {
    auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
    EXPECT_EQ(can_unload(), S_OK);
    Create();
    ASSERT_EQ(Start(), S_OK);
    pid_t host = HostPids().at(0);
    dlclose(module_);
    module_ = nullptr;
    CoFreeUnusedLibraries();
    std::string path = (dir_ / "libscenecontrol.so").string();
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr) << "a live control keeps its module";
    EXPECT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(still, "DllCanUnloadNow"))(), S_FALSE);
    dlclose(still);
    EXPECT_TRUE(ProcessAlive(host));
    // The page lets go of the control without closing it first: the host ends with it.
    if (point_) point_->Unadvise(cookie_);
    point_->Release();
    point_ = nullptr;
    object_->Release();
    object_ = nullptr;
    control_->Release();
    control_ = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return !ProcessAlive(host); }, 5000));
    CoFreeUnusedLibraries();
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "unloaded once nothing uses it";
    Pump(100);  // nothing of the unloaded module runs any more
}

TEST_F(ControlModuleTest, TheRealHostStartsAndAnswersALiveViewStart) {
    // The sample camera behind the sample platform server, both on loopback.
    platform_server::SamplePlatformServer platform;
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    UseTheRealHost();
    Create();
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(sink_.events, (std::vector<Fired>{{eventidFireOncreate, {"1"}}}));
    MoveWindow(Window(), 0, 0, 640, 480, TRUE);
    auto start = [&](int media_port) {
        com::Variant result;
        EXPECT_EQ(com::InvokeByName(control_, "PVX_StartPreview",
                                    {com::Variant(StartPreviewJson(platform.port(), media_port))}, &result),
                  S_OK);
        EXPECT_EQ(result.ToText(), "0");
    };
    // The camera plays in the one window of the first layout, which stays selected: the page
    // hears the start's result and then the selected window's state, both a success.
    start(camera.port());
    EXPECT_TRUE(PumpUntil([&] { return sink_.events.size() >= 3; }, 60000));
    Pump(500);
    ASSERT_EQ(sink_.events, (std::vector<Fired>{{eventidFireOncreate, {"1"}},
                                                {eventidFirePreviewResultEx, {"1"}},
                                                {eventidFirePreviewResultEx, {"1"}}}));
    // A camera that refuses the stream: the start is taken, and what the page then hears of
    // the wall is a failure, never a success.
    sink_.events.clear();
    start(1);
    EXPECT_TRUE(PumpUntil([&] { return !sink_.events.empty(); }, 20000));
    Pump(500);
    ASSERT_FALSE(sink_.events.empty());
    for (const Fired& fired : sink_.events) EXPECT_EQ(fired, (Fired{eventidFirePreviewResultEx, {"0"}}));
}

// The page's clicks reach the real host over its display socket, where the host's serving
// thread gives them to its windows: a click beside the host's open layout panel closes it at
// once, as a person's click on the host's window does.
TEST_F(ControlModuleTest, APageClickBesideTheHostsLayoutPanelClosesItAtOnce) {
    UseTheRealHost();
    HWND page = MakePage(0, 0, 640, 480);
    ASSERT_NO_FATAL_FAILURE(StartInPage(page, 640, 480));
    // The host's bottom toolbar (51 high) along the window's lower edge; its layout button
    // 28 wide at 52 from the right; the panel (246 x 240) right-aligned just above the toolbar.
    const POINT layoutButton{640 - 52 - 14, 480 - 51 + 25};
    const RECT panel{640 - 246, 480 - 51 - 240, 640, 480 - 51};
    auto area = [&](const RECT& r) {
        wt::Picture picture = wt::RenderWindow(Window());
        std::vector<DWORD> pixels;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++) pixels.push_back(picture.pixels[y * picture.width + x]);
        return pixels;
    };
    auto differing = [](const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
        return n;
    };
    // The host has drawn its toolbar.
    ASSERT_TRUE(wt::PumpUntil(
        [&] {
            std::vector<DWORD> strip = area(RECT{0, 480 - 51, 640, 480});
            return std::set<DWORD>(strip.begin(), strip.end()).size() > 3;
        },
        20000));
    const std::vector<DWORD> before = area(panel);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(win32::ClickEmbeddedWindow(Window(), layoutButton.x, layoutButton.y));
        ASSERT_TRUE(wt::PumpUntil([&] { return differing(area(panel), before) > before.size() / 2; }, 5000))
            << "no panel";
        const auto shown = std::chrono::steady_clock::now();
        ASSERT_TRUE(win32::ClickEmbeddedWindow(Window(), 100, 100));  // on the wall
        EXPECT_TRUE(wt::PumpUntil([&] { return differing(area(panel), before) < before.size() / 20; }, 5000))
            << "the panel stays";
        EXPECT_LT(std::chrono::steady_clock::now() - shown, std::chrono::seconds(3))
            << "closed by its timer, not by the click";
    }
    Destroy();
    DestroyWindow(page);
}

// A window's class and text, and those of its children in order, as "class:text".
std::vector<std::string> Describe(HWND hwnd) {
    auto one = [](HWND w) {
        char name[64] = {}, text[256] = {};
        GetClassNameA(w, name, sizeof name);
        GetWindowTextA(w, text, sizeof text);
        return std::string(name) + ":" + text;
    };
    std::vector<std::string> out = {one(hwnd)};
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        out.push_back(one(child));
    return out;
}

HWND ChildWithText(HWND parent, const std::string& wanted) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char text[256] = {};
        GetWindowTextA(child, text, sizeof text);
        if (wanted == text) return child;
    }
    return nullptr;
}

// Clicks the middle of `child` through its top-level window.
void ClickOn(HWND top, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(top, &middle);
    wt::Click(top, middle.x, middle.y);
}

TEST_F(ControlModuleTest, AboutBoxIsAModalDialogWithTheControlsNameVersionAndOk) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    struct Case {
        const char* how;
        std::function<void(HWND)> close;
    } cases[] = {
        {"OK", [](HWND modal) { ClickOn(modal, ChildWithText(modal, "OK")); }},
        {"Enter", [](HWND modal) { wt::KeyDown(VK_RETURN, modal); }},
        {"Escape", [](HWND modal) { wt::KeyDown(VK_ESCAPE, modal); }},
        {"close", [](HWND modal) { PostMessageA(modal, WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<std::string> seen;
        bool owner_enabled = true;
        int shown = 0;
        wt::SetModalStartHook([&](HWND modal) {
            ++shown;
            seen = Describe(modal);
            owner_enabled = IsWindowEnabled(Window()) != FALSE;
            if (c.how == std::string("OK")) {
                EXPECT_TRUE(
                    wt::RenderWindowToPng(modal, ::testing::TempDir() + "scenecontrol_about_box.png"));
            }
            c.close(modal);
        });
        // The call returns once the box is closed.
        ASSERT_EQ(Call(DISPID_ABOUTBOX, {}), S_OK);
        wt::SetModalStartHook(nullptr);
        EXPECT_EQ(shown, 1);
        // The children from the top of the z-order: the button, the version, the name, the icon.
        EXPECT_EQ(seen, (std::vector<std::string>{"ScenecontrolDialog:About Scenecontrol Control",
                                                  "ScenecontrolButton:OK", "ScenecontrolStatic:Version 1.0",
                                                  "ScenecontrolStatic:Scenecontrol Control",
                                                  "ScenecontrolStatic:"}));
        EXPECT_FALSE(owner_enabled) << "the control takes no input while the box shows";
        EXPECT_TRUE(IsWindowEnabled(Window()));
    }
    EXPECT_TRUE(HostLines("cmd ").empty()) << "the about box sends nothing to the host";
}

TEST_F(ControlModuleTest, PropertyPageIsMadeByItsProgIdAndShowsItsNote) {
    auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
    CLSID clsid;
    std::u16string prog_id = com::Utf16FromUtf8(kScenecontrolPropPageProgId);
    ASSERT_EQ(CLSIDFromProgID(prog_id.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ScenecontrolPropPage);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page)),
              S_OK);
    EXPECT_EQ(can_unload(), S_FALSE) << "a live page keeps the module";
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.title, "\xE5\xB8\xB8\xE8\xA7\x84");  // 常规
    EXPECT_EQ(info.size.cx, 250 * 6 / 4);
    EXPECT_EQ(info.size.cy, 62 * 13 / 8);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED) << "no window before Activate";

    // Shown in a frame of the test's own.
    Create();
    IUnknown* objects[] = {control_};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    HWND frame = MakePage(0, 0, 400, 140);
    ASSERT_NE(frame, nullptr);
    RECT area = {10, 10, 10 + info.size.cx, 10 + info.size.cy};
    ASSERT_EQ(page->Activate(frame, &area, TRUE), S_OK);
    HWND window = GetWindow(frame, GW_CHILD);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden until shown";
    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(Describe(window),
              (std::vector<std::string>{
                  "ScenecontrolDialog:\xE5\xB8\xB8\xE8\xA7\x84",
                  "ScenecontrolStatic:" + std::string("The control has no properties to set.")}));
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.right - placed.left, info.size.cx);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE) << "nothing to change";
    EXPECT_EQ(page->Apply(), S_OK);
    ASSERT_TRUE(wt::RenderWindowToPng(frame, ::testing::TempDir() + "scenecontrol_property_page.png"));
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    DestroyWindow(frame);
    page->Release();
    Destroy();
    EXPECT_EQ(can_unload(), S_OK) << "the page let go of the control and of the module";
}

TEST_F(ControlModuleTest, PropertiesVerbShowsThePageInAModalFrame) {
    Create();
    ASSERT_EQ(Start(), S_OK);
    std::vector<OLEVERB> verbs;
    ASSERT_EQ(object_->EnumVerbs(&verbs), S_OK);
    ASSERT_EQ(verbs.size(), 1u);
    EXPECT_EQ(verbs[0].lVerb, OLEIVERB_PROPERTIES);
    EXPECT_EQ(verbs[0].name, "&Properties...");
    ISpecifyPropertyPages* specify = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
    std::vector<CLSID> pages;
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    specify->Release();
    EXPECT_EQ(pages, std::vector<CLSID>{CLSID_ScenecontrolPropPage});

    struct Case {
        const char* button;
    } cases[] = {{"OK"}, {"Cancel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        std::vector<std::string> frame_seen, page_seen;
        bool page_visible = false;
        wt::SetModalStartHook([&](HWND modal) {
            frame_seen = Describe(modal);
            HWND page = ChildWithText(modal, "\xE5\xB8\xB8\xE8\xA7\x84");
            for (HWND child = GetWindow(modal, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                char name[64] = {};
                GetClassNameA(child, name, sizeof name);
                if (std::string(name) == "ScenecontrolDialog") page = child;
            }
            if (page) {
                page_seen = Describe(page);
                page_visible = IsWindowVisible(page) != FALSE;
            }
            if (c.button == std::string("OK")) {
                EXPECT_TRUE(
                    wt::RenderWindowToPng(modal, ::testing::TempDir() + "scenecontrol_properties.png"));
            }
            ClickOn(modal, ChildWithText(modal, c.button));
        });
        EXPECT_EQ(object_->DoVerb(OLEIVERB_PROPERTIES, &site_, nullptr), S_OK);
        wt::SetModalStartHook(nullptr);
        ASSERT_FALSE(frame_seen.empty()) << "the frame showed";
        EXPECT_EQ(frame_seen.front(), "ScenecontrolDialog:Scenecontrol Control Properties");
        EXPECT_EQ(
            std::count(frame_seen.begin(), frame_seen.end(), "ScenecontrolStatic:\xE5\xB8\xB8\xE8\xA7\x84"),
            1)
            << "the page's title as its tab";
        EXPECT_EQ(std::count(frame_seen.begin(), frame_seen.end(), "ScenecontrolButton:OK"), 1);
        EXPECT_EQ(std::count(frame_seen.begin(), frame_seen.end(), "ScenecontrolButton:Cancel"), 1);
        EXPECT_TRUE(page_visible);
        EXPECT_EQ(page_seen,
                  (std::vector<std::string>{"ScenecontrolDialog:\xE5\xB8\xB8\xE8\xA7\x84",
                                            "ScenecontrolStatic:The control has no properties to set."}));
    }
    // Verbs the control does not offer.
    for (LONG verb : {0L, -1L, 1L})
        EXPECT_EQ(object_->DoVerb(verb, &site_, nullptr), OLEOBJ_E_INVALIDVERB) << verb;
    // A page that cannot be made shows no frame and says why.
    com::Registry registry;
    ASSERT_TRUE(registry.Load((dir_ / "registry").string()));
    registry.DeleteTree("CLSID\\" + com::TextFromGuid(CLSID_ScenecontrolPropPage));
    ASSERT_TRUE(registry.Save());
    int shown = 0;
    wt::SetModalStartHook([&](HWND modal) {
        ++shown;
        PostMessageA(modal, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(object_->DoVerb(OLEIVERB_PROPERTIES, &site_, nullptr), REGDB_E_CLASSNOTREG);
    wt::SetModalStartHook(nullptr);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(IsWindowEnabled(Window()));
}

// A page on an X server (an Xvfb of the test): the real host's window is an X child of the
// control's, so the server shows the host's wall playing inside the page's window, as the
// page's picture in memory shows it.
TEST_F(ControlModuleTest, OnAnXServerTheHostsWallPlaysInsideThePagesWindow) {
    xserver::Xvfb x(1024, 768);
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(win32::screen::Attach(x.name().c_str()));
    HostOnServer hostOnServer(x.name());
    platform_server::SamplePlatformServer platform;
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    UseTheRealHost();
    HWND page = MakePage(40, 30, 640, 480, WS_POPUP | WS_SYSMENU | WS_VISIBLE);
    ASSERT_NO_FATAL_FAILURE(StartInPage(page, 640, 480));
    com::Variant result;
    ASSERT_EQ(com::InvokeByName(control_, "PVX_StartPreview",
                                {com::Variant(StartPreviewJson(platform.port(), camera.port()))}, &result),
              S_OK);
    EXPECT_TRUE(PumpUntil([&] { return sink_.events.size() >= 2; }, 60000));
    const uint32_t xpage = win32::screen::XWindowOf(page);
    ASSERT_NE(xpage, 0u);
    // The wall plays on the server: the upper part of the page changes.
    std::vector<uint32_t> first = x.Read(xpage, 0, 0, 640, 400);
    EXPECT_TRUE(PumpUntil([&] { return x.Read(xpage, 0, 0, 640, 400) != first; }, 20000));
    // The host's toolbar along the page's lower edge, as the server shows it, is what the
    // page's picture in memory shows there (fetched from the host over its socket).
    auto strip = [](const std::vector<DWORD>& pixels) {
        return std::vector<uint32_t>(pixels.end() - 640 * 30, pixels.end());
    };
    std::vector<uint32_t> inMemory, onServer;
    EXPECT_TRUE(PumpUntil(
        [&] {
            inMemory = strip(win32::testing::RenderWindow(page).pixels);
            std::vector<uint32_t> read = x.Read(xpage, 0, 450, 640, 30);
            onServer.assign(read.begin(), read.end());
            return inMemory == onServer;
        },
        10000));
    std::set<uint32_t> colours(onServer.begin(), onServer.end());
    EXPECT_GT(colours.size(), 3u) << "the toolbar's buttons, not a plain area";
    Destroy();
    DestroyWindow(page);
    win32::screen::Detach();
}

// A person on an X server clicks the open-folder button of the first tip of a freshly
// started host, its page's window away from the screen's corner: the folder of the snapshot
// reaches the desktop's file browser (xdg-open; a handler of the test's own stands in for the
// browser), on every fresh host.
TEST_F(ControlModuleTest, OnAnXServerTheFirstTipOfEachFreshHostOpensTheSnapshotsFolder) {
    xserver::Xvfb x(1280, 800);
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(x.SetWorkArea(0, 0, 1280, 760));  // a panel along the bottom, as a desktop has
    ASSERT_TRUE(win32::screen::Attach(x.name().c_str()));
    HostOnServer hostOnServer(x.name());
    xserver::DesktopHandler desktop(dir_.string(), {"inode/directory"});
    platform_server::SamplePlatformServer platform;
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    // GStreamer takes its time to start on a busy machine.
    SampleCameraProcess::Options slowStart;
    slowStart.startup_timeout_ms = 30000;
    SampleCameraProcess camera(slowStart);
    ASSERT_TRUE(camera.ok()) << camera.error();
    UseTheRealHost();
    // The host keeps its snapshots beside its program; the camera's name marks this test's.
    const fs::path snapshots = bin_ / "SnapShot";
    const std::string name = "Tip test " + std::to_string(getpid());
    struct Pictures {
        fs::path folder;
        std::string prefix;
        ~Pictures() {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(folder, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error))
                if (it->path().filename().string().rfind(prefix, 0) == 0) fs::remove(it->path(), error);
        }
    } pictures{snapshots, name};
    const RECT pageRect{40, 30, 680, 510};
    HWND page =
        MakePage(pageRect.left, pageRect.top, pageRect.right - pageRect.left, pageRect.bottom - pageRect.top);
    const uint32_t xpage = x.WaitForWindow([page] { return win32::screen::XWindowOf(page); });
    ASSERT_NE(xpage, 0u);
    // The bottom toolbar's snapshot button: 28 wide at 178 from the host's right edge, in the
    // middle of the 51-pixel strip.
    const POINT snapshotButton{pageRect.right - 178 - 14, pageRect.bottom - 51 + 25};
    // The tip's open-folder button, from the tip's top-left corner.
    const POINT openFolder{196 + 55, 70 + 14};
    auto isTip = [](const xserver::TopLevel& w) {
        return w.overrideRedirect && w.width == 318 && w.height == 106;
    };
    for (int host = 0; host < 4; host++) {
        SCOPED_TRACE("host " + std::to_string(host + 1));
        sink_.events.clear();
        ASSERT_NO_FATAL_FAILURE(
            StartInPage(page, pageRect.right - pageRect.left, pageRect.bottom - pageRect.top));
        com::Variant result;
        ASSERT_EQ(com::InvokeByName(control_, "PVX_StartPreview",
                                    {com::Variant(StartPreviewJson(platform.port(), camera.port(), name))},
                                    &result),
                  S_OK);
        ASSERT_TRUE(PumpUntil([&] { return sink_.events.size() >= 2; }, 60000)) << "no start result";
        ASSERT_EQ(sink_.events[1], (Fired{eventidFirePreviewResultEx, {"1"}}));
        // The person takes the snapshot once the tile plays: its moving picture changes the
        // wall's part of the page on the server, again and again.
        std::vector<uint32_t> last = x.Read(xpage, 0, 0, 640, 400);
        int changes = 0;
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::vector<uint32_t> now = x.Read(xpage, 0, 0, 640, 400);
                changes += now != last;
                last.swap(now);
                return changes >= 10;
            },
            30000))
            << "the tile shows no moving picture";
        ASSERT_TRUE(x.Xdotool(
            {"mousemove", "--sync", std::to_string(snapshotButton.x), std::to_string(snapshotButton.y)}));
        ASSERT_TRUE(x.Xdotool({"click", "1"}));
        xserver::TopLevel tip;
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const xserver::TopLevel& w : x.TopLevels())
                    if (isTip(w)) tip = w;
                return tip.window != 0;
            },
            20000))
            << "no tip came up on the server";
        ASSERT_TRUE(x.Xdotool({"mousemove", "--sync", std::to_string(tip.x + openFolder.x),
                               std::to_string(tip.y + openFolder.y)}));
        ASSERT_TRUE(x.Xdotool({"click", "1"}));
        EXPECT_EQ(desktop.Received(1), std::vector<std::string>{snapshots.string()});
        desktop.Clear();
        Destroy();
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::vector<xserver::TopLevel> shown = x.TopLevels();
                return std::none_of(shown.begin(), shown.end(), isTip);
            },
            20000))
            << "the tip outlived its host";
    }
    DestroyWindow(page);
    win32::screen::Detach();
}

TEST_F(ControlModuleTest, RegistrationWritesAndRemovesTheClassKeys) {
    com::Registry registry;
    ASSERT_TRUE(registry.Load((dir_ / "registry").string()));
    std::string clsid = com::TextFromGuid(CLSID_Scenecontrol);
    std::string value;
    struct Case {
        std::string key, name, value;
    } cases[] = {
        {"CLSID\\" + clsid, "", "Scenecontrol Control"},
        {"CLSID\\" + clsid + "\\ProgID", "", kScenecontrolProgId},
        {"CLSID\\" + clsid + "\\MiscStatus\\1", "", "131473"},
        {"CLSID\\" + clsid + "\\InprocServer32", "", (dir_ / "libscenecontrol.so").string()},
        {"CLSID\\" + clsid + "\\Implemented Categories\\" + com::TextFromGuid(CATID_SafeForScripting), "",
         ""},
        {"Component Categories\\" + com::TextFromGuid(CATID_SafeForInitializing), "409",
         "Controls safely initializable from persistent data"},
        {std::string(kScenecontrolProgId) + "\\CLSID", "", clsid},
        {"TypeLib\\" + com::TextFromGuid(LIBID_ScenecontrolLib) + "\\1.0", "", "ScenecontrolLib"},
        {"CLSID\\" + com::TextFromGuid(CLSID_ScenecontrolPropPage), "", "Scenecontrol Property Page"},
        {"CLSID\\" + com::TextFromGuid(CLSID_ScenecontrolPropPage) + "\\ProgID", "",
         kScenecontrolPropPageProgId},
        {std::string(kScenecontrolPropPageProgId) + "\\CLSID", "",
         com::TextFromGuid(CLSID_ScenecontrolPropPage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(registry.GetValue(c.key, c.name, &value));
        EXPECT_EQ(value, c.value);
    }
    auto unregister = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllUnregisterServer"));
    ASSERT_EQ(unregister(), S_OK);
    ASSERT_TRUE(registry.Load((dir_ / "registry").string()));
    EXPECT_FALSE(registry.HasKey("CLSID\\" + clsid));
    EXPECT_FALSE(registry.HasKey(kScenecontrolProgId));
    EXPECT_FALSE(registry.HasKey(kScenecontrolPropPageProgId));
    // A registry that cannot be written.
    setenv("SCENE_COM_REGISTRY", (dir_ / "no-folder-file" / "x" / "registry").c_str(), 1);
    std::ofstream(dir_ / "no-folder-file") << "a file where the folder would be";
    auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
    EXPECT_EQ(register_server(), SELFREG_E_TYPELIB);
}

}  // namespace
