// RTP in, program stream out: repackaged streams play like program streams.
#include "muxshift/muxshift.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "media_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "rtp_source.h"

namespace muxshift_test {
namespace {

using media_test::Bytes;
using media_test::WaitFor;

// Collects what the converter delivers. The mutex guards the blocks, while the atomics can be
// polled from the test thread without it.
struct Output {
    std::mutex mutex;
    std::vector<std::pair<int, Bytes>> blocks;
    std::atomic<int> calls{0};
    // True from the entry of a callback to its end, the sleep included, so a test can see whether
    // one is still running.
    std::atomic<bool> inside{false};
    std::atomic<int> sleep_ms{0};

    // The data is copied into the record, so nothing here depends on the buffer after the
    // callback. The count rises after the block is stored: a test that sees calls reach 3 will
    // find at least three blocks.
    static void OnOutput(const MUXSHIFT_OUTPUT* out, void* user) {
        auto* o = static_cast<Output*>(user);
        o->inside = true;
        {
            std::lock_guard<std::mutex> lock(o->mutex);
            o->blocks.emplace_back(out->dataType, Bytes(out->data, out->data + out->length));
        }
        // Slept outside the lock, so a slow callback does not hold up a test that reads the
        // blocks.
        if (o->sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(o->sleep_ms.load()));
        ++o->calls;
        o->inside = false;
    }
};

// RTP data packets (the muxer also writes RTCP sender reports, which the converter skips).
int64_t DataPackets(const std::vector<Bytes>& packets) {
    int64_t n = 0;
    for (const auto& p : packets) {
        // Masking removes the marker bit from an RTP payload type. RTCP types 200 to 204 become 72
        // to 76 under the same mask (200 - 128 = 72), and that range is what the next line
        // excludes.
        int type = p.size() >= 2 ? p[1] & 0x7F : 0;
        // Twelve bytes is the fixed RTP header, and the top two bits of the first byte hold the
        // version, which must be 2.
        if (p.size() >= 12 && (p[0] >> 6) == 2 && !(type >= 72 && type <= 76)) ++n;
    }
    return n;
}

class Repackaging : public ::testing::Test {
  protected:
    // The callback is registered before Start so that the very first block, the media header, is
    // not missed. The handle is remembered for TearDown to release.
    MUXSHIFT_HANDLE Create(uint16_t codec = media_head::kCodecH264) {
        Bytes header = media_test::Header(media_head::kSysRtp, codec);
        MUXSHIFT_CREATE create{header.data(), static_cast<int>(header.size()), 2, 0};
        MUXSHIFT_HANDLE h = MUXSHIFT_Create(&create);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(MUXSHIFT_RegisterOutputDataCallBack(h, Output::OnOutput, &output_), 0);
        EXPECT_EQ(MUXSHIFT_Start(h, nullptr, nullptr), 0);
        handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        // Releasing here, before the fixture's members are destroyed, keeps output_ alive for as
        // long as a converter may still call into it.
        for (auto h : handles_) MUXSHIFT_Release(h);
    }
    // Packets as interleaved frames, three per block.
    static std::vector<Bytes> Interleaved(const std::vector<Bytes>& packets) {
        std::vector<Bytes> blocks;
        // Seven packets give blocks of three, three and one. The second packet of a block is
        // followed by an RTCP frame on channel 1, so the converter has to skip frames between data
        // packets.
        for (size_t i = 0; i < packets.size(); ++i) {
            if (i % 3 == 0) blocks.emplace_back();
            Bytes& b = blocks.back();
            // Each frame starts with '$', the channel and a big-endian 16-bit length; a packet of
            // 1400 bytes (0x0578) is written as 5, 0x78.
            b.insert(b.end(), {'$', 0, static_cast<uint8_t>(packets[i].size() >> 8),
                               static_cast<uint8_t>(packets[i].size())});
            b.insert(b.end(), packets[i].begin(), packets[i].end());
            if (i % 3 == 1) b.insert(b.end(), {'$', 1, 0, 4, 0x80, 200, 0, 0});  // an RTCP frame
        }
        return blocks;
    }
    // A full queue refuses a block for the moment, so each one is offered again until it is
    // accepted or the wait runs out. A failed assertion leaves this function but not the calling
    // test.
    static void Feed(MUXSHIFT_HANDLE h, const std::vector<Bytes>& blocks) {
        for (const auto& b : blocks)
            ASSERT_TRUE(
                WaitFor([&] { return MUXSHIFT_InputData(h, 0, b.data(), static_cast<int>(b.size())) == 0; }));
    }
    // Decoded pictures of a stream (media header + blocks) through the play library, once
    // `expected` have come or the wait ran out.
    static int64_t DecodedPictures(const Bytes& header, const std::vector<Bytes>& blocks, int64_t expected) {
        VPLAY_Init();
        int port = VPLAY_GetPlayHandle(nullptr);
        VPLAY_OpenStream(port, header.data(), static_cast<int>(header.size()), 4 << 20);
        VPLAY_Play(port, nullptr);
        for (const auto& b : blocks) VPLAY_InputStreamData(port, b.data(), static_cast<int>(b.size()), 0);
        // The polling lambda writes into this variable, so the value returned is the last sample
        // taken, also when the wait runs out.
        VPLAY_PORT_STATS stats{};
        WaitFor([&] { return VPLAY_GetPortStats(port, &stats) == 0 && stats.framesDecoded >= expected; });
        VPLAY_FreePlayHandle(port);
        VPLAY_Fini();
        return stats.framesDecoded;
    }

    media_test::TempDir dir_;
    Output output_;
    std::vector<MUXSHIFT_HANDLE> handles_;
};

TEST_F(Repackaging, RepackagedRtpPlaysLikeTheProgramStream) {
    Bytes clip = media_test::MakeClip(dir_, 320, 240, 2, "libx264", "vob", 25);
    ASSERT_FALSE(clip.empty());
    std::string ps_path = dir_.file("source.ps");
    media_test::WriteFile(ps_path, clip);
    auto packets = RtpPackets(ps_path);
    ASSERT_GT(packets.size(), 50u);

    MUXSHIFT_HANDLE h = Create();
    Feed(h, Interleaved(packets));
    // One media header plus one block for each of the 50 pictures.
    ASSERT_TRUE(WaitFor([&] { return output_.calls >= 51; })) << output_.calls;
    MUXSHIFT_Stop(h);

    std::vector<Bytes> bodies;
    Bytes header;
    {
        std::lock_guard<std::mutex> lock(output_.mutex);
        // Type 1 marks the media header, which must come first and once; everything after it is
        // type 2, stream data.
        ASSERT_EQ(output_.blocks[0].first, 1);
        header = output_.blocks[0].second;
        for (size_t i = 1; i < output_.blocks.size(); ++i) {
            EXPECT_EQ(output_.blocks[i].first, 2);
            bodies.push_back(output_.blocks[i].second);
        }
    }
    ASSERT_EQ(header.size(), 40u);
    EXPECT_EQ(media_head::SystemOf(header.data(), 40), media_head::kSysPs);
    EXPECT_EQ(media_head::CodecOf(header.data(), 40), media_head::kCodecH264Alt);
    EXPECT_EQ(bodies.size(), 50u);
    MUXSHIFT_STATS stats{};
    ASSERT_EQ(MUXSHIFT_GetStats(h, &stats), 0);
    // The RTCP frames added by Interleaved must not count as packets, which is why both sides
    // count data packets only.
    EXPECT_EQ(stats.packetsIn, DataPackets(packets));
    EXPECT_EQ(stats.packetsLost, 0);

    // ffprobe reads the recording of the output after its header; the play library decodes
    // it like the original program stream.
    Bytes file = header;
    for (const auto& b : bodies) file.insert(file.end(), b.begin(), b.end());
    std::string out_path = dir_.file("repackaged.mp4");
    media_test::WriteFile(out_path, file);
    bool ok = false;
    // The first 40 bytes are the media header, which ffprobe is told to skip. Naming the format
    // keeps it from being misled by the mp4 extension.
    std::string probe = media_test::Run(
        "ffprobe -v error -skip_initial_bytes 40 -f mpeg -count_frames "
        "-show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
            out_path,
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(probe, "h264,320,240,50\n");
    // The demuxer keeps the last picture until more data comes: 49 of 50 decode.
    EXPECT_EQ(DecodedPictures(media_test::Header(media_head::kSysPs, 1), media_test::Split(clip, 4096), 49),
              49);
    EXPECT_GE(DecodedPictures(header, bodies, 49), 49);
}

TEST_F(Repackaging, LostPacketsDropDamagedPicturesAndTheStreamGoesOn) {
    Bytes clip = media_test::MakeClip(dir_, 320, 240, 2, "libx264", "vob", 10);
    std::string ps_path = dir_.file("source.ps");
    media_test::WriteFile(ps_path, clip);
    // The smaller packet size spreads each picture over more packets, so the gaps made below fall
    // inside pictures.
    auto packets = RtpPackets(ps_path, 600);
    std::vector<Bytes> kept;
    // Leaves out one packet in seventeen, starting with indexes 5, 22 and 39.
    for (size_t i = 0; i < packets.size(); ++i)
        if (i % 17 != 5) kept.push_back(packets[i]);
    // A few malformed blocks too: short, wrong version, bad aggregation length.
    kept.insert(kept.begin() + 20, Bytes{0x80, 0x60});
    // The top two bits of 0x11 are 0, not 2, so DataPackets leaves this block out although it is
    // long enough.
    kept.insert(kept.begin() + 30, Bytes(40, 0x11));
    MUXSHIFT_HANDLE h = Create();
    for (const auto& p : kept)
        ASSERT_TRUE(
            WaitFor([&] { return MUXSHIFT_InputData(h, 0, p.data(), static_cast<int>(p.size())) == 0; }));
    // Input is queued and handled later, so the counters mean something only after the last packet
    // has been taken in.
    ASSERT_TRUE(WaitFor([&] {
        MUXSHIFT_STATS s{};
        MUXSHIFT_GetStats(h, &s);
        return s.packetsIn == DataPackets(kept);
    }));
    MUXSHIFT_STATS s{};
    MUXSHIFT_GetStats(h, &s);
    // The checks are bounds, not exact numbers, because how many pictures a gap damages depends on
    // how the encoder's output falls into packets.
    EXPECT_GT(s.packetsLost, 0);
    EXPECT_GT(s.picturesDropped, 0);
    EXPECT_GT(s.picturesOut, 20);
}

TEST_F(Repackaging, CreateRefusesWhatItCannotRepackage) {
    struct Case {
        const char* what;
        Bytes header;
        int target;
    };
    // Ten bytes less than the 40 of a media header.
    Bytes short_header(30, 0);
    for (const auto& c :
         {Case{"program stream", media_test::Header(media_head::kSysPs, 1), 2},
          Case{"mpeg4 codec", media_test::Header(media_head::kSysRtp, media_head::kCodecMpeg4), 2},
          Case{"target 3", media_test::Header(media_head::kSysRtp, 1), 3}, Case{"short", short_header, 2}}) {
        MUXSHIFT_CREATE create{c.header.data(), static_cast<int>(c.header.size()), c.target, 0};
        EXPECT_EQ(MUXSHIFT_Create(&create), nullptr) << c.what;
    }
    EXPECT_EQ(MUXSHIFT_Create(nullptr), nullptr);
}

TEST_F(Repackaging, ReleasedHandleFailsHarmlesslyAndStopEndsCallbacks) {
    MUXSHIFT_HANDLE h = Create();
    // Slow callbacks make it likely that one is running when Stop is called, which is the case
    // worth testing.
    output_.sleep_ms = 10;
    Bytes clip = media_test::MakeClip(dir_, 320, 240, 1);
    std::string ps_path = dir_.file("source.ps");
    media_test::WriteFile(ps_path, clip);
    // Results are ignored on purpose: a block refused by a full queue does no harm, as three
    // callbacks are enough here.
    for (const auto& p : RtpPackets(ps_path)) MUXSHIFT_InputData(h, 0, p.data(), static_cast<int>(p.size()));
    ASSERT_TRUE(WaitFor([&] { return output_.calls >= 3; }));
    ASSERT_EQ(MUXSHIFT_Stop(h), 0);
    // Stop must wait for a running callback, and the unchanged count after 50 ms, five times the
    // length of a callback, shows that no new one began.
    EXPECT_FALSE(output_.inside);
    int calls = output_.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(output_.calls, calls);

    ASSERT_EQ(MUXSHIFT_Release(h), 0);
    // TearDown would otherwise release the same handle a second time.
    handles_.clear();
    Bytes b(100, 0x80);
    EXPECT_EQ(MUXSHIFT_InputData(h, 0, b.data(), 100), -1);
    EXPECT_EQ(MUXSHIFT_Start(h, nullptr, nullptr), -1);
    EXPECT_EQ(MUXSHIFT_Stop(h), -1);
    EXPECT_EQ(MUXSHIFT_Release(h), -1);
}

TEST_F(Repackaging, FullQueueSaysBusy) {
    Bytes header = media_test::Header(media_head::kSysRtp, 1);
    MUXSHIFT_CREATE create{header.data(), 40, 2, 0};
    MUXSHIFT_HANDLE h = MUXSHIFT_Create(&create);  // not started: nothing drains the queue
    handles_.push_back(h);
    Bytes block(64 * 1024, 0x80);
    int accepted = 0;
    // The bound of 1000 ends the loop if the queue never fills. The expected 128 blocks of 64 KiB
    // make 8 MiB.
    while (MUXSHIFT_InputData(h, 0, block.data(), static_cast<int>(block.size())) == 0 && accepted < 1000)
        ++accepted;
    EXPECT_EQ(accepted, 128);
    // A full queue answers 1, distinct from the -1 of a released handle, so a caller can tell when
    // to try again.
    EXPECT_EQ(MUXSHIFT_InputData(h, 0, block.data(), static_cast<int>(block.size())), 1);
}

}  // namespace
}  // namespace muxshift_test
