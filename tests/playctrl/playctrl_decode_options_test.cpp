// The decoding options a tile can ask for: key frames only, and frames that nothing refers
// to left undecoded. A wall of small tiles uses them to spend less than one of large ones.
#include <chrono>
#include <thread>

#include "playctrl_fixture.h"

namespace playctrl_test {
namespace {

constexpr int kFrames = 100;  // 4 s at 25 pictures a second

struct DecodeOption {
    const char* name;
    int frame_type;  // VPLAY_SetDecodeFrameType
    int throw_b;     // VPLAY_ThrowBFrameNum
    int least;       // pictures decoded, at least
    int most;        // and at most
};

class DecodeOptions : public PlayTest, public ::testing::WithParamInterface<DecodeOption> {};

// A clip with a key picture every second and two B pictures between the others, one of which
// the other refers to: of its 100 pictures 4 are key pictures and about a third are referred
// to by nothing. The pictures the option keeps all come out, without waiting for more input.
TEST_P(DecodeOptions, DecodeOnlyThePicturesTheOptionKeeps) {
    const DecodeOption& o = GetParam();
    Bytes clip = MakeClip(dir_, 320, 180, kFrames / 25.0, "libx264", "vob", 25, 2);
    ASSERT_FALSE(clip.empty());
    HWND window = Window(1201);
    int port = OpenLive(Header(media_head::kSysPs, media_head::kCodecH264), window);
    ASSERT_EQ(VPLAY_SetDecodeFrameType(port, o.frame_type), 0);
    ASSERT_EQ(VPLAY_ThrowBFrameNum(port, o.throw_b), 0);
    ASSERT_TRUE(Feed(port, Split(clip, 4096)));
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesDecoded >= o.least; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // whatever is still queued
    const VPLAY_PORT_STATS stats = Stats(port);
    EXPECT_GE(stats.framesDecoded, o.least);
    EXPECT_LE(stats.framesDecoded, o.most);
    EXPECT_EQ(stats.framesShown, stats.framesDecoded);  // every decoded picture is shown
    EXPECT_EQ(stats.decodeErrors, 0);
    EXPECT_FALSE(Picture(window).empty());
}

INSTANTIATE_TEST_SUITE_P(Options, DecodeOptions,
                         ::testing::Values(DecodeOption{"EveryPicture", 0, 0, kFrames - 4, kFrames},
                                           DecodeOption{"KeyPicturesOnly", 1, 0, 4, 4},
                                           DecodeOption{"UnreferencedPicturesSkipped", 0, 1, 60, 72},
                                           DecodeOption{"KeyPicturesOnlyWinsOverSkipping", 1, 1, 4, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, DecodeOptionsRefuseValuesTheyDoNotKnow) {
    int port = NewPort();
    EXPECT_NE(VPLAY_SetDecodeFrameType(port, 2), 0);
    EXPECT_NE(VPLAY_ThrowBFrameNum(port, -1), 0);
    EXPECT_EQ(VPLAY_SetDecodeFrameType(port, 1), 0);
    EXPECT_EQ(VPLAY_ThrowBFrameNum(port, 0), 0);
}

}  // namespace
}  // namespace playctrl_test
