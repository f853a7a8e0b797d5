// muxshift: the repackaging library (MUXSHIFT_*). A converter takes an RTP video stream
// (H.264 or H.265 RTP packets, as the stream session delivers them after an RTP media
// header) and hands out a program stream: first its own 40-byte media header (system
// format 2, same codec), then one block per picture. The play library and the analysis
// library read the result like any program stream.
//
// Input blocks: one raw RTP packet, or one or more RTSP-interleaved frames ('$', channel,
// 16-bit length, RTP packet). Odd channels and RTCP packets are skipped.
//
// Threads: each started converter has one output thread that repackages the queued blocks
// and makes every output callback. MUXSHIFT_Stop returns only after the last callback has
// returned; none follows. Every function may be called from any thread; a released or
// unknown handle fails harmlessly (-1).
#pragma once

#include <cstdint>

typedef void* MUXSHIFT_HANDLE;

struct MUXSHIFT_CREATE {
    const uint8_t* header;  // the stream's media header (system format 4, RTP)
    int headerLength;
    int targetFormat;  // 2: program stream (the only one)
    int reserved;
};

struct MUXSHIFT_OUTPUT {
    const uint8_t* data;  // valid during the callback only
    int length;
    int dataType;  // 1 media header, 2 stream data
};

typedef void (*MUXSHIFT_OutputCB)(const MUXSHIFT_OUTPUT* output, void* user);

// A converter, or null when the header is not an RTP media header with a supported codec
// (H.264, H.265) or the target is not 2.
MUXSHIFT_HANDLE MUXSHIFT_Create(const MUXSHIFT_CREATE* create);
// Replaces the output callback (before or after start).
int MUXSHIFT_RegisterOutputDataCallBack(MUXSHIFT_HANDLE handle, MUXSHIFT_OutputCB callback, void* user);
// Starts the output thread; it first hands out the header. The two pointers are not read.
int MUXSHIFT_Start(MUXSHIFT_HANDLE handle, void* reserved1, void* reserved2);
// Queues one block (copied). 0 accepted; 1 busy (queue full: retry later); -1 bad call.
int MUXSHIFT_InputData(MUXSHIFT_HANDLE handle, int reserved, const uint8_t* data, int length);
// Stops and joins the output thread; blocks still queued are dropped.
int MUXSHIFT_Stop(MUXSHIFT_HANDLE handle);
// Stops (when needed) and frees the converter.
int MUXSHIFT_Release(MUXSHIFT_HANDLE handle);

// Counters of a converter, for statistics and tests.
struct MUXSHIFT_STATS {
    int64_t packetsIn;        // RTP packets taken
    int64_t packetsLost;      // gaps in RTP sequence numbers
    int64_t picturesOut;      // pictures handed out
    int64_t picturesDropped;  // pictures damaged by loss or bad packets and not handed out
};
int MUXSHIFT_GetStats(MUXSHIFT_HANDLE handle, MUXSHIFT_STATS* stats);
