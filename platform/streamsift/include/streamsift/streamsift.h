// streamsift: the packet analysis library (QORANA_*). An analyser cuts a program stream or
// transport stream (as the stream session or the repackaging library delivers it, in blocks
// of any size) into packets that each begin a picture, tells which packets begin a key
// picture (split points for recordings), and counts pictures and lost pictures.
//
// A packet is a run of whole container units (program-stream packs or transport-stream
// packets) of the input, so writing every packet of type 1 or 2 in order gives the input
// back (less the bytes of type 0). Lost pictures are counted from gaps in the pictures'
// timestamps and from units cut short (a unit whose length runs into the next start code).
//
// Threads: no threads and no locking; one analyser must not be used by two threads at once.
#pragma once

#include <cstdint>

typedef void* QORANA_HANDLE;

// Packet types.
constexpr int QORANA_PACKET_SKIP = 0;   // bytes before the first unit or not part of the stream
constexpr int QORANA_PACKET_KEY = 1;    // begins a key picture: a split point
constexpr int QORANA_PACKET_VIDEO = 2;  // begins another picture
constexpr int QORANA_PACKET_OTHER = 3;  // a run of units without a picture start (forced out when large)

struct QORANA_PACKET {
    int32_t reserved[3];
    // Capture time (local): the analyser's start time plus the packet's stream time.
    int32_t year, month, day, hour, minute, second;
    int32_t type;
    int32_t length;
    const uint8_t* data;   // valid until the next call on the analyser
    uint32_t totalFrames;  // pictures counted so far, lost ones included
    uint32_t lostFrames;   // pictures lost so far
    int64_t timestamp;     // 90 kHz stream time of the packet's first picture, -1 when unknown
};

// An analyser holding at most `bufferSize` bytes (at least 64 KiB are used) for a stream
// behind `header` (media header naming system format 2 PS or 3 TS; `headerLength` bytes).
// Null for other formats.
QORANA_HANDLE QORANA_CreateStreamEx(int bufferSize, const uint8_t* header, int headerLength);
// Appends a block. 0 taken; -1 when it does not fit in the buffer (nothing taken) or bad call.
int QORANA_InputData(QORANA_HANDLE handle, const uint8_t* data, int length);
// 0 and the next complete packet; 1 when no complete packet is left; -1 bad call.
int QORANA_GetOnePacketEx(QORANA_HANDLE handle, QORANA_PACKET* packet);
// Copies the bytes not yet handed out as packets. 0 and the count in *size; -1 when the
// buffer (capacity *size) is too small (*size then tells the count).
int QORANA_GetRemainData(QORANA_HANDLE handle, uint8_t* buffer, int* size);
// Forgets buffered bytes (counters are kept).
int QORANA_ClearBuffer(QORANA_HANDLE handle);
int QORANA_Destroy(QORANA_HANDLE handle);
