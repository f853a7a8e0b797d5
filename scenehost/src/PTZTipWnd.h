// The tip that shows plain message texts (a missing PTZ right, a window to select first, ...).
#pragma once

#include "TipWnd.h"

class CPTZTipWnd : public CTipWnd {
  public:
    static const TipForm kForm;
    explicit CPTZTipWnd(IDUIRes* skin) : CTipWnd(kForm, skin) {}
    void AddText(const char* text) { AddEntry(text); }
};
