// scenepage: stands in for a web page and its browser. It registers and loads the control
// module, creates the control in a window of its own, runs calls from a script file and from
// its command line, and prints every event the control fires and every call's result, one per
// line, each with what it means:
//   event <name> [<number>]: <meaning>      for example "event FireOncreate 1: the control ..."
//   call <method>: <meaning>                for example "call TestIsOcxInstalled: installed: yes"
// A start's answer is the next FirePreviewResultEx; the others say that they report the chosen
// tile again (the host sends its state whenever another tile is chosen or one is closed).
//
//   scenepage [--module PATH] [--size WxH] [--keep-going] [--script FILE] [LINE ...]
// --keep-going runs the lines after a failed one too (the exit status still says 1).
//
// Lines (script lines and command-line arguments alike; "#" starts a comment line):
//   call <method> [text]      calls a scripting method by name; prints "call <method>: <meaning>"
//   invoke <dispid> [text]    the same by dispatch identifier
//   resize <left> <top> <width> <height>
//   wait <ms>                 runs the page's message loop for that long (events arrive)
//   waitevent <name> [ms]     runs it until that event was fired (default 30000 ms); fails after
//   click <x> <y>             a click at a point of the control's window, where the host's
//                             window (or one of its pop-ups) shows
//   move <x> <y>              the mouse moved to such a point
//   type <text>               text typed on the keyboard into the host's focused window
//   png <path>                writes the control's window as a PNG picture
//   verb <number>             carries out one of the control's verbs (-7: Properties)
// A dialog the control shows modally (the about box, the property frame) is printed as
// "dialog <caption>: <text> | <text> ..." and closed with OK, as a user who read it would.
//   screenpng <path>          writes what the X server shows of the control's window (read
//                             back from it), when the windows are on a screen
//
// On a screen (DISPLAY set, see platform/win32) the page's window stays open after the last
// line until the person closes it, or for SCENEPAGE_SHOW_SECONDS seconds when that is set
// (0: closes at once).
// Exit status: 0 when every line ran, 1 on a failed line, 2 when the control could not be made.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScenecontrolIds.h"
#include "com/com.h"
#include "win32/display.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/testing.h"
#include "win32/screen.h"
#include "win32/window.h"

namespace {

const char* EventName(DISPID id) {
    switch (id) {
        case eventidFireSelCamera:
            return "FireSelCamera";
        case eventidFireOperLog:
            return "FireOperLog";
        case eventidFireInsertLableEvent:
            return "FireInsertLableEvent";
        case eventidFirePTZLog:
            return "FirePTZLog";
        case eventidFireCreateWindowOK:
            return "FireCreateWindowOK";
        case eventidFirePTZSetResult:
            return "FirePTZSetResult";
        case eventidFireOncreate:
            return "FireOncreate";
        case eventidFireUploadMsg:
            return "FireUploadMsg";
        case eventidFirePreviewResult:
            return "FirePreviewResult";
        case eventidFirePreviewResultEx:
            return "FirePreviewResultEx";
        case eventidFireUploadResult:
            return "FireUploadResult";
        case eventidFireUploadMsgEx:
            return "FireUploadMsgEx";
        default:
            return "unknown";
    }
}

// What an event says, for a person reading the page's output; `answers_start` is true for a
// preview result that answers a start.
std::string EventMeaning(DISPID id, const std::vector<std::string>& arguments, bool answers_start) {
    const std::string first = arguments.empty() ? std::string() : arguments[0];
    const bool yes = first == "1";
    switch (id) {
        case eventidFireOncreate:
            return yes ? "the control's window is made and its host program runs"
                       : "the control did not start (its host program did not come in time)";
        case eventidFirePreviewResultEx:
            if (answers_start) return yes ? "live view started" : "live view did not start";
            return std::string(yes ? "the chosen tile plays live view"
                                   : "the chosen tile shows no live view") +
                   " (not a start's answer: the host reports the chosen tile whenever another tile is chosen "
                   "or one is closed)";
        case eventidFireUploadResult:
            return yes ? "the snapshot was uploaded" : "the snapshot's upload failed";
        case eventidFireUploadMsgEx:
            return "the upload server answered: " + first;
        case eventidFireInsertLableEvent:
            return "a label was added: " + first;
        case eventidFireOperLog:
            return "operation log: " + first;
        case eventidFirePTZLog:
            return "PTZ log: " + first;
        default:
            return "event of the control";
    }
}

// What a call's result says, for a person reading the page's output.
std::string ResultMeaning(const std::string& member, const std::string& value) {
    if (member == "TestIsOcxInstalled" || member == "9") return "installed: yes";
    if (member == "AboutBox" || member == "-552") return "the about box was shown and closed";
    if (member == "PVX_StartPreview" || member == "2") {
        if (value == "0") return "the start went to the host; its answer is the next FirePreviewResultEx";
        return "not sent: the control has no connection to its host (" + value + ")";
    }
    if (value == "empty") return "sent to the host";
    return "done, result " + value;
}

// The page's event sink: prints each event and remembers which were seen.
class EventSink : public IDispatch {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__DScenecontrolEvents) {
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, void*, UINT*) override {
        std::string line = std::string("event ") + EventName(id);
        std::vector<std::string> arguments;
        bool texts = false;
        for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
            com::Variant argument;
            VariantCopy(argument.get(), &params->rgvarg[i - 1]);
            std::string text = argument.ToText();
            for (char& c : text)
                if (c == '\n' || c == '\r') c = ' ';
            texts = texts || argument.get()->vt == VT_BSTR;
            arguments.push_back(text);
        }
        // Numbers stay on the line before the meaning; texts are part of the meaning.
        if (!texts)
            for (const std::string& argument : arguments) line += " " + argument;
        const bool answers_start = id == eventidFirePreviewResultEx && starts_waiting > 0;
        if (answers_start) --starts_waiting;
        line += ": " + EventMeaning(id, arguments, answers_start);
        printf("%s\n", line.c_str());
        fflush(stdout);
        seen.push_back(EventName(id));
        return S_OK;
    }
    std::vector<std::string> seen;
    int starts_waiting = 0;  // starts sent whose answer has not come yet
};

class Site : public IOleClientSite {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
            *object = static_cast<IOleClientSite*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

void Pump(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
}

bool g_closed = false;  // the person closed the page's window

LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        g_closed = true;  // the control is taken down in order after the loop
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// On a screen: the page stays for the person to watch, until closed or for the set time.
void StayOnScreen() {
    if (!win32::screen::Attached()) return;
    const char* seconds = std::getenv("SCENEPAGE_SHOW_SECONDS");
    if (seconds && *seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(atol(seconds));
        while (!g_closed && std::chrono::steady_clock::now() < until) Pump(50);
        return;
    }
    printf("page on the screen %s: close its window to end\n", win32::screen::DisplayName());
    fflush(stdout);
    while (!g_closed) Pump(50);
}

std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rest.substr(start);
}

std::string WindowText(HWND hwnd) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

// Prints a modal dialog with the texts of its windows, then closes it with OK.
void ReadAndClose(HWND dialog) {
    std::string line = "dialog " + WindowText(dialog) + ":";
    std::vector<HWND> windows;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        windows.push_back(child);
    // Children come top of the z-order first, that is the last made first.
    std::reverse(windows.begin(), windows.end());
    const char* separator = " ";
    for (size_t i = 0; i < windows.size(); ++i) {
        for (HWND inner = GetWindow(windows[i], GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT))
            windows.push_back(inner);
        const std::string text = WindowText(windows[i]);
        if (text.empty()) continue;
        line += separator + text;
        separator = " | ";
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

struct Page {
    IDispatch* control = nullptr;
    HWND window = nullptr;
    HWND control_window = nullptr;
    EventSink sink;

    bool Run(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb.empty() || verb[0] == '#') return true;
        if (verb == "call" || verb == "invoke") {
            std::string member;
            in >> member;
            std::string text = Rest(in);
            std::vector<com::Variant> arguments;
            bool takes_text = !(member == "AboutBox" || member == "TestIsOcxInstalled" || member == "-552" ||
                                member == "9");
            if (takes_text) arguments.emplace_back(text);
            // Counted before the call, in case the answer comes while the call runs.
            const bool start = member == "PVX_StartPreview" || member == "2";
            if (start) ++sink.starts_waiting;
            com::Variant result;
            HRESULT hr = verb == "call"
                             ? com::InvokeByName(control, member, arguments, &result)
                             : com::InvokeMethod(control, DISPID(atol(member.c_str())), arguments, &result);
            const std::string value = result.ToText();
            if (start && (FAILED(hr) || value != "0") && sink.starts_waiting > 0) --sink.starts_waiting;
            if (FAILED(hr)) {
                printf("error %s 0x%08X\n", member.c_str(), unsigned(hr));
                return false;
            }
            printf("call %s: %s\n", member.c_str(), ResultMeaning(member, value).c_str());
            fflush(stdout);
            return true;
        }
        if (verb == "resize") {
            int left = 0, top = 0, width = 0, height = 0;
            if (!(in >> left >> top >> width >> height)) return false;
            return MoveWindow(control_window, left, top, width, height, TRUE);
        }
        if (verb == "wait") {
            int ms = 0;
            in >> ms;
            Pump(ms);
            return true;
        }
        if (verb == "waitevent") {
            std::string name;
            int ms = 30000;
            in >> name >> ms;
            for (int waited = 0; waited <= ms; waited += 20) {
                for (auto& seen : sink.seen)
                    if (seen == name) {
                        sink.seen.erase(std::find(sink.seen.begin(), sink.seen.end(), name));
                        return true;
                    }
                Pump(20);
            }
            printf("error waitevent %s: not fired\n", name.c_str());
            return false;
        }
        if (verb == "click" || verb == "move") {
            int x = 0, y = 0;
            if (!(in >> x >> y)) return false;
            if (verb == "click" ? win32::ClickEmbeddedWindow(control_window, x, y)
                                : win32::MoveOverEmbeddedWindow(control_window, x, y))
                return true;
            printf("error %s %d %d: no window of the host there\n", verb.c_str(), x, y);
            return false;
        }
        if (verb == "type") {
            std::string text = Rest(in);
            if (win32::TypeIntoEmbeddedWindow(control_window, text.c_str())) return true;
            printf("error type: no focused window of the host\n");
            return false;
        }
        if (verb == "verb") {
            long number = 0;
            if (!(in >> number)) return false;
            com::ComPtr<IOleObject> object;
            HRESULT hr = control->QueryInterface(IID_IOleObject, object.put_void());
            if (SUCCEEDED(hr)) hr = object->DoVerb(number, nullptr, window);
            printf("%s verb %ld 0x%08X\n", SUCCEEDED(hr) ? "result" : "error", number, unsigned(hr));
            fflush(stdout);
            return SUCCEEDED(hr);
        }
        if (verb == "png") {
            std::string path = Rest(in);
            Pump(50);
            return win32::RenderWindowToPng(control_window, path.c_str());
        }
        if (verb == "screenpng") {
            std::string path = Rest(in);
            Pump(50);
            win32::screen::WaitPresented();
            if (win32::screen::ReadBackToPng(control_window, path.c_str())) return true;
            printf("error screenpng: the window is not on a screen\n");
            return false;
        }
        printf("error unknown line: %s\n", line.c_str());
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::string module_path = (self / "libscenecontrol.so").string();
    int width = 800, height = 600;
    std::vector<std::string> lines;
    bool keep_going = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--module" && i + 1 < argc) {
            module_path = argv[++i];
        } else if (arg == "--keep-going") {
            keep_going = true;
        } else if (arg == "--size" && i + 1 < argc) {
            sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (arg == "--script" && i + 1 < argc) {
            std::ifstream script(argv[++i]);
            if (!script) {
                fprintf(stderr, "scenepage: cannot read %s\n", argv[i]);
                return 2;
            }
            for (std::string line; std::getline(script, line);) lines.push_back(line);
        } else {
            lines.push_back(arg);
        }
    }

    // Register the module (as an installer would), then create the control by its ProgID.
    void* module = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto register_server =
        module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!register_server || FAILED(register_server())) {
        fprintf(stderr, "scenepage: cannot register %s: %s\n", module_path.c_str(), module ? "" : dlerror());
        return 2;
    }
    CLSID clsid;
    std::u16string prog_id = com::Utf16FromUtf8(kScenecontrolProgId);
    Page page;
    if (FAILED(CLSIDFromProgID(prog_id.c_str(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&page.control)))) {
        fprintf(stderr, "scenepage: cannot create %s\n", kScenecontrolProgId);
        return 2;
    }
    dlclose(module);  // CoCreateInstance holds its own reference

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &PageProc;
    wc.lpszClassName = "ScenePage";
    RegisterClassExA(&wc);
    win32::testing::SetModalStartHook(&ReadAndClose);
    page.window = CreateWindowExA(0, "ScenePage", "scene page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                                  height, nullptr, nullptr, nullptr, nullptr);

    com::ComPtr<IConnectionPointContainer> container;
    com::ComPtr<IConnectionPoint> point;
    com::ComPtr<IOleObject> object;
    com::ComPtr<IOleWindow> ole_window;
    DWORD cookie = 0;
    Site site;
    int status = 0;
    if (FAILED(page.control->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
        FAILED(container->FindConnectionPoint(DIID__DScenecontrolEvents, point.put())) ||
        FAILED(point->Advise(&page.sink, &cookie)) ||
        FAILED(page.control->QueryInterface(IID_IOleObject, object.put_void())) ||
        FAILED(page.control->QueryInterface(IID_IOleWindow, ole_window.put_void())) ||
        FAILED(object->SetClientSite(&site)) || FAILED(ole_window->GetWindow(&page.control_window))) {
        fprintf(stderr, "scenepage: the control did not start\n");
        status = 2;
    } else {
        SetParent(page.control_window, page.window);
        ShowWindow(page.control_window, SW_SHOW);
        MoveWindow(page.control_window, 0, 0, width, height, TRUE);
        Pump(10);
        for (const std::string& line : lines) {
            if (!page.Run(line)) {
                fprintf(stderr, "scenepage: failed: %s\n", line.c_str());
                status = 1;
                if (!keep_going) break;
            }
        }
        Pump(10);
        StayOnScreen();
    }
    if (point && cookie) point->Unadvise(cookie);
    if (object) object->Close(0);
    point.reset();
    container.reset();
    object.reset();
    ole_window.reset();
    page.control->Release();
    DestroyWindow(page.window);
    CoFreeUnusedLibraries();
    return status;
}
