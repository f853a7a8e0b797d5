// The tip that lists the pictures just taken (or a message about a failed snapshot).
#pragma once

#include "TipWnd.h"

class CSnapTipWnd : public CTipWnd {
  public:
    static const TipForm kForm;
    explicit CSnapTipWnd(IDUIRes* skin) : CTipWnd(kForm, skin) {}
    void AddPicture(const char* text) { AddEntry(text); }
};
