// Sound: the stream's sound track reaches the output only from ports whose sound is on, scaled
// by their volume. A recorder stands in for the sound device.
#include "playctrl/playctrl_sound.h"

#include <cmath>
#include <map>

#include "playctrl_fixture.h"
#include "sample_camera_process.h"

namespace playctrl_test {
namespace {

using media_test::Header;
using media_test::Split;
using media_test::WaitFor;

// A 320x240 clip with a sine tone of `hz`, in `format` ("mpegts" or "vob") with sound `codec`.
Bytes ToneClip(const media_test::TempDir& dir, const std::string& format, const std::string& codec, int hz,
               int rate) {
    // The name carries both pitch and codec, as in "tone440aac.mpegts", so the two clips one test
    // makes in the same folder do not overwrite each other.
    std::string out = dir.file("tone" + std::to_string(hz) + codec + "." + format);
    bool ok = false;
    media_test::Run(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=" +
            std::to_string(hz) + ":sample_rate=" + std::to_string(rate) +
            " -t 3 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p -c:a " + codec + " -ac 1 -f " + format + " " +
            out + " </dev/null",
        &ok);
    // A failed ffmpeg run gives an empty clip. Callers assert that the clip is not empty before
    // they feed it, so a missing encoder does not look like a silent port.
    return ok ? media_test::ReadFile(out) : Bytes{};
}

// What the recorder received, per port.
struct Heard {
    // Guards both maps, since Record may be adding samples while the test thread polls them.
    std::mutex mutex;
    std::map<int, std::vector<int16_t>> samples;
    std::map<int, int> rate;

    static void CALLBACK Record(int port, const int16_t* data, int frames, int channels, int rate,
                                void* user) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> lock(h->mutex);
        auto& s = h->samples[port];
        // Samples are interleaved, so with two channels this reads data[0], data[2], data[4] and
        // so on. Each frame adds one sample, which lets the tests treat sample counts as time.
        for (int i = 0; i < frames; ++i) s.push_back(data[i * channels]);  // the first channel
        h->rate[port] = rate;
    }
    std::vector<int16_t> Of(int port) {
        // Returns a copy, so the caller can analyse it without holding the lock. A port that was
        // never heard gets an empty entry, which makes CountOf return 0 for it.
        std::lock_guard<std::mutex> lock(mutex);
        return samples[port];
    }
    size_t CountOf(int port) { return Of(port).size(); }
};

// The tone's frequency, from its zero crossings (after the silence a coder may start with).
double Frequency(const std::vector<int16_t>& s, int rate) {
    size_t start = 0;
    while (start < s.size() && std::abs(s[start]) < 100) ++start;
    int crossings = 0;
    // A sine changes sign twice in each period, so one second of 440 Hz gives about 880 crossings,
    // and 880 / 2 / 1 s is 440.
    for (size_t i = start + 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (static_cast<double>(s.size() - start) / rate);
}

class SoundTest : public PlayTest {
  protected:
    void SetUp() override {
        PlayTest::SetUp();
        VPLAY_SetSoundRecorder(Heard::Record, &heard_);
    }
    void TearDown() override {
        // The recorder holds a raw pointer to heard_, so it has to be withdrawn here, before the
        // fixture and its samples are destroyed.
        PlayTest::TearDown();
        VPLAY_SetSoundRecorder(nullptr, nullptr);
    }
    Heard heard_;
};

// One container and codec pair. The system value goes into the stream header and has to describe
// the same container that format makes ffmpeg write.
struct Track {
    const char* format;
    const char* codec;
    uint16_t system;
    int rate;
};

class SoundTrack : public SoundTest, public ::testing::WithParamInterface<Track> {};

// Two ports play different tones, so a sample that reaches the wrong port shows up either as a
// count or as a wrong pitch.
TEST_P(SoundTrack, OnlyPortsWithSoundOnAreHeard) {
    const Track t = GetParam();
    Bytes low = ToneClip(dir_, t.format, t.codec, 440, t.rate),
          high = ToneClip(dir_, t.format, t.codec, 1000, t.rate);
    ASSERT_FALSE(low.empty());
    ASSERT_FALSE(high.empty());
    int a = OpenLive(Header(t.system, 1), Window(6001));
    int b = OpenLive(Header(t.system, 1), Window(6002));
    auto a_blocks = Split(low, 4096), b_blocks = Split(high, 4096);
    const size_t half = a_blocks.size() / 2;

    // First half: A's sound on, B's off.
    ASSERT_EQ(VPLAY_PlaySoundShare(a), 0);
    ASSERT_TRUE(Feed(a, {a_blocks.begin(), a_blocks.begin() + half}));
    ASSERT_TRUE(Feed(b, {b_blocks.begin(), b_blocks.begin() + b_blocks.size() / 2}));
    ASSERT_TRUE(WaitFor([&] { return heard_.CountOf(a) >= static_cast<size_t>(t.rate); }));  // a second
    // B must have shown pictures before its silence means anything; otherwise zero samples could
    // just mean that nothing was decoded yet. Half of the 3 s clip at 25 frames a second is about
    // 37 frames, so 20 is within reach.
    ASSERT_TRUE(WaitFor([&] { return Stats(b).framesShown >= 20; }));
    EXPECT_EQ(heard_.CountOf(b), 0u);
    // Five percent allows 418 to 462 Hz, far from B's 1000 Hz.
    EXPECT_NEAR(Frequency(heard_.Of(a), t.rate), 440, 440 * 0.05);

    // Second half: A off, B on.
    ASSERT_EQ(VPLAY_StopSoundShare(a), 0);
    // Taken after the stop, so a single later sample for A would break the equality below.
    const size_t a_heard = heard_.CountOf(a);
    ASSERT_EQ(VPLAY_PlaySoundShare(b), 0);
    ASSERT_TRUE(Feed(a, {a_blocks.begin() + half, a_blocks.end()}));
    ASSERT_TRUE(Feed(b, {b_blocks.begin() + b_blocks.size() / 2, b_blocks.end()}));
    ASSERT_TRUE(WaitFor([&] { return heard_.CountOf(b) >= static_cast<size_t>(t.rate); }));
    // The first half holds about 37 of the 75 frames, so 60 proves that A went on decoding the
    // second half while it stayed silent.
    ASSERT_TRUE(WaitFor([&] { return Stats(a).framesShown >= 60; }));
    EXPECT_EQ(heard_.CountOf(a), a_heard);
    EXPECT_NEAR(Frequency(heard_.Of(b), t.rate), 1000, 1000 * 0.05);
    EXPECT_EQ(VPLAY_GetSoundState(a, nullptr), 0);
    EXPECT_EQ(VPLAY_GetSoundState(b, nullptr), 1);

    // A stop ends the sound too.
    ASSERT_EQ(VPLAY_Stop(b), 0);
    EXPECT_EQ(VPLAY_GetSoundState(b, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundTrack,
                         ::testing::Values(Track{"mpegts", "aac", media_head::kSysTs, 16000},
                                           Track{"vob", "mp2", media_head::kSysPs, 48000}),
                         [](const ::testing::TestParamInfo<Track>& info) {
                             // The codec becomes the suffix of the test name, so it has to be
                             // unique in the list and made of letters and digits.
                             return std::string(info.param.codec);
                         });

TEST_F(SoundTest, VolumeScalesTheSamples) {
    Bytes clip = ToneClip(dir_, "mpegts", "aac", 440, 16000);
    ASSERT_FALSE(clip.empty());
    // The same stream at full volume and at each volume: sample for sample in proportion.
    auto play = [&](int volume, HWND window) {
        int port = OpenLive(Header(media_head::kSysTs, 1), window);
        EXPECT_EQ(VPLAY_SetVolume(port, volume), 0);
        EXPECT_EQ(VPLAY_PlaySoundShare(port), 0);
        EXPECT_TRUE(Feed(port, Split(clip, 4096)));
        // Two seconds at 16000 samples a second, out of a 3 s clip.
        EXPECT_TRUE(WaitFor([&] { return heard_.CountOf(port) >= 32000; }));
        int kept = 0;
        EXPECT_EQ(VPLAY_GetSoundState(port, &kept), 1);
        EXPECT_EQ(kept, volume);
        VPLAY_Stop(port);
        return heard_.Of(port);
    };
    const std::vector<int16_t> full = play(0xFFFF, Window(6010));
    int loudest = 0;
    for (int16_t s : full) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    // Without this floor a silent clip would pass, since zero scaled by any volume is still zero.
    ASSERT_GT(loudest, 1000);
    for (int volume : {0x8000, 0x4000, 0x1000, 0}) {
        SCOPED_TRACE(volume);
        // The window numbers come out as 6012, 6015, 6012 and 6011. 6012 is used twice, but play
        // has stopped the first port by then.
        const std::vector<int16_t> scaled = play(volume, Window(6011 + volume % 7));
        ASSERT_GE(scaled.size(), 32000u);
        int worst = 0;
        for (size_t i = 0; i < 32000; ++i)
            worst = std::max(worst, std::abs(scaled[i] - full[i] * volume / 0xFFFF));
        // The expected value is cut to a whole number: 1000 at 0x8000 gives 1000 * 32768 / 65535 =
        // 500. One step of difference allows for another way of rounding.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(SoundTest, TheSampleCamerasSoundTrackPlays) {
    SampleCameraProcess::Options options;
    options.audio = "aac";
    SampleCameraProcess camera(options);
    ASSERT_TRUE(camera.ok()) << camera.error();
    // The camera's stream as a transport stream, as a stream client would hand it on.
    std::string out = dir_.file("camera.ts");
    bool ok = false;
    // The tracks are copied without encoding them again, so the port decodes the sound as the
    // camera coded it.
    media_test::Run("ffmpeg -hide_banner -loglevel error -y -rtsp_transport tcp -i " + camera.Url("cam1") +
                        " -t 3 -c copy -f mpegts " + out + " </dev/null",
                    &ok);
    ASSERT_TRUE(ok);
    Bytes stream = media_test::ReadFile(out);
    int port = OpenLive(Header(media_head::kSysTs, 1), Window(6020));
    ASSERT_EQ(VPLAY_PlaySoundShare(port), 0);
    ASSERT_TRUE(Feed(port, Split(stream, 4096)));
    ASSERT_TRUE(WaitFor([&] { return heard_.CountOf(port) >= 16000; }));
    int rate = 0;
    {
        // The rate is read straight from the map, so the lock is taken by hand. The block has to
        // end before Of is called, because Of locks the same mutex and std::mutex must not be
        // locked twice by one thread.
        std::lock_guard<std::mutex> lock(heard_.mutex);
        rate = heard_.rate[port];
    }
    EXPECT_NEAR(Frequency(heard_.Of(port), rate), 440, 440 * 0.05);
}

}  // namespace
}  // namespace playctrl_test
