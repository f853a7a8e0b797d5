// CRecordCtrl: records a tile's live stream into ".mp4" segment files in a folder. Each file
// holds the stream's file head (the media header of the stream header), the body blocks as
// they arrive, and the stream's tail block (the header's inline block) when it is closed. A
// new segment begins when the current one reaches its size or its time, optionally only at
// the next key packet found by a streamsift analyser (that packet ends the old file and
// begins the new one, so each file starts at a key picture; the first file then waits for
// the first key packet, and what comes before it is not recorded), and when the stream
// header changes. A total record time ends the recording by itself, checked by the next block or by
// the recorder's timer thread. The ".mp4" name is nominal: the play library's file play reads
// these files, and a program-stream reader reads them after the 40-byte head.
//
// Events go to the callback given at the start (kinds below), with the segment's path and a
// system error code. The callback runs under the recorder's lock on the thread that opened a
// file or ended the recording (a data thread, the timer thread, or the thread calling Stop);
// it must not call StartRecord or Stop itself (post them to another thread instead).
//
// Threads: the data path's threads call InputData and SetHeader; the host's UI thread and the
// owner's task loop start and stop; every operation is thread-safe. No event follows the
// return of Stop (until the next StartRecord), and Stop joins the timer thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "krt/krt.h"
#include "streamsift/streamsift.h"
#include "taskrun/taskrun.h"
#include "win32/crt.h"
#include "win32/types.h"

// Event kinds of the recorder's callback.
enum RecordEventKind {
    RECORD_EVENT_STOPPED = 0,      // stopped with a file open
    RECORD_EVENT_TIME_UP = 1,      // the total record time ran out
    RECORD_EVENT_FAILED = 2,       // a file could not be created or written (error = the system
                                   // error), or stopped before any file was open (error 0)
    RECORD_EVENT_FILE_OPENED = 3,  // a new segment file was opened (error 0)
};

typedef void (*RecordEventCB)(int kind, const char* path, int error, void* user);

// Settings of one recording.
struct RecordSettings {
    std::string folder;        // "" is the working folder; '\' and '/' both separate
    std::string prefix;        // start of every file name; path characters are removed
    int64_t segmentBytes = 0;  // > 0: a new segment after this many bytes
    int segmentSeconds = 0;    // used when segmentBytes is 0: a new segment after this time
    int totalSeconds = 0;      // > 0: the recording ends after this time
    bool packetSplit = false;  // a new segment begins only at a key packet
};

class CRecordCtrl : public taskrun::Thread {
  public:
    // Bytes the analyser of a packet-aligned split may hold.
    static constexpr int kAnalyserBuffer = 1048576;

    CRecordCtrl();
    // Ends the timer thread and closes an open file (with its tail) without an event.
    ~CRecordCtrl() override;

    // Starts a recording of the stream behind `header` (the stream header block; it may be
    // null and come later through SetHeader). Returns 1; 0 when already recording or when
    // both segment limits are 0. The first file is opened by the first body block (with packet
    // split, by the first key packet of an H.264, H.265 or transport stream).
    int StartRecord(const RecordSettings& settings, const BYTE* header, int length, RecordEventCB callback,
                    void* user);
    // Ends the recording: event RECORD_EVENT_STOPPED when a file was open, else
    // RECORD_EVENT_FAILED with error 0; nothing (no event) when no recording runs. Joins the
    // timer thread. Always 1.
    int Stop();
    // Number of the current or last recording: 0 before the first start, then counting up
    // with every accepted StartRecord.
    unsigned GetRecordId() const;
    // Stop() for recording `recordId` only: a stop meant for a recording that has ended since
    // (and was perhaps followed by a newer one) does nothing. 1 when it stopped (or reaped)
    // that recording, 0 when `recordId` is not the current one.
    int StopRecordId(unsigned recordId);
    // Appends one body block; a due segment change or the end of the total time happens
    // first. 1 when the block was written (or is held by a pending packet-aligned split);
    // 0 when not recording, for null data, or when writing failed (the recording then ends
    // with RECORD_EVENT_FAILED).
    int InputData(const BYTE* data, int length);
    // A stream header while recording: an equal block changes nothing; any other closes the
    // current file, so the next body block opens a new segment with the new file head.
    void SetHeader(const BYTE* data, int length);
    // Forgets the current path.
    void ClearCurrentFile();

    bool IsRecording() const;
    // Path of the current or last segment ("" when none).
    std::string GetCurrentPath() const;

  protected:
    // The timer thread of a recording with a total time: checks the end time every second.
    void Run() override;

  private:
    void TakeHeaderLocked(const BYTE* data, int length);
    bool WriteBlockLocked(const BYTE* data, int length);
    bool OpenFileLocked();
    void CloseFileLocked();
    void FlushAnalyserLocked();
    void DestroyAnalyserLocked();
    bool AlignedSplitLocked(const BYTE* data, int length);
    // Whether the analyser marks key packets in this stream.
    bool KeyPacketsFoundLocked() const;
    // The first file of a packet-split recording: drops what comes before the first key
    // packet, which opens the file. False when writing failed.
    bool StartAtKeyLocked(const BYTE* data, int length);
    // Writes the key packet just taken from the analyser and the rest it holds to a new
    // file, and ends the analyser. False when writing failed.
    bool BeginAtKeyLocked(const QORANA_PACKET& key);
    void FinishLocked(int kind, int error);
    void EndTimerThread();

    // Serialises StartRecord and Stop with each other (never taken by the timer thread).
    std::mutex m_controlLock;
    // Guards everything below; recursive because the event callback runs under it.
    mutable std::recursive_mutex m_lock;

    QORANA_HANDLE m_analyser = nullptr;
    HANDLE m_file;
    int64_t m_bytesWritten = 0;
    __time64_t m_fileStartTime = 0;
    __time64_t m_endTime = 0;
    bool m_recording = false;
    RecordEventCB m_callback = nullptr;
    void* m_user = nullptr;
    std::vector<BYTE> m_rawHeader, m_fileHead, m_fileTail;
    RecordSettings m_settings;
    std::string m_currentPath;
    char m_nameBase[100] = {0};
    int m_segment = 0;
    bool m_timeSplit = false;
    unsigned m_recordId = 0;
    KRT_EVENT m_stopEvent;
};
