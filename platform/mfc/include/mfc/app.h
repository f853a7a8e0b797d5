// CWinApp: the application object. One per program, constructed as a static object before
// main; AfxWinMain (called by the program's main) runs InitInstance and, when it returns
// TRUE, the message loop (Run) until WM_QUIT.
//
// Threads: everything runs on the main thread.
#pragma once

#include <string>

#include "mfc/dialog.h"

class CWinApp {
  public:
    explicit CWinApp(LPCSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The main loop: dispatches messages until WM_QUIT; returns its exit code.
    virtual int Run();
    // Called when the program ends; returns the exit code.
    virtual int ExitInstance();

    // Recorded only: this layer keeps no settings under the key.
    void SetRegistryKey(LPCSTR key);
    const std::string& registry_key() const { return registry_key_; }

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;

  private:
    std::string registry_key_;
    int exit_code_ = 0;
};

// The program's application object (null before it is constructed).
CWinApp* AfxGetApp();
// The application object's main window (null without an application or a main window).
CWnd* AfxGetMainWnd();
// Runs the application object; the program's main returns its result.
int AfxWinMain(int argc, char** argv);
// ActiveX hosting is not part of this layer; kept so start-up reads as written.
void AfxEnableControlContainer();

// Common controls: the registration call of start-up (nothing to register here).
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
