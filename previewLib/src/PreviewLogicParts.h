// The members of CPreviewLogic that carry their own locks: the recorder, the instant-playback
// cache, the overlay list and the frame-loss meter. The logic reaches them only through this
// one record, so each call site names what it asks of them.
//
// Thread-safety: each member serialises itself; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "OverlayList.h"
#include "win32/types.h"

struct _tagRecordCfgParam;

struct PreviewLogicParts {
    PreviewLogicParts();
    ~PreviewLogicParts();
    PreviewLogicParts(const PreviewLogicParts&) = delete;
    PreviewLogicParts& operator=(const PreviewLogicParts&) = delete;

    // Recorder.
    struct RecordStart {
        std::string folder;
        std::string prefix;
        int64_t segmentBytes = 0;
        int segmentSeconds = 0;
        int totalSeconds = 0;
        bool packetSplit = false;
    };
    typedef void (*RecordEvent)(int kind, const char* path, int error, void* user);
    int RecordStartWith(const RecordStart& settings, const uint8_t* header, int length, RecordEvent callback,
                        void* user);
    void RecordStop();
    bool IsRecording() const;
    void RecordInput(const uint8_t* data, int length);
    void RecordSetHeader(const uint8_t* data, int length);
    void RecordClearCurrentFile();

    // Instant-playback cache.
    void CacheSetSeconds(int seconds);
    int CacheGetSeconds() const;
    void CacheAppend(int type, const uint8_t* data, int length);
    std::string CacheWriteTempFile(const uint8_t* header, int length);
    bool CacheCopyTo(const std::string& target);
    void CacheDeleteTempFile();
    void CacheClear();

    // Overlays, drawn over the picture.
    void OverlayDraw(HDC hdc, const RECT& client, int textOffset);
    COverlayList& Overlays();

    // Frame-loss meter.
    void LostRateEnable(bool on);
    void LostRateStart();
    void LostRateStop();
    void LostRateReset();
    void LostRateSetHeader(const uint8_t* data, int length);
    void LostRateInput(const uint8_t* data, int length);

  private:
    struct Impl;
    Impl* m_impl;
};
