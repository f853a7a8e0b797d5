// What the live-view dialog's sources share: its messages to itself and language texts.
#pragma once

#include <string>

#include "MultiLanHelper.h"
#include "win32/messages.h"

namespace previewdlg {

// Posted to the dialog itself: a heap PreviewParamBlock to start, a heap tip text, a heap
// snapshot path for the selected window, and the report of a snapshot (wParam 1: written).
const UINT kStartOnUi = WM_APP + 0x0201;
const UINT kTipOnUi = WM_APP + 0x0202;
const UINT kSnapOnUi = WM_APP + 0x0203;
const UINT kSnapReported = WM_APP + 0x0204;

inline std::string LanText(const char* key) {
    return CMultiLanHelper::GetInstance()->GetLanText(key);
}

}  // namespace previewdlg
