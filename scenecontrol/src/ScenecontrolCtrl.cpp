/*
 * Runs a separate host process and shows its window inside the control's own. Receiving a client
 * site creates the window, whose creation opens a pipe, starts the host and waits for it to report
 * its window. Script calls come in through Invoke and leave as numbered commands over the pipe.
 * Host events arrive on the pipe's thread, are posted to the window as heap records and are fired
 * to the page from there. When the host's pipe closes the connection is cleared, and the next
 * command starts a new host.
 */
#include "ScenecontrolCtrl.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScenecontrolDialogs.h"
#include "ScenecontrolModule.h"
#include "qlog/qlog.h"
#include "win32/codepage.h"
#include "win32/display.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"

namespace {

constexpr char kWindowClass[] = "ScenecontrolCtrl";
constexpr DWORD kInputIdleWait = 10000;
constexpr DWORD kDefaultHostWindowWait = 30000;

struct MemberName {
    const char* name;
    DISPID id;
};
// A name added here also needs a case in Invoke; without one the lookup succeeds but the call ends
// in DISP_E_MEMBERNOTFOUND.
const MemberName kMembers[] = {
    {"AboutBox", dispidAboutBox},
    {"PVX_SetLocalParam", dispidPVX_SetLocalParam},
    {"PVX_StartPreview", dispidPVX_StartPreview},
    {"PVX_Set3DMode", dispidPVX_Set3DMode},
    {"PVX_SetSpeed", dispidPVX_SetSpeed},
    {"PVX_ShowExceptionMsg", dispidPVX_ShowExceptionMsg},
    {"PVX_SetPTZPoint", dispidPVX_SetPTZPoint},
    {"PVX_SetLanguageType", dispidPVX_SetLanguageType},
    {"PVX_Snap", dispidPVX_Snap},
    {"TestIsOcxInstalled", dispidTestIsOcxInstalled},
};

// The BSTR as narrow text of the ANSI code page; null or empty gives "".
std::string AnsiFromBstr(BSTR text) {
    if (!text || SysStringLen(text) == 0) return {};
    std::wstring wide = com::WideFromUtf16(std::u16string(text, SysStringLen(text)));
    // This first call only measures. The explicit length means no terminator is counted, so the
    // string gets exactly the text's bytes, including those after an embedded NUL.
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// Narrow text of `code_page` as a UTF-8 text for a BSTR argument.
std::string Utf8FromCodePage(UINT code_page, const char* text) {
    int length = int(strlen(text));
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (length == 0) return {};
    int size = MultiByteToWideChar(code_page, 0, text, length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(code_page, 0, text, length, wide.data(), size);
    return com::Utf8FromUtf16(com::Utf16FromWide(wide));
}

// Finds the module that contains this very function, which is the control's library and not the
// program that loaded it. The reference count stays unchanged, so callers must not free the
// handle.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

bool CScenecontrolCtrl::EnsureWindowClass() {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    // The class is shared by the controls of the process. Registering it a second time would fail,
    // so an existing one counts as success.
    if (GetClassInfoExA(nullptr, kWindowClass, &wc)) return true;
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &CScenecontrolCtrl::WindowProc;
    wc.lpszClassName = kWindowClass;
    return RegisterClassExA(&wc) != 0;
}

void CScenecontrolCtrl::RemoveWindowClass() {
    UnregisterClassA(kWindowClass, nullptr);
}

CScenecontrolCtrl::CScenecontrolCtrl() : events_(static_cast<IDispatch*>(this), DIID__DScenecontrolEvents) {
    scenecontrol::ObjectCreated();
}

CScenecontrolCtrl::~CScenecontrolCtrl() {
    // A container may drop its last reference without calling Close. The window has to go while
    // the members its procedure uses are still alive.
    Close(0);
    events_.UnadviseAll();
    scenecontrol::ObjectDestroyed();
}

DWORD CScenecontrolCtrl::HostWindowWait() {
    const char* text = getenv("SCENECONTROL_HOST_WAIT_MS");
    if (!text || !*text) return kDefaultHostWindowWait;
    char* end = nullptr;
    // Accepts whole decimal numbers from 1 to 3600000 milliseconds: "5000" gives 5000, while "5s",
    // "0" and "4000000" give the default. A negative number wraps to a huge value and so also
    // gives the default.
    unsigned long value = strtoul(text, &end, 10);
    return (*end || value == 0 || value > 3600000) ? kDefaultHostWindowWait : DWORD(value);
}

// ---- COM ----

HRESULT CScenecontrolCtrl::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // Several bases derive from IUnknown, so its pointer is taken from one fixed base: COM
    // compares IUnknown pointers to decide whether two interfaces belong to the same object.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__DScenecontrol) {
        *object = static_cast<IDispatch*>(this);
    } else if (iid == IID_IOleObject) {
        *object = static_cast<IOleObject*>(this);
    } else if (iid == IID_IOleWindow) {
        *object = static_cast<IOleWindow*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else if (iid == IID_ISpecifyPropertyPages) {
        *object = static_cast<ISpecifyPropertyPages*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CScenecontrolCtrl::AddRef() {
    return ++references_;
}

ULONG CScenecontrolCtrl::Release() {
    // The count is copied first because the member no longer exists once the object has deleted
    // itself.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT CScenecontrolCtrl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    std::string name = com::Utf8FromUtf16(names[0]);
    // Names after the first are argument names, and this control knows none. For a known method
    // with count 2, ids[0] gets its id, ids[1] stays DISPID_UNKNOWN, and the answer is
    // DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (const MemberName& member : kMembers) {
        if (strcasecmp(member.name, name.c_str()) == 0) {
            ids[0] = member.id;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT CScenecontrolCtrl::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, void*,
                                  UINT* argument_error) {
    UINT count = params ? params->cArgs : 0;
    auto no_arguments = [&]() { return count == 0 ? S_OK : DISP_E_BADPARAMCOUNT; };
    BSTR text = nullptr;
    // Accepts exactly one argument. VT_EMPTY leaves the text null, which later becomes an empty
    // command text; other types, numbers and by-reference strings included, are refused and not
    // converted. The BSTR still belongs to the caller.
    auto one_text = [&]() -> HRESULT {
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        const VARIANT& argument = params->rgvarg[0];
        if (argument.vt == VT_BSTR) {
            text = argument.bstrVal;
            return S_OK;
        }
        if (argument.vt == VT_EMPTY) return S_OK;
        if (argument_error) *argument_error = 0;
        return DISP_E_TYPEMISMATCH;
    };
    HRESULT hr = S_OK;
    switch (id) {
        case dispidAboutBox:
            if ((hr = no_arguments()) == S_OK) AboutBox();
            return hr;
        case dispidTestIsOcxInstalled:
            // The successful call is itself the answer; no value is put into the result.
            return no_arguments();
        case dispidPVX_StartPreview:
            if ((hr = one_text()) != S_OK) return hr;
            {
                LONG answer = PVX_StartPreview(text);
                // The result is null when the caller does not want the return value; the command
                // has been sent either way.
                if (result) {
                    VariantClear(result);
                    result->vt = VT_I4;
                    result->lVal = answer;
                }
            }
            return S_OK;
        case dispidPVX_SetLocalParam:
        case dispidPVX_Set3DMode:
        case dispidPVX_SetSpeed:
        case dispidPVX_ShowExceptionMsg:
        case dispidPVX_SetPTZPoint:
        case dispidPVX_SetLanguageType:
        case dispidPVX_Snap:
            // These methods share one argument check and return nothing to the script, so S_OK
            // means that the argument was accepted, not that the host received the command.
            if ((hr = one_text()) != S_OK) return hr;
            switch (id) {
                case dispidPVX_SetLocalParam:
                    PVX_SetLocalParam(text);
                    break;
                case dispidPVX_Set3DMode:
                    PVX_Set3DMode(text);
                    break;
                case dispidPVX_SetSpeed:
                    PVX_SetSpeed(text);
                    break;
                case dispidPVX_ShowExceptionMsg:
                    PVX_ShowExceptionMsg(text);
                    break;
                case dispidPVX_SetPTZPoint:
                    PVX_SetPTZPoint(text);
                    break;
                case dispidPVX_SetLanguageType:
                    PVX_SetLanguageType(text);
                    break;
                default:
                    PVX_Snap(text);
                    break;
            }
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CScenecontrolCtrl::SetClientSite(IOleClientSite* site) {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference in between.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    // The window, and with it the whole start-up, comes into being as soon as there is a
    // site; the container re-parents and sizes it later.
    if (site_ && !window_) {
        if (!EnsureWindowClass()) return E_FAIL;
        // The returned handle is not needed: WM_NCCREATE stores it in window_, and WM_NCDESTROY
        // clears it again when start-up fails and the window is destroyed. That is why the next
        // line tests window_. After a failure, setting a site again makes a new attempt.
        CreateWindowExA(0, kWindowClass, "Scenecontrol", WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                        0, 0, nullptr, nullptr, nullptr, this);
        if (!window_) return E_FAIL;
    }
    return S_OK;
}

HRESULT CScenecontrolCtrl::Close(DWORD) {
    // DestroyWindow runs OnDestroy before it returns, so the pipe and the host have ended by the
    // next line. A second Close, such as the destructor's, finds both members null and does
    // nothing.
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    if (site_) site_->Release();
    site_ = nullptr;
    return S_OK;
}

HRESULT CScenecontrolCtrl::EnumVerbs(std::vector<OLEVERB>* verbs) {
    if (!verbs) return E_POINTER;
    *verbs = {{OLEIVERB_PROPERTIES, scenecontrol::kVerbProperties, 0, OLEVERBATTRIB_ONCONTAINERMENU}};
    return S_OK;
}

HRESULT CScenecontrolCtrl::DoVerb(LONG verb, IOleClientSite*, HWND parent) {
    if (verb == OLEIVERB_PROPERTIES) return OnProperties(parent);
    return OLEOBJ_E_INVALIDVERB;
}

HRESULT CScenecontrolCtrl::GetPages(std::vector<CLSID>* pages) {
    if (!pages) return E_POINTER;
    *pages = {CLSID_ScenecontrolPropPage};
    return S_OK;
}

HRESULT CScenecontrolCtrl::OnProperties(HWND parent) {
    std::vector<CLSID> pages;
    GetPages(&pages);
    // The frame holds the control while it shows.
    return scenecontrol::ShowPropertyFrame(parent ? parent : window_,
                                           std::string(scenecontrol::kControlTypeName) + " Properties",
                                           static_cast<IDispatch*>(this), pages);
}

HRESULT CScenecontrolCtrl::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
}

HRESULT CScenecontrolCtrl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    if (iid != DIID__DScenecontrolEvents) {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *point = &events_;
    events_.AddRef();
    return S_OK;
}

// ---- window ----

LRESULT CALLBACK CScenecontrolCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that come before WM_NCCREATE or after WM_NCDESTROY, hence the checks in
    // the cases below.
    auto* self = reinterpret_cast<CScenecontrolCtrl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            self = static_cast<CScenecontrolCtrl*>(create->lpCreateParams);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            // Set here and not after CreateWindowExA returns, because OnCreate already needs it:
            // the handle is sent to the host, and the pipe's callbacks post to it.
            self->window_ = hwnd;
            return TRUE;
        }
        case WM_CREATE:
            // An answer of -1 makes the window's creation fail.
            return self ? self->OnCreate() : -1;
        case WM_DESTROY:
            if (self) self->OnDestroy();
            return 0;
        case WM_NCDESTROY:
            if (self && self->window_ == hwnd) self->window_ = nullptr;
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            return 0;
        case WM_SIZE:
            if (self) self->OnSize();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT bounds;
            GetClientRect(hwnd, &bounds);
            if (self) self->OnDraw(dc, bounds);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_FIRE_EVENT:
            // The message carries ownership of its record, so it must be freed even when no
            // control is left to take it.
            if (!self) {
                delete reinterpret_cast<FireEventRecord*>(lParam);
                return 0;
            }
            return self->OnFireEvent(wParam, reinterpret_cast<FireEventRecord*>(lParam));
        case WM_HOST_GONE:
            if (self) self->OnHostGone();
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

bool CScenecontrolCtrl::PreTranslateMessage(const MSG* msg) {
    return msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
}

void CScenecontrolCtrl::OnDraw(HDC dc, const RECT& bounds) {
    FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    Ellipse(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
}

int CScenecontrolCtrl::OnCreate() {
    // Tells the page with a 0 and makes the window's creation fail. Whatever was already made
    // stays in the members; OnDestroy tests each one, so it can clean up after a start-up that
    // stopped at any step.
    auto fail = [this](const char* why) {
        if (why) OutputDebugStringA(why);
        Fire(eventidFireOncreate, {com::Variant(LONG(0))});
        return -1;
    };
    // Auto-reset and initially unsignaled: one successful wait uses up one window report.
    host_window_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!host_window_event_) return fail("CreateEvent fail");
    // A fresh GUID gives each control a pipe name of its own. The text is kept because a restarted
    // host gets the same name.
    GUID guid;
    CoCreateGuid(&guid);
    guid_text_ = com::TextFromGuid(guid);
    endpoint_ = new (std::nothrow) CenterServiceImply();
    if (!endpoint_) return fail(nullptr);
    endpoint_->SetConnectFunc([this](void* connection) { OnConnect(connection); });
    // While the started host is connected, nobody else is served on its pipe.
    endpoint_->SetAcceptFunc([this](void*) { return connection_.load() == nullptr; });
    // Runs on the pipe's thread. The exchange succeeds only if the closed client is the current
    // host, so another client's closing changes nothing. The connection is cleared at once, which
    // lets the next command notice, while the process clean-up is posted to the window's thread.
    endpoint_->SetDisconnectFunc([this](void* connection) {
        void* expected = connection;
        if (connection_.compare_exchange_strong(expected, nullptr)) PostMessageA(window_, WM_HOST_GONE, 0, 0);
    });
    endpoint_->SetFireEventCallback(&CScenecontrolCtrl::OnFireEventCallback, this);
    endpoint_->SetExeWndCallback(&CScenecontrolCtrl::OnExeWnd, this);
    // The pipe must be listening before the process starts, or the host could look for it too
    // early.
    if (!endpoint_->InitTransfer(guid_text_.c_str())) return fail("InitTransfer fail");
    if (!__StartNewProcess(guid_text_.c_str())) return fail("__StartNewProcess fail");
    Fire(eventidFireOncreate, {com::Variant(LONG(1))});
    OutputDebugStringA("Oncreate success");
    return 0;
}

bool CScenecontrolCtrl::__StartNewProcess(const char* guid_text) {
    char module_path[MAX_PATH + 1] = {};
    GetModuleFileNameA(ThisModule(), module_path, MAX_PATH);
    std::string program = module_path;
    // The host is expected beside the module: "C:\app\control.ocx" gives "C:\app\scenehost.exe". A
    // path without a backslash gives "\scenehost.exe".
    program = program.substr(0, program.rfind('\\') == std::string::npos ? 0 : program.rfind('\\')) +
              "\\scenehost.exe";
    std::wstring application(program.begin(), program.end());
    // The command line is the GUID text alone, without a program name, since the program is passed
    // separately. CreateProcessW may write to this buffer, so it has to be a modifiable string.
    std::wstring command_line = com::WideFromUtf16(com::Utf16FromUtf8(guid_text));
    STARTUPINFOW startup = {};
    // The old window and any late signal are cleared before the launch, so that a previous host's
    // report cannot end the new wait. The caller must already have ended that host, because its
    // process handles are overwritten below.
    host_window_ = 0;
    ResetEvent(host_window_event_);
    process_info_ = {};
    process_started_ = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process_info_);
    if (!process_started_) return false;
    // This wait comes on top of the one for the window report: 10 seconds here and 30 by default
    // there can hold the thread for about 40. A false from here on leaves the process recorded, so
    // EndHost can still terminate it.
    DWORD idle = WaitForInputIdle(process_info_.hProcess, kInputIdleWait);
    if (idle == WAIT_TIMEOUT || idle == WAIT_FAILED) return false;
    OutputDebugStringA("WaitForSingleObject when start process.");
    // Bounded, and ended also by the host's end: a host that dies or hangs before it reports
    // its window must not hold the page's thread for ever.
    HANDLE handles[] = {host_window_event_, process_info_.hProcess};
    // Either handle ends the wait. If both are signaled the lower index wins, so a host that
    // reported its window and then died passes here and is left to the connection test below.
    DWORD waited = WaitForMultipleObjects(2, handles, FALSE, HostWindowWait());
    if (waited != WAIT_OBJECT_0) {
        OutputDebugStringA(waited == WAIT_TIMEOUT ? "scenehost did not report its window in time"
                                                  : "scenehost ended before it reported its window");
        return false;
    }
    if (host_window_ == 0) {
        OutputDebugStringA("scenehost reported no window");
        return false;
    }
    // The pipe's thread can clear the member at any moment, so one copy is tested and then used.
    void* connection = connection_;
    if (!endpoint_ || !connection) return false;
    oc::ScenecontrolWndReq request;
    // Window handles have only 32 significant bits, so the cast loses nothing.
    request.set_hwnd(static_cast<int32_t>(reinterpret_cast<intptr_t>(window_)));
    oc::OCXWndRsp response;
    ipc::CRpcControllerEx controller(connection);
    static_cast<TerminalService*>(endpoint_)->PostScenecontrolWndInfo(&controller, &request, &response,
                                                                      nullptr);
    // The host's window now sits inside ours; pictures of our window show it there.
    win32::EmbedWindowOfProcess(window_, process_info_.dwProcessId, IntToHandle<HWND>(host_window_));
    return true;
}

void CScenecontrolCtrl::EndHost() {
    // Makes repeated calls harmless: the flag is cleared at the end, so the handles are closed
    // once. The process may already have ended by itself; terminating it then merely fails, and
    // its handles still need closing.
    if (!process_started_) return;
    // The embedding is undone while the window still exists and before the process behind the
    // embedded window goes away.
    if (window_) win32::EmbedWindowOfProcess(window_, 0, nullptr);
    TerminateProcess(process_info_.hProcess, 0);
    CloseHandle(process_info_.hProcess);
    CloseHandle(process_info_.hThread);
    process_info_ = {};
    process_started_ = FALSE;
}

void CScenecontrolCtrl::OnHostGone() {
    // The host's pipe closed: it ended or was killed. Forget it; the next method starts it anew.
    if (connection_.load()) return;  // a new host connected in between
    OutputDebugStringA("scenehost ended");
    // With a zero here OnSize sends nothing until a new host has reported its window.
    host_window_ = 0;
    EndHost();
}

bool CScenecontrolCtrl::RestartHostIfGone() {
    if (!endpoint_ || !window_) return false;
    // Three states are told apart from here: a connected host is used as it is, a process that
    // runs without a connection blocks the restart, and an ended or never started one leads to a
    // new launch.
    if (connection_.load()) return true;
    if (process_started_) {
        DWORD code = 0;
        // The pipe is gone but the process is not, for instance while WM_HOST_GONE still waits in
        // the queue. A second host is not started beside it; the command fails, and a later one
        // can succeed once the old process has ended.
        if (GetExitCodeProcess(process_info_.hProcess, &code) && code == STILL_ACTIVE) return false;
        OnHostGone();
    }
    // The endpoint has kept listening under this name, so only the process is started again and
    // not the pipe.
    if (!__StartNewProcess(guid_text_.c_str())) {
        OutputDebugStringA("__StartNewProcess fail");
        return false;
    }
    OnSize();  // the new host takes the control's current place
    return true;
}

void CScenecontrolCtrl::OnDestroy() {
    // The pipe's threads end first: until then a host's window report may still signal the
    // start-up event.
    if (endpoint_) {
        endpoint_->FiniTransfer();
        delete endpoint_;
        endpoint_ = nullptr;
    }
    if (host_window_event_) CloseHandle(host_window_event_);
    host_window_event_ = nullptr;
    // Cleared only after FiniTransfer, when the pipe's thread can no longer store a connection.
    connection_ = nullptr;
    EndHost();
    // Events already posted but not yet delivered are dropped with their records.
    MSG msg;
    // This has to happen while the window exists, since its queued messages vanish with it and
    // their records would leak. The pipe has ended by now, so no new ones are added. WM_HOST_GONE
    // carries no record and needs no such care.
    while (window_ && PeekMessageA(&msg, window_, WM_FIRE_EVENT, WM_FIRE_EVENT, PM_REMOVE))
        delete reinterpret_cast<FireEventRecord*>(msg.lParam);
}

void CScenecontrolCtrl::OnSize() {
    // Sizes that arrive before a host has reported its window are not sent. RestartHostIfGone
    // calls this again after a restart, so a new host learns the current size.
    if (host_window_ == 0 || !window_) return;
    RECT rect;
    GetClientRect(window_, &rect);
    void* connection = connection_;
    if (!endpoint_ || !connection) return;
    oc::PreviewOnsizeReq request;
    // A client rectangle starts at 0,0, so a 640 by 480 window sends left 0, top 0, width 640 and
    // height 480.
    request.set_left(rect.left);
    request.set_top(rect.top);
    request.set_width(rect.right - rect.left);
    request.set_height(rect.bottom - rect.top);
    oc::OnsizeRsp response;
    ipc::CRpcControllerEx controller(connection);
    static_cast<TerminalService*>(endpoint_)->PostPreviewOnsizeInfo(&controller, &request, &response,
                                                                    nullptr);
}

// ---- methods ----

bool CScenecontrolCtrl::SendCommand(int cmd, BSTR text) {
    if (!endpoint_) return false;
    // A lost host is started again within the command itself, so this call can block for the whole
    // start-up wait.
    if (!connection_.load() && !RestartHostIfGone()) return false;
    // Read again after a possible restart, because the new host has a new connection and may
    // itself have gone already.
    void* connection = connection_;
    if (!connection) return false;
    oc::PreviewInfoReq request;
    request.set_cmd(cmd);
    // The host gets the text in the ANSI code page; characters which that page cannot hold do not
    // survive.
    request.set_xml(AnsiFromBstr(text));
    if (cmd == CMD_SNAP) OutputDebugStringA(qlog::WithoutUrlQueries(request.xml()).c_str());
    oc::PreviewInfoRsp response;
    ipc::CRpcControllerEx controller(connection);
    static_cast<TerminalService*>(endpoint_)->PostPreviewInfo(&controller, &request, &response, nullptr);
    // True says only that the call was made. The response is not looked at, so a refusal by the
    // host does not show here.
    return true;
}

void CScenecontrolCtrl::AboutBox() {
    scenecontrol::RunAboutBox(window_);
}
// Dispatch ids and command numbers are separate series: this method has id 1 and sends 0, while
// PVX_Snap has 8 in both. Take the number from ScenecontrolCommand, never from the id.
void CScenecontrolCtrl::PVX_SetLocalParam(BSTR lpXml) {
    SendCommand(CMD_SETLOCALPARAM, lpXml);
}
LONG CScenecontrolCtrl::PVX_StartPreview(BSTR lpCamera) {
    // 0 means the request was handed over, not that a picture is showing. The outcome comes later
    // as host event 7 or 8, which OnFireEvent passes to the page.
    return SendCommand(CMD_STARTPREVIEW, lpCamera) ? 0 : -1;
}
void CScenecontrolCtrl::PVX_Set3DMode(BSTR lpXml) {
    SendCommand(CMD_SET3DMODE, lpXml);
}
void CScenecontrolCtrl::PVX_SetSpeed(BSTR lpXml) {
    SendCommand(CMD_SETSPEED, lpXml);
}
void CScenecontrolCtrl::PVX_ShowExceptionMsg(BSTR lpXml) {
    SendCommand(CMD_SHOWEXCEPTIONMSG, lpXml);
}
void CScenecontrolCtrl::PVX_SetPTZPoint(BSTR lpXml) {
    SendCommand(CMD_SETPTZPOINT, lpXml);
}
void CScenecontrolCtrl::PVX_SetLanguageType(BSTR lpType) {
    SendCommand(CMD_SETLANGUAGETYPE, lpType);
}
void CScenecontrolCtrl::PVX_Snap(BSTR lpXml) {
    SendCommand(CMD_SNAP, lpXml);
}

// ---- pipe-thread callbacks and events ----

void CScenecontrolCtrl::OnConnect(void* connection) {
    // Runs on the pipe's thread while __StartNewProcess may be waiting on the window's thread;
    // that method picks the connection up once the window report has ended its wait.
    connection_ = connection;
}

void CScenecontrolCtrl::OnExeWnd(ExeWndRecord* record) {
    if (!record) return;
    CScenecontrolCtrl* self = record->owner;
    if (self) {
        // Stored before the event is set, because the waiting thread reads it as soon as it wakes.
        self->host_window_ = record->hWnd;
        // A window 0 also ends the wait: start-up then fails at once.
        SetEvent(self->host_window_event_);
    }
    delete record;
}

void CScenecontrolCtrl::OnFireEventCallback(unsigned event_type, FireEventRecord* record) {
    if (!record) return;
    if (!record->owner) {
        delete record;
        return;
    }
    // Lets through just the types that OnFireEvent turns into page events; others, such as 0 and
    // 3, are freed below. A new type has to be added to both switches.
    switch (event_type) {
        case 1:
        case 2:
        case 6:
        case 7:
        case 8:
        case 10:
            // Once posted, the record belongs to the message: the window procedure or the clean-up
            // in OnDestroy frees it. If posting fails it is still ours, and control falls through
            // to the delete.
            if (PostMessageA(record->owner->window_, WM_FIRE_EVENT, event_type,
                             reinterpret_cast<LPARAM>(record)))
                return;
            break;
        default:
            break;
    }
    delete record;
}

// Runs on the window's thread, so the page's handlers are called there and not on the pipe's
// thread. It owns the record and frees it after the last use of its text.
LRESULT CScenecontrolCtrl::OnFireEvent(WPARAM type, FireEventRecord* record) {
    if (!record) return 0;
    switch (type) {
        case 1:
            Fire(eventidFireOperLog, {com::Variant(Utf8FromCodePage(CP_ACP, record->text))});
            break;
        case 2:
            Fire(eventidFireInsertLableEvent, {com::Variant(Utf8FromCodePage(CP_ACP, record->text))});
            break;
        case 6:
            Fire(eventidFirePTZLog, {com::Variant(Utf8FromCodePage(CP_ACP, record->text))});
            break;
        case 7:
            // The type alone decides the value, 1 for type 7 and 0 for type 8; the number the host
            // sent along is not passed on.
            Fire(eventidFirePreviewResultEx, {com::Variant(LONG(1))});
            break;
        case 8:
            Fire(eventidFirePreviewResultEx, {com::Variant(LONG(0))});
            break;
        case 10:
            // One upload record becomes two events, first the number and then the text. This text
            // is read as UTF-8, unlike the log texts above, which use the ANSI code page. A
            // request without text gives an empty string.
            Fire(eventidFireUploadResult, {com::Variant(LONG(record->intParam))});
            Fire(eventidFireUploadMsgEx, {com::Variant(Utf8FromCodePage(CP_UTF8, record->text))});
            break;
        default:
            break;
    }
    delete record;
    return 0;
}
