// The flowpipe C interface: the session table, the start and stop rules and each
// session's thread.
#include "flowpipe/flowpipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faultcap/faultcap.h"
#include "media_header.h"
#include "ps_muxer.h"
#include "qlog/qlog.h"
#include "rtsp_source.h"
#include "sound_transcoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace flowpipe {
namespace {

constexpr const char* kModule = "flowpipe";
constexpr int kDefaultOpenTimeoutMs = 5000;
constexpr int kDefaultReadTimeoutMs = 10000;

uint16_t header_codec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return FLOWPIPE_CODEC_H264;
        case AV_CODEC_ID_HEVC:
            return FLOWPIPE_CODEC_H265;
        case AV_CODEC_ID_MPEG2VIDEO:
            return FLOWPIPE_CODEC_MPEG2;
        case AV_CODEC_ID_MPEG4:
            return FLOWPIPE_CODEC_MPEG4;
        default:
            return 0;
    }
}

uint16_t clamp16(int value) {
    return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

// One session: created by FlowPipe_CreateSession, run by its own thread once started.
struct Session {
    enum class State { kCreated, kStarting, kRunning };

    explicit Session(int session_id) : id(session_id) {}

    const int id;
    std::mutex mutex;  // guards state and thread
    State state = State::kCreated;
    std::thread thread;
    // Held by the thread through each callback: a stop takes it once after raising the stop
    // flag, so no callback is under way when the stop returns and none starts afterwards.
    std::mutex callback_mutex;
    std::atomic<bool> finished{false};  // the thread has nothing left to do
    // What the start tells its thread once it has connected (guarded by `mutex`).
    enum class Go { kWait, kRun, kQuit };
    Go go = Go::kWait;
    std::condition_variable go_changed;
    // Written before the thread starts, read only by it afterwards.
    FlowPipeMsgCallBack msg_callback = nullptr;
    FlowPipeDataCallBack data_callback = nullptr;
    void* user = nullptr;
    int read_timeout_ms = kDefaultReadTimeoutMs;
    RtspSource source;  // its stop flag is the session's stop flag
    PsMuxer muxer;
    // Set up when the camera has a sound track it can turn into layer II; else null and the
    // track's packets are dropped.
    std::unique_ptr<SoundTranscoder> sound;

    bool stopped() const { return source.StopRequested(); }

    void DeliverData(int type, const uint8_t* data, size_t length) {
        if (length == 0) return;
        std::lock_guard<std::mutex> gate(callback_mutex);
        if (stopped()) return;
        FlowPipeDataBlock block{data, static_cast<int>(length)};
        data_callback(id, type, &block, user);
    }

    // Connects and sets up the repackaging (on the starting thread, before Run). Returns
    // FLOWPIPE_OK or the start's error code.
    int Open(const std::string& url, const RtspSource::OpenOptions& options);
    // On the session's thread: waits until the start has its answer; true when the stream is
    // to be run.
    bool WaitForGo() {
        std::unique_lock<std::mutex> lock(mutex);
        go_changed.wait(lock, [this] { return go != Go::kWait || stopped(); });
        return go == Go::kRun && !stopped();
    }
    void Run();
};

int Session::Open(const std::string& url, const RtspSource::OpenOptions& options) {
    // The URL carries the gateway's password: it is never logged.
    const int opened = source.Open(url, options);
    if (opened != FLOWPIPE_OK) {
        qlog::log(4, kModule, "session %d: start refused with %d (%s)", id, opened,
                  source.last_error().c_str());
        return opened;
    }
    if (const AVStream* track = source.sound_stream()) {
        sound = std::make_unique<SoundTranscoder>();
        if (!sound->Open(track)) {
            qlog::log(3, kModule, "session %d: the sound track cannot be carried; video only", id);
            sound.reset();
        }
    }
    if (!muxer.Open(source.video_stream(), sound ? sound->parameters() : nullptr)) {
        qlog::log(4, kModule, "session %d: program stream muxer could not be set up", id);
        source.Close();
        return FLOWPIPE_ERR_REPACKAGE;
    }
    return FLOWPIPE_OK;
}

void Session::Run() {
    const AVStream* video = source.video_stream();
    MediaHeaderInfo info;
    info.system_format = FLOWPIPE_SYSTEM_PS;
    info.video_codec = header_codec(video->codecpar->codec_id);
    if (sound) info.audio_codec = FLOWPIPE_AUDIO_MP2;
    info.width = clamp16(video->codecpar->width);
    info.height = clamp16(video->codecpar->height);
    const AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        info.frame_rate_milli = static_cast<uint32_t>(av_rescale(rate.num, 1000, rate.den));
    const auto header = BuildMediaHeader(info);
    DeliverData(FLOWPIPE_DATA_HEADER, header.data(), header.size());

    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> block;
    std::vector<AVPacket*> sound_packets;
    const int video_index = video->index;
    int message = packet ? 0 : FLOWPIPE_MSG_STREAM_LOST;
    while (packet && !stopped()) {
        const int result = source.ReadPacket(packet, read_timeout_ms);
        if (result < 0) {
            if (!stopped()) {
                message = result == AVERROR_EOF ? FLOWPIPE_MSG_STREAM_END : FLOWPIPE_MSG_STREAM_LOST;
                qlog::log(4, kModule, "session %d: stream ended (%s)", id, source.last_error().c_str());
            }
            break;
        }
        block.clear();
        if (packet->stream_index != video_index) {
            if (!sound) {
                av_packet_unref(packet);
                continue;
            }
            if (!sound->Transcode(packet, muxer.last_video_dts(), &sound_packets) ||
                !muxer.WriteSound(&sound_packets, &block)) {
                qlog::log(4, kModule, "session %d: a sound packet could not be repackaged", id);
                for (AVPacket*& p : sound_packets) av_packet_free(&p);
                sound_packets.clear();
                continue;
            }
        } else if (!muxer.Write(packet, &block)) {
            qlog::log(4, kModule, "session %d: a packet could not be repackaged", id);
            continue;
        }
        DeliverData(FLOWPIPE_DATA_STREAM, block.data(), block.size());
    }
    av_packet_free(&packet);
    source.Close();
    if (message == 0) return;
    std::lock_guard<std::mutex> gate(callback_mutex);
    if (!stopped()) msg_callback(id, message, user);
}

// The process's sessions.
class Library {
  public:
    // Stops every session (the library is being unloaded). Later calls still find a
    // working, empty library.
    void StopAll() {
        std::map<int, std::shared_ptr<Session>> sessions;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sessions.swap(sessions_);
        }
        for (auto& [id, session] : sessions) Stop(session);
        ReapOrphans(true);
    }

    int Init(const FlowPipeInitParam* param) {
        if (!param) return FLOWPIPE_ERR_PARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inited_) {
            avformat_network_init();
            init_ = *param;
            inited_ = true;
        }
        return FLOWPIPE_OK;
    }

    void* Create() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inited_) return nullptr;
        for (int tries = 0; tries < 1024; ++tries) {
            const int id = next_id_;
            next_id_ = next_id_ == INT_MAX ? 1 : next_id_ + 1;
            if (sessions_.count(id)) continue;
            sessions_.emplace(id, std::make_shared<Session>(id));
            return reinterpret_cast<void*>(static_cast<intptr_t>(id));
        }
        return nullptr;
    }

    int Start(void* handle, const FlowPipeStartParam* param);

    int Stop(void* handle) {
        std::shared_ptr<Session> session = Take(handle);
        if (session) Stop(session);
        ReapOrphans(false);
        return FLOWPIPE_OK;
    }

    // Waits until every stopped session's thread has ended or `timeout_ms` has passed, joins
    // those that ended and returns the session threads still alive.
    int ReapStopped(int timeout_ms) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto self = std::this_thread::get_id();
            thread_ended_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] {
                return std::all_of(orphans_.begin(), orphans_.end(), [&](const Orphan& o) {
                    return o.thread.get_id() == self || o.session->finished.load();
                });
            });
        }
        ReapOrphans(false);
        std::lock_guard<std::mutex> lock(mutex_);
        return live_threads_;
    }

    // Counts a session thread in (before it is started) and out (its last step).
    void ThreadBegins() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++live_threads_;
    }
    void ThreadEnds(Session* session) {
        std::lock_guard<std::mutex> lock(mutex_);
        session->finished.store(true);
        --live_threads_;
        thread_ended_.notify_all();
    }

    FlowPipeConfig config() {
        std::lock_guard<std::mutex> lock(mutex_);
        return config_;
    }

    void set_config(const FlowPipeConfig& config) {
        std::lock_guard<std::mutex> lock(mutex_);
        config_.open_timeout_ms = config.open_timeout_ms > 0 ? config.open_timeout_ms : kDefaultOpenTimeoutMs;
        config_.read_timeout_ms = config.read_timeout_ms > 0 ? config.read_timeout_ms : kDefaultReadTimeoutMs;
    }

  private:
    static int IdOf(void* handle) {
        const intptr_t value = reinterpret_cast<intptr_t>(handle);
        return value > 0 && value <= INT_MAX ? static_cast<int>(value) : 0;
    }

    std::shared_ptr<Session> Find(void* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(IdOf(handle));
        return it == sessions_.end() ? nullptr : it->second;
    }

    std::shared_ptr<Session> Take(void* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(IdOf(handle));
        if (it == sessions_.end()) return nullptr;
        std::shared_ptr<Session> session = std::move(it->second);
        sessions_.erase(it);
        return session;
    }

    void Release(const std::shared_ptr<Session>& session) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(session->id);
        if (it != sessions_.end() && it->second == session) sessions_.erase(it);
    }

    // Raises the stop flag and waits until no callback of the session is under way (unless
    // this is the session's own thread, inside a callback). The thread itself is not waited
    // for: a read blocked in the network notices the flag only at its next packet or at
    // libavformat's next poll (up to 100 ms), and then it still sends its TEARDOWN. It makes no
    // callback from here on and is joined later, once it has ended.
    void Stop(const std::shared_ptr<Session>& session) {
        session->source.RequestStop();
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(session->mutex);
            thread = std::move(session->thread);
            session->go_changed.notify_all();  // a thread still waiting for its start ends
        }
        if (!thread.joinable()) return;
        if (thread.get_id() != std::this_thread::get_id()) {
            std::lock_guard<std::mutex> gate(session->callback_mutex);  // a callback under way ends
        }
        std::lock_guard<std::mutex> lock(mutex_);
        orphans_.push_back(Orphan{std::move(thread), session});
    }

    struct Orphan {
        std::thread thread;
        std::shared_ptr<Session> session;  // kept alive until its thread is joined
    };

    // Joins the stopped sessions' threads that have ended (`all`: every one, waiting for
    // them), except the calling one.
    void ReapOrphans(bool all) {
        std::vector<Orphan> ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto self = std::this_thread::get_id();
            auto keep = std::partition(orphans_.begin(), orphans_.end(), [&](const Orphan& o) {
                return o.thread.get_id() == self || (!all && !o.session->finished.load());
            });
            std::move(keep, orphans_.end(), std::back_inserter(ready));
            orphans_.erase(keep, orphans_.end());
        }
        for (Orphan& orphan : ready) orphan.thread.join();
    }

    std::mutex mutex_;  // guards everything below
    bool inited_ = false;
    FlowPipeInitParam init_{};
    FlowPipeConfig config_{kDefaultOpenTimeoutMs, kDefaultReadTimeoutMs};
    int next_id_ = 1;
    std::map<int, std::shared_ptr<Session>> sessions_;
    std::vector<Orphan> orphans_;
    int live_threads_ = 0;                  // session threads started and not yet ended
    std::condition_variable thread_ended_;  // a session thread has ended (with mutex_)
};

int Library::Start(void* handle, const FlowPipeStartParam* param) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inited_) return FLOWPIPE_ERR_NOT_INIT;
    }
    std::shared_ptr<Session> session = Find(handle);
    if (!session) return FLOWPIPE_ERR_PARAM;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (session->state != Session::State::kCreated) return FLOWPIPE_ERR_STATE;
        session->state = Session::State::kStarting;
    }
    // From here on the session is this start's: any failure releases it.
    auto fail = [&](int code) {
        Release(session);
        return code;
    };

    if (!param || !param->url || !param->msg_callback || !param->data_callback)
        return fail(FLOWPIPE_ERR_PARAM);
    if (std::strncmp(param->url, "rtsp://", 7) != 0) return fail(FLOWPIPE_ERR_PARAM);
    if (param->mode != 0) return fail(FLOWPIPE_ERR_UNSUPPORTED);
    if (param->transport != FLOWPIPE_TRANSPORT_TCP && param->transport != FLOWPIPE_TRANSPORT_UDP)
        return fail(FLOWPIPE_ERR_PARAM);
    if (param->speed != 0.0 && param->speed != 1.0) return fail(FLOWPIPE_ERR_UNSUPPORTED);

    const FlowPipeConfig settings = config();
    RtspSource::OpenOptions options;
    options.tcp = param->transport == FLOWPIPE_TRANSPORT_TCP;
    options.timeout_ms = settings.open_timeout_ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        options.udp_port_min = init_.video_port_base;
        options.udp_port_max = init_.video_port_base + 2 * init_.video_port_count - 1;
    }
    session->msg_callback = param->msg_callback;
    session->data_callback = param->data_callback;
    session->user = param->user;
    session->read_timeout_ms = settings.read_timeout_ms;

    // The session's thread starts now, while this call connects, and waits to be told to go
    // on: on a busy machine a new thread may wait some milliseconds for a processor, and the
    // connection then no longer waits for it. A stop meanwhile takes it as it takes a running one.
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (session->stopped()) return fail(FLOWPIPE_ERR_STOPPED);
        ThreadBegins();
        try {
            session->thread = std::thread([this, raw = session.get()] {
                FaultCap_PrepareThread();
                if (raw->WaitForGo()) raw->Run();
                ThreadEnds(raw);
            });
        } catch (const std::system_error&) {
            ThreadEnds(session.get());
            return fail(FLOWPIPE_ERR_RESOURCE);
        }
    }
    const int result = session->Open(param->url, options);
    std::thread ended;
    bool go;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        go = result == FLOWPIPE_OK && !session->stopped();
        session->go = go ? Session::Go::kRun : Session::Go::kQuit;
        session->go_changed.notify_all();
        if (go)
            session->state = Session::State::kRunning;
        else
            ended = std::move(session->thread);  // unless a stop has taken it
    }
    if (!go) {
        // The thread ends without a callback.
        if (ended.joinable()) ended.join();
        return fail(result != FLOWPIPE_OK ? result : FLOWPIPE_ERR_STOPPED);
    }
    qlog::log(3, kModule, "session %d: started", session->id);
    return FLOWPIPE_OK;
}

// Never destroyed, so that callers' own teardown (which may run after this library's)
// can still stop their sessions; the sessions themselves are stopped at unload below.
Library& library() {
    static Library* instance = new Library;
    return *instance;
}

// Constructed when the library loads, hence destroyed after the static objects of the
// libraries and programs that use it: no session thread outlives the library.
struct StopSessionsAtUnload {
    ~StopSessionsAtUnload() { library().StopAll(); }
} stop_sessions_at_unload;

}  // namespace
}  // namespace flowpipe

extern "C" {

int FlowPipe_InitLib(const FlowPipeInitParam* param) {
    return flowpipe::library().Init(param);
}

void* FlowPipe_CreateSession() {
    return flowpipe::library().Create();
}

int FlowPipe_StartStream(void* session, const FlowPipeStartParam* param) {
    return flowpipe::library().Start(session, param);
}

int FlowPipe_StopStream(void* session) {
    return flowpipe::library().Stop(session);
}

int FlowPipe_ReapStoppedSessions(int timeout_ms) {
    return flowpipe::library().ReapStopped(timeout_ms);
}

void FlowPipe_GetConfig(FlowPipeConfig* config) {
    if (config) *config = flowpipe::library().config();
}

void FlowPipe_SetConfig(const FlowPipeConfig* config) {
    flowpipe::library().set_config(config ? *config : FlowPipeConfig{0, 0});
}

}  // extern "C"
