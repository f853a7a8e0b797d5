// Reads a received MPEG program stream back with libavformat (a custom AVIOContext over
// the bytes in memory) and decodes its video and sound with libavcodec, to check what a
// stream session delivered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PsProbeResult {
    std::string error;       // empty when the bytes could be opened
    std::string format;      // demuxer name, "mpeg" for a program stream
    std::string codec;       // codec name of the first video stream, "h264"
    int video_packets = 0;   // packets of that stream
    int decoded_frames = 0;  // pictures the decoder produced
    int width = 0;           // of the decoded pictures
    int height = 0;
    std::string sound_codec;     // codec name of the first sound stream, "" when none
    std::vector<int16_t> sound;  // its decoded samples (first channel)
    int sound_rate = 0;
};

PsProbeResult ProbeProgramStream(const std::vector<uint8_t>& bytes);

// The frequency of a tone, from its zero crossings (after the silence a coder may start with).
double ToneFrequency(const std::vector<int16_t>& samples, int rate);
