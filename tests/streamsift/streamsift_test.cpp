// Packet analysis of program and transport streams: split points, picture and loss counts.
#include "streamsift/streamsift.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "media_support.h"
#include "playctrl/media_head.h"

namespace streamsift_test {
namespace {

using media_test::Bytes;

// One packet as the analyser gave it, with its bytes copied so that they outlive the handle, which
// Sift destroys before it returns.
struct Packet {
    int type;
    Bytes data;
    uint32_t total, lost;
    int second;
};

struct Sifted {
    std::vector<Packet> packets;
    Bytes remain;
};

// Feeds `blocks` and takes every packet after each block.
Sifted Sift(const Bytes& header, const std::vector<Bytes>& blocks, int buffer = 1 << 20) {
    Sifted out;
    QORANA_HANDLE h = QORANA_CreateStreamEx(buffer, header.data(), static_cast<int>(header.size()));
    EXPECT_NE(h, nullptr);
    // A function that returns a value cannot use ASSERT_NE, so the null handle is reported above
    // and the empty result returned here.
    if (!h) return out;
    for (const auto& b : blocks) {
        // Taking every ready packet after each block makes room for the next one, so a clip may be
        // longer in total than `buffer` as long as what is held at one time fits.
        EXPECT_EQ(QORANA_InputData(h, b.data(), static_cast<int>(b.size())), 0);
        QORANA_PACKET p;
        while (QORANA_GetOnePacketEx(h, &p) == 0)
            out.packets.push_back(
                {p.type, Bytes(p.data, p.data + p.length), p.totalFrames, p.lostFrames, p.second});
    }
    // The size is asked for first: with no buffer and a size of 0 the call is expected to fail but
    // to store the needed size. The second call then copies that many bytes.
    int size = 0;
    EXPECT_EQ(QORANA_GetRemainData(h, nullptr, &size), -1);
    out.remain.resize(static_cast<size_t>(size));
    EXPECT_EQ(QORANA_GetRemainData(h, out.remain.data(), &size), 0);
    QORANA_Destroy(h);
    return out;
}

int Count(const Sifted& s, int type) {
    int n = 0;
    for (const auto& p : s.packets) n += p.type == type;
    return n;
}

// The clip is written with `ffmpeg_format` and read back by ffprobe with `demuxer`. The two names
// differ for a program stream, "vob" and "mpeg".
struct Format {
    const char* name;
    const char* ffmpeg_format;
    uint16_t system;
    const char* demuxer;
};

class Sifting : public ::testing::TestWithParam<Format> {
  protected:
    // The tests count on 50 pictures over two seconds, with a key picture at every tenth.
    Bytes Clip() { return media_test::MakeClip(dir_, 320, 240, 2, "libx264", GetParam().ffmpeg_format, 10); }
    Bytes Header() { return media_test::Header(GetParam().system, media_head::kCodecH264); }
    media_test::TempDir dir_;
};

TEST_P(Sifting, PacketsGiveTheStreamBackWhateverTheBlockSize) {
    Bytes clip = Clip();
    ASSERT_FALSE(clip.empty());
    // Single bytes split every unit start across calls, while the last size hands over the whole
    // clip in one call and needs a buffer that holds all of it.
    for (size_t block : {size_t{1}, size_t{777}, size_t{4096}, clip.size()}) {
        SCOPED_TRACE(block);
        Sifted s = Sift(Header(), media_test::Split(clip, block));
        Bytes joined;
        for (const auto& p : s.packets) joined.insert(joined.end(), p.data.begin(), p.data.end());
        joined.insert(joined.end(), s.remain.begin(), s.remain.end());
        EXPECT_EQ(joined, clip);
        EXPECT_EQ(Count(s, QORANA_PACKET_KEY), 5);  // key pictures 0, 10, 20, 30 and 40
        EXPECT_EQ(Count(s, QORANA_PACKET_SKIP), 0);
        ASSERT_FALSE(s.packets.empty());
        EXPECT_EQ(s.packets[0].type, QORANA_PACKET_KEY);
        // The last packet carries the highest counts. Its total may stay below 50, because the end
        // of the clip can still be in the remainder.
        EXPECT_GE(s.packets.back().total, 40u);
        EXPECT_EQ(s.packets.back().lost, 0u);
    }
}

// The third key packet starts at picture 20, so 50 - 20 = 30 pictures must decode. ffprobe skips
// the 40 header bytes in front of the stream.
TEST_P(Sifting, AKeyPacketStartsAFileThatPlaysOnItsOwn) {
    Bytes clip = Clip();
    Sifted s = Sift(Header(), media_test::Split(clip, 4096));
    // A recording cut at the third key packet: header, that packet and all after it.
    Bytes file = Header();
    int keys = 0;
    for (const auto& p : s.packets) {
        if (p.type == QORANA_PACKET_KEY) ++keys;
        // Once `keys` has reached 3 it never falls back, so each later packet is appended too,
        // whatever its type.
        if (keys >= 3) file.insert(file.end(), p.data.begin(), p.data.end());
    }
    // The remainder holds the end of the clip; without it the last pictures would be missing from
    // the count.
    file.insert(file.end(), s.remain.begin(), s.remain.end());
    std::string path = dir_.file("segment.mp4");
    media_test::WriteFile(path, file);
    bool ok = false;
    std::string probe = media_test::Run(
        std::string("ffprobe -v error -skip_initial_bytes 40 -f ") + GetParam().demuxer +
            " -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 " + path,
        &ok);
    EXPECT_TRUE(ok);
    // Only the first line of the output is compared. If there is no line break, npos + 1 wraps to
    // 0 and the empty text fails the comparison.
    EXPECT_EQ(probe.substr(0, probe.find('\n') + 1), "h264,30\n");
}

TEST_P(Sifting, DroppedBlocksAreCountedAsLostPictures) {
    Bytes clip = Clip();
    auto blocks = media_test::Split(clip, 1316);
    std::vector<Bytes> kept;
    // Drops blocks 3, 11, 19 and so on, one in eight, and leaves the start of the stream whole.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (i < 3 || i % 8 != 3) kept.push_back(blocks[i]);
    Sifted s = Sift(Header(), kept);
    ASSERT_FALSE(s.packets.empty());
    const Packet& last = s.packets.back();
    // Only ranges are checked, as the number of pictures hit depends on where the dropped blocks
    // fall. Lost pictures are part of the total, which therefore still has to come near 50.
    EXPECT_GT(last.lost, 2u);
    EXPECT_LT(last.lost, last.total);
    EXPECT_GE(last.total, 40u);
    EXPECT_LE(last.total, 52u);
}

TEST_P(Sifting, CaptureTimeFollowsTheStreamTime) {
    Bytes clip = Clip();
    Sifted s = Sift(Header(), media_test::Split(clip, 4096));
    ASSERT_GE(s.packets.size(), 2u);
    int first = s.packets.front().second, last = s.packets.back().second;
    // `second` wraps at 60, so 60 is added before the remainder is taken: from 59 to 1 gives (1 -
    // 59 + 60) % 60 = 2.
    int span = (last - first + 60) % 60;
    EXPECT_GE(span, 1);
    EXPECT_LE(span, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, Sifting,
                         ::testing::Values(Format{"ProgramStream", "vob", media_head::kSysPs, "mpeg"},
                                           Format{"TransportStream", "mpegts", media_head::kSysTs, "mpegts"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Analyser, BytesBeforeTheFirstUnitComeOutAsSkipped) {
    media_test::TempDir dir;
    Bytes clip = media_test::MakeClip(dir, 320, 240, 1, "libx264", "vob", 10);
    // A run of 0x42 cannot contain the 00 00 01 that begins a start code. In blocks of 100 the
    // filler ends inside the fourth block, after 33 of its bytes.
    Bytes input(333, 0x42);
    input.insert(input.end(), clip.begin(), clip.end());
    Sifted s = Sift(media_test::Header(media_head::kSysPs, 1), media_test::Split(input, 100));
    ASSERT_FALSE(s.packets.empty());
    // The filler may come out as several packets, so their sizes are added up.
    size_t skipped = 0;
    for (const auto& p : s.packets)
        if (p.type == QORANA_PACKET_SKIP) skipped += p.data.size();
    EXPECT_EQ(skipped, 333u);
    auto first = std::find_if(s.packets.begin(), s.packets.end(),
                              [](const Packet& p) { return p.type != QORANA_PACKET_SKIP; });
    ASSERT_NE(first, s.packets.end());
    EXPECT_EQ(first->type, QORANA_PACKET_KEY);
}

TEST(Analyser, RefusesUnknownFormatsAndOverfullInput) {
    for (uint16_t system : {uint16_t{media_head::kSysRtp}, uint16_t{media_head::kSysMp4}, uint16_t{0}}) {
        Bytes header = media_test::Header(system, 1);
        EXPECT_EQ(QORANA_CreateStreamEx(1 << 20, header.data(), 40), nullptr) << system;
    }
    Bytes header = media_test::Header(media_head::kSysPs, 1);
    // One byte short of the 40-byte header is refused, even for a format that is otherwise
    // accepted.
    EXPECT_EQ(QORANA_CreateStreamEx(1 << 20, header.data(), 39), nullptr);
    QORANA_HANDLE h = QORANA_CreateStreamEx(0, header.data(), 40);  // smallest buffer: 64 KiB
    ASSERT_NE(h, nullptr);
    Bytes big(70 * 1024, 0);
    EXPECT_EQ(QORANA_InputData(h, big.data(), static_cast<int>(big.size())), -1);
    Bytes small(1000, 0);
    // This fits only if the refused 70 KiB left nothing behind that fills the buffer.
    EXPECT_EQ(QORANA_InputData(h, small.data(), 1000), 0);
    uint8_t buffer[10];
    int size = sizeof buffer;
    EXPECT_EQ(QORANA_GetRemainData(h, buffer, &size), -1);
    EXPECT_GE(size, 0);
    EXPECT_EQ(QORANA_ClearBuffer(h), 0);
    // The size is both input and output, so it has to be set again after the failed call changed
    // it.
    size = sizeof buffer;
    EXPECT_EQ(QORANA_GetRemainData(h, buffer, &size), 0);
    EXPECT_EQ(size, 0);
    QORANA_Destroy(h);
    QORANA_PACKET p;
    EXPECT_EQ(QORANA_GetOnePacketEx(nullptr, &p), -1);
    EXPECT_EQ(QORANA_InputData(nullptr, small.data(), 10), -1);
}

TEST(Analyser, AnAnalyserThatHoldsNothingGivesAnEmptyRemainder) {
    for (uint16_t system : {uint16_t{media_head::kSysPs}, uint16_t{media_head::kSysTs}}) {
        Bytes header = media_test::Header(system, 1);
        QORANA_HANDLE h = QORANA_CreateStreamEx(0, header.data(), 40);
        ASSERT_NE(h, nullptr);
        uint8_t buffer[10];
        // The size goes in as the room available, 10, and must come back as 0. Unlike the size
        // query in Sift, this call succeeds, since nothing needs more room than there is.
        int size = sizeof buffer;
        EXPECT_EQ(QORANA_GetRemainData(h, buffer, &size), 0) << system;
        EXPECT_EQ(size, 0);
        QORANA_Destroy(h);
    }
}

}  // namespace
}  // namespace streamsift_test
