// The session's program-stream muxer: frames of any size read back whole through
// libavformat's own demuxer, and a long live play from the sample camera muxes every block
// without allocating (one muxer serves the session; nothing is set up per block).
#include "ps_muxer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flowpipe/flowpipe.h"
#include "ps_probe.h"
#include "rtsp_source.h"
#include "sample_camera_process.h"
#include "support/heap_count.h"

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/mem.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// A video stream as the RTSP reader describes one: H.264 on a 90 kHz clock, with parameter sets.
struct VideoStream {
    VideoStream() {
        context = avformat_alloc_context();
        stream = avformat_new_stream(context, nullptr);
        stream->time_base = {1, 90000};
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_H264;
        stream->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(kParameterSets.size() + 64));
        std::memcpy(stream->codecpar->extradata, kParameterSets.data(), kParameterSets.size());
        stream->codecpar->extradata_size = static_cast<int>(kParameterSets.size());
    }
    ~VideoStream() { avformat_free_context(context); }
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    const Bytes kParameterSets{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    AVFormatContext* context;
    AVStream* stream;
};

struct MemoryInput {
    const Bytes* bytes;
    size_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const size_t n = std::min(in->bytes->size() - in->at, static_cast<size_t>(size));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

// The video payload libavformat's program-stream demuxer reads from `stream`, packet by packet
// as the PES packets carry it, and the time of each packet that has one.
struct Demuxed {
    std::string error;
    Bytes payload;
    std::vector<int64_t> times;
};

Demuxed Demux(const Bytes& stream) {
    Demuxed out;
    MemoryInput in{&stream};
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &in, ReadMemory, nullptr, nullptr);
    AVFormatContext* ic = avformat_alloc_context();
    ic->pb = io;
    ic->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE;
    if (avformat_open_input(&ic, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
        out.error = "not opened as a program stream";
    } else {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(ic, packet) >= 0) {
            const AVCodecParameters* par = ic->streams[packet->stream_index]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                if (par->codec_id != AV_CODEC_ID_H264) out.error = "video not named H.264";
                out.payload.insert(out.payload.end(), packet->data, packet->data + packet->size);
                if (packet->pts != AV_NOPTS_VALUE) out.times.push_back(packet->pts);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&ic);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return out;
}

// What follows the pack header and system header that open a block.
enum class AfterHeaders {
    kStreamMap,  // a stream map that passes the CRC check readers of MPEG-2 sections make
    kPes,        // the video's PES packets, at once
    kOther,
};

AfterHeaders AfterHeadersOf(const Bytes& block) {
    auto unit = [&](size_t at, uint8_t id) {
        return at + 6 <= block.size() && block[at] == 0 && block[at + 1] == 0 && block[at + 2] == 1 &&
               block[at + 3] == id;
    };
    constexpr size_t kPackHeader = 14;
    if (!unit(0, 0xBA) || !unit(kPackHeader, 0xBB)) return AfterHeaders::kOther;
    const size_t next = kPackHeader + 6 + ((block[kPackHeader + 4] << 8) | block[kPackHeader + 5]);
    if (unit(next, 0xE0)) return AfterHeaders::kPes;
    if (!unit(next, 0xBC)) return AfterHeaders::kOther;
    const size_t length = 6 + ((block[next + 4] << 8) | block[next + 5]);
    return next + length <= block.size() &&
                   av_crc(av_crc_get_table(AV_CRC_32_IEEE), UINT32_MAX, block.data() + next, length) == 0
               ? AfterHeaders::kStreamMap
               : AfterHeaders::kOther;
}

TEST(PsMuxer, FramesOfEverySizeReadBackWholeWithParameterSetsBeforeKeyFrames) {
    // Sizes around what one PES packet holds: 65527 bytes with a time stamp (the first of a
    // frame), 65532 without; a key frame's parameter sets (16 bytes) count in.
    const struct {
        int size;
        bool key;
    } kFrames[] = {{1, true},     {1500, false},   {65527, false}, {65528, false},
                   {65511, true}, {131059, false}, {300000, true}};
    VideoStream video;
    flowpipe::PsMuxer muxer;
    ASSERT_TRUE(muxer.Open(video.stream));

    Bytes stream, expected;
    AVPacket* packet = av_packet_alloc();
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        ASSERT_EQ(av_new_packet(packet, kFrames[i].size), 0);
        // No zero bytes, so no start code can appear inside a frame.
        for (int b = 0; b < kFrames[i].size; ++b) packet->data[b] = static_cast<uint8_t>(1 + (b + i) % 250);
        packet->pts = packet->dts = 1000 + static_cast<int64_t>(i) * 3600;
        packet->flags = kFrames[i].key ? AV_PKT_FLAG_KEY : 0;
        if (kFrames[i].key)
            expected.insert(expected.end(), video.kParameterSets.begin(), video.kParameterSets.end());
        expected.insert(expected.end(), packet->data, packet->data + packet->size);
        Bytes block;
        ASSERT_TRUE(muxer.Write(packet, &block));
        // The stream map comes where a reader can begin: with key frames.
        EXPECT_EQ(AfterHeadersOf(block), kFrames[i].key ? AfterHeaders::kStreamMap : AfterHeaders::kPes)
            << "frame " << i;
        EXPECT_EQ(muxer.last_video_dts(), static_cast<int64_t>(i) * 3600);
        stream.insert(stream.end(), block.begin(), block.end());
    }
    av_packet_free(&packet);

    const Demuxed read = Demux(stream);
    ASSERT_EQ(read.error, "");
    EXPECT_TRUE(read.payload == expected)
        << "read " << read.payload.size() << " of " << expected.size() << " bytes, or others";
    // One time per frame, a frame apart, on the clock starting at the first frame.
    ASSERT_EQ(read.times.size(), std::size(kFrames));
    for (size_t i = 1; i < read.times.size(); ++i) EXPECT_EQ(read.times[i] - read.times[i - 1], 3600);
}

TEST(PsMuxer, FramesBeforeTheFirstKeyFrameAreDropped) {
    VideoStream video;
    flowpipe::PsMuxer muxer;
    ASSERT_TRUE(muxer.Open(video.stream));
    AVPacket* packet = av_packet_alloc();
    ASSERT_EQ(av_new_packet(packet, 100), 0);
    std::memset(packet->data, 0x11, 100);
    Bytes block;
    EXPECT_TRUE(muxer.Write(packet, &block));
    EXPECT_TRUE(block.empty());
    av_packet_free(&packet);
}

TEST(PsMuxer, LongLivePlayMuxesEveryBlockWithoutAllocating) {
    ASSERT_GE(bench_support::HeapAllocations(), 0) << "this build counts no allocations";
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    avformat_network_init();
    flowpipe::RtspSource source;
    flowpipe::RtspSource::OpenOptions options;
    options.timeout_ms = 15000;  // the camera's encoder may start slowly on a loaded machine
    ASSERT_EQ(source.Open(camera.Url("cam1"), options), FLOWPIPE_OK) << source.last_error();
    flowpipe::PsMuxer muxer;
    ASSERT_TRUE(muxer.Open(source.video_stream()));

    // The first blocks settle the output's size (a key frame is the largest); the hundreds
    // after them are counted.
    constexpr int kSettling = 50;
    constexpr int kCounted = 250;
    AVPacket* packet = av_packet_alloc();
    Bytes block, stream;
    int blocks = 0;
    int64_t allocations = 0;
    while (blocks < kSettling + kCounted) {
        const int read = source.ReadPacket(packet, 10000);
        ASSERT_EQ(read, 0) << source.last_error();
        block.clear();
        const int64_t before = bench_support::HeapAllocations();
        ASSERT_TRUE(muxer.Write(packet, &block));
        const int64_t made = bench_support::HeapAllocations() - before;
        if (block.empty()) continue;  // before the first key frame
        if (++blocks > kSettling) allocations += made;
        stream.insert(stream.end(), block.begin(), block.end());
    }
    av_packet_free(&packet);
    source.Close();
    // A block larger than all before it grows the output once; nothing else allocates.
    EXPECT_LE(allocations, kCounted / 25) << "allocations while muxing " << kCounted << " blocks";

    const PsProbeResult probe = ProbeProgramStream(stream);
    ASSERT_EQ(probe.error, "");
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_GE(probe.decoded_frames, kSettling + kCounted - 10);
}

}  // namespace
