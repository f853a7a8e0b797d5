/*
 * Feeds stream bytes to a QORANA analyser and turns the frame counters in its packets into a loss
 * rate over a sliding window of per-second samples. The header is read only when an analyser is
 * created, so SetHeader has to come before StartLostRate to have an effect. InputData drains the
 * analyser and passes the last packet's counters to AddSample, which updates the rate. One lock
 * guards all of this, and InputData calls AddSample while holding it, so that lock must be
 * re-entrant.
 */
#include "FrameLostRate.h"

#include <ctime>

CFrameLostRate::~CFrameLostRate() {
    KRT_Guard guard(m_lock);
    DestroyAnalyserLocked();
}

void CFrameLostRate::Enable(bool enable) {
    {
        KRT_Guard guard(m_lock);
        m_enabled = enable;
    }
    if (enable)
        StartLostRate();
    else
        Stop();
}

bool CFrameLostRate::IsEnabled() const {
    KRT_Guard guard(m_lock);
    return m_enabled;
}

bool CFrameLostRate::StartLostRate() {
    KRT_Guard guard(m_lock);
    if (!m_enabled) return false;
    // A second start (the meter switched on again, or a new stream start without a stop)
    // replaces the running analyser instead of losing it.
    if (m_analyser) {
        DestroyAnalyserLocked();
        m_samples.clear();
    }
    m_analyser = QORANA_CreateStreamEx(kAnalyserBuffer, m_header.empty() ? nullptr : m_header.data(),
                                       static_cast<int>(m_header.size()));
    m_started = m_analyser != nullptr;
    return m_started;
}

bool CFrameLostRate::IsStarted() const {
    KRT_Guard guard(m_lock);
    return m_started;
}

void CFrameLostRate::DestroyAnalyserLocked() {
    if (m_analyser) QORANA_Destroy(m_analyser);
    m_analyser = nullptr;
    m_started = false;
}

void CFrameLostRate::Stop() {
    KRT_Guard guard(m_lock);
    DestroyAnalyserLocked();
    m_samples.clear();
    m_rate = 0;
}

void CFrameLostRate::Reset() {
    KRT_Guard guard(m_lock);
    m_rate = 0;
    m_samples.clear();
}

void CFrameLostRate::SetHeader(const BYTE* data, int length) {
    if (!data || length <= 0) return;
    KRT_Guard guard(m_lock);
    m_header.assign(data, data + length);
}

void CFrameLostRate::InputData(const BYTE* data, int length) {
    KRT_Guard guard(m_lock);
    if (!m_started || !m_analyser || !data || length <= 0) return;
    QORANA_InputData(m_analyser, data, length);
    QORANA_PACKET packet;
    bool taken = false;
    __time64_t second = 0;
    uint32_t total = 0, loss = 0;
    // Each pass overwrites the values, so one call adds at most one sample, taken from the last
    // packet drained.
    while (QORANA_GetOnePacketEx(m_analyser, &packet) == 0) {
        std::tm capture{};
        // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
        capture.tm_year = packet.year - 1900;
        capture.tm_mon = packet.month - 1;
        capture.tm_mday = packet.day;
        capture.tm_hour = packet.hour;
        capture.tm_min = packet.minute;
        capture.tm_sec = packet.second;
        // A negative value lets _mktime64 work out whether daylight saving time applies.
        capture.tm_isdst = -1;
        second = _mktime64(&capture);
        total = packet.totalFrames;
        loss = packet.lostFrames;
        taken = true;
    }
    if (taken) AddSample(second, total, loss);
}

void CFrameLostRate::AddSample(__time64_t second, uint32_t total, uint32_t loss) {
    KRT_Guard guard(m_lock);
    if (total == 0) return;
    // A repeated second replaces its sample but leaves the rate alone; the rate is worked out once
    // per new second.
    const bool newSecond = m_samples.find(second) == m_samples.end();
    m_samples[second] = Sample{total, loss};
    if (m_samples.size() < 2) return;
    if (m_samples.size() > kMaxSamples) m_samples.erase(m_samples.begin());
    if (!newSecond) return;

    const Sample& first = m_samples.begin()->second;
    const auto last = m_samples.find(second);
    // The sample of this second may have been the oldest and gone above.
    if (last == m_samples.end()) return;
    // Counters that went back belong to a new analyser or session: the old rate stays until
    // the window holds consistent samples again.
    if (last->second.total < first.total || last->second.loss < first.loss) return;
    // The check above keeps these unsigned differences from wrapping. From 1000 total and 10 lost
    // to 1500 and 35, the rate is 25 / 500 = 0.05, a fraction and not a percentage.
    const uint32_t deltaTotal = last->second.total - first.total;
    const uint32_t deltaLoss = last->second.loss - first.loss;
    m_rate = deltaTotal != 0 ? static_cast<float>(deltaLoss) / static_cast<float>(deltaTotal) : 0.0f;
}

float CFrameLostRate::GetRate() const {
    KRT_Guard guard(m_lock);
    return m_rate;
}
