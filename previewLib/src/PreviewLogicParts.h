// The members of CPreviewLogic that carry their own locks: the instant-playback cache, the
// overlay list, the frame-loss meter and the recorder. Kept out of the logic's header so
// that the header stays small; the logic reaches them through this one record.
//
// Thread-safety: each member serialises itself; every member may be used from any thread.
#pragma once

#include "FrameLostRate.h"
#include "InstantCache.h"
#include "OverlayList.h"
#include "RecordCtrl.h"

struct PreviewLogicParts {
    CInstantCache cache;
    COverlayList overlays;
    CFrameLostRate lostRate;
    CRecordCtrl recorder;
};
