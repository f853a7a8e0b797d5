/*
 * Keeps a global pointer to the most recently constructed application object and drives it:
 * AfxWinMain calls InitInstance, then Run pumps messages and finishes through ExitInstance.
 */
#include "mfc/app.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName ? appName : "") {
    g_app = this;
}

CWinApp::~CWinApp() {
    // A later object may have replaced this one in g_app and must stay registered.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    exit_code_ = msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 0;
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return exit_code_;
}

void CWinApp::SetRegistryKey(LPCSTR key) {
    registry_key_ = key ? key : "";
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

int AfxWinMain(int, char**) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    // Skips the loop, so the default ExitInstance returns the initial exit_code_ of 0.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

void AfxEnableControlContainer() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX);
}
