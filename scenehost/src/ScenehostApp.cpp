/*
 * Registers the program's dialogs, strings and icon from code, then runs the main dialog until it
 * closes. Registration has to come first, since the dialog's constructor already loads the icon
 * and names its template.
 */
#include "ScenehostApp.h"

#include "HostMessages.h"
#include "ScenehostDlg.h"

namespace {

// The common-control classes registered at start-up (all of them).
constexpr DWORD kAllControlClasses = 0xFF;

}  // namespace

void RegisterHostResources() {
    AFX_MODULE_STATE* module = AfxGetAppModuleState();
    DialogTemplate main;
    main.style = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
    main.exStyle = WS_EX_APPWINDOW;
    main.cx = 320;
    main.cy = 200;
    main.caption = "scenehost";
    module->AddDialog(IDD_SCENEHOST_DIALOG, main);
    DialogTemplate preview;
    // A child style, because the main dialog creates this one inside itself in its OnCreate.
    preview.style = WS_CHILD | WS_SYSMENU;
    preview.cx = 316;
    preview.cy = 183;
    module->AddDialog(IDD_PREVIEW_DIALOG, preview);
    DialogTemplate about;
    about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    about.cx = 170;
    about.cy = 62;
    about.caption = "关于 scenehost";
    module->AddDialog(IDD_ABOUTBOX, about);
    module->AddString(IDS_ABOUTBOX, "关于 scenehost(&A)...");
    module->AddIcon(IDR_MAINFRAME);
}

CScenehostApp::CScenehostApp() : CWinApp("scenehost") {}

BOOL CScenehostApp::InitInstance() {
    RegisterHostResources();
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), kAllControlClasses};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("应用程序向导生成的本地应用程序");

    CScenehostDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    // The dialog is a local object, so the pointer is cleared before it goes out of scope.
    m_pMainWnd = nullptr;
    return FALSE;
}
