// The MFC classes of this platform layer: module state and resources, CWnd, CDialog, CWinApp.
#pragma once

#include "mfc/app.h"
#include "mfc/dialog.h"
#include "mfc/module_state.h"
#include "mfc/wnd.h"
