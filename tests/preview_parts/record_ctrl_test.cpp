// The recorder: segment files by time and size, header changes, the end of the total time,
// events and their order, names from outside text, stops that come late, and a recording of
// the sample camera's stream that the play library and ffprobe read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordCtrl.h"
#include "flowpipe/flowpipe.h"
#include "media_support.h"
#include "parts_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "sample_camera_process.h"
#include "stream_recorder.h"

namespace {

namespace fs = std::filesystem;
using parts_test::ManualClock;
using parts_test::Pattern;
using Bytes = std::vector<uint8_t>;

struct Event {
    int kind;
    std::string path;
    int error;
    std::thread::id thread;
};

// Collects the recorder's events.
struct Events {
    mutable std::mutex mutex;
    std::vector<Event> list;

    static void OnEvent(int kind, const char* path, int error, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->list.push_back({kind, path ? path : "", error, std::this_thread::get_id()});
    }
    std::vector<Event> Get() const {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (const Event& e : Get()) kinds.push_back(e.kind);
        return kinds;
    }
    size_t Count() const { return Get().size(); }
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kMedia = media_test::Header(media_head::kSysPs, media_head::kCodecH264);

// An inline header ahead of the media header: the inline block becomes every file's tail.
Bytes InlineHeader() {
    Bytes block(40, 0x22);
    media_head::WriteWord(block.data() + media_head::kSystemOffset, media_head::kSysInlinePs);
    return block;
}

class Recorder : public ::testing::Test {
  protected:
    RecordSettings Settings(int64_t bytes, int seconds) const {
        RecordSettings s;
        s.folder = dir_.file("Record");
        s.prefix = "Gate1_20260101120000";
        s.segmentBytes = bytes;
        s.segmentSeconds = seconds;
        return s;
    }
    int Start(const RecordSettings& s, const Bytes& header = kMedia) {
        return recorder_.StartRecord(s, header.data(), static_cast<int>(header.size()), &Events::OnEvent,
                                     &events_);
    }
    // A recording of 60 s in total with its first block written.
    void StartTimed() {
        RecordSettings s = Settings(1 << 20, 0);
        s.totalSeconds = 60;
        ASSERT_EQ(Start(s), 1);
        ASSERT_EQ(Input(Pattern(10)), 1);
    }
    int Input(const Bytes& block) {
        return recorder_.InputData(block.data(), static_cast<int>(block.size()));
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_.file("Record")))
            out.push_back(entry.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    media_test::TempDir dir_;
    ManualClock clock_;
    Events events_;
    CRecordCtrl recorder_;
};

TEST_F(Recorder, TimeSplitOpensTheNextFileAtTheFirstBlockAfterTheSegmentTime) {
    ASSERT_EQ(Start(Settings(0, 300)), 1);
    EXPECT_TRUE(recorder_.IsRecording());
    const Bytes a = Pattern(100, 0), b = Pattern(100, 1), c = Pattern(100, 2), d = Pattern(100, 3);
    clock_.Advance(50);  // the segment time counts from the first block, not the start
    EXPECT_EQ(Input(a), 1);
    clock_.Advance(299);
    EXPECT_EQ(Input(b), 1);
    clock_.Advance(1);
    EXPECT_EQ(Input(c), 1);
    clock_.Advance(10);
    EXPECT_EQ(Input(d), 1);
    EXPECT_EQ(recorder_.Stop(), 1);
    EXPECT_FALSE(recorder_.IsRecording());

    const std::vector<Event> events = events_.Get();
    ASSERT_EQ(events_.Kinds(),
              (std::vector<int>{RECORD_EVENT_FILE_OPENED, RECORD_EVENT_FILE_OPENED, RECORD_EVENT_STOPPED}));
    const std::string first = events[0].path, second = events[1].path;
    EXPECT_EQ(events[2].path, second);
    for (const Event& e : events) EXPECT_EQ(e.error, 0);
    // One name base, counted on: <folder>/<prefix><base>_1.mp4, _2.mp4.
    ASSERT_EQ(first.substr(first.size() - 6), "_1.mp4");
    EXPECT_EQ(second, first.substr(0, first.size() - 6) + "_2.mp4");
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(dir_.file("Record")));
    EXPECT_EQ(fs::path(first).filename().string().rfind("Gate1_20260101120000", 0), 0u);
    EXPECT_EQ(media_test::ReadFile(first), Join({kMedia, a, b}));
    EXPECT_EQ(media_test::ReadFile(second), Join({kMedia, c, d}));
    EXPECT_EQ(recorder_.GetCurrentPath(), second);
    recorder_.ClearCurrentFile();
    EXPECT_EQ(recorder_.GetCurrentPath(), "");
}

TEST_F(Recorder, SizeSplitStartsANewFileOnceTheSizeIsReachedAndEveryFileEndsWithTheTail) {
    const Bytes header = Join({InlineHeader(), kMedia});
    ASSERT_EQ(Start(Settings(500, 0), header), 1);
    std::vector<Bytes> blocks;
    for (int i = 0; i < 5; i++) {
        blocks.push_back(Pattern(200, i));
        EXPECT_EQ(Input(blocks.back()), 1);
    }
    recorder_.Stop();
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    // 40 + 200 + 200 < 500, + 200 passes it: the fourth block opens the second file.
    EXPECT_EQ(media_test::ReadFile(files[0]),
              Join({kMedia, blocks[0], blocks[1], blocks[2], InlineHeader()}));
    EXPECT_EQ(media_test::ReadFile(files[1]), Join({kMedia, blocks[3], blocks[4], InlineHeader()}));
}

TEST_F(Recorder, RefusesASecondStartAndSettingsWithoutASegmentLimit) {
    EXPECT_EQ(Start(Settings(0, 0)), 0);
    EXPECT_FALSE(recorder_.IsRecording());
    EXPECT_EQ(recorder_.GetRecordId(), 0u);
    ASSERT_EQ(Start(Settings(1000, 0)), 1);
    EXPECT_EQ(Start(Settings(1000, 0)), 0);
    EXPECT_EQ(recorder_.GetRecordId(), 1u);
    EXPECT_EQ(recorder_.InputData(nullptr, 10), 0);
    EXPECT_TRUE(events_.Get().empty());
}

TEST_F(Recorder, StopsBeforeAnyFileAndStopsOfEndedRecordingsChangeNothing) {
    // Stopped before the first block: "failed" with error 0, and no file.
    ASSERT_EQ(Start(Settings(1000, 0)), 1);
    recorder_.Stop();
    ASSERT_EQ(events_.Kinds(), std::vector<int>{RECORD_EVENT_FAILED});
    EXPECT_EQ(events_.Get()[0].error, 0);
    EXPECT_EQ(events_.Get()[0].path, "");

    // A second stop of the stopped recording does nothing.
    recorder_.Stop();
    EXPECT_EQ(events_.Count(), 1u);

    // A stop meant for an ended recording (queued while a new one started) leaves the new
    // one running; a stop for the running one stops it.
    const unsigned ended = recorder_.GetRecordId();
    ASSERT_EQ(Start(Settings(1000, 0)), 1);
    const unsigned running = recorder_.GetRecordId();
    EXPECT_NE(running, ended);
    ASSERT_EQ(Input(Pattern(10)), 1);
    EXPECT_EQ(recorder_.StopRecordId(ended), 0);
    EXPECT_TRUE(recorder_.IsRecording());
    EXPECT_EQ(Input(Pattern(10)), 1);
    EXPECT_EQ(recorder_.StopRecordId(running), 1);
    EXPECT_FALSE(recorder_.IsRecording());
    EXPECT_EQ(events_.Kinds(),
              (std::vector<int>{RECORD_EVENT_FAILED, RECORD_EVENT_FILE_OPENED, RECORD_EVENT_STOPPED}));
    EXPECT_EQ(media_test::ReadFile(Files().at(0)), Join({kMedia, Pattern(10), Pattern(10)}));
}

TEST_F(Recorder, HeaderChangeStartsANewSegmentWithTheNewHead) {
    ASSERT_EQ(Start(Settings(1 << 20, 0)), 1);
    const Bytes a = Pattern(300, 5), b = Pattern(300, 6);
    ASSERT_EQ(Input(a), 1);
    recorder_.SetHeader(kMedia.data(), 40);  // the same header again: nothing happens
    recorder_.SetHeader(nullptr, 40);
    ASSERT_EQ(Input(a), 1);
    const Bytes reconnected = media_test::Header(media_head::kSysPs, media_head::kCodecH265);
    recorder_.SetHeader(reconnected.data(), 40);
    ASSERT_EQ(Input(b), 1);
    recorder_.Stop();
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(media_test::ReadFile(files[0]), Join({kMedia, a, a}));
    EXPECT_EQ(media_test::ReadFile(files[1]), Join({reconnected, b}));
}

TEST_F(Recorder, TotalTimeEndsTheRecordingFromTheNextBlock) {
    ASSERT_NO_FATAL_FAILURE(StartTimed());
    clock_.Advance(60);
    EXPECT_EQ(Input(Pattern(10)), 1);
    EXPECT_FALSE(recorder_.IsRecording());
    EXPECT_EQ(events_.Kinds(), (std::vector<int>{RECORD_EVENT_FILE_OPENED, RECORD_EVENT_TIME_UP}));
    EXPECT_EQ(media_test::ReadFile(Files().at(0)), Join({kMedia, Pattern(10)}));
    EXPECT_EQ(Input(Pattern(10)), 0);
    recorder_.Stop();
    EXPECT_EQ(events_.Count(), 2u);
}

TEST_F(Recorder, TimerThreadEndsAStalledRecordingAndNothingFollowsAStop) {
    ASSERT_NO_FATAL_FAILURE(StartTimed());
    clock_.Advance(59);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(recorder_.IsRecording()) << "not before the time";
    clock_.Advance(1);
    ASSERT_TRUE(media_test::WaitFor([&] { return events_.Count() == 2; }, 5000));
    const std::vector<Event> events = events_.Get();
    EXPECT_EQ(events[1].kind, RECORD_EVENT_TIME_UP);
    EXPECT_NE(events[1].thread, std::this_thread::get_id()) << "from the timer thread";
    EXPECT_FALSE(recorder_.IsRecording());

    // A new timed recording after the first one's thread ended by itself, stopped early: the
    // stop joins its timer thread, and no event comes after it.
    ASSERT_NO_FATAL_FAILURE(StartTimed());
    recorder_.Stop();
    const size_t afterStop = events_.Count();
    clock_.Advance(120);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(events_.Count(), afterStop);
    EXPECT_EQ(events_.Kinds().back(), RECORD_EVENT_STOPPED);
}

TEST_F(Recorder, NoEventAfterStopReturnsWhileBlocksKeepArriving) {
    // Tiny segments: every few blocks open a file, so events are frequent.
    ASSERT_EQ(Start(Settings(64, 0)), 1);
    std::atomic<bool> stopped{false}, done{false};
    std::atomic<size_t> afterStop{0};
    std::thread data([&] {
        const Bytes block = Pattern(50);
        while (!done) {
            recorder_.InputData(block.data(), static_cast<int>(block.size()));
            if (stopped && events_.Count() != afterStop) return;
        }
    });
    ASSERT_TRUE(media_test::WaitFor([&] { return events_.Count() >= 20; }));
    recorder_.Stop();
    afterStop = events_.Count();
    stopped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
    data.join();
    EXPECT_EQ(events_.Count(), afterStop.load());
    EXPECT_EQ(events_.Kinds().back(), RECORD_EVENT_STOPPED);
}

TEST_F(Recorder, FilesStayInTheRecordingFolderWhateverTheCameraName) {
    const struct {
        const char* prefix;
        const char* kept;
    } cases[] = {
        {"../../escaped_", "....escaped_"},
        {"..\\..\\escaped_", "....escaped_"},
        {"/etc/cam_", "etccam_"},
        {"Gate: 1 <north> \"a\"|b?*_", "Gate 1 north ab_"},
    };
    for (const auto& c : cases) {
        CRecordCtrl recorder;
        Events events;
        RecordSettings s = Settings(1000, 0);
        s.prefix = c.prefix;
        ASSERT_EQ(recorder.StartRecord(s, kMedia.data(), 40, &Events::OnEvent, &events), 1);
        ASSERT_EQ(recorder.InputData(Pattern(10).data(), 10), 1) << c.prefix;
        recorder.Stop();
        const fs::path path = events.Get().at(0).path;
        EXPECT_EQ(path.parent_path(), fs::path(dir_.file("Record"))) << c.prefix;
        EXPECT_EQ(path.filename().string().rfind(c.kept, 0), 0u) << path;
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(dir_.file("escaped_"))) << "nothing above the folder";
}

TEST_F(Recorder, FileThatCannotBeCreatedEndsTheRecordingWithTheSystemError) {
    // A file where the folder should be: neither the folder nor the file can be made.
    ASSERT_TRUE(media_test::WriteFile(dir_.file("blocked"), Bytes(1, 0)));
    RecordSettings s = Settings(1000, 0);
    s.folder = dir_.file("blocked") + "/Record";
    ASSERT_EQ(Start(s), 1);
    EXPECT_EQ(Input(Pattern(10)), 0);
    EXPECT_FALSE(recorder_.IsRecording());
    ASSERT_EQ(events_.Kinds(), std::vector<int>{RECORD_EVENT_FAILED});
    EXPECT_NE(events_.Get()[0].error, 0);
    EXPECT_EQ(Input(Pattern(10)), 0);
}

TEST_F(Recorder, EmptyFolderMeansTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.path());
    RecordSettings s = Settings(1000, 0);
    s.folder = "";
    ASSERT_EQ(Start(s), 1);
    EXPECT_EQ(Input(Pattern(10)), 1);
    recorder_.Stop();
    fs::current_path(previous);
    const std::string path = events_.Get().at(0).path;
    EXPECT_EQ(path.rfind("./Gate1_", 0), 0u) << path;
    EXPECT_TRUE(fs::exists(fs::path(dir_.path()) / path));
}

// The first packet of a stream body (the key packet a segment must begin with).
std::pair<int, Bytes> FirstPacket(const Bytes& head, const Bytes& body) {
    QORANA_HANDLE sifter = QORANA_CreateStreamEx(1 << 22, head.data(), static_cast<int>(head.size()));
    if (!sifter) return {-1, {}};
    QORANA_InputData(sifter, body.data(), static_cast<int>(body.size()));
    QORANA_PACKET packet;
    std::pair<int, Bytes> out{-1, {}};
    if (QORANA_GetOnePacketEx(sifter, &packet) == 0)
        out = {packet.type, Bytes(packet.data, packet.data + packet.length)};
    QORANA_Destroy(sifter);
    return out;
}

// Checks segment files of one recording of a program stream: each begins with the media
// header and a key packet, which also ends the file before; without those repeated key
// packets the bodies join into `stream` (when given).
void CheckAlignedSegments(const std::vector<std::string>& files, const Bytes& head, const Bytes* stream) {
    Bytes joined;
    Bytes previous;
    for (size_t i = 0; i < files.size(); i++) {
        const Bytes file = media_test::ReadFile(files[i]);
        ASSERT_GT(file.size(), head.size()) << files[i];
        ASSERT_TRUE(std::equal(head.begin(), head.end(), file.begin())) << files[i];
        const Bytes body(file.begin() + static_cast<long>(head.size()), file.end());
        const std::pair<int, Bytes> first = FirstPacket(head, body);
        if (i == 0) {
            joined = body;
        } else {
            EXPECT_EQ(first.first, QORANA_PACKET_KEY) << files[i];
            ASSERT_GE(previous.size(), first.second.size());
            EXPECT_TRUE(std::equal(first.second.begin(), first.second.end(),
                                   previous.end() - static_cast<long>(first.second.size())))
                << "the key packet ends " << files[i - 1] << " too";
            joined.insert(joined.end(), body.begin() + static_cast<long>(first.second.size()), body.end());
        }
        previous = body;
    }
    if (stream) {
        EXPECT_TRUE(joined == *stream) << "the segments hold the stream whole, in order";
    }
}

TEST_F(Recorder, PacketSplitWaitsForTheNextKeyPacketWhichBeginsTheNextFile) {
    const Bytes clip = media_test::MakeClip(dir_, 320, 240, 4, "libx264", "vob", 10);
    ASSERT_FALSE(clip.empty());
    RecordSettings s = Settings(static_cast<int64_t>(clip.size() / 4), 0);
    s.packetSplit = true;
    ASSERT_EQ(Start(s), 1);
    for (const Bytes& block : media_test::Split(clip, 2048)) ASSERT_EQ(Input(block), 1);
    recorder_.Stop();
    const std::vector<std::string> files = Files();
    ASSERT_GE(files.size(), 3u);
    CheckAlignedSegments(files, kMedia, &clip);
    // Split at size only: every file but the last passed the size before its key packet came.
    for (size_t i = 0; i + 1 < files.size(); i++) {
        EXPECT_GE(static_cast<int64_t>(fs::file_size(files[i])), s.segmentBytes) << files[i];
    }
}

// The analyser's packets of a stream body, with their types.
std::vector<std::pair<int, Bytes>> Packets(const Bytes& head, const Bytes& body) {
    std::vector<std::pair<int, Bytes>> out;
    QORANA_HANDLE sifter = QORANA_CreateStreamEx(1 << 22, head.data(), static_cast<int>(head.size()));
    if (!sifter) return out;
    QORANA_InputData(sifter, body.data(), static_cast<int>(body.size()));
    QORANA_PACKET packet;
    while (QORANA_GetOnePacketEx(sifter, &packet) == 0)
        out.push_back({packet.type, Bytes(packet.data, packet.data + packet.length)});
    Bytes rest(body.size());
    int size = static_cast<int>(rest.size());
    if (QORANA_GetRemainData(sifter, rest.data(), &size) == 0 && size > 0)
        out.push_back({QORANA_PACKET_VIDEO, Bytes(rest.begin(), rest.begin() + size)});
    QORANA_Destroy(sifter);
    return out;
}

// A packet-split recording that starts in the middle of a group of pictures: its first file begins at the
// next key packet, as later segments do, and what came before is not recorded. A stream whose key pictures
// the analyser cannot tell (MPEG-2 video) begins its first file at once.
TEST_F(Recorder, PacketSplitFirstFileBeginsAtTheFirstKeyPacket) {
    const struct {
        const char* codec;
        uint16_t word;
        bool waits;
    } cases[] = {{"libx264", media_head::kCodecH264, true}, {"mpeg2video", media_head::kCodecMpeg2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const Bytes head = media_test::Header(media_head::kSysPs, c.word);
        const Bytes clip = media_test::MakeClip(dir_, 320, 240, 2, c.codec, "vob", 10);
        const std::vector<std::pair<int, Bytes>> packets = Packets(head, clip);
        // Fed from the second packet on (inside the first group of pictures); the file then
        // begins with the next key packet.
        size_t key = 1;
        while (key < packets.size() && packets[key].first != QORANA_PACKET_KEY) key++;
        if (c.waits) {
            ASSERT_LT(key, packets.size());
            ASSERT_GT(key, 1u);
        }
        Bytes fed, fromKey;
        for (size_t i = 1; i < packets.size(); i++) {
            fed.insert(fed.end(), packets[i].second.begin(), packets[i].second.end());
            if (i >= key) fromKey.insert(fromKey.end(), packets[i].second.begin(), packets[i].second.end());
        }
        RecordSettings s = Settings(1 << 24, 0);
        s.prefix = c.codec;
        s.packetSplit = true;
        Events events;
        CRecordCtrl recorder;
        ASSERT_EQ(recorder.StartRecord(s, head.data(), 40, &Events::OnEvent, &events), 1);
        for (const Bytes& block : media_test::Split(fed, 2048))
            ASSERT_EQ(recorder.InputData(block.data(), static_cast<int>(block.size())), 1);
        recorder.Stop();
        ASSERT_EQ(events.Kinds(), (std::vector<int>{RECORD_EVENT_FILE_OPENED, RECORD_EVENT_STOPPED}));
        EXPECT_TRUE(media_test::ReadFile(events.Get()[0].path) == Join({head, c.waits ? fromKey : fed}));
    }

    // Stopped before the first key packet came: no file, as for a stop before any block.
    const Bytes clip = media_test::MakeClip(dir_, 320, 240, 2, "libx264", "vob", 10);
    const std::vector<std::pair<int, Bytes>> packets = Packets(kMedia, clip);
    RecordSettings s = Settings(1 << 24, 0);
    s.folder = dir_.file("Stopped");
    s.packetSplit = true;
    ASSERT_EQ(Start(s), 1);
    for (size_t i = 1; i < packets.size() && packets[i].first != QORANA_PACKET_KEY; i++)
        ASSERT_EQ(Input(packets[i].second), 1);
    recorder_.Stop();
    ASSERT_EQ(events_.Kinds(), std::vector<int>{RECORD_EVENT_FAILED});
    EXPECT_EQ(events_.Get()[0].error, 0);
    EXPECT_FALSE(fs::exists(dir_.file("Stopped")) && !fs::is_empty(dir_.file("Stopped")));
}

std::atomic<int> g_fileEnds{0};
void CALLBACK CountFileEnd(int, void*) {
    ++g_fileEnds;
}

// The sample camera's stream recorded from the stream library's thread, as a tile records.
struct CameraRecording {
    CRecordCtrl* recorder;
    std::atomic<int> blocks{0};
    std::mutex mutex;
    Bytes header;

    static int OnData(int, int type, void* block, void* user) {
        auto* self = static_cast<CameraRecording*>(user);
        const auto* data = static_cast<const FlowPipeDataBlock*>(block);
        if (type == FLOWPIPE_DATA_HEADER) {
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->header.assign(data->data, data->data + data->length);
            }
            self->recorder->SetHeader(data->data, data->length);
        } else {
            self->recorder->InputData(data->data, data->length);
            ++self->blocks;
        }
        return 0;
    }
    static int OnMessage(int, int, void*) { return 0; }
};

TEST(RecorderOnCamera, SegmentsOfALiveStreamPlayInThePlayLibraryAndReadInFfprobe) {
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    FlowPipeInitParam init{9000, 10, 9011, 10};
    ASSERT_EQ(FlowPipe_InitLib(&init), 0);
    FlowPipeConfig config{15000, 10000};
    FlowPipe_SetConfig(&config);

    media_test::TempDir dir;
    CRecordCtrl recorder;
    Events events;
    RecordSettings s;
    s.folder = dir.file("Record");
    s.prefix = "cam1_";
    s.segmentSeconds = 1;  // a new file at the first key picture after each second
    s.packetSplit = true;
    // Started before the stream: the header comes with the session's first block.
    ASSERT_EQ(recorder.StartRecord(s, nullptr, 0, &Events::OnEvent, &events), 1);

    CameraRecording recording;
    recording.recorder = &recorder;
    const std::string url = camera.Url("10.2.2.2:8000:1001", "?rlxMode=0&usrName=admin");
    FlowPipeStartParam param{};
    param.url = url.c_str();
    param.user_name = "admin";
    param.version = "2.3.6";
    param.transport = FLOWPIPE_TRANSPORT_TCP;
    param.msg_callback = &CameraRecording::OnMessage;
    param.data_callback = &CameraRecording::OnData;
    param.user = &recording;
    param.speed = 1.0;
    void* session = FlowPipe_CreateSession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(FlowPipe_StartStream(session, &param), 0);
    const bool segments = media_test::WaitFor([&] {
        int opened = 0;
        for (const Event& e : events.Get()) opened += e.kind == RECORD_EVENT_FILE_OPENED;
        return opened >= 3;
    });
    // Stopped while blocks still arrive; nothing is reported afterwards.
    recorder.Stop();
    const size_t afterStop = events.Count();
    const int blocksAtStop = recording.blocks;
    media_test::WaitFor([&] { return recording.blocks > blocksAtStop + 10; }, 3000);
    FlowPipe_StopStream(session);
    FlowPipe_SetConfig(nullptr);
    ASSERT_TRUE(segments);
    EXPECT_EQ(events.Count(), afterStop);
    EXPECT_EQ(events.Kinds().back(), RECORD_EVENT_STOPPED);

    std::vector<std::string> files;
    for (const Event& e : events.Get())
        if (e.kind == RECORD_EVENT_FILE_OPENED) files.push_back(e.path);
    const Bytes header = recording.header;
    ASSERT_EQ(header.size(), 40u);
    CheckAlignedSegments(files, header, nullptr);

    ASSERT_EQ(VPLAY_Init(), 0);
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        // Every file starts at a key picture, so every picture of it decodes.
        const int port = VPLAY_GetPlayHandle(nullptr);
        ASSERT_EQ(VPLAY_OpenFile(port, files[i].c_str()), 0);
        const int64_t frames = VPLAY_GetFileTotalFrames(port);
        EXPECT_GE(frames, 1);
        g_fileEnds = 0;
        VPLAY_SetFileEndCallback(port, CountFileEnd, nullptr);
        ASSERT_EQ(VPLAY_Play(port, IntToHandle<HWND>(7200 + static_cast<int>(i))), 0);
        EXPECT_TRUE(media_test::WaitFor([] { return g_fileEnds.load() == 1; }));
        VPLAY_PORT_STATS stats{};
        VPLAY_GetPortStats(port, &stats);
        EXPECT_EQ(stats.framesSkipped, 0);
        if (i + 1 < files.size()) {
            EXPECT_EQ(stats.framesShown, frames);
        }
        VPLAY_FreePlayHandle(port);

        bool ok = false;
        const std::string probe = media_test::Run(
            "ffprobe -v error -skip_initial_bytes 40 -f mpeg -show_entries stream=codec_name,width,height "
            "-of csv=p=0 " +
                files[i],
            &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(probe, "h264,640,360\n");
    }
    VPLAY_Fini();
}

}  // namespace
