// Sound on the live road: two tiles play one camera that has a sound track; only the tile
// whose sound is on is heard, and it falls silent when its sound goes off. A recorder stands
// in for the sound device.
#include <map>

#include "playctrl/playctrl_sound.h"
#include "preview_fixture.h"
#include "ps_probe.h"

namespace previewtest {
namespace {

// What the sound output received, per play port (first channel).
class Heard {
  public:
    static void CALLBACK Record(int port, const int16_t* data, int frames, int channels, int rate,
                                void* user) {
        auto* heard = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> lock(heard->mutex_);
        auto& samples = heard->samples_[port];
        for (int i = 0; i < frames; ++i) samples.push_back(data[i * channels]);
        heard->rate_[port] = rate;
    }
    std::vector<int16_t> Of(int port) {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_[port];
    }
    size_t CountOf(int port) { return Of(port).size(); }
    int RateOf(int port) {
        std::lock_guard<std::mutex> lock(mutex_);
        return rate_[port];
    }

  private:
    std::mutex mutex_;
    std::map<int, std::vector<int16_t>> samples_;
    std::map<int, int> rate_;
};

class LiveSoundTest : public LiveFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        LiveFixture::SetUp();
        VPLAY_SetSoundRecorder(&Heard::Record, &heard_);
    }
    void TearDown() override {
        if (other_) other_->StopRealPlay(true);
        other_.reset();
        if (other_window_) DestroyWindow(other_window_);
        LiveFixture::TearDown();
        VPLAY_SetSoundRecorder(nullptr, nullptr);
    }

    // The sample camera's options for a stream with the test's sound track.
    SampleCameraProcess::Options WithSound() const {
        SampleCameraProcess::Options options;
        options.audio = GetParam();
        return options;
    }
    // Starts this tile and a second one (other_) on the camera at `camera_port`.
    void StartBothTiles(int camera_port) {
        const _tagRealPlayParam block = Block(server_.port(), camera_port);
        other_ = std::make_unique<CPreviewLogic>();
        other_->SetBusinessSink(&Sink::Entry, &other_sink_);
        other_window_ = MakeWindow();
        ASSERT_TRUE(logic_->StartRealPlay(block, window_, nullptr, nullptr));
        ASSERT_TRUE(other_->StartRealPlay(block, other_window_, nullptr, nullptr));
    }

    Heard heard_;
    Sink other_sink_;  // outlives other_, which reports to it until TearDown stops it
    std::unique_ptr<CPreviewLogic> other_;
    HWND other_window_ = nullptr;
};

TEST_P(LiveSoundTest, OnlyTheTileWithSoundOnIsHeardUntilItsSoundGoesOff) {
    SampleCameraProcess camera(WithSound());
    ASSERT_TRUE(camera.ok()) << camera.error();
    ASSERT_NO_FATAL_FAILURE(StartBothTiles(camera.port()));
    ASSERT_TRUE(sink_.WaitFor(BUSINES_MSG_START_PREVIEW));
    ASSERT_TRUE(other_sink_.WaitFor(BUSINES_MSG_START_PREVIEW));
    ASSERT_TRUE(PollUntil(
        [&] { return FramesShown(logic_->GetPlayPort()) >= 5 && FramesShown(other_->GetPlayPort()) >= 5; }));
    const int heard_port = logic_->GetPlayPort(), quiet_port = other_->GetPlayPort();

    ASSERT_EQ(logic_->PlaySoundEx(), 1);
    EXPECT_EQ(logic_->GetSoundFlag(), 1);
    // A second of the camera's tone.
    ASSERT_TRUE(PollUntil([&] {
        const int rate = heard_.RateOf(heard_port);
        return rate > 0 && heard_.CountOf(heard_port) >= static_cast<size_t>(rate);
    }));
    EXPECT_NEAR(ToneFrequency(heard_.Of(heard_port), heard_.RateOf(heard_port)), 440, 440 * 0.05);
    EXPECT_EQ(heard_.CountOf(quiet_port), 0u) << "the tile whose sound is off stays silent";

    logic_->StopSound();
    EXPECT_EQ(logic_->GetSoundFlag(), 0);
    const size_t heard_before = heard_.CountOf(heard_port);
    const int64_t frames_before = FramesShown(heard_port);
    // Pictures go on; sound does not.
    ASSERT_TRUE(PollUntil([&] { return FramesShown(heard_port) >= frames_before + 25; }));
    EXPECT_EQ(heard_.CountOf(heard_port), heard_before);
    EXPECT_EQ(heard_.CountOf(quiet_port), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tracks, LiveSoundTest, ::testing::Values("aac", "pcma"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// "DECODE" 0: the play port is given the stream only while the tile's sound is on, as the
// sound needs it; it then decodes the pictures too. Sound off, the port is given nothing. A
// second tile on the camera, its sound on all along, shows the stream coming meanwhile.
class DecodeOffSoundTest : public LiveSoundTest {
  protected:
    std::string Settings() const override { return "TimeOutSpan=20\nDECODE=0\n"; }
};

TEST_P(DecodeOffSoundTest, ThePlayPortIsFedAndDecodesOnlyWhileTheSoundIsOn) {
    SampleCameraProcess camera(WithSound());
    ASSERT_TRUE(camera.ok()) << camera.error();
    ASSERT_NO_FATAL_FAILURE(StartBothTiles(camera.port()));
    ASSERT_TRUE(PollUntil([&] { return logic_->GetPlayPort() >= 0 && other_->GetPlayPort() >= 0; }));
    const int port = logic_->GetPlayPort(), other_port = other_->GetPlayPort();
    ASSERT_EQ(other_->PlaySoundEx(), 1);
    auto stats = [](int of) {
        VPLAY_PORT_STATS out{};
        VPLAY_GetPortStats(of, &out);
        return out;
    };
    // Waits until a second more of the stream has come: the other tile's pictures.
    auto aSecondLater = [&] {
        const int64_t until = stats(other_port).framesDecoded + 25;
        return PollUntil([&] { return stats(other_port).framesDecoded >= until; });
    };
    ASSERT_TRUE(aSecondLater());
    EXPECT_EQ(stats(port).bytesInput, 0);
    EXPECT_EQ(stats(port).framesDecoded, 0);

    ASSERT_EQ(logic_->PlaySoundEx(), 1);
    ASSERT_TRUE(PollUntil([&] {
        const int rate = heard_.RateOf(port);
        return rate > 0 && heard_.CountOf(port) >= static_cast<size_t>(rate) &&
               stats(port).framesDecoded >= 5;
    })) << stats(port).framesDecoded
        << " pictures decoded, " << heard_.CountOf(port) << " samples heard";

    logic_->StopSound();
    ASSERT_TRUE(aSecondLater());  // a block given before the sound went off is in by now
    const int64_t fed = stats(port).bytesInput;
    ASSERT_TRUE(aSecondLater());
    EXPECT_EQ(stats(port).bytesInput, fed);
}

INSTANTIATE_TEST_SUITE_P(Tracks, DecodeOffSoundTest, ::testing::Values("aac"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace previewtest
