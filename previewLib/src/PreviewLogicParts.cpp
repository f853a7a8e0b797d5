// The members of CPreviewLogic that carry their own locks.
//
// INTEGRATION POINT: CRecordCtrl, CInstantCache, COverlayList and CFrameLostRate are built
// on their own branch. Until they are merged, this record stands in for them as if each
// were switched off: no recording starts, the cache keeps nothing (instant playback finds
// no file), nothing is drawn over the picture and no loss rate is measured. Each function
// below becomes a forward to its member once they arrive.
#include "PreviewLogicParts.h"

#include <atomic>

#include "FrameLostRate.h"

struct PreviewLogicParts::Impl {
    std::atomic<int> cacheSeconds{0};
    COverlayList overlays;
    CFrameLostRate lostRate;
};

PreviewLogicParts::PreviewLogicParts() : m_impl(new Impl) {}
PreviewLogicParts::~PreviewLogicParts() {
    delete m_impl;
}

int PreviewLogicParts::RecordStartWith(const RecordStart&, const uint8_t*, int, RecordEvent, void*) {
    return 0;
}
void PreviewLogicParts::RecordStop() {}
bool PreviewLogicParts::IsRecording() const {
    return false;
}
void PreviewLogicParts::RecordInput(const uint8_t*, int) {}
void PreviewLogicParts::RecordSetHeader(const uint8_t*, int) {}
void PreviewLogicParts::RecordClearCurrentFile() {}

void PreviewLogicParts::CacheSetSeconds(int seconds) {
    m_impl->cacheSeconds = seconds < 0 || seconds > 300 ? 120 : seconds;
}
int PreviewLogicParts::CacheGetSeconds() const {
    return m_impl->cacheSeconds;
}
void PreviewLogicParts::CacheAppend(int, const uint8_t*, int) {}
std::string PreviewLogicParts::CacheWriteTempFile(const uint8_t*, int) {
    return {};
}
bool PreviewLogicParts::CacheCopyTo(const std::string&) {
    return false;
}
void PreviewLogicParts::CacheDeleteTempFile() {}
void PreviewLogicParts::CacheClear() {}

void PreviewLogicParts::OverlayDraw(HDC hdc, const RECT& client, int textOffset) {
    m_impl->overlays.Draw(hdc, client, textOffset);
}
COverlayList& PreviewLogicParts::Overlays() {
    return m_impl->overlays;
}

void PreviewLogicParts::LostRateEnable(bool on) {
    m_impl->lostRate.Enable(on);
}
void PreviewLogicParts::LostRateStart() {
    m_impl->lostRate.StartLostRate();
}
void PreviewLogicParts::LostRateStop() {
    m_impl->lostRate.Stop();
}
void PreviewLogicParts::LostRateReset() {
    m_impl->lostRate.Reset();
}
void PreviewLogicParts::LostRateSetHeader(const uint8_t* data, int length) {
    m_impl->lostRate.SetHeader(data, length);
}
void PreviewLogicParts::LostRateInput(const uint8_t* data, int length) {
    m_impl->lostRate.InputData(data, length);
}
