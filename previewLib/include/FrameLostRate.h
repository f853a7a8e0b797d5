// CFrameLostRate: the share of lost pictures of a tile's live stream over the last seconds.
// The stream's body blocks go through a packet analyser (streamsift); once per second of
// capture time the analyser's picture and loss counters are sampled, and the rate is the
// loss share between the oldest kept sample (up to nine seconds back) and the newest.
//
// Threads: the data path's threads call InputData and SetHeader, the stream thread starts and
// stops the meter, the host's UI thread enables and resets it and reads the rate. Every
// operation is thread-safe; one lock guards the rate, the samples and the analyser, so a stop
// never destroys the analyser while a block is being analysed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "krt/krt.h"
#include "streamsift/streamsift.h"
#include "win32/crt.h"
#include "win32/types.h"

class CFrameLostRate {
  public:
    // Bytes the analyser may hold.
    static constexpr int kAnalyserBuffer = 2097152;
    // Samples kept: the rate spans at most this many seconds of capture time.
    static constexpr size_t kMaxSamples = 9;

    CFrameLostRate() = default;
    // Destroys a running analyser.
    ~CFrameLostRate();
    CFrameLostRate(const CFrameLostRate&) = delete;
    CFrameLostRate& operator=(const CFrameLostRate&) = delete;

    // Switches the meter on (and starts it, StartLostRate) or off (Stop).
    void Enable(bool enable);
    bool IsEnabled() const;
    // When enabled: a new analyser for the stream behind the last header (an analyser that
    // still runs is destroyed first and its samples forgotten). Returns true when an
    // analyser runs afterwards; false when the meter is off, there is no header or the
    // analyser refuses the header.
    bool StartLostRate();
    bool IsStarted() const;
    // Destroys the analyser; no samples, not started, rate 0.
    void Stop();
    // Rate 0 and no samples; the analyser goes on.
    void Reset();
    // Keeps the stream header the next analyser starts from (nothing for null or length <= 0).
    void SetHeader(const BYTE* data, int length);
    // Analyses one body block while started and updates the rate when a new second of
    // capture time begins.
    void InputData(const BYTE* data, int length);
    // The loss share 0..1.
    float GetRate() const;

    // The sampling step of InputData, given the capture second and the counters of the last
    // packet taken from a block: records the sample and updates the rate at a new second.
    void AddSample(__time64_t second, uint32_t total, uint32_t loss);

  private:
    struct Sample {
        uint32_t total;
        uint32_t loss;
    };

    void DestroyAnalyserLocked();

    mutable KRT_Mutex m_lock;
    bool m_started = false;
    std::map<__time64_t, Sample> m_samples;
    QORANA_HANDLE m_analyser = nullptr;
    bool m_enabled = false;
    std::vector<BYTE> m_header;
    float m_rate = 0;
};
