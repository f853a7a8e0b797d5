// Recordings of the sample camera's live stream started while the stream runs, in the middle
// of a group of pictures: the file begins with a key picture, so libavcodec and the play
// library decode every picture of it. And file play of copies damaged the ways recordings
// get damaged (a bad timestamp byte, bytes damaged at random, timestamps off by a jump on
// every other picture or on most pictures, timestamps moved a little ahead, a stretch of
// zeroed bytes, a camera that started again, a clock that wrapped, a file cut short) reports
// a sane length and plays to its end at the pace of the recording, and a recording across a
// pause of the camera keeps the pause; one damaged header byte of a picture costs file play
// at most that picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "RecordCtrl.h"
#include "flowpipe/flowpipe.h"
#include "media_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "sample_camera_process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;  // the sample camera's rate

// One stream session of the sample camera feeding a recorder, which the data thread starts
// at block `start_at` (the stream then runs already, so the recording starts in the middle of
// a group of pictures) and stops at block `stop_at`.
struct LiveRecording {
    int start_at = 0;
    int stop_at = 0;
    RecordSettings settings;
    CRecordCtrl recorder;
    std::mutex mutex;
    std::condition_variable changed;
    Bytes header;
    int blocks = 0;
    bool finished = false;

    static int OnData(int, int type, void* block, void* user) {
        auto* self = static_cast<LiveRecording*>(user);
        const auto* data = static_cast<const FlowPipeDataBlock*>(block);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (type == FLOWPIPE_DATA_HEADER) {
            self->header.assign(data->data, data->data + data->length);
            self->recorder.SetHeader(data->data, data->length);
            return 0;
        }
        ++self->blocks;
        if (self->blocks == self->start_at)
            self->recorder.StartRecord(self->settings, self->header.data(),
                                       static_cast<int>(self->header.size()), nullptr, nullptr);
        self->recorder.InputData(data->data, data->length);
        if (self->blocks == self->stop_at) {
            self->recorder.Stop();
            self->finished = true;
            self->changed.notify_all();
        }
        return 0;
    }
    static int OnMessage(int, int, void*) { return 0; }
};

// Calls `visit(id, at, end)` for each unit of a program stream's system layer from `from` on:
// pack headers and the packets after them (PES packets, system headers, stream maps). The
// unit's start code is at `at`; it ends at `end` (past the stream's end for one cut short).
// Bytes outside units are passed over.
void ForEachUnit(const Bytes& ps, size_t from, const std::function<void(uint8_t, size_t, size_t)>& visit) {
    size_t i = from;
    while (i + 6 <= ps.size()) {
        if (ps[i] != 0 || ps[i + 1] != 0 || ps[i + 2] != 1 || ps[i + 3] < 0xB9) {
            ++i;
            continue;
        }
        const uint8_t id = ps[i + 3];
        size_t end;
        if (id == 0xBA) {  // pack header
            if (i + 14 > ps.size()) break;
            end = i + 14 + (ps[i + 13] & 7);
        } else if (id == 0xB9) {
            end = i + 4;
        } else {
            end = i + 6 + ((ps[i + 4] << 8) | ps[i + 5]);
        }
        visit(id, i, end);
        i = end;
    }
}

bool IsVideoId(uint8_t id) {
    return id >= 0xE0 && id <= 0xEF;
}

// The 5-byte timestamp fields (PTS, and DTS where present) of each video PES packet of a
// program stream that carries them.
std::vector<std::vector<uint8_t*>> VideoPesStamps(Bytes& ps, size_t from) {
    std::vector<std::vector<uint8_t*>> packets;
    ForEachUnit(ps, from, [&](uint8_t id, size_t i, size_t) {
        if (!IsVideoId(id) || i + 19 > ps.size()) return;
        const int flags = ps[i + 7] >> 6;
        std::vector<uint8_t*> stamps;
        if (flags & 2) stamps.push_back(&ps[i + 9]);
        if (flags == 3) stamps.push_back(&ps[i + 14]);
        if (!stamps.empty()) packets.push_back(stamps);
    });
    return packets;
}

std::vector<uint8_t*> VideoStamps(Bytes& ps, size_t from) {
    std::vector<uint8_t*> stamps;
    for (const std::vector<uint8_t*>& packet : VideoPesStamps(ps, from))
        stamps.insert(stamps.end(), packet.begin(), packet.end());
    return stamps;
}

int64_t ReadStamp(const uint8_t* p) {
    return (static_cast<int64_t>((p[0] >> 1) & 7) << 30) | (p[1] << 22) | ((p[2] >> 1) << 15) | (p[3] << 7) |
           (p[4] >> 1);
}

void WriteStamp(uint8_t* p, int64_t v) {
    p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((v >> 29) & 0x0E));
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

constexpr size_t kHead = media_head::kSize;

// The system-layer bytes that open one picture's block of a program stream: from its pack
// header to the payload of its first video PES packet; and whether the picture is a key
// picture (its payload holds a sequence parameter set or an IDR slice).
struct PictureHeaders {
    size_t begin = 0;
    size_t end = 0;
    bool key = false;
};

std::vector<PictureHeaders> PictureBlocks(const Bytes& ps, size_t from) {
    std::vector<PictureHeaders> blocks;
    size_t pack = 0;
    bool open = false;  // a pack header came and its block's picture has not yet
    ForEachUnit(ps, from, [&](uint8_t id, size_t i, size_t end) {
        if (id == 0xBA) {
            pack = i;
            open = true;
        }
        if (!IsVideoId(id) || !open || i + 9 > ps.size()) return;
        PictureHeaders block{pack, i + 9 + ps[i + 8], false};
        for (size_t n = block.end; n + 3 < std::min(end, ps.size()) && !block.key; ++n) {
            const int type = ps[n + 3] & 0x1F;
            block.key = ps[n] == 0 && ps[n + 1] == 0 && ps[n + 2] == 1 && (type == 5 || type == 7);
        }
        blocks.push_back(block);
        open = false;
    });
    return blocks;
}

// A bad bit in the high part of one timestamp in the middle: that picture seems to come
// about 100 minutes later.
Bytes DamageOneStamp(Bytes file) {
    std::vector<uint8_t*> stamps = VideoStamps(file, kHead);
    if (!stamps.empty()) stamps[stamps.size() / 2][1] ^= 0x80;
    return file;
}

// One byte in a hundred of the body replaced at random (a bad medium), past its first
// packets (a file whose start is unreadable is refused, which is another case).
Bytes DamageRandomly(Bytes file) {
    std::mt19937 random(20261217);
    std::uniform_int_distribution<size_t> at(kHead + 4096, file.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (size_t n = 0; n < (file.size() - kHead) / 100; ++n)
        file[at(random)] = static_cast<uint8_t>(value(random));
    return file;
}

// The presentation time of each picture, as MovePictures below counts them.
std::vector<int64_t> PictureTimes(Bytes file) {
    std::vector<int64_t> times;
    for (const std::vector<uint8_t*>& packet : VideoPesStamps(file, kHead)) {
        const int64_t pts = ReadStamp(packet.front());
        if (times.empty() || pts != times.back()) times.push_back(pts);
    }
    return times;
}

// Every timestamp of picture p moved by offset(p), on the 33-bit clock. A picture's PES
// packets carry the same presentation time.
Bytes MovePictures(Bytes file, const std::function<int64_t(size_t)>& offset) {
    constexpr int64_t kWrap = int64_t{1} << 33;
    size_t picture = 0;
    int64_t shown = -1;  // the presentation time of the picture counted last, as recorded
    for (const std::vector<uint8_t*>& packet : VideoPesStamps(file, kHead)) {
        const int64_t pts = ReadStamp(packet.front());
        if (shown >= 0 && pts != shown) ++picture;
        shown = pts;
        for (uint8_t* p : packet) WriteStamp(p, (ReadStamp(p) + offset(picture)) % kWrap);
    }
    return file;
}

// Every other picture's timestamps off by 2^32 (a stuck top bit of the clock).
Bytes OffEveryOther(Bytes file) {
    return MovePictures(std::move(file), [](size_t picture) { return picture % 2 ? int64_t{1} << 32 : 0; });
}

// The pictures from `first` on for `count` pictures with timestamps off by 2^32 (a stuck top bit
// of the clock for a while); a `first` below 0 counts from the end.
Bytes OffForAWhile(Bytes file, int64_t first, int64_t count) {
    const int64_t pictures = static_cast<int64_t>(PictureTimes(file).size());
    if (first < 0) first += pictures;
    return MovePictures(std::move(file), [&](size_t picture) {
        const int64_t p = static_cast<int64_t>(picture);
        return p >= first && p < first + count ? int64_t{1} << 32 : 0;
    });
}

// Six pictures in ten, chosen at random, with timestamps moved by random amounts.
Bytes MoveStampsAtRandom(Bytes file) {
    std::mt19937_64 random(20260301);
    std::vector<int64_t> offsets;
    return MovePictures(std::move(file), [&](size_t picture) {
        while (offsets.size() <= picture)
            offsets.push_back(random() % 10 < 6 ? static_cast<int64_t>(random() % (uint64_t{1} << 33)) : 0);
        return offsets[picture];
    });
}

// The timestamps of the pictures `chosen(picture, pictures)` picks each set to those of the
// picture 15 later, 0.6 s ahead (pictures without one that far on are left alone): each such
// timestamp is followed by lower ones.
Bytes MoveAhead(Bytes file, const std::function<bool(size_t, size_t)>& chosen) {
    constexpr size_t kAhead = 15;
    const std::vector<int64_t> times = PictureTimes(file);
    return MovePictures(std::move(file), [&](size_t picture) {
        const bool moved = picture + kAhead < times.size() && chosen(picture, times.size());
        return moved ? times[picture + kAhead] - times[picture] : 0;
    });
}

// Ten pictures spread over the file moved ahead.
Bytes TenMovedAhead(Bytes file) {
    return MoveAhead(std::move(file), [](size_t picture, size_t pictures) {
        const size_t spacing = std::max<size_t>(1, (pictures - 15) / 10);
        return picture % spacing == spacing / 2 && picture / spacing < 10;
    });
}

// A third of the pictures, chosen at random (neighbours among them), moved ahead.
Bytes ThirdMovedAhead(Bytes file) {
    std::mt19937 random(20261218);
    std::vector<bool> moved;
    return MoveAhead(std::move(file), [&](size_t picture, size_t) {
        while (moved.size() <= picture) moved.push_back(random() % 3 == 0);
        return moved[picture];
    });
}

// 64 KiB zeroed at 30 % of the file (a stretch of bad sectors): the pictures in it are lost,
// those after it keep their timestamps.
Bytes ZeroStretch(Bytes file) {
    const size_t from = file.size() * 3 / 10;
    std::fill(file.begin() + static_cast<ptrdiff_t>(from),
              file.begin() + static_cast<ptrdiff_t>(std::min(file.size(), from + 64 * 1024)), 0);
    return file;
}

// The camera stopped sending for 3 s in the middle of the recording: the timestamps of the
// pictures after the gap are 3 s on.
constexpr double kPauseSeconds = 3;
Bytes Paused(Bytes file) {
    const size_t middle = PictureTimes(file).size() / 2;
    return MovePictures(std::move(file), [&](size_t picture) {
        return picture >= middle ? static_cast<int64_t>(kPauseSeconds * 90000) : 0;
    });
}

// The camera's 33-bit clock runs over in the middle of the file.
Bytes Wrap(Bytes file) {
    std::vector<uint8_t*> stamps = VideoStamps(file, kHead);
    if (stamps.size() < 2) return file;
    constexpr int64_t kWrap = int64_t{1} << 33;
    const int64_t first = ReadStamp(stamps.front()), last = ReadStamp(stamps.back());
    const int64_t shift = kWrap - (first + last) / 2;
    for (uint8_t* p : stamps) WriteStamp(p, (ReadStamp(p) + shift) % kWrap);
    return file;
}

// The camera was killed and started again while the recording went on: the second stream's
// blocks follow in the same file, its clock beginning at 0 again.
Bytes Restarted(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin() + kHead, second.end());
    return first;
}

// The recorder was killed: the file ends in the middle of a packet.
Bytes Cut(Bytes file) {
    file.resize(file.size() * 6 / 10 + 77);
    return file;
}

// What libavcodec makes of a recording after its media header.
struct Decoded {
    int packets = 0;
    int pictures = 0;
    bool first_key = false;
    std::vector<std::string> errors;  // libavcodec's error messages
};

std::mutex g_log_mutex;
std::vector<std::string>* g_log = nullptr;

void CollectLog(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (g_log) g_log->push_back(line);
}

Decoded Decode(const std::string& path) {
    Decoded out;
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        g_log = &out.errors;
    }
    av_log_set_callback(CollectLog);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "skip_initial_bytes", "40", 0);
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), av_find_input_format("mpeg"), &options) == 0) {
        AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                if (frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT)) ++out.pictures;
                av_frame_unref(frame);
            }
        };
        if (codec && packet && frame && avcodec_open2(codec, nullptr, nullptr) == 0) {
            while (av_read_frame(ic, packet) == 0) {
                if (ic->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                    if (out.packets++ == 0) out.first_key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
                    avcodec_send_packet(codec, packet);
                    receive();
                }
                av_packet_unref(packet);
            }
            avcodec_send_packet(codec, nullptr);
            receive();
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&ic);
    }
    av_dict_free(&options);
    av_log_set_callback(av_log_default_callback);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log = nullptr;
    return out;
}

// A file played by the play library into a memory window, timed from the play to its end.
struct Playing {
    int port = -1;
    Clock::time_point started;
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point ended;
    int ends = 0;

    static void CALLBACK OnEnd(int, void* user) {
        auto* self = static_cast<Playing*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->ends++ == 0) self->ended = Clock::now();
        self->changed.notify_all();
    }
    bool Open(const std::string& path) {
        port = VPLAY_GetPlayHandle(nullptr);
        return port >= 0 && VPLAY_OpenFile(port, path.c_str()) == 0 &&
               VPLAY_SetFileEndCallback(port, &Playing::OnEnd, this) == 0;
    }
    bool Play(int window) {
        started = Clock::now();
        return VPLAY_Play(port, IntToHandle<HWND>(window)) == 0;
    }
    // Seconds from the play to the file's end; negative when the end did not come by `until`.
    double WaitEnd(Clock::time_point until) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_until(lock, until, [&] { return ends > 0; })) return -1;
        return std::chrono::duration<double>(ended - started).count();
    }
    ~Playing() {
        if (port >= 0) VPLAY_FreePlayHandle(port);
    }
};

class CameraRecording : public ::testing::Test {
  protected:
    // Three recordings of the camera at once, each starting in the middle of a group of
    // pictures (the camera sends a key picture every second): about 3 s, 2.5 s and 9 s.
    static void SetUpTestSuite() {
        dir_ = new media_test::TempDir;
        SampleCameraProcess camera;
        ASSERT_TRUE(camera.ok()) << camera.error();
        FlowPipeInitParam init{9000, 10, 9011, 10};
        ASSERT_EQ(FlowPipe_InitLib(&init), 0);
        constexpr int kRecordings = 3;
        LiveRecording recordings[kRecordings];
        const int starts[kRecordings] = {13, 38, 13}, stops[kRecordings] = {13 + 80, 38 + 62, 13 + 240};
        const char* prefixes[kRecordings] = {"first_", "second_", "long_"};
        void* sessions[kRecordings] = {};
        std::string urls[kRecordings];
        for (int i = 0; i < kRecordings; ++i) {
            LiveRecording& r = recordings[i];
            r.start_at = starts[i];
            r.stop_at = stops[i];
            r.settings.folder = dir_->file("Record");
            r.settings.prefix = prefixes[i];
            r.settings.segmentSeconds = 300;
            r.settings.packetSplit = true;
            urls[i] = camera.Url("10.2.2.2:8000:100" + std::to_string(i), "?rlxMode=0&usrName=admin");
            FlowPipeStartParam param{};
            param.url = urls[i].c_str();
            param.user_name = "admin";
            param.version = "2.3.6";
            param.transport = FLOWPIPE_TRANSPORT_TCP;
            param.msg_callback = &LiveRecording::OnMessage;
            param.data_callback = &LiveRecording::OnData;
            param.user = &r;
            param.speed = 1.0;
            sessions[i] = FlowPipe_CreateSession();
            ASSERT_NE(sessions[i], nullptr);
            ASSERT_EQ(FlowPipe_StartStream(sessions[i], &param), 0);
        }
        const auto until = Clock::now() + std::chrono::seconds(30);
        bool finished = true;
        for (LiveRecording& r : recordings) {
            std::unique_lock<std::mutex> lock(r.mutex);
            finished = r.changed.wait_until(lock, until, [&] { return r.finished; }) && finished;
        }
        for (void* session : sessions) FlowPipe_StopStream(session);
        ASSERT_TRUE(finished) << "the camera's stream did not come";
        for (int i = 0; i < 2; ++i) paths_[i] = recordings[i].recorder.GetCurrentPath();
        long_path_ = recordings[2].recorder.GetCurrentPath();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(paths_[0].empty());
        ASSERT_FALSE(paths_[1].empty());
        ASSERT_FALSE(long_path_.empty());
        ASSERT_EQ(VPLAY_Init(), 0);
    }
    void TearDown() override { VPLAY_Fini(); }

    static inline media_test::TempDir* dir_ = nullptr;
    static inline std::string paths_[2];
    static inline std::string long_path_;
};

TEST_F(CameraRecording, AFileStartedMidStreamBeginsWithAKeyPictureAndEveryPictureDecodes) {
    for (const std::string& path : paths_) {
        SCOPED_TRACE(path);
        const Decoded decoded = Decode(path);
        EXPECT_GE(decoded.packets, 2 * kFps - 5);
        EXPECT_TRUE(decoded.first_key);
        EXPECT_EQ(decoded.pictures, decoded.packets);
        EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();

        // The play library shows every picture from the first on.
        Playing playing;
        ASSERT_TRUE(playing.Open(path));
        const int64_t frames = VPLAY_GetFileTotalFrames(playing.port);
        EXPECT_EQ(frames, decoded.packets);
        ASSERT_TRUE(playing.Play(7300));
        ASSERT_GE(playing.WaitEnd(Clock::now() + std::chrono::seconds(20)), 0);
        VPLAY_PORT_STATS stats{};
        VPLAY_GetPortStats(playing.port, &stats);
        EXPECT_EQ(stats.framesSkipped, 0);
        EXPECT_EQ(stats.framesShown, frames);
    }
}

TEST_F(CameraRecording, DamagedJumpingWrappingAndCutFilesReportTheirLengthAndPlayToTheEndAtTheirPace) {
    const Bytes first = media_test::ReadFile(paths_[0]), second = media_test::ReadFile(paths_[1]),
                longer = media_test::ReadFile(long_path_);
    ASSERT_GT(first.size(), kHead);
    ASSERT_GT(second.size(), kHead);
    ASSERT_GT(longer.size(), kHead);
    // The undamaged recordings' lengths: the camera's pictures come at an even pace.
    auto length = [](const std::string& path) {
        Playing playing;
        return playing.Open(path) ? static_cast<double>(VPLAY_GetFileTotalFrames(playing.port)) / kFps : 0;
    };
    const double first_s = length(paths_[0]), second_s = length(paths_[1]), long_s = length(long_path_);
    ASSERT_GT(first_s, 2);
    ASSERT_GT(long_s, 8);
    const Bytes cut = Cut(first);
    struct Case {
        const char* what;
        Bytes file;
        double seconds;  // < 0: the file's own pictures at the camera's pace
    };
    const Case cases[] = {
        {"as recorded", first, first_s},
        {"one timestamp damaged", DamageOneStamp(first), first_s},
        {"one byte in a hundred damaged", DamageRandomly(first), first_s},
        {"camera killed and started again", Restarted(first, second), first_s + second_s},
        {"clock wrapped", Wrap(first), first_s},
        {"every other picture's timestamps off by 2^32", OffEveryOther(first), first_s},
        {"six pictures in ten with timestamps moved at random", MoveStampsAtRandom(first), first_s},
        {"ten pictures' timestamps moved 0.6 s ahead", TenMovedAhead(first), first_s},
        {"a third of the pictures' timestamps moved 0.6 s ahead", ThirdMovedAhead(first), first_s},
        {"64 KiB zeroed at 30 %: the pictures in it lost", ZeroStretch(longer), long_s},
        {"camera paused for 3 s", Paused(first), first_s + kPauseSeconds},
        {"twenty pictures in a row off by 2^32", OffForAWhile(first, 20, 20), first_s},
        {"the last three pictures off by 2^32", OffForAWhile(first, -3, 3), first_s},
        {"cut short", cut, -1},
    };
    constexpr size_t kCases = std::size(cases);
    std::unique_ptr<Playing> playing[kCases];
    double expected[kCases];
    for (size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string path = dir_->file("case" + std::to_string(i) + ".mp4");
        ASSERT_TRUE(media_test::WriteFile(path, cases[i].file));
        playing[i] = std::make_unique<Playing>();
        ASSERT_TRUE(playing[i]->Open(path));
        const int64_t frames = VPLAY_GetFileTotalFrames(playing[i]->port);
        expected[i] = cases[i].seconds >= 0 ? cases[i].seconds : static_cast<double>(frames) / kFps;
        EXPECT_NEAR(VPLAY_GetFileTime(playing[i]->port), expected[i], 1 + expected[i] / 10);
    }
    // All play at once, each at the pace of its recording.
    for (size_t i = 0; i < kCases; ++i) ASSERT_TRUE(playing[i]->Play(7400 + static_cast<int>(i)));
    const auto until = Clock::now() + std::chrono::seconds(40);
    for (size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].what);
        const double took = playing[i]->WaitEnd(until);
        ASSERT_GE(took, 0) << "no file end";
        // A busy machine shows pictures late, never early: the upper bound leaves it half the
        // length and a second more.
        EXPECT_GE(took, expected[i] * 0.8) << "played faster than recorded";
        EXPECT_LE(took, expected[i] * 1.5 + 1) << "played slower than recorded";
        EXPECT_NEAR(VPLAY_GetFilePlayedTime(playing[i]->port), expected[i], 1 + expected[i] / 10);
    }
}

// One damaged byte in the headers that open the block of a picture in the middle of a
// recording (its pack header, system header and PES header) costs file play at most that
// picture: none of them makes the demuxer skip on over the pictures after it. Key pictures
// are left out: their blocks also carry the stream map, which a reader needs where it begins.
TEST_F(CameraRecording, OneDamagedHeaderByteOfAPictureCostsFilePlayAtMostThatPicture) {
    const Bytes recording = media_test::ReadFile(paths_[0]);
    const std::vector<PictureHeaders> blocks = PictureBlocks(recording, kHead);
    ASSERT_GE(blocks.size(), 3u);
    auto block = blocks.begin() + static_cast<ptrdiff_t>(blocks.size() / 2);
    while (block != blocks.end() && block->key) ++block;
    ASSERT_NE(block, blocks.end()) << "no picture after the middle of the recording but key pictures";
    int64_t frames;
    {
        Playing whole;
        ASSERT_TRUE(whole.Open(paths_[0]));
        frames = VPLAY_GetFileTotalFrames(whole.port);
    }
    ASSERT_GT(frames, 2);
    const std::string path = dir_->file("damaged_header.mp4");
    for (size_t at = block->begin; at < block->end; ++at) {
        for (const uint8_t value : {0x00, 0xFF, 0x5A, 0xA5}) {
            if (recording[at] == value) continue;
            Bytes damaged = recording;
            damaged[at] = value;
            ASSERT_TRUE(media_test::WriteFile(path, damaged));
            Playing playing;
            ASSERT_TRUE(playing.Open(path));
            EXPECT_GE(VPLAY_GetFileTotalFrames(playing.port), frames - 1)
                << "byte " << at - block->begin << " of the picture's headers set to " << int{value};
        }
    }
}

}  // namespace
