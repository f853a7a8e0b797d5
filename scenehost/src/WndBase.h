// The common base by which the tip manager keeps tips of every kind: a window with its kind.
#pragma once

#include "mfc/afxwin.h"

// Tip kinds.
#define TIP_KIND_SNAP 1
#define TIP_KIND_RECORD 2
#define TIP_KIND_PTZ 3

// In a namespace of its own: the tile wall's window base of the same name lives in the same
// program.
namespace hostwnd {
class CWndBase : public CWnd {
  public:
    int m_nKind = 0;
};
}  // namespace hostwnd

// Called by a tip when it closes or hides itself: (the tip, the user value it was given).
using TipCloseCallback = void (*)(CWnd* tip, void* user);
