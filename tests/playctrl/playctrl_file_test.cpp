// File play of recordings: the media header followed by the stream blocks.
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "playctrl_fixture.h"

namespace playctrl_test {
namespace {

class FilePlay : public PlayTest {
  protected:
    // A recording of `seconds` of 320x240 H.264 (key frame every 10 frames) as the
    // recorder writes it: media header, blocks, and a 40-byte tail block.
    std::string Record(double seconds, const char* format = "vob", uint16_t system = media_head::kSysPs,
                       int bframes = 0) {
        Bytes clip = MakeClip(dir_, 320, 240, seconds, "libx264", format, 10, bframes);
        EXPECT_FALSE(clip.empty());
        Bytes file = Header(system, media_head::kCodecH264);
        file.insert(file.end(), clip.begin(), clip.end());
        Bytes tail(40, 0);
        media_head::WriteWord(tail.data() + 8, media_head::kSysInlinePs);
        file.insert(file.end(), tail.begin(), tail.end());
        std::string path = dir_.file(std::string("record_") + format + ".mp4");
        EXPECT_TRUE(media_test::WriteFile(path, file));
        return path;
    }
    int OpenFile(const std::string& path) {
        int port = NewPort();
        EXPECT_EQ(VPLAY_OpenFile(port, path.c_str()), 0);
        EXPECT_EQ(VPLAY_SetFileEndCallback(port, Calls::OnFileEnd, &calls_), 0);
        EXPECT_EQ(VPLAY_SetDrawCallback(port, Calls::OnDraw, &calls_), 0);
        return port;
    }
};

TEST_F(FilePlay, RecordingPlaysToItsEndAndFfprobeReadsItAfterTheHeader) {
    std::string path = Record(1);
    int port = OpenFile(path);
    EXPECT_EQ(VPLAY_GetFileTotalFrames(port), 25);
    EXPECT_EQ(VPLAY_GetFileTime(port), 1);
    ASSERT_EQ(VPLAY_Play(port, Window(6000)), 0);
    ASSERT_TRUE(WaitFor([&] { return calls_.file_ends == 1; }));
    EXPECT_EQ(Stats(port).framesShown, 25);
    EXPECT_EQ(VPLAY_GetFileCurrentFrame(port), 24);
    int w = 0, h = 0;
    EXPECT_FALSE(Picture(Window(6000), &w, &h).empty());
    EXPECT_EQ(w, 320);

    bool ok = false;
    std::string probe = media_test::Run(
        "ffprobe -v error -skip_initial_bytes 40 -f mpeg -show_entries "
        "stream=codec_name,width,height -of csv=p=0 " +
            path,
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(probe, "h264,320,240\n");
}

TEST_F(FilePlay, TransportStreamRecordingPlaysToo) {
    int port = OpenFile(Record(1, "mpegts", media_head::kSysTs));
    EXPECT_EQ(VPLAY_GetFileTotalFrames(port), 25);
    ASSERT_EQ(VPLAY_Play(port, Window(6001)), 0);
    EXPECT_TRUE(WaitFor([&] { return calls_.file_ends == 1; }));
}

// Without and with B frames (pictures then come out of the decoder in another order than
// they are stored).
class FileSteps : public FilePlay, public ::testing::WithParamInterface<int> {};

TEST_P(FileSteps, StepsAndSeeksLandOnTheRequestedFrame) {
    int port = OpenFile(Record(2, "vob", media_head::kSysPs, GetParam()));
    ASSERT_EQ(VPLAY_GetFileTotalFrames(port), 50);
    ASSERT_EQ(VPLAY_Play(port, Window(6002)), 0);
    ASSERT_EQ(VPLAY_Pause(port, 1), 0);
    auto at = [&](int64_t frame) {
        return WaitFor([&] { return VPLAY_GetFileCurrentFrame(port) == frame; });
    };

    ASSERT_EQ(VPLAY_SetFilePlayPos(port, 0.5f), 0);
    EXPECT_TRUE(at(25)) << VPLAY_GetFileCurrentFrame(port);
    Bytes at25 = Picture(Window(6002));
    EXPECT_EQ(VPLAY_GetFilePlayedTime(port), 1);
    ASSERT_EQ(VPLAY_OneByOne(port), 0);
    EXPECT_TRUE(at(26)) << VPLAY_GetFileCurrentFrame(port);
    ASSERT_EQ(VPLAY_OneByOne(port), 0);
    EXPECT_TRUE(at(27));
    ASSERT_EQ(VPLAY_FileOneByOneBack(port), 0);
    EXPECT_TRUE(at(26)) << VPLAY_GetFileCurrentFrame(port);
    ASSERT_EQ(VPLAY_FileOneByOneBack(port), 0);
    EXPECT_TRUE(at(25));
    EXPECT_EQ(Picture(Window(6002)), at25);           // the same picture again after stepping back
    ASSERT_EQ(VPLAY_SetFilePlayPos(port, 0.13f), 0);  // inside a group: decoded from its key frame
    EXPECT_TRUE(at(6)) << VPLAY_GetFileCurrentFrame(port);

    for (float bad : {-0.1f, 1.5f, std::nanf("")}) EXPECT_NE(VPLAY_SetFilePlayPos(port, bad), 0) << bad;
    EXPECT_EQ(calls_.file_ends, 0);

    // Resume: plays on to the end.
    ASSERT_EQ(VPLAY_Pause(port, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return calls_.file_ends == 1; }));
    EXPECT_EQ(VPLAY_GetFileCurrentFrame(port), 49);
    // A seek after the end shows that frame, and reaching the end again calls back again.
    ASSERT_EQ(VPLAY_SetFilePlayPos(port, 0.9f), 0);
    EXPECT_TRUE(WaitFor([&] { return calls_.file_ends == 2; }));
}

INSTANTIATE_TEST_SUITE_P(BFrames, FileSteps, ::testing::Values(0, 2));

TEST_F(FilePlay, FilesThatCannotPlayAreRefused) {
    struct Case {
        const char* what;
        Bytes content;
        int error;
    };
    Bytes header_only = Header(media_head::kSysPs, 1);
    Bytes garbage(5000, 0x33);
    Bytes rtp = Header(media_head::kSysRtp, 1);
    rtp.resize(1000, 0x80);
    for (const auto& c :
         {Case{"header only", header_only, VPLAY_ERR_OPEN_FILE}, Case{"garbage", garbage, VPLAY_ERR_HEADER},
          Case{"rtp", rtp, VPLAY_ERR_HEADER}, Case{"empty", {}, VPLAY_ERR_HEADER}}) {
        std::string path = dir_.file("bad.mp4");
        media_test::WriteFile(path, c.content);
        int port = NewPort();
        EXPECT_NE(VPLAY_OpenFile(port, path.c_str()), 0) << c.what;
        EXPECT_EQ(VPLAY_GetLastError(), c.error) << c.what;
    }
    int port = NewPort();
    EXPECT_NE(VPLAY_OpenFile(port, dir_.file("missing.mp4").c_str()), 0);
    EXPECT_EQ(VPLAY_GetLastError(), VPLAY_ERR_OPEN_FILE);
    EXPECT_NE(VPLAY_OpenFile(port, nullptr), 0);
}

// A recording cut off in the middle of a packet (the recorder was killed) with bytes damaged
// on the way (a bad disk sector): what can be read plays, and the play still ends.
TEST_F(FilePlay, ADamagedRecordingCutOffMidPacketPlaysWhatItHasToItsEnd) {
    for (auto [format, system] :
         {std::pair{"mpegts", media_head::kSysTs}, std::pair{"vob", media_head::kSysPs}}) {
        SCOPED_TRACE(format);
        Bytes file = media_test::ReadFile(Record(2, format, system));
        ASSERT_GT(file.size(), 4000u);
        // Drop the tail block and the last 30 % (no longer on a packet boundary), and overwrite
        // a stretch in the middle of the stream.
        file.resize(file.size() * 7 / 10 + 77);
        size_t middle = file.size() / 2;
        for (size_t i = 0; i < 500; ++i) file[middle + i] = static_cast<uint8_t>(i * 37 + 11);
        std::string path = dir_.file(std::string("damaged_") + format + ".mp4");
        ASSERT_TRUE(media_test::WriteFile(path, file));

        calls_.file_ends = 0;
        int port = OpenFile(path);
        int total = VPLAY_GetFileTotalFrames(port);
        EXPECT_GT(total, 10);
        EXPECT_LT(total, 50);
        ASSERT_EQ(VPLAY_Play(port, Window(6004)), 0);
        ASSERT_TRUE(WaitFor([&] { return calls_.file_ends == 1; }, 10000));
        EXPECT_GT(Stats(port).framesShown, 10);
        EXPECT_FALSE(Picture(Window(6004)).empty());
        EXPECT_EQ(VPLAY_Stop(port), 0);
    }
}

// Makes the slice headers of pictures `first` to `last` (numbered in stream order) of an H.264
// program stream invalid, so that the decoder makes no picture of them: each keeps a first
// macroblock of 0, where the parser sees a picture begin, but gets a slice type out of range.
// Their packets and times stay as they were. Returns the number of pictures changed.
int BreakSliceHeaders(Bytes* ps, int first, int last) {
    int picture = -1, broken = 0;
    for (size_t i = 0; i + 8 <= ps->size(); ++i) {
        uint8_t* p = ps->data() + i;
        const int type = p[3] & 0x1F;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (type != 1 && type != 5)) continue;
        ++picture;
        // The three bytes after the NAL header, unless a pack or PES header splits them.
        if (picture < first || picture > last || (p[4] == 0 && p[5] == 0) || (p[5] == 0 && p[6] == 0))
            continue;
        p[4] = 0x80;  // first macroblock 0; the slice type's code begins
        p[5] = 0x00;  // eight leading zeros: a slice type of 255 or more
        p[6] = 0x80;
        ++broken;
    }
    return broken;
}

// Pictures the decoder does not make, whether it cannot (damaged slice headers) or is told not
// to (key pictures only), leave their time to the picture before them: each picture it makes
// is shown at its own time in the file, so the play neither hurries nor ends early.
TEST_F(FilePlay, PicturesTheDecoderDoesNotMakeLeaveTheirTimeToThePictureBefore) {
    const Bytes recording = media_test::ReadFile(Record(2));
    ASSERT_GT(recording.size(), 4000u);
    struct Case {
        const char* what;
        int broken_first, broken_last;  // pictures with damaged slice headers (none: -1)
        int frame_type;                 // VPLAY_SetDecodeFrameType
        int64_t last_shown;             // frame number of the last picture made
    };
    const Case cases[] = {
        {"pictures 21 to 29 damaged", 21, 29, 0, 49},
        {"key pictures only", -1, -1, 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = recording;
        if (c.broken_first >= 0) {
            ASSERT_EQ(BreakSliceHeaders(&file, c.broken_first, c.broken_last),
                      c.broken_last - c.broken_first + 1);
        }
        const std::string path = dir_.file("unmade.mp4");
        ASSERT_TRUE(media_test::WriteFile(path, file));
        calls_.file_ends = 0;
        const int port = OpenFile(path);
        ASSERT_EQ(VPLAY_GetFileTotalFrames(port), 50);
        ASSERT_EQ(VPLAY_SetDecodeFrameType(port, c.frame_type), 0);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(VPLAY_Play(port, Window(6005)), 0);
        ASSERT_TRUE(WaitFor([&] { return calls_.file_ends == 1; }));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(VPLAY_GetFileCurrentFrame(port), c.last_shown);
        // A busy machine shows pictures late, never early.
        EXPECT_GE(took, 0.9 * static_cast<double>(c.last_shown) / 25) << "played faster than recorded";
        EXPECT_EQ(VPLAY_Stop(port), 0);
    }
}

// A stop that comes while the file thread is being woken (here by pause requests just
// before it) lands now and then between the thread's look at the stop flag and its wait for
// the next request; it must end the thread all the same. A third thread keeps each port busy
// with questions, which wake nothing but make the file thread wait for the port's lock right
// after its look at the flag. The stop runs on the thread that made the requests, so nothing
// wakes the file thread after it. Eight ports at a time, so that the moment comes often.
TEST_F(FilePlay, StopEndsThePlayWhileTheFileThreadIsBeingWoken) {
    const std::string path = Record(1);
    constexpr int kPorts = 8;
    for (int cycle = 0; cycle < 40; ++cycle) {
        int ports[kPorts];
        for (int& port : ports) {
            port = VPLAY_GetPlayHandle(nullptr);
            ASSERT_GE(port, 1);
            ASSERT_EQ(VPLAY_OpenFile(port, path.c_str()), 0);
            ASSERT_EQ(VPLAY_Play(port, nullptr), 0);
            ASSERT_EQ(VPLAY_Pause(port, 1), 0);
        }
        std::atomic<bool> asking{true};
        std::vector<std::thread> threads;
        std::promise<void> stopped[kPorts];
        for (int i = 0; i < kPorts; ++i) {
            const int port = ports[i];
            threads.emplace_back([&asking, port] {
                while (asking) VPLAY_GetFileCurrentFrame(port);
            });
            threads.emplace_back([&stopped, i, port] {
                for (int n = 0; n < 2; ++n) VPLAY_Pause(port, 1);
                VPLAY_Stop(port);
                stopped[i].set_value();
            });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int stuck = 0;
        for (int i = 0; i < kPorts; ++i) {
            if (stopped[i].get_future().wait_until(until) == std::future_status::ready) continue;
            ++stuck;
            VPLAY_Pause(ports[i], 0);  // wakes the stuck thread, so the stop returns
        }
        asking = false;
        for (std::thread& thread : threads) thread.join();
        for (int port : ports) VPLAY_FreePlayHandle(port);
        ASSERT_EQ(stuck, 0) << "stops of cycle " << cycle << " did not return";
    }
}

// The file's first packet is sound, met only at its start: a seek straight into the middle
// meets the video stream first, so the demuxer that plays numbers the streams otherwise than
// the indexing pass did.
TEST_F(FilePlay, ASeekBeforeTheFirstPacketPlaysTheVideoOfAFileThatStartsWithSound) {
    std::string clip = dir_.file("sound_first.vob");
    bool ok = false;
    media_test::Run(
        "ffmpeg -v error -y -f lavfi -i sine=duration=0.04 -f lavfi -i "
        "testsrc=size=320x240:rate=25:duration=2 "
        "-map 0:a -map 1:v -c:a mp2 -c:v libx264 -g 10 -bf 0 -f vob " +
            clip,
        &ok);
    ASSERT_TRUE(ok);
    Bytes file = Header(media_head::kSysPs, media_head::kCodecH264);
    Bytes body = media_test::ReadFile(clip);
    file.insert(file.end(), body.begin(), body.end());
    std::string path = dir_.file("sound_first.mp4");
    ASSERT_TRUE(media_test::WriteFile(path, file));

    int port = OpenFile(path);
    ASSERT_EQ(VPLAY_GetFileTotalFrames(port), 50);
    ASSERT_EQ(VPLAY_Play(port, Window(6003)), 0);
    ASSERT_EQ(VPLAY_Pause(port, 1), 0);
    ASSERT_EQ(VPLAY_SetFilePlayPos(port, 0.5f), 0);
    EXPECT_TRUE(WaitFor([&] { return VPLAY_GetFileCurrentFrame(port) == 25; }, 5000))
        << VPLAY_GetFileCurrentFrame(port);
    ASSERT_EQ(VPLAY_Pause(port, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return calls_.file_ends == 1; }));
    EXPECT_EQ(VPLAY_GetFileCurrentFrame(port), 49);
}

}  // namespace
}  // namespace playctrl_test
