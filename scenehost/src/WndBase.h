// The common base by which the tip manager keeps tips of every kind: a window with its kind.
#pragma once

#include "mfc/afxwin.h"

// Tip kinds.
#define TIP_KIND_SNAP 1
#define TIP_KIND_RECORD 2
#define TIP_KIND_PTZ 3

class CWndBase : public CWnd {
  public:
    int m_nKind = 0;
};

// Called by a tip when it closes or hides itself: (the tip, the user value it was given).
using TipCloseCallback = void (*)(CWnd* tip, void* user);
