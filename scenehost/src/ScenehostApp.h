// CScenehostApp: the host program's application object. It runs the main dialog modally and
// returns FALSE from InitInstance, so the program ends when the main dialog's window is gone.
#pragma once

#include "mfc/afxwin.h"

class CScenehostApp : public CWinApp {
  public:
    CScenehostApp();
    BOOL InitInstance() override;
};

// The program's dialog templates, strings and icon.
void RegisterHostResources();
