// What the live-view dialog's sources share: its messages to itself and language texts.
#pragma once

#include <string>

#include "MultiLanHelper.h"
#include "win32/messages.h"

namespace previewdlg {

// Posted to the dialog itself: a heap PreviewParamBlock to start, a heap tip text, a heap
// snapshot path for the selected window, the report of a snapshot (wParam 1: written) and the
// end of a play.
const UINT kStartOnUi = WM_APP + 0x0201;
const UINT kTipOnUi = WM_APP + 0x0202;
const UINT kSnapOnUi = WM_APP + 0x0203;
const UINT kSnapReported = WM_APP + 0x0204;
// The end of a play: wParam the window, lParam the token of the start it belongs to.
const UINT kPlayEndedOnUi = WM_APP + 0x0205;

inline std::string LanText(const char* key) {
    return CMultiLanHelper::GetInstance()->GetLanText(key);
}

}  // namespace previewdlg
