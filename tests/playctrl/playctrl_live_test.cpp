// Live stream display: blocks in, pictures out, bad input survived.
#include <random>
#include <thread>

#include "playctrl_fixture.h"

namespace playctrl_test {
namespace {

// One container kind under test. `format` goes to MakeClip and `system` into the stream header, so
// the two must describe the same container: the port is told one and fed the other.
struct Container {
    const char* name;
    const char* format;
    uint16_t system;
};

class LiveDisplay : public PlayTest, public ::testing::WithParamInterface<Container> {};

// The clip is fed in two halves, and the second is held back until the first picture has been
// read. That way `first` can only show something from the first half, while `later` is read after
// at least 40 pictures.
TEST_P(LiveDisplay, BlocksDecodeAndTheWindowPictureChangesBetweenFrames) {
    const Container& c = GetParam();
    Bytes clip = MakeClip(dir_, 640, 360, 2, "libx264", c.format);
    ASSERT_FALSE(clip.empty());
    HWND window = Window(1001);
    int port = OpenLive(Header(c.system, media_head::kCodecH264), window);
    auto blocks = Split(clip, 4096);
    size_t half = blocks.size() / 2;
    ASSERT_TRUE(Feed(port, {blocks.begin(), blocks.begin() + half}));
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 5; }));
    Bytes first = Picture(window);
    ASSERT_TRUE(Feed(port, {blocks.begin() + half, blocks.end()}));
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 40; }));
    int w = 0, h = 0;
    Bytes later = Picture(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    // Picture returns an empty buffer when it fails and then leaves w and h untouched. The size
    // checks above therefore prove `later` is a real picture of 640 * 360 * 4 = 921600 bytes, and
    // equal sizes prove the same for `first`.
    ASSERT_EQ(first.size(), later.size());
    EXPECT_NE(first, later);

    int pw = 0, ph = 0;
    EXPECT_EQ(VPLAY_GetPictureSize(port, &pw, &ph), 0);
    EXPECT_EQ(pw, 640);
    EXPECT_EQ(ph, 360);
    // A stream that keeps one codec reports a single encoding change, counted when the stream
    // starts playing. The codec change test below builds on this and expects at least two.
    EXPECT_EQ(calls_.enc_changes, 1);
    EXPECT_GE(calls_.draws, 40);
    EXPECT_NEAR(VPLAY_GetCurrentFrameRate(port), 25, 1);
    // The bits from 26 up hold the year counted from 2000. From 32 on the packed value reaches 32
    // << 26 = 2^31, which no longer fits a signed 32-bit integer, so it must stay an int64_t.
    int64_t packed = VPLAY_GetSpecialDataEx(port);
    EXPECT_GT(packed, 0);
    EXPECT_GE(packed >> 26, 20);  // year 2020 or later
    EXPECT_EQ(Stats(port).decodeErrors, 0);
}

// The generator turns `name` into the test's suffix. gtest accepts only letters, digits and
// underscores there, so a new entry's name must have no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Containers, LiveDisplay,
                         ::testing::Values(Container{"ProgramStream", "vob", media_head::kSysPs},
                                           Container{"TransportStream", "mpegts", media_head::kSysTs}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, OpenStreamRefusesHeadersItCannotPlay) {
    struct Case {
        const char* what;
        Bytes header;
    };
    Bytes short_header(20, 0);
    std::vector<Case> cases = {
        {"rtp", Header(media_head::kSysRtp, 1)},
        {"unknown system", Header(99, 1)},
        {"mp4", Header(media_head::kSysMp4, 1)},
        {"too short", short_header},
    };
    // Each case gets a fresh port, so a refusal cannot be caused by what an earlier case left
    // behind. NewPort records it, and TearDown frees them all.
    for (const auto& c : cases) {
        int port = NewPort();
        EXPECT_NE(VPLAY_OpenStream(port, c.header.data(), static_cast<int>(c.header.size()), 1 << 20), 0)
            << c.what;
        EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_HEADER) << c.what;
    }
    // A null header is refused even with a plausible length of 40. Only the failure is checked
    // here, not which error code it leaves.
    int port = NewPort();
    EXPECT_NE(VPLAY_OpenStream(port, nullptr, 40, 1 << 20), 0);
}

// Play is not called, so nothing drains the pool and its capacity can be counted exactly: four
// blocks of 16 KiB fill 64 KiB, and the fifth call is refused.
TEST_F(PlayTest, FullPoolRefusesInputUntilTheDecoderTakesIt) {
    int port = NewPort();
    Bytes header = Header(media_head::kSysPs, 1);
    ASSERT_EQ(VPLAY_OpenStream(port, header.data(), 40, 0), 0);  // smallest pool (64 KiB), not playing
    Bytes block(16 * 1024, 0);
    int accepted = 0;
    // The input call comes first in the condition, so the loop normally ends on a refusal and the
    // last error belongs to that call. The limit of 100 only stops the test from looping forever
    // if the pool never fills.
    while (VPLAY_InputStreamData(port, block.data(), static_cast<int>(block.size()), 0) == 0 &&
           accepted < 100)
        ++accepted;
    EXPECT_EQ(accepted, 4);
    EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_BUF_OVER);
}

// Bad input of many kinds: nothing crashes, errors are counted, and a clean stream after it
// decodes again from its next key frame.
TEST_F(PlayTest, CorruptInputIsSurvivedAndDecodingResumesAtTheNextKeyFrame) {
    Bytes clip = MakeClip(dir_, 320, 240, 2, "libx264", "vob", 10);
    ASSERT_FALSE(clip.empty());
    auto blocks = Split(clip, 2048);
    // The fixed seed makes the damage the same in each run. The cases share this generator and
    // draw from it as the loop below reaches them, so adding or reordering cases changes the bytes
    // the later ones get.
    std::mt19937 rng(7);
    // `make` builds its blocks only when the loop runs the case. A false `expect_errors` means the
    // error counters are not checked, not that they must stay at zero.
    struct Case {
        const char* what;
        std::function<std::vector<Bytes>()> make;
        bool expect_errors;
    };
    std::vector<Case> cases = {
        {"random bytes",
         [&] {
             std::vector<Bytes> out;
             for (int i = 0; i < 40; ++i) {
                 // Sizes run from 1 to 3000, so no block is empty.
                 Bytes b(1 + rng() % 3000);
                 for (auto& x : b) x = static_cast<uint8_t>(rng());
                 out.push_back(b);
             }
             return out;
         },
         false},
        {"every third block cut in half",
         [&] {
             std::vector<Bytes> out;
             for (size_t i = 0; i < blocks.size(); ++i) {
                 Bytes b = blocks[i];
                 // Blocks 2, 5, 8 and so on lose their second half, a full one shrinking from 2048
                 // to 1024 bytes. The stream then has gaps at regular places, while its first two
                 // blocks arrive whole.
                 if (i % 3 == 2) b.resize(b.size() / 2);
                 out.push_back(b);
             }
             return out;
         },
         true},
        {"bit flips in payload",
         [&] {
             std::vector<Bytes> out = blocks;
             // Only odd blocks are hit, and only from byte 100 on: in a full block the offset is
             // 100 + (0 to 1947), so at most 2047. The stream's first block stays intact, so the
             // container can still be recognised.
             for (size_t i = 1; i < out.size(); i += 2)
                 for (int k = 0; k < 8; ++k) out[i][100 + rng() % (out[i].size() - 100)] ^= 0x5A;
             return out;
         },
         true},
        {"tiny blocks", [&] { return Split(clip, 7); }, false},
        {"only start codes",
         [&] {
             Bytes b;
             // The last byte runs from 0xB9 to 0xB9 + 69 = 0xFE and then starts over. Each start
             // code is followed directly by the next, so a parser meets 3000 units with no
             // content, 12000 bytes in one block.
             for (int i = 0; i < 3000; ++i) b.insert(b.end(), {0, 0, 1, static_cast<uint8_t>(0xB9 + i % 70)});
             return std::vector<Bytes>{b};
         },
         false},
    };
    // The cases reuse window 2000 one after another, which is why each port is freed at the end of
    // its round and not left to TearDown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND window = Window(2000);
        int port = OpenLive(Header(media_head::kSysPs, 1), window);
        ASSERT_TRUE(Feed(port, c.make()));
        // Then the clean stream goes on: pictures come back.
        int64_t before = Stats(port).framesDecoded;
        // One pass of the clip is 50 pictures (2 seconds at 25 per second), and up to four are fed
        // in case the port needs some of them to find its place again. Feed returns once the pool
        // has taken the blocks, not once they are decoded, so the wait below is still needed.
        for (int round = 0; round < 4 && Stats(port).framesDecoded < before + 30; ++round)
            ASSERT_TRUE(Feed(port, blocks));
        EXPECT_TRUE(WaitFor([&] { return Stats(port).framesDecoded >= before + 30; }))
            << Stats(port).framesDecoded << " errors " << Stats(port).decodeErrors << " skipped "
            << Stats(port).framesSkipped;
        // Damage may show up as a decoder error or as a picture dropped before it is shown,
        // depending on where it hits, so the two counters are added.
        if (c.expect_errors) {
            EXPECT_GT(Stats(port).decodeErrors + Stats(port).framesSkipped, 0);
        }
        EXPECT_EQ(VPLAY_FreePlayHandle(port), 0);
    }
}

// A live stream with a few damaged bytes everywhere, key pictures included (as a camera link
// that flips bits gives): the pictures keep coming, concealed where damaged, instead of the
// port waiting for a clean key picture that never comes.
TEST_F(PlayTest, StreamWithDamageInEveryKeyPictureKeepsShowingPictures) {
    Bytes clip = MakeClip(dir_, 320, 240, 3, "libx264", "vob", 25);
    ASSERT_FALSE(clip.empty());
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> chance(0, 1);
    Bytes damaged = clip;
    size_t flipped = 0;
    for (size_t i = 0; i < damaged.size(); ++i) {
        // About one byte in 2000 is changed. The XOR value is 1 to 255 and never 0, so each hit
        // really alters its byte.
        if (chance(rng) < 0.0005) {
            damaged[i] ^= static_cast<uint8_t>(1 + rng() % 255);
            ++flipped;
        }
    }
    // Checks that the damage took place, with half the expected number as the floor: a 400000 byte
    // clip expects about 200 hits and must have more than 100. The margin matters because standard
    // libraries may turn the same seed into different real numbers.
    ASSERT_GT(flipped, damaged.size() / 4000);
    HWND window = Window(2500);
    int port = OpenLive(Header(media_head::kSysPs, media_head::kCodecH264), window);
    constexpr int kRounds = 2;  // 150 pictures
    for (int round = 0; round < kRounds; ++round) ASSERT_TRUE(Feed(port, Split(damaged, 4096)));
    // 110 of the 150 pictures must be shown, which leaves room for 40 lost ones. A port that held
    // back everything after a damaged key picture would stay far below that.
    EXPECT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 110; }))
        << "shown " << Stats(port).framesShown << " decoded " << Stats(port).framesDecoded << " errors "
        << Stats(port).decodeErrors << " skipped " << Stats(port).framesSkipped;
    // Shows that the damage reached the decoder, so the pictures counted above came in spite of
    // errors.
    EXPECT_GT(Stats(port).decodeErrors, 0);
}

// A live stream whose start arrives a few bytes at a time (each read of the demuxer then gets
// only those bytes) is recognised and decoded like one that arrives in large blocks.
TEST_F(PlayTest, StreamStartArrivingInPiecesOfAFewBytesIsDecoded) {
    Bytes clip = MakeClip(dir_, 320, 240, 2, "libx264", "vob", 10);
    ASSERT_FALSE(clip.empty());
    for (size_t piece : {1, 3, 7}) {
        SCOPED_TRACE(piece);
        int port = OpenLive(Header(media_head::kSysPs, 1), Window(2600 + static_cast<int>(piece)));
        auto pieces = Split(clip, piece);
        // About the first 4000 bytes go in slowly whatever the piece size: 4000 pieces of 1 byte,
        // 1333 of 3 or 571 of 7. The rest follows without pauses to keep the test short.
        const size_t slow = std::min<size_t>(pieces.size(), 4000 / piece);
        // The pauses let the port's reader take each piece on its own.
        for (size_t i = 0; i < slow; ++i) {
            ASSERT_TRUE(Feed(port, {pieces[i]}));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_TRUE(Feed(port, {pieces.begin() + static_cast<std::ptrdiff_t>(slow), pieces.end()}));
        ASSERT_TRUE(Feed(port, Split(clip, 4096)));
        // Each pass of the clip holds 50 pictures, so 60 cannot come from the second, large-block
        // pass alone. Reaching it proves that the pass fed in small pieces was decoded too.
        EXPECT_TRUE(WaitFor([&] { return Stats(port).framesDecoded >= 60; }))
            << "decoded " << Stats(port).framesDecoded << " errors " << Stats(port).decodeErrors
            << " skipped " << Stats(port).framesSkipped;
        EXPECT_EQ(VPLAY_FreePlayHandle(port), 0);
    }
}

// The header names H.264 and is never replaced, while the second clip is encoded with libx265. The
// port must therefore notice the new codec from the stream itself.
TEST_F(PlayTest, CodecChangeMidStreamReopensTheDecoder) {
    Bytes h264 = MakeClip(dir_, 320, 240, 1, "libx264", "vob");
    Bytes mpeg2 = MakeClip(dir_, 352, 288, 2, "libx265", "vob");
    ASSERT_FALSE(h264.empty());
    ASSERT_FALSE(mpeg2.empty());
    int port = OpenLive(Header(media_head::kSysPs, media_head::kCodecH264), Window(3000));
    ASSERT_TRUE(Feed(port, Split(h264, 4096)));
    // At least 20 of the first clip's 25 pictures are decoded before the second clip is fed, so
    // the first decoder is certainly open and in use when the codec changes.
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesDecoded >= 20; }));
    ASSERT_TRUE(Feed(port, Split(mpeg2, 4096)));
    // The clips differ in size on purpose: 352x288 can only be reported once a picture of the
    // second clip has been decoded.
    ASSERT_TRUE(WaitFor([&] {
        int w = 0, h = 0;
        return VPLAY_GetPictureSize(port, &w, &h) == 0 && w == 352 && h == 288;
    })) << Stats(port).framesDecoded
        << " errors " << Stats(port).decodeErrors << " skipped " << Stats(port).framesSkipped << " changes "
        << Stats(port).codecChanges;
    EXPECT_GE(calls_.enc_changes, 2);
}

TEST_F(PlayTest, NoCallbackAfterStopReturns) {
    Bytes clip = MakeClip(dir_, 320, 240, 2);
    ASSERT_FALSE(clip.empty());
    // Makes each draw callback last 20 ms, so that Stop very likely arrives while one is running
    // and has to wait for it.
    calls_.sleep_ms = 20;
    int port = OpenLive(Header(media_head::kSysPs, 1), Window(4000));
    // Feeding runs on its own thread because Feed blocks while the pool is full. Its result is
    // ignored: once the port has stopped, input is refused and Feed gives up, which lets the join
    // below return.
    std::thread feeder([&] { Feed(port, Split(clip, 4096)); });
    ASSERT_TRUE(WaitFor([&] { return calls_.draws >= 2; }));
    EXPECT_EQ(VPLAY_Stop(port), 0);
    // OnDraw raises its count before it clears `inside`. With `inside` false after Stop, the count
    // read next already includes the last callback.
    EXPECT_FALSE(calls_.inside);
    int after_stop = calls_.draws;
    feeder.join();
    // 100 ms is the length of five callbacks, enough for a late one to show itself in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls_.draws, after_stop);
}

TEST_F(PlayTest, FreedOrUnknownPortFailsHarmlessly) {
    int port = NewPort();
    ASSERT_EQ(VPLAY_FreePlayHandle(port), 0);
    // Covers a port that was valid and then freed, zero (handles start at 1), a negative number
    // and a number never handed out. The freed port also stays in `ports_`, so TearDown frees it
    // once more and ignores the result.
    for (int p : {port, 0, -1, 123456}) {
        Bytes header = Header(media_head::kSysPs, 1);
        int w, h;
        VPLAY_SNAPSHOT_PARAM snap{};
        EXPECT_NE(VPLAY_OpenStream(p, header.data(), 40, 0), 0);
        EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_PORT);
        EXPECT_NE(VPLAY_InputStreamData(p, header.data(), 40, 0), 0);
        EXPECT_NE(VPLAY_Play(p, Window(1)), 0);
        EXPECT_NE(VPLAY_Stop(p), 0);
        EXPECT_NE(VPLAY_GetPictureSize(p, &w, &h), 0);
        EXPECT_NE(VPLAY_StartSnapShot(p, &snap, nullptr, nullptr), 0);
        // This call returns a count, so it reports failure as -1 where the others return a
        // non-zero code.
        EXPECT_EQ(VPLAY_GetFileTotalFrames(p), -1);
        EXPECT_NE(VPLAY_FreePlayHandle(p), 0);
    }
}

TEST_F(PlayTest, TransformPortHandsEachBlockBackOnTheCallingThread) {
    int port = NewPort();
    struct Seen {
        std::vector<std::pair<int, Bytes>> blocks;
        std::thread::id thread;
    } seen;
    // The lambda captures nothing, so that it converts to a plain function pointer, and reaches
    // `seen` through the user pointer. It stores a copy of the data, which can then be compared
    // after the call has returned.
    auto cb = [](int, int type, const uint8_t* data, int length, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->blocks.emplace_back(type, Bytes(data, data + length));
        s->thread = std::this_thread::get_id();
    };
    ASSERT_EQ(VPLAY_SetTransFormatCallback(port, cb, &seen), 0);
    Bytes header = Header(media_head::kSysPs, 1), body = {0, 0, 1, 0xBA, 1, 2, 3};
    EXPECT_EQ(VPLAY_InputTransformData(port, VPLAY_DATA_HEADER, header.data(), 40), 0);
    EXPECT_EQ(VPLAY_InputTransformData(port, VPLAY_DATA_BODY, body.data(), 7), 0);
    // An empty block is refused and must not reach the callback either: the count below stays at
    // two.
    EXPECT_NE(VPLAY_InputTransformData(port, VPLAY_DATA_BODY, body.data(), 0), 0);
    ASSERT_EQ(seen.blocks.size(), 2u);
    EXPECT_EQ(seen.blocks[0], std::make_pair(1, header));
    EXPECT_EQ(seen.blocks[1], std::make_pair(2, body));
    // The callback runs inside VPLAY_InputTransformData, which is why `seen` needs no lock and can
    // be checked without waiting.
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
}

TEST(PlayHeader, AnalyzeMediaHeadSplitsInlineAndMediaHeaders) {
    Bytes media = media_test::Header(media_head::kSysPs, media_head::kCodecH264);
    // A 40 byte inline header that is zero except for its system word at offset 8 and codec word
    // at offset 10. In `both` it fills bytes 0 to 39 and the media header bytes 40 to 79.
    Bytes inline_only(40, 0);
    media_head::WriteWord(inline_only.data() + 8, media_head::kSysInlineRtp);
    media_head::WriteWord(inline_only.data() + 10, media_head::kCodecInlineH264);
    Bytes both = inline_only;
    both.insert(both.end(), media.begin(), media.end());
    struct Case {
        const char* what;
        Bytes data;
        int inline_length;
        int media_length;
        int media_offset;
    };
    // A media offset of -1 stands for no media header, where the pointer must be null. Otherwise
    // the pointer leads into the caller's own buffer, so the result is usable only as long as that
    // buffer lives.
    for (const Case& c : {Case{"media", media, 0, 40, 0}, Case{"inline", inline_only, 40, 0, -1},
                          Case{"inline+media", both, 40, 40, 40}}) {
        VPLAY_MEDIAHEAD_INFO info;
        ASSERT_EQ(VPLAY_AnalyzeMediaHead(c.data.data(), static_cast<int>(c.data.size()), &info), 0) << c.what;
        EXPECT_EQ(info.inlineLength, c.inline_length) << c.what;
        EXPECT_EQ(info.mediaHeaderLength, c.media_length) << c.what;
        if (c.media_offset >= 0)
            EXPECT_EQ(info.mediaHeader, c.data.data() + c.media_offset) << c.what;
        else
            EXPECT_EQ(info.mediaHeader, nullptr) << c.what;
    }
    VPLAY_MEDIAHEAD_INFO info;
    // One byte short of a whole header is already refused.
    EXPECT_NE(VPLAY_AnalyzeMediaHead(media.data(), 39, &info), 0);
    EXPECT_NE(VPLAY_AnalyzeMediaHead(nullptr, 40, &info), 0);
}

}  // namespace
}  // namespace playctrl_test

namespace playctrl_test {
namespace {

// Many threads call into one playing port while another frees it: nothing crashes, and
// calls after the free fail with VPLAY_ERR_PORT.
TEST_F(PlayTest, ConcurrentCallsOnOnePortAndAFreeInTheMiddleAreSafe) {
    Bytes clip = media_test::MakeClip(dir_, 320, 240, 2);
    ASSERT_FALSE(clip.empty());
    int port = OpenLive(media_test::Header(media_head::kSysPs, 1), Window(7000));
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    callers.emplace_back([&] { Feed(port, media_test::Split(clip, 2048)); });
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. It gives
        // each thread its own zoom and sub-port windows, 7001 to 7004 and 7100 to 7103, apart from
        // the main window 7000.
        callers.emplace_back([&, t] {
            VPLAY_ZOOM_RECT zoom{0.25f, 0.25f, 0.5f, 0.5f, false, true};
            unsigned sub = 0;
            // Results are ignored because any of these calls may start to fail at any moment once
            // the port is freed. The sub-port is the exception: its number is used only if the
            // call that fills it succeeded.
            while (!done) {
                int w, h;
                VPLAY_GetPictureSize(port, &w, &h);
                VPLAY_RefreshPlay(port);
                VPLAY_SetColorParam(port, 60 + t, 64, 64, 64);
                VPLAY_EnterDigitalZoom(port, Window(7001 + t), nullptr, nullptr);
                VPLAY_SetDisplayZoom(port, &zoom);
                VPLAY_LeaveDigitalZoom(port);
                VPLAY_FEC_Enable(port);
                if (VPLAY_FEC_GetSubPort(port, &sub, 3, VPLAY_FEC_CORRECT_PTZ) == 0) {
                    VPLAY_FEC_SetWnd(port, sub, Window(7100 + t));
                    VPLAY_FEC_DelSubPort(port, sub);
                }
                VPLAY_GetCurrentFrameRate(port);
                // Sets the same callback and user pointer again, so replacing it races with its
                // use while the draw count stays meaningful.
                VPLAY_SetDrawCallback(port, Calls::OnDraw, &calls_);
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= 10; }));
    // The callers keep going for 50 ms after this, so they also call into the freed port. As with
    // Stop, no draw callback may come once the free has returned, hence the count taken right
    // away.
    EXPECT_EQ(VPLAY_FreePlayHandle(port), 0);
    int after_free = calls_.draws;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    for (auto& c : callers) c.join();
    EXPECT_EQ(calls_.draws, after_free);
    int w, h;
    EXPECT_NE(VPLAY_GetPictureSize(port, &w, &h), 0);
    EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_PORT);
}

// A callback that stops its own port: the port ends after the callback, and can play again.
TEST_F(PlayTest, StopFromTheDrawCallbackEndsThePortWithoutDeadlock) {
    Bytes clip = media_test::MakeClip(dir_, 320, 240, 1);
    struct Self {
        int port = -1;
        std::atomic<int> draws{0};
    } self;
    auto cb = [](int port, HDC, void* user) {
        auto* s = static_cast<Self*>(user);
        // The exact comparison makes Stop run once, on the third picture. Stop is called from
        // inside the callback here, so it cannot wait for that callback to end as it does for
        // other callers.
        if (++s->draws == 3) VPLAY_Stop(port);
    };
    Bytes header = media_test::Header(media_head::kSysPs, 1);
    self.port = NewPort();
    ASSERT_EQ(VPLAY_OpenStream(self.port, header.data(), 40, 1 << 20), 0);
    ASSERT_EQ(VPLAY_SetDrawCallback(self.port, cb, &self), 0);
    ASSERT_EQ(VPLAY_Play(self.port, Window(7200)), 0);
    Feed(self.port, media_test::Split(clip, 4096));  // refused once the port has stopped
    ASSERT_TRUE(WaitFor([&] { return self.draws >= 3; }));
    // Gives the port time to finish after its callback. The clip has 25 pictures, so a port that
    // kept playing would push the count past 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(self.draws, 3);
    // Open and play again on the same port.
    ASSERT_EQ(VPLAY_OpenStream(self.port, header.data(), 40, 1 << 20), 0);
    // Replaces the callback that stops the port. Draws of the second run are counted in `calls_`,
    // and `self` is no longer used by it.
    ASSERT_EQ(VPLAY_SetDrawCallback(self.port, Calls::OnDraw, &calls_), 0);
    ASSERT_EQ(VPLAY_Play(self.port, Window(7200)), 0);
    ASSERT_TRUE(Feed(self.port, media_test::Split(clip, 4096)));
    EXPECT_TRUE(WaitFor([&] { return calls_.draws >= 10; }));
}

// Uses plain TEST because the fixture would add an Init of its own, and the count would not reach
// zero here. Two Init calls need two Fini calls: the count goes 2, 1, 0, and the ports are freed
// only at 0. VPLAY_SetVolume serves as the probe for whether the port still exists.
TEST(PlayLibrary, LastFiniFreesThePortsStillOpen) {
    VPLAY_Init();
    VPLAY_Init();
    int port = VPLAY_GetPlayHandle(nullptr);
    ASSERT_GE(port, 1);
    EXPECT_EQ(VPLAY_Fini(), 0);
    EXPECT_EQ(VPLAY_SetVolume(port, 1), 0);  // one user left: the port lives
    EXPECT_EQ(VPLAY_Fini(), 0);
    EXPECT_NE(VPLAY_SetVolume(port, 1), 0);
    EXPECT_NE(VPLAY_Fini(), 0);  // more Fini than Init
}

}  // namespace
}  // namespace playctrl_test
