// The members of CPreviewLogic that carry their own locks: the instant-playback cache, the
// overlay list, the frame-loss meter and the recorder. Kept out of the logic's header so
// that the header stays small; the logic reaches them through this one record.
//
// Thread-safety: each member serialises itself; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "FrameLostRate.h"
#include "InstantCache.h"
#include "OverlayList.h"

struct PreviewLogicParts {
    CInstantCache cache;
    COverlayList overlays;
    CFrameLostRate lostRate;

    // Recorder. INTEGRATION POINT: CRecordCtrl is built on its own branch; until it is
    // merged, no recording starts (RecordStartWith refuses with 0) and the other recorder
    // calls do nothing. Each becomes a forward to the CRecordCtrl member.
    struct RecordStart {
        std::string folder;
        std::string prefix;
        int64_t segmentBytes = 0;
        int segmentSeconds = 0;
        int totalSeconds = 0;
        bool packetSplit = false;
    };
    typedef void (*RecordEvent)(int kind, const char* path, int error, void* user);
    int RecordStartWith(const RecordStart&, const uint8_t*, int, RecordEvent, void*) { return 0; }
    void RecordStop() {}
    bool IsRecording() const { return false; }
    void RecordInput(const uint8_t*, int) {}
    void RecordSetHeader(const uint8_t*, int) {}
    void RecordClearCurrentFile() {}
};
