// The tip that lists recorded files (or a message about recording).
#pragma once

#include "TipWnd.h"

class CRecordTipWnd : public CTipWnd {
  public:
    static const TipForm kForm;
    explicit CRecordTipWnd(IDUIRes* skin) : CTipWnd(kForm, skin) {}
    void AddVideo(const char* text) { AddEntry(text); }
};
