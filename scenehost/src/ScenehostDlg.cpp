// CScenehostDlg: start-up, the window hand-shake with the control, and shutdown.
#include "ScenehostDlg.h"

#include <new>

#include "HostLog.h"
#include "MultiLanHelper.h"
#include "TerminalImply.h"
#include "faultcap/faultcap.h"
#include "win32/codepage.h"
#include "win32/gdi.h"
#include "win32/paths.h"
#include "win32/sysinfo.h"

namespace {

// What the crash reporter's report holds in this program.
constexpr unsigned kCrashReportFlags = 0x9B67;

}  // namespace

// Runs before any window exists. The icon must already be registered by RegisterHostResources, and
// the language is loaded here so that LanText has its texts when the first message arrives.
CScenehostDlg::CScenehostDlg(CWnd* parent) : CDialog(IDD_SCENEHOST_DIALOG, parent) {
    m_hIcon = AfxLoadIcon(IDR_MAINFRAME);
    CMultiLanHelper::GetInstance()->InitLanguage();
    if (FaultCap_Start()) FaultCap_SetReportFlags(kCrashReportFlags);
}

CScenehostDlg::~CScenehostDlg() {
    FaultCap_Stop();
    delete m_pTerminalImp;  // only when the window was never destroyed normally
}

BOOL CScenehostDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::string about;
    // The about entry is added only if its text was found, and the separator with it.
    if (CMenu* menu = GetSystemMenu(FALSE); menu && AfxLoadString(IDS_ABOUTBOX, &about) && !about.empty()) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

// The order is fixed: the log first, then the live-view dialog, and the pipe endpoint last,
// because commands use m_dlgMain as soon as the pipe delivers them. Returning -1 makes the
// creation of the window fail; an endpoint already made is then left to OnDestroy or the
// destructor.
int CScenehostDlg::OnCreate(LPCREATESTRUCT create) {
    static const char kFunction[] = "CScenehostDlg::OnCreate";
    if (CDialog::OnCreate(create) == -1) return -1;
    qlog::start("log4cxx.properties", 0);
    OutputDebugStringA("start to OnCtreate");

    std::string program_folder = win32::WideToAnsi(__GetModuleFolder());
    char saved[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    // Relative paths used while the live-view dialog is created resolve against the program
    // folder. The old directory is put back on the failure path as well as on success.
    SetCurrentDirectoryA(program_folder.c_str());
    if (!m_dlgMain.Create(IDD_PREVIEW_DIALOG, this)) {
        HOST_LOG(5, kFunction, "m_dlgMain.Create fail");
        SetCurrentDirectoryA(saved);
        return -1;
    }
    SetCurrentDirectoryA(saved);
    m_dlgMain.ShowWindow(SW_SHOW);

    m_pTerminalImp = new (std::nothrow) TerminalImply(this);
    if (!m_pTerminalImp) {
        HOST_LOG(5, kFunction, "NULL == m_pTerminalImp");
        return -1;
    }
    if (!m_pTerminalImp->InitTransfer(win32::WideToAnsi(GetCommandLineW()))) {
        HOST_LOG(5, kFunction, " InitTransfer fail");
        return -1;
    }
    oc::ExeWndReq request;
    // Window handles carry only 32 significant bits, even in 64-bit programs, so the number can
    // cross to another process as an int.
    request.set_exehwnd(HandleToInt(m_hWnd));
    oc::ExeWndRsp response;
    ipc::CRpcControllerEx controller;
    // Waits for the control to take the window, at most the channel's time-out; a failure is
    // not fatal (the control then never places the host, and a closed pipe ends it).
    static_cast<TerminalService*>(m_pTerminalImp)->PostExeWndInfo(&controller, &request, &response, nullptr);
    if (controller.Failed())
        HOST_LOG(4, kFunction, "PostExeWndInfo failed: %s", controller.ErrorText().c_str());
    HOST_LOG(3, kFunction, "OnCreate success");
    return 0;
}

void CScenehostDlg::OnDestroy() {
    // The endpoint goes first: once it is deleted no pipe thread runs a command any more.
    // The log stops last, after the live-view dialog's own shutdown (PostNcDestroy).
    delete m_pTerminalImp;
    // Null makes a later OnFileEvent free its data instead of sending it, and turns the
    // destructor's delete into a no-op.
    m_pTerminalImp = nullptr;
}

void CScenehostDlg::PostNcDestroy() {
    HOST_LOG(3, "CScenehostDlg::OnDestroy", "host window closed");
    qlog::stop();
    CDialog::PostNcDestroy();
}

void CScenehostDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // Size messages can arrive before OnCreate has made the live-view dialog, hence the window
    // check.
    if (::IsWindow(m_dlgMain.GetSafeHwnd())) m_dlgMain.MoveWindow(0, 0, cx, cy, TRUE);
}

void CScenehostDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    PAINTSTRUCT ps;
    // BeginPaint marks the area as painted; without it and its EndPaint the system would keep
    // sending WM_PAINT.
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT rect;
    GetClientRect(&rect);
    ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
    // Where the icon goes; icons carry no picture in this window system, so only the
    // background is drawn.
    int x = (rect.right - rect.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (rect.bottom - rect.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    (void)x;
    (void)y;
    ::EndPaint(m_hWnd, &ps);
}

HCURSOR CScenehostDlg::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(m_hIcon);
}

void CScenehostDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0xF012 is
    // compared as 0xF010. IDM_ABOUTBOX must therefore have these bits zero to match.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id, lParam);
}

// Routes the program's own messages to their handlers and leaves the rest to CDialog. Several
// carry a heap object in wParam or lParam that the handler frees, so a message missing from this
// switch would leak it.
BOOL CScenehostDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r;
    switch (message) {
        case WM_PTZ_CTRL_RESULT:
            r = OnPtzCtrlResult(wParam, lParam);
            break;
        case WM_PTZ_SET_RESULT:
            r = OnPtzSetResult(wParam, lParam);
            break;
        case WM_PTZ_PARAM_RESULT:
            r = OnPtzParamResult(wParam, lParam);
            break;
        case WM_PTZ_EXCEPTION:
            r = OnPtzException(wParam, lParam);
            break;
        case WM_RELEASE_RECORD:
            r = OnReleaseRecord(wParam, lParam);
            break;
        case WM_INSERT_LABEL:
            r = OnInsertLabel(wParam, lParam);
            break;
        case WM_PREVIEW_EVENT:
            r = OnPreviewEvent(wParam, lParam);
            break;
        case WM_PREVIEW_ONSIZE:
            r = OnPreviewOnsize(wParam, lParam);
            break;
        case WM_PREVIEW_SETPARENT:
            r = OnPreviewSetParent(wParam, lParam);
            break;
        case WM_FILE_EVENT:
            r = OnFileEvent(wParam, lParam);
            break;
        case WM_HOST_PIPE_CLOSED:
            r = OnPipeClosed(wParam, lParam);
            break;
        default:
            return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    if (result) *result = r;
    return TRUE;
}

// Owns the rectangle in wParam and frees it on return. The resulting WM_SIZE reaches OnSize, which
// fits the live-view dialog to the new area.
LRESULT CScenehostDlg::OnPreviewOnsize(WPARAM wParam, LPARAM) {
    std::unique_ptr<PreviewRect> rect(reinterpret_cast<PreviewRect*>(wParam));
    if (!rect) return -1;
    MoveWindow(rect->left, rect->top, rect->width, rect->height, TRUE);
    HOST_LOG(3, "CScenehostDlg::OnPreviewOnsize", "placed at %d,%d size %dx%d", rect->left, rect->top,
             rect->width, rect->height);
    return 0;
}

LRESULT CScenehostDlg::OnPreviewSetParent(WPARAM wParam, LPARAM) {
    if (wParam == 0) return -1;
    // Reverses the conversion of OnCreate: the number is the control's window handle sent as an
    // int.
    HWND control = IntToHandle<HWND>(static_cast<int>(wParam));
    // Handles of two processes are numbered alike: a number that names one of our own windows
    // would make the host a child of itself.
    if (::IsWindow(control)) {
        HOST_LOG(4, "CScenehostDlg::OnPreviewSetParent", "window %d is one of the host's own; not used",
                 HandleToInt(control));
        return -1;
    }
    SetParent(control);
    HOST_LOG(3, "CScenehostDlg::OnPreviewSetParent", "inside window %d", HandleToInt(control));
    return 0;
}

LRESULT CScenehostDlg::OnPipeClosed(WPARAM, LPARAM) {
    HOST_LOG(4, "CScenehostDlg::OnPipeClosed", "the control closed the pipe; host ends");
    // The way the host ends, as OK and Cancel do nothing. It arrives as a message, so the window
    // is destroyed on the UI thread; OnDestroy then removes the endpoint and PostNcDestroy stops
    // the log.
    DestroyWindow();
    return 0;
}

// Computes the folder once and keeps it: "C:\host\scenehost.exe" gives "C:\host". OnCreate makes
// the first call before the pipe exists, so a later call from the pipe thread normally just reads
// the stored value. If no path was found, the folder stays empty and the next call tries again.
std::wstring CScenehostDlg::__GetModuleFolder() {
    if (m_programFolder.empty()) {
        wchar_t path[1024] = {};
        // One element less than the array holds, so the last one stays zero even when a long path
        // is cut off.
        GetModuleFileNameW(nullptr, path, 1023);
        m_programPath = path;
        if (!m_programPath.empty()) {
            size_t slash = m_programPath.rfind(L'\\');
            m_programFolder = slash == std::wstring::npos ? m_programPath : m_programPath.substr(0, slash);
        }
    }
    return m_programFolder;
}

// PVX_SetLanguageType calls this on the pipe thread, so the switch can happen while the UI thread
// is fetching texts.
void CScenehostDlg::__SwitchLanguage(LanguageKind language) {
    SwitchLanguage(win32::WideToAnsi(__GetModuleFolder()), language);
}
