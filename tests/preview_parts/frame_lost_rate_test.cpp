// The frame-loss meter: its per-second sampling, and the rate it measures on a real program
// stream with pictures taken out, through the analysis library.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FrameLostRate.h"
#include "media_support.h"
#include "playctrl/media_head.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Step {
    __time64_t second;
    uint32_t total, loss;
    float rate;  // expected afterwards
};

struct SampleCase {
    const char* name;
    std::vector<Step> steps;
};

// Test names and failure messages show the case by its name.
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

class Sampling : public ::testing::TestWithParam<SampleCase> {};

TEST_P(Sampling, RateIsTheLossShareBetweenTheOldestSampleAndTheNewSecond) {
    CFrameLostRate meter;
    for (const Step& s : GetParam().steps) {
        meter.AddSample(s.second, s.total, s.loss);
        EXPECT_FLOAT_EQ(meter.GetRate(), s.rate) << "after second " << s.second;
    }
}

std::vector<Step> CounterRestart() {
    std::vector<Step> steps = {{1, 1000, 0, 0}, {2, 1250, 5, 0.02f}};
    // A new session counts from zero: the window still starts with the old samples, so the
    // rate stays until they have left it (nine seconds are kept).
    for (int s = 3; s <= 10; s++)
        steps.push_back({s, 10u + 100u * (s - 3), static_cast<uint32_t>(s - 3), 0.02f});
    steps.push_back({11, 810, 8, 0.01f});
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sampling,
    ::testing::Values(
        SampleCase{"TwoSecondsApart", {{1, 1000, 0, 0}, {3, 1250, 5, 0.02f}}},
        // Blocks of one capture second only refresh its sample; the rate moves at a new second.
        SampleCase{"SameSecondRefreshes",
                   {{1, 1000, 0, 0}, {2, 1100, 1, 0.01f}, {2, 1200, 10, 0.01f}, {3, 1300, 10, 10.0f / 300}}},
        SampleCase{"TotalOfZeroIsIgnored",
                   {{1, 0, 0, 0}, {2, 1000, 0, 0}, {2, 0, 0, 0}, {4, 1250, 5, 0.02f}}},
        // No picture counted between the samples: zero, not a division by zero.
        SampleCase{"NoNewPicturesGiveZero", {{1, 1000, 0, 0}, {2, 1000, 5, 0}}},
        SampleCase{"CounterRestartKeepsTheOldRate", CounterRestart()}),
    [](const auto& info) { return std::string(info.param.name); });

class MeterOnStream : public ::testing::Test {
  protected:
    void SetUp() override {
        // Six seconds of H.264 in a program stream, cut into its pictures by an analyser.
        // Noise makes every picture larger than a pack, so each packet holds one picture.
        clip_ = media_test::MakeClip(dir_, 320, 240, 6, "libx264", "vob", 25, 0, "noise=alls=8:allf=t");
        ASSERT_FALSE(clip_.empty());
        QORANA_HANDLE sifter = QORANA_CreateStreamEx(1 << 22, header_.data(), 40);
        ASSERT_NE(sifter, nullptr);
        for (const Bytes& block : media_test::Split(clip_, 4096)) {
            ASSERT_EQ(QORANA_InputData(sifter, block.data(), static_cast<int>(block.size())), 0);
            QORANA_PACKET packet;
            while (QORANA_GetOnePacketEx(sifter, &packet) == 0)
                packets_.push_back({packet.type, Bytes(packet.data, packet.data + packet.length)});
        }
        QORANA_Destroy(sifter);
        ASSERT_GT(packets_.size(), 100u);
    }

    // The stream without every `nth` picture that is not a key picture (0: all kept).
    Bytes StreamWithout(int nth) const {
        Bytes out;
        int pictures = 0;
        for (const auto& p : packets_) {
            if (p.first == QORANA_PACKET_VIDEO && nth > 0 && ++pictures % nth == 0) continue;
            out.insert(out.end(), p.second.begin(), p.second.end());
        }
        return out;
    }

    static void Feed(CFrameLostRate& meter, const Bytes& stream) {
        for (const Bytes& block : media_test::Split(stream, 4096))
            meter.InputData(block.data(), static_cast<int>(block.size()));
    }

    media_test::TempDir dir_;
    Bytes clip_;
    const Bytes header_ = media_test::Header(media_head::kSysPs, media_head::kCodecH264);
    std::vector<std::pair<int, Bytes>> packets_;
};

TEST_F(MeterOnStream, MeasuresTheShareOfPicturesTakenOutOfTheStream) {
    const struct {
        int nth;
        float low, high;
    } cases[] = {{0, 0, 0}, {10, 0.07f, 0.12f}, {4, 0.2f, 0.3f}};
    for (const auto& c : cases) {
        CFrameLostRate meter;
        meter.SetHeader(header_.data(), 40);
        meter.Enable(true);
        ASSERT_TRUE(meter.IsStarted());
        Feed(meter, StreamWithout(c.nth));
        EXPECT_GE(meter.GetRate(), c.low) << "every " << c.nth << "th picture out";
        EXPECT_LE(meter.GetRate(), c.high) << "every " << c.nth << "th picture out";
    }
}

TEST_F(MeterOnStream, MeasuresOnlyWhileEnabledAndStartedAndStopsClean) {
    CFrameLostRate meter;
    const Bytes lossy = StreamWithout(4);

    meter.SetHeader(header_.data(), 40);
    EXPECT_FALSE(meter.StartLostRate()) << "not enabled";
    Feed(meter, lossy);
    EXPECT_EQ(meter.GetRate(), 0);

    CFrameLostRate noHeader;
    noHeader.Enable(true);
    EXPECT_TRUE(noHeader.IsEnabled());
    EXPECT_FALSE(noHeader.IsStarted()) << "no stream header to start from";

    // Switching on twice replaces the running analyser (the leak checker of the sanitizer
    // build sees a lost one).
    meter.Enable(true);
    meter.Enable(true);
    ASSERT_TRUE(meter.IsStarted());
    Feed(meter, lossy);
    EXPECT_GT(meter.GetRate(), 0.2f);
    meter.Reset();
    EXPECT_EQ(meter.GetRate(), 0);
    EXPECT_TRUE(meter.IsStarted()) << "a reset keeps the analyser";

    meter.Enable(false);
    EXPECT_FALSE(meter.IsStarted());
    Feed(meter, lossy);
    EXPECT_EQ(meter.GetRate(), 0) << "nothing is measured once stopped";

    // Started again by the stream start: measures again from the header kept.
    meter.Enable(true);
    meter.Stop();
    EXPECT_TRUE(meter.IsEnabled());
    EXPECT_TRUE(meter.StartLostRate());
    Feed(meter, lossy);
    EXPECT_GT(meter.GetRate(), 0.2f);
}

}  // namespace
