/*
 * Runs one play port: callers hand in stream blocks and settings from their own threads, while a
 * port thread reads, decodes and shows the pictures. InputStreamData queues blocks; the port
 * thread feeds them to a demuxer or takes them apart whole, and each picture goes through
 * DecodeVideo, ReceivePictures and OnPicture to ShowPicture. mutex_ guards the shared state and is
 * let go before application callbacks run; callback_mutex_ is held around the port thread's
 * callbacks and is taken before mutex_. A stream port needs OpenStream, then Play, and Stop
 * returns it to its unopened state.
 */
#include "port.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>

#include "fisheye.h"
#include "key_picture.h"
#include "media.h"
#include "picture_writer.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl_testing.h"
#include "sound.h"

namespace playctrl {
namespace {

// Kept per thread, so a failure on one thread does not overwrite the error another is about to
// read through LastError.
thread_local int t_last_error = 0;

// Floor for the input pool, so that a zero or tiny size given to OpenStream still leaves room to
// queue blocks.
constexpr size_t kMinPool = 64 * 1024;
constexpr int kReadBuffer = 32 * 1024;
constexpr int kRateWindow = 25;  // pictures the frame rate is measured over
// The target numbers ShowPicture passes to Renderer::Draw for the main window and the zoom window.
constexpr int kTargetMain = 0;
constexpr int kTargetZoom = 1;
constexpr int kReprobeAfter = 12;  // video packets without a picture before the codec is probed again
// Bytes the demuxer may hold back while it probes a stream's codec: bounds the delay before
// the first picture (the header's codec is used when probing fails).
constexpr int64_t kLiveProbeBytes = 64 * 1024;
// Time stamps in an MPEG program stream count 90000 to the second, so a pts of 45000 is 0.5 s.
constexpr AVRational kProgramStreamTimeBase{1, 90000};

// The test hook of SetFirstPictureHook; `g_first_picture_hooked` spares the pictures a lock
// while none is set.
std::atomic<bool> g_first_picture_hooked{false};
std::mutex g_first_picture_hook_lock;
std::function<void(int)> g_first_picture_hook;  // under g_first_picture_hook_lock

// Copies the hook under the lock and calls it afterwards, so that a hook may itself call
// SetFirstPictureHook without a deadlock.
void RunFirstPictureHook(int port) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_first_picture_hook_lock);
        hook = g_first_picture_hook;
    }
    if (hook) hook(port);
}

int64_t WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Packs local time into bit fields: seconds from bit 0, minutes from 6, hours from 12, day from
// 17, month from 22 and years since 2000 from 26. 2024-03-05 06:07:08 is 24<<26 | 3<<22 | 5<<17 |
// 6<<12 | 7<<6 | 8. Years before 2000 would make the year field negative, so they give 0, as a
// failed conversion does.
int64_t Pack(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 100) return 0;
    return (static_cast<int64_t>(tm.tm_year + 1900 - 2000) << 26) |
           (static_cast<int64_t>(tm.tm_mon + 1) << 22) | (static_cast<int64_t>(tm.tm_mday) << 17) |
           (tm.tm_hour << 12) | (tm.tm_min << 6) | tm.tm_sec;
}

// NaN and infinities fail first. The tolerance covers float rounding at the right and bottom edges
// alone: a sum a hair above 1 passes, while a left or top just below 0 does not.
bool InPicture(const VPLAY_ZOOM_RECT& r) {
    const float eps = 1e-5f;
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) &&
           std::isfinite(r.height) && r.left >= 0 && r.top >= 0 && r.left <= 1 && r.top <= 1 && r.width > 0 &&
           r.height > 0 && r.left + r.width <= 1 + eps && r.top + r.height <= 1 + eps;
}

VPLAY_FEC_PARAM DefaultFecParam(int place, int correct) {
    VPLAY_FEC_PARAM p{};
    // The place type goes into the upper 16 bits and the correction type into the lower 16: place
    // 2 with correction 1 gives 0x20001. FecSetParam keeps this word for the life of the sub port.
    p.placeAndCorrect = (place << 16) | (correct & 0xFFFF);
    p.ptzX = 0.5f;
    p.ptzY = 0.5f;
    p.cycleLeft = 0;
    p.cycleRight = 1;
    p.cycleTop = 0;
    p.cycleBottom = 1;
    p.zoom = 1;
    return p;
}

}  // namespace

void SetLastError(int error) {
    t_last_error = error;
}
// Lets a method record its error and return the failure value in one statement.
int Fail(int error) {
    t_last_error = error;
    return -1;
}
int LastError() {
    return t_last_error;
}

Port::Port(int id) : id_(id) {}

Port::~Port() {
    // The table frees a port only after Stop; a port thread holds its own reference.
    if (thread_.joinable()) thread_.detach();
    av_frame_free(&last_frame_);
    av_frame_free(&decoded_frame_);
    av_packet_free(&gathered_);
}

// Returns once the port thread is outside any callback or drawing it had begun. Callers first
// change the callback or window under mutex_ and then call this, so the old one is not used
// afterwards. Call it without mutex_ held: the port thread takes mutex_ while it holds
// callback_mutex_, and the two would block each other. On the port thread itself there is nothing
// to wait for.
void Port::WaitCallbacks() {
    if (thread_id_.load() == std::this_thread::get_id()) return;
    std::lock_guard<std::recursive_mutex> barrier(callback_mutex_);
}

int Port::RequireKind(Kind kind) const {
    if (kind_ != kind) return Fail(VPLAY_ERR_ORDER);
    return 0;
}

// ---- transform port ----

int Port::SetTransFormatCallback(VPLAY_TransFormatCB cb, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    transform_cb_ = cb;
    transform_user_ = user;
    return 0;
}

int Port::InputTransformData(int type, const uint8_t* data, int64_t length) {
    // The callback takes an int length, so a longer block is refused rather than cut by the cast
    // below.
    if (!data || length <= 0 || length > INT_MAX) return Fail(VPLAY_ERR_PARA);
    VPLAY_TransFormatCB cb;
    void* user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cb = transform_cb_;
        user = transform_user_;
    }
    // Runs on the caller's own thread with mutex_ let go, so the callback may call this port's
    // methods.
    if (cb) cb(id_, type, data, static_cast<int>(length), user);
    return 0;
}

// ---- live stream ----

int Port::SetStreamOpenMode(int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_mode_ = mode;
    return 0;
}

int Port::SetDisplayBuf(int frames) {
    if (frames < 1 || frames > 50) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    display_buf_ = frames;
    return 0;
}

int Port::OpenStream(const uint8_t* header, int length, int64_t pool) {
    VPLAY_MEDIAHEAD_INFO info;
    // The header is checked before any field changes, so a refused one leaves the port free for
    // another OpenStream.
    if (!AnalyzeHeader(header, length, &info)) return Fail(VPLAY_ERR_HEADER);
    uint16_t system = EffectiveSystem(info);
    if (!DemuxerFor(system)) return Fail(VPLAY_ERR_HEADER);
    std::lock_guard<std::mutex> lock(mutex_);
    // A port already opened is refused; Stop sets kind_ back to kNone.
    if (kind_ != Kind::kNone) return Fail(VPLAY_ERR_ORDER);
    kind_ = Kind::kStream;
    header_.assign(header, header + length);
    system_ = system;
    codec_word_ = EffectiveCodec(info);
    // Fixed at opening: a later SetStreamOpenMode does not alter the stream already open.
    picture_blocks_ = (open_mode_ & VPLAY_STREAM_PICTURE_BLOCKS) != 0;
    // A pool of 10000, 0 or -1 becomes 65536, while 200000 stays. The test for a positive value
    // keeps a negative one from turning into a huge size_t.
    pool_limit_ = std::max<size_t>(kMinPool, pool > 0 ? static_cast<size_t>(pool) : 0);
    return 0;
}

int Port::InputStreamData(const uint8_t* data, int length) {
    if (!data || length <= 0) return Fail(VPLAY_ERR_PARA);
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind_ != Kind::kStream) return Fail(VPLAY_ERR_ORDER);
        // A block is taken whole or not at all. With a limit of 65536 and 60000 bytes queued, a
        // block of 6000 is refused and the queue stays as it was, so the caller can offer the same
        // block again once the port thread has read some. Blocks are accepted before Play too.
        if (queue_.bytes() + static_cast<size_t>(length) > pool_limit_) return Fail(VPLAY_ERR_BUF_OVER);
        // Each call stays one block in the queue; RunPictureBlocks relies on these boundaries,
        // while ReadLive joins blocks into a byte stream.
        queue_.Push(data, static_cast<size_t>(length));
        stats_.bytesInput += length;
        wake = reader_waiting_;
    }
    // Only a port thread waiting for blocks is woken (one that is busy finds the block when it
    // next reads), and after the lock is let go, so that it does not wake into a held lock.
    if (wake) reader_wake_.Wake();
    return 0;
}

int Port::Play(HWND window) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (kind_ == Kind::kNone) return Fail(VPLAY_ERR_ORDER);
    if (!thread_.joinable() && active_threads_ > 0) {
        // A thread stopped from its own callback still winds down; it owns the decoder state.
        if (thread_id_.load() == std::this_thread::get_id()) return Fail(VPLAY_ERR_ORDER);
        wake_.wait(lock, [&] { return active_threads_ == 0; });
    }
    // A playing port moved to another window (or to none) draws nothing more into the old
    // one once this returns.
    const bool moved = thread_.joinable() && window_ != window;
    window_ = window;
    if (kind_ == Kind::kFile) paused_ = false;
    if (!thread_.joinable()) StartThreadLocked();
    wake_.notify_all();
    // StartThreadLocked swallows the exception of a failed start, so a thread_ that is still not
    // joinable is the sign of it.
    if (!thread_.joinable()) return Fail(VPLAY_ERR_ALLOC);
    lock.unlock();
    // Only after the unlock, as WaitCallbacks must not be called with mutex_ held.
    if (moved) WaitCallbacks();
    return 0;
}

// Points at the stop flag of the port thread running here; null on other threads, where
// StopRequested is therefore false. The flag stays alive through the copy held by the thread's
// lambda.
thread_local const std::atomic<bool>* t_stop = nullptr;

bool Port::StopRequested() const {
    return t_stop && t_stop->load();
}

// Needs mutex_ held. Every start gets a flag of its own, so a detached thread that is still ending
// keeps its stop order when stop_ is replaced for the next one.
void Port::StartThreadLocked() {
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // The thread's own reference keeps the port alive until the lambda is gone, even if the owner
    // lets go of it first.
    auto self = shared_from_this();
    auto stop = stop_;
    bool file = kind_ == Kind::kFile;
    try {
        thread_ = std::thread([self, file, stop] {
            t_stop = stop.get();
            self->thread_id_ = std::this_thread::get_id();
            if (file)
                self->RunFile();
            else
                self->RunStream();
            std::lock_guard<std::mutex> lock(self->mutex_);
            // Counted down after the run has released its decoder state; this is what Play waits
            // for before it starts another thread.
            --self->active_threads_;
            self->wake_.notify_all();
        });
        // The new thread cannot count itself down before this line, because it needs mutex_, which
        // the caller still holds.
        ++active_threads_;
    } catch (const std::system_error&) {
    }
}

// Ends the port thread and puts the port back to unopened. It may be called from a callback on the
// port thread, which cannot join itself: the thread is then detached, and it sees its stop flag
// once the callback returns.
int Port::Stop() {
    std::thread thread;
    std::shared_ptr<SoundOutput> sound_output;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) *stop_ = true;
        // The thread may be asleep on either of the two, so both are woken.
        wake_.notify_all();
        reader_wake_.Wake();
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();  // stopped from its own callback: it ends after the callback
            else
                thread = std::move(thread_);
        }
    }
    // Joined without mutex_, which the ending thread still has to take.
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    kind_ = Kind::kNone;
    // Cleared after the join, when no reader is in the middle of a block; front_offset_ belongs to
    // the front block and goes back with it.
    queue_.Clear();
    front_offset_ = 0;
    file_.reset();
    snapshot_pending_ = false;
    refresh_requested_ = false;
    sound_ = false;
    // The output was declared before the lock, so it is let go of after mutex_ is released and
    // closing it does not hold up other callers.
    sound_output = std::move(sound_output_);
    ResetFilePosition();
    return 0;
}

// Takes mutex_, which is not recursive, so it must not be called with the lock held.
int64_t Port::Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_.decodeErrors;
}

int Port::ReadLiveEntry(void* opaque, uint8_t* buffer, int size) {
    return static_cast<Port*>(opaque)->ReadLive(buffer, size);
}

// Returns with the lock held: true when the queue has a block, false on a stop. The lock is let go
// while sleeping or serving requests, so state read before the call may have changed.
bool Port::WaitForBlocks(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        // Tested before the queue, so a stop does not first play out what is still queued.
        if (StopRequested()) return false;
        if (!queue_.empty()) return true;
        // Lets a refresh or snapshot be served while the stream is silent. A snapshot with no
        // picture yet must not count here: ServeRequests would leave it pending and this loop
        // would spin.
        if (refresh_requested_ || (snapshot_pending_ && have_picture_)) {
            lock.unlock();
            ServeRequests();
            lock.lock();
            continue;
        }
        // The value is read and the waiting mark set while the lock is held. A block pushed right
        // after the unlock therefore sees the mark and wakes, and Wait can tell by `seen` that
        // something came in between.
        const uint32_t seen = reader_wake_.Value();
        reader_waiting_ = true;
        lock.unlock();
        reader_wake_.Wait(seen);
        lock.lock();
        reader_waiting_ = false;
    }
}

// Fills the demuxer's buffer from as many queued blocks as it takes. A read of 4096 over blocks of
// 1500 bytes copies 1500, 1500 and 1096, and front_offset_ stays at 1096 for the next read. When
// the queue runs dry, it returns what it has rather than wait; only a stop gives end of file.
int Port::ReadLive(uint8_t* buffer, int size) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitForBlocks(lock)) return AVERROR_EOF;
    int copied = 0;
    while (copied < size && !queue_.empty()) {
        const auto& block = queue_.front();
        size_t n = std::min(block.size() - front_offset_, static_cast<size_t>(size - copied));
        std::memcpy(buffer + copied, block.data() + front_offset_, n);
        copied += static_cast<int>(n);
        front_offset_ += n;
        if (front_offset_ == block.size()) {
            // `block` refers into the queue and must not be used after this.
            queue_.PopFront();
            front_offset_ = 0;
        }
    }
    return copied;
}

void Port::RunStream() {
    // Made and released on the port thread, which uses them without mutex_.
    decoder_ = std::make_unique<Decoder>();
    renderer_ = std::make_unique<Renderer>();
    const char* demuxer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        demuxer = DemuxerFor(system_);
        // Whole-unit blocks are taken apart here only for program streams; other streams
        // go through the demuxer whatever their blocks.
        picture_blocks_thread_ = picture_blocks_ && std::strcmp(demuxer, "mpeg") == 0;
    }
    barren_packets_ = 0;
    errors_since_picture_ = false;
    trust_probe_ = false;
    if (picture_blocks_thread_) {
        RunPictureBlocks();
    } else {
        RunDemuxed(demuxer);
    }
    av_packet_free(&gathered_);
    decoder_.reset();
    renderer_.reset();
    sound_decoder_.reset();
}

void Port::RunDemuxed(const char* demuxer) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBuffer));
    AVIOContext* avio = avio_alloc_context(buffer, kReadBuffer, 0, this, ReadLiveEntry, nullptr, nullptr);
    // The demuxers read a few bytes ahead and seek back (the PS demuxer does so for the start
    // and for each new stream). Without a bound per read, the reading context refills its buffer
    // from the start on every read, so after a read that gave only a few bytes (a stream that
    // arrives in small pieces) the seek back fails and the stream is never recognised. Bounding
    // each read keeps what was read before in the buffer.
    if (avio) avio->max_packet_size = kReadBuffer / 8;
    auto open = [&]() -> AVFormatContext* {
        AVFormatContext* ic = avformat_alloc_context();
        if (!ic) return nullptr;
        ic->pb = avio;
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Opening blocks in ReadLive until there is data enough to recognise the stream, or until
        // a stop.
        ic->probesize = kLiveProbeBytes;
        // avformat_open_input frees the context on failure.
        return avformat_open_input(&ic, nullptr, av_find_input_format(demuxer), nullptr) >= 0 ? ic : nullptr;
    };
    AVPacket* packet = av_packet_alloc();
    AVFormatContext* ic = nullptr;
    if (avio && packet) {
        ic = open();
    } else if (!avio) {
        // Without a reading context the buffer has no other owner; otherwise it is freed through
        // the context at the end.
        av_free(buffer);
    }
    while (ic && !StopRequested()) {
        ServeRequests();
        int r = av_read_frame(ic, packet);
        if (r < 0) {
            // A stop makes ReadLive report end of file, which ends up here.
            if (StopRequested()) break;
            if (ic->pb) ic->pb->eof_reached = 0;  // only a stop ends a live stream
            continue;
        }
        const AVStream* st = ic->streams[packet->stream_index];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) {
            PlaySoundPacket(st->codecpar, packet);
            av_packet_unref(packet);
            continue;
        }
        // Read before decoding, so CountPictures can tell whether this packet caused an error.
        int64_t errors_before = Errors();
        int pictures = DecodePacket(ic, packet, true, INT64_MIN);
        // Packets of other kinds bring no pictures by nature, so only video packets count towards
        // a new probe.
        const bool reprobe = type == AVMEDIA_TYPE_VIDEO && CountPictures(pictures, errors_before);
        av_packet_unref(packet);
        if (reprobe) {
            // Open the demuxer again on the same input so the codec is probed anew.
            avformat_close_input(&ic);
            ic = open();
            // The old decoder may have been opened for the wrong codec, so it is replaced along
            // with the demuxer.
            DecodeAfresh();
        }
    }
    av_packet_free(&packet);
    if (ic) avformat_close_input(&ic);
    if (avio) {
        // libavformat may have replaced the buffer given at the start, so the context's current
        // one is freed. With custom input, closing the demuxer leaves the reading context to its
        // owner.
        av_freep(&avio->buffer);
        avio_context_free(&avio);
    }
}

void Port::RunPictureBlocks() {
    // AV_CODEC_ID_PROBE stands for "not probed yet" in picture_probe_.
    picture_probe_ = AV_CODEC_ID_PROBE;
    PsBlockReader reader;
    PsBlockReader::Block parsed;
    std::vector<uint8_t> block;  // the block being read; its buffer goes back to the queue
    AVCodecParameters* sound = avcodec_parameters_alloc();
    AVPacket* unit = av_packet_alloc();
    while (sound && unit) {
        ServeRequests();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!WaitForBlocks(lock)) break;
            // The block leaves the queue whole, and decoding goes on without mutex_, so
            // InputStreamData is not held up meanwhile.
            queue_.TakeFront(&block);
        }
        reader.Read(block.data(), block.size(), &parsed);
        if (parsed.damaged) {
            // What could be read of the block is still played.
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.decodeErrors;
        }
        if (!parsed.sound.empty()) {
            // Sound in a program stream is MPEG audio unless the stream map says AAC.
            sound->codec_type = AVMEDIA_TYPE_AUDIO;
            sound->codec_id = reader.sound_type() == kStreamTypeAac ? AV_CODEC_ID_AAC : AV_CODEC_ID_MP2;
            for (const PsBlockReader::SoundUnit& s : parsed.sound) {
                // The packet only borrows bytes of the parsed block and has no buffer reference,
                // so freeing the packet does not free them. `block` has to stay unchanged until
                // the sound and video below are done.
                unit->data = const_cast<uint8_t*>(s.payload.data);
                unit->size = static_cast<int>(s.payload.size);
                unit->pts = unit->dts = s.pts == PsBlockReader::kNoTime ? AV_NOPTS_VALUE : s.pts;
                PlaySoundPacket(sound, unit);
            }
        }
        if (!parsed.video.empty()) DecodeBlockPicture(parsed, CodecOfStreamType(reader.video_type()));
    }
    av_packet_free(&unit);
    avcodec_parameters_free(&sound);
}

// Joins the video pieces of one block into a single packet and decodes it as one picture. A codec
// named by the stream map comes first, then one probed from the content, and with neither
// DecodeVideo falls back on the header's.
void Port::DecodeBlockPicture(const PsBlockReader::Block& block, AVCodecID named) {
    if (!gathered_) gathered_ = av_packet_alloc();
    AVPacket* picture = gathered_;
    if (!picture) return;
    size_t total = 0;
    for (const PsBlockReader::Span& span : block.video) total += span.size;
    // Packet sizes are int, and the padding has to fit as well.
    if (total > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return;
    const int size = static_cast<int>(total);
    // The last picture's buffer is filled again when the decoder holds no reference to it any
    // more and it is large enough; otherwise a new one is made.
    const bool reuse = picture->buf && av_buffer_is_writable(picture->buf) &&
                       picture->buf->size >= total + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!reuse) {
        av_packet_unref(picture);
        if (av_new_packet(picture, size) != 0) return;
    }
    // Set on both paths: a reused packet starts again at the front of its buffer with the new
    // picture's size.
    picture->data = picture->buf->data;
    picture->size = size;
    uint8_t* at = picture->data;
    for (const PsBlockReader::Span& span : block.video) {
        std::memcpy(at, span.data, span.size);
        at += span.size;
    }
    // libavcodec may read past the end of the data, so the bytes there have to exist and be zero.
    std::memset(at, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    picture->pts = block.video_pts == PsBlockReader::kNoTime ? AV_NOPTS_VALUE : block.video_pts;
    picture->dts = block.video_dts == PsBlockReader::kNoTime ? AV_NOPTS_VALUE : block.video_dts;
    picture->stream_index = 0;
    // A reused packet would otherwise keep the key flag DecodeVideo may have set for the last
    // picture.
    picture->flags = 0;
    // A stream whose map names no codec is named by its content, as a demuxer would: at its
    // first picture, and again once it has stopped decoding.
    if (named == AV_CODEC_ID_NONE && picture_probe_ == AV_CODEC_ID_PROBE)
        picture_probe_ = ProbeVideoCodec(picture->data, size);
    AVCodecID probed = named;
    if (probed == AV_CODEC_ID_NONE && picture_probe_ != AV_CODEC_ID_PROBE) probed = picture_probe_;
    const int64_t errors_before = Errors();
    // The arguments are evaluated before the check runs, so the error count already includes this
    // picture.
    if (CountPictures(DecodeVideo({probed, nullptr, kProgramStreamTimeBase}, picture, true, INT64_MIN),
                      errors_before)) {
        picture_probe_ = AV_CODEC_ID_PROBE;  // the content names the codec anew
        DecodeAfresh();
    }
}

// Tells whether the codec should be probed again: at least 12 packets in a row without a picture,
// with at least one decode error among them. Packets that merely yield nothing, such as skipped
// ones, are not enough: 12 of them give false, and an error on the 13th then gives true. A caller
// that gets true calls DecodeAfresh, which starts the count again.
bool Port::CountPictures(int pictures, int64_t errors_before) {
    if (pictures > 0) {
        barren_packets_ = 0;
        errors_since_picture_ = false;
        return false;
    }
    errors_since_picture_ = errors_since_picture_ || Errors() > errors_before;
    ++barren_packets_;
    return barren_packets_ >= kReprobeAfter && errors_since_picture_;
}

// Starts over with a new decoder. From here on, until the port thread is started again, a probed
// codec takes precedence over the header's in DecodeVideo.
void Port::DecodeAfresh() {
    decoder_ = std::make_unique<Decoder>();
    trust_probe_ = true;
    barren_packets_ = 0;
    errors_since_picture_ = false;
}

// Holds callback_mutex_ for the whole write, so that StopSoundShare can wait for the last block.
// The copied shared_ptr keeps the output alive even when the port drops its own in the meantime.
void Port::PlaySoundPacket(const AVCodecParameters* parameters, const AVPacket* packet) {
    std::lock_guard<std::recursive_mutex> calling(callback_mutex_);
    std::shared_ptr<SoundOutput> output;
    int volume;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        output = sound_output_;
        volume = volume_;
    }
    if (!output) return;  // sound off: the track is not decoded
    // Made at the first packet with sound on, and used on the port thread alone.
    if (!sound_decoder_) sound_decoder_ = std::make_unique<SoundDecoder>();
    SoundBlock block;
    if (!sound_decoder_->Decode(parameters, packet, &block)) return;
    ApplyVolume(volume, &block.samples);
    output->Write(block);
}

int Port::DecodePacket(AVFormatContext* ic, AVPacket* packet, bool show, int64_t show_from) {
    const AVStream* st = ic->streams[packet->stream_index];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
    return DecodeVideo({st->codecpar->codec_id, st->codecpar, st->time_base}, packet, show, show_from);
}

// Decodes one packet and returns how many pictures came out, which may be none or several.
// Settings are copied first and counts added at the end, so mutex_ is not held while decoding.
int Port::DecodeVideo(const VideoTrack& track, AVPacket* packet, bool show, int64_t show_from) {
    uint16_t header_codec;
    int throw_b, decode_type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        header_codec = codec_word_;
        throw_b = throw_b_;
        decode_type = decode_type_;
    }
    AVCodecID id = ChooseCodec(track.probed, header_codec);
    // The usual choice has already failed to decode this stream, so the probed codec decides.
    if (trust_probe_ && track.probed != AV_CODEC_ID_NONE) id = track.probed;
    if (id == AV_CODEC_ID_NONE) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.framesSkipped;
        return 0;
    }
    if (id != decoder_->id()) {
        // A decoder just made by DecodeAfresh has no codec, so last_codec_ is asked too: pictures
        // were decoded before, and the new codec counts as a change.
        bool had = decoder_->id() != AV_CODEC_ID_NONE || last_codec_ != 0;
        bool ok = decoder_->Open(id, track.parameters);
        std::lock_guard<std::mutex> lock(mutex_);
        if (had) ++stats_.codecChanges;
        if (!ok) {
            ++stats_.decodeErrors;
            return 0;
        }
    }
    // Set for each packet, so changes from ThrowBFrameNum and SetDecodeFrameType act from the next
    // one.
    decoder_->SetSkip(throw_b, decode_type);
    // A whole picture taken from its block goes to the decoder as it is: only whether it is a
    // key picture is read, from its first headers.
    const bool whole = picture_blocks_thread_ && packet->data;
    if (whole && IsKeyPicture(id, packet->data, static_cast<size_t>(packet->size)))
        packet->flags |= AV_PKT_FLAG_KEY;
    // A stream the demuxer could not name comes unparsed: the decoder cuts it into pictures.
    std::vector<AVPacket*> parsed;
    // A packet without data has nothing to cut up and goes straight to the decoder.
    const bool unparsed = !whole && track.probed == AV_CODEC_ID_NONE && packet->data;
    if (unparsed) parsed = decoder_->Parse(packet);
    VPLAY_PORT_STATS counts{};
    if (!decoded_frame_) decoded_frame_ = av_frame_alloc();
    AVFrame* frame = decoded_frame_;
    int pictures = 0;
    for (size_t i = 0; i < (unparsed ? parsed.size() : 1); ++i) {
        // A file's packet carries its frame number; pictures the decoder cuts out of one
        // packet, or puts out in another order, count on from the last picture instead.
        decoder_->Send(unparsed ? parsed[i] : packet, &counts,
                       kind_file_thread_ && !unparsed ? file_packet_ : -1);
        // Pictures are fetched after every Send, because a libavcodec decoder may refuse more
        // input while output is waiting.
        pictures += ReceivePictures(frame, track.time_base, show, show_from, &counts);
    }
    // The packets from Parse are owned here; `packet` stays the caller's.
    for (AVPacket* p : parsed) av_packet_free(&p);
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.decodeErrors += counts.decodeErrors;
    stats_.framesSkipped += counts.framesSkipped;
    return pictures;
}

// Takes out every picture the decoder has ready. Each one goes through OnPicture even when it is
// not to be shown, so the last picture, its size and its time stay up to date.
int Port::ReceivePictures(AVFrame* frame, AVRational time_base, bool show, int64_t show_from,
                          VPLAY_PORT_STATS* counts) {
    int pictures = 0;
    double tb = av_q2d(time_base);
    int64_t tag = -1;
    while (frame && decoder_->Receive(frame, counts, &tag)) {
        int64_t pts = frame->best_effort_timestamp;
        bool visible = show;
        if (kind_file_thread_) {
            // Without a frame number from the decoder, the picture follows the last one: after 41
            // comes 42.
            file_picture_ = tag >= 0 ? tag : file_picture_ + 1;
            visible = visible && file_picture_ >= show_from;
        }
        if (kind_file_thread_ && visible) {
            // A budget of 0 shows nothing more, a positive one counts down without pacing, and a
            // negative one sets no limit and plays at the file's pace. With a budget of 2 the
            // third picture stays hidden. Pictures before show_from use up none of it.
            if (file_budget_ == 0) {
                visible = false;
            } else if (file_budget_ > 0) {
                --file_budget_;
            } else {
                // Paced before OnPicture takes callback_mutex_, so callers in WaitCallbacks do not
                // sit out the delay.
                PaceFilePicture();
            }
        }
        OnPicture(frame, pts, tb, visible);
        av_frame_unref(frame);
        ++pictures;
    }
    return pictures;
}

// Makes a decoded picture the current one, updates what the queries report, tells of a changed
// size or codec, and then draws it if `show` is set.
void Port::OnPicture(AVFrame* frame, int64_t pts, double time_base, bool show) {
    if (g_first_picture_hooked.load(std::memory_order_relaxed)) {
        bool first;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            first = !have_picture_;
        }
        // Runs before either lock is taken and while have_picture_ is still false.
        if (first) RunFirstPictureHook(id_);
    }
    std::lock_guard<std::recursive_mutex> calling(callback_mutex_);
    if (!last_frame_) last_frame_ = av_frame_alloc();
    if (!last_frame_) return;
    av_frame_unref(last_frame_);
    // Takes a reference, not a copy of the pixels, so the caller may unref its own frame
    // afterwards.
    av_frame_ref(last_frame_, frame);
    // A pts of 90000 at 1/90000 s becomes 1,000,000 microseconds. A picture without a time gets
    // the wall clock.
    int64_t pts_us = pts == AV_NOPTS_VALUE ? WallMicros() : static_cast<int64_t>(pts * time_base * 1e6);
    bool changed;
    VPLAY_EncChangeCB enc_cb;
    void* enc_user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.framesDecoded;
        // Compared before the fields are overwritten below. The first picture counts as a change
        // as well.
        changed = !have_picture_ || frame->width != width_ || frame->height != height_ ||
                  last_codec_ != static_cast<int>(decoder_->id());
        width_ = frame->width;
        height_ = frame->height;
        last_codec_ = static_cast<int>(decoder_->id());
        have_picture_ = true;
        // Small steps back are normal when times arrive out of order. With a first time of 100 s,
        // a picture at 95 s keeps the time line and one at 85 s starts a new one. The INT64_MIN
        // test stands first so that the subtraction cannot overflow.
        if (first_pts_us_ == INT64_MIN || pts_us < first_pts_us_ - 10'000'000 || changed) {
            // New stream time line: tie it to the wall clock.
            first_pts_us_ = pts_us;
            // A stream is tied to the clock anew each time; a file keeps a base it already has.
            if (kind_ == Kind::kStream || base_wall_us_ == 0) base_wall_us_ = WallMicros() - pts_us;
        }
        // If a picture at 5 s tied the time line at noon, the base is noon less 5 s and a picture
        // at 7 s is reported as noon plus 2 s.
        shown_time_s_ = (base_wall_us_ + pts_us) / 1'000'000;
        nominal_rate_ = decoder_->NominalRate();
        // A time repeated from the last picture adds nothing to the rate measurement, so it is
        // left out.
        if (recent_pts_us_.empty() || pts_us != recent_pts_us_.back()) recent_pts_us_.push_back(pts_us);
        while (recent_pts_us_.size() > kRateWindow) recent_pts_us_.pop_front();
        enc_cb = enc_cb_;
        enc_user = enc_user_;
    }
    // Called without mutex_ and before the drawing, so the callback can already ask for the new
    // picture size.
    if (changed && enc_cb) enc_cb(id_, enc_user);
    if (show) {
        ShowPicture(true);
        if (kind_file_thread_) {  // the picture counts as current once it is on screen
            std::lock_guard<std::mutex> lock(mutex_);
            current_frame_ = file_picture_;
        }
    }
    // Served after last_frame_ was replaced, so a snapshot saves the newest picture.
    ServeRequests();
}

// Draws last_frame_ in the main window, the zoom window and the fisheye views. Runs on the port
// thread with callback_mutex_ held by the caller. `count` is false for a refresh, which draws the
// same picture again and must not raise framesShown.
void Port::ShowPicture(bool count) {
    if (!last_frame_ || !renderer_) return;
    HWND window, zoom_window;
    VPLAY_DrawCB draw_cb, zoom_cb;
    void *draw_user, *zoom_user;
    VPLAY_ZOOM_RECT zoom;
    int color[4];
    bool zooming;
    std::vector<std::pair<unsigned, SubPort>> subs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window = window_;
        draw_cb = draw_cb_;
        draw_user = draw_user_;
        zooming = zooming_;
        zoom_window = zoom_window_;
        zoom_cb = zoom_cb_;
        zoom_user = zoom_user_;
        zoom = zoom_;
        std::copy(color_, color_ + 4, color);
        // Copied, because callers may add or delete sub ports while the views are being drawn.
        if (fec_enabled_)
            for (const auto& s : subs_) subs.push_back(s);
    }
    const VPLAY_ZOOM_RECT whole{0, 0, 1, 1, false, true};
    // The draw callback's call, captured by one reference so that the callable fits in the
    // function object without an allocation per picture.
    const struct {
        VPLAY_DrawCB cb;
        void* user;
        int id;
    } draw{draw_cb, draw_user, id_};
    // While zooming, the main window gets the enlarged part and the zoom window below gets the
    // whole picture.
    bool drawn = renderer_->Draw(kTargetMain, window, last_frame_, zooming ? zoom : whole, color,
                                 [&draw](HDC hdc, int, int) {
                                     if (draw.cb) draw.cb(draw.id, hdc, draw.user);
                                 });
    // When nothing could be drawn, the callback still comes once for the picture, with a null
    // device context.
    if (!drawn && draw_cb) draw_cb(id_, nullptr, draw_user);
    // Counted once the picture is in the window, so whoever sees the count can read it there.
    if (count) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.framesShown;
    }
    if (zooming && zoom_window) {
        renderer_->Draw(kTargetZoom, zoom_window, last_frame_, whole, color, [&](HDC hdc, int, int) {
            if (zoom_cb) zoom_cb(id_, hdc, zoom_user);
        });
    }
    ShowFisheyeViews(subs, color);
}

// Does what other threads asked for, on the port thread. It is called between packets, after each
// picture and while waiting for blocks.
void Port::ServeRequests() {
    std::lock_guard<std::recursive_mutex> calling(callback_mutex_);
    bool refresh, snap;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refresh = refresh_requested_;
        // Cleared before drawing, so a refresh asked for during the drawing is served next time.
        // Several requests before that become one.
        refresh_requested_ = false;
        snap = snapshot_pending_ && have_picture_;
    }
    if (refresh) ShowPicture(false);
    if (snap) TakeSnapshot();
}

void Port::TakeSnapshot() {
    VPLAY_SNAPSHOT_PARAM param;
    VPLAY_SnapShotCB cb;
    void* user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // StopSnapShot may have cancelled the request since ServeRequests looked.
        if (!snapshot_pending_) return;
        // Cleared before the callback, which may therefore ask for another snapshot.
        snapshot_pending_ = false;
        param = snapshot_param_;
        cb = snapshot_cb_;
        user = snapshot_user_;
    }
    bool bmp = param.picType == 1;
    // A picType other than 1 gives a JPEG.
    std::string path = SnapshotPath(param.folder, param.fileName, bmp ? ".bmp" : ".jpg");
    int error = VPLAY_ERR_WRITE_FILE;
    // Saves the decoded picture in full, without zoom or colour settings. Whatever goes wrong,
    // from a refused path to a failed write, is reported as VPLAY_ERR_WRITE_FILE.
    if (!path.empty() && last_frame_ &&
        (bmp ? WriteBmp(last_frame_, path) : WriteJpeg(last_frame_, param.quality, path)))
        error = 0;
    // The path string lives only until the callback returns.
    if (cb) cb(id_, error == 0 ? path.c_str() : nullptr, error, &param, user);
}

int Port::RefreshPlay() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return Fail(VPLAY_ERR_ORDER);
    refresh_requested_ = true;
    wake_.notify_all();
    // The port thread may be asleep on wake_ or waiting for stream blocks, so both are signalled.
    reader_wake_.Wake();
    return 0;
}

int Port::RenderPrivateData(int kind, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    private_data_[kind] = on;
    return 0;
}

int Port::ThrowBFrameNum(int n) {
    if (n < 0) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    throw_b_ = n;
    return 0;
}

int Port::SetDecodeFrameType(int type) {
    if (type != 0 && type != 1) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    decode_type_ = type;
    return 0;
}

// ---- callbacks ----

int Port::SetDrawCallback(VPLAY_DrawCB cb, void* user) {
    bool replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only replacing or removing a callback calls for a wait. Setting the first one, or the
        // same one again, returns at once.
        replaced = draw_cb_ && (draw_cb_ != cb || draw_user_ != user);
        draw_cb_ = cb;
        draw_user_ = user;
    }
    if (replaced) WaitCallbacks();
    return 0;
}

int Port::SetEncTypeChangeCallBack(VPLAY_EncChangeCB cb, void* user) {
    bool replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replaced = enc_cb_ && (enc_cb_ != cb || enc_user_ != user);
        enc_cb_ = cb;
        enc_user_ = user;
    }
    if (replaced) WaitCallbacks();
    return 0;
}

int Port::SetFileEndCallback(VPLAY_FileEndCB cb, void* user) {
    bool replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replaced = file_end_cb_ && (file_end_cb_ != cb || file_end_user_ != user);
        file_end_cb_ = cb;
        file_end_user_ = user;
    }
    if (replaced) WaitCallbacks();
    return 0;
}

// ---- queries ----

int Port::GetPictureSize(int* width, int* height) {
    if (!width || !height) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!have_picture_) return Fail(VPLAY_ERR_NO_PICTURE);
    *width = width_;
    *height = height_;
    return 0;
}

// Prefers the rate the decoder names; otherwise measures it over the recent picture times. 0 means
// not known yet.
int Port::GetCurrentFrameRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nominal_rate_ > 0) return static_cast<int>(std::lround(nominal_rate_));
    if (recent_pts_us_.size() < 2) return 0;
    // Times may be out of order, so the span is taken between the smallest and the largest.
    std::vector<int64_t> sorted(recent_pts_us_.begin(), recent_pts_us_.end());
    std::sort(sorted.begin(), sorted.end());
    int64_t span = sorted.back() - sorted.front();
    if (span <= 0) return 0;
    // N times span N - 1 intervals: 25 pictures 40 ms apart cover 960000 microseconds, and 24 *
    // 1e6 / 960000 is 25.
    return static_cast<int>(std::lround((sorted.size() - 1) * 1e6 / static_cast<double>(span)));
}

int64_t Port::GetSpecialDataEx() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The time of the last decoded picture in the bit layout of Pack, or 0 before the first
    // picture.
    return have_picture_ ? Pack(shown_time_s_) : 0;
}

int Port::GetStats(VPLAY_PORT_STATS* stats) {
    if (!stats) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    *stats = stats_;
    return 0;
}

// ---- picture ----

int Port::SetColorParam(int b, int c, int s, int h) {
    // All four are checked before any is stored, so a refused call changes nothing.
    for (int v : {b, c, s, h})
        if (v < 0 || v > 128) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    color_[0] = b;
    color_[1] = c;
    color_[2] = s;
    color_[3] = h;
    return 0;
}

int Port::GetColorParam(int* b, int* c, int* s, int* h) {
    std::lock_guard<std::mutex> lock(mutex_);
    int* out[4] = {b, c, s, h};
    // A null pointer means the caller does not want that value.
    for (int i = 0; i < 4; ++i)
        if (out[i]) *out[i] = color_[i];
    return 0;
}

// ---- snapshot ----

int Port::StartSnapShot(const VPLAY_SNAPSHOT_PARAM* param, VPLAY_SnapShotCB cb, void* user) {
    if (!param) return Fail(VPLAY_ERR_PARA);
    const char* name = param->fileName;
    size_t len = strnlen(name, sizeof param->fileName);
    // A length equal to the array size means there is no terminator; that test comes before
    // strpbrk and strcmp, which need one. Refusing here reports a bad name at once instead of
    // through the callback.
    if (len == 0 || len == sizeof param->fileName || std::strpbrk(name, "/\\") || !std::strcmp(name, ".") ||
        !std::strcmp(name, ".."))
        return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    // The port thread does the saving, so without it the request would stay unanswered.
    if (!have_picture_ || !thread_.joinable()) return Fail(VPLAY_ERR_NO_PICTURE);
    snapshot_param_ = *param;
    // The folder may come without a terminator; cutting it here makes the copy a proper string.
    snapshot_param_.folder[sizeof snapshot_param_.folder - 1] = '\0';
    snapshot_cb_ = cb;
    snapshot_user_ = user;
    // One request is held at a time: a new one replaces a request that has not been served yet.
    snapshot_pending_ = true;
    wake_.notify_all();
    reader_wake_.Wake();
    return 0;
}

int Port::StopSnapShot() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot_pending_ = false;
    }
    // A snapshot already begun is finished, its callback included, before this returns.
    WaitCallbacks();
    return 0;
}

// ---- sound ----

int Port::PlaySoundShare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ == Kind::kNone || !thread_.joinable()) return Fail(VPLAY_ERR_ORDER);
    sound_ = true;
    // An output already open is kept when sound is turned on twice.
    if (!sound_output_) sound_output_ = OpenSoundOutput(id_);
    return 0;
}

int Port::StopSoundShare() {
    std::shared_ptr<SoundOutput> output;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sound_ = false;
        // Moved into a local, so the output lives through the wait below and is let go of without
        // mutex_ held.
        output = std::move(sound_output_);
    }
    WaitCallbacks();  // the port thread may be writing the last block
    return 0;
}

int Port::SetVolume(int volume) {
    if (volume < 0 || volume > 0xFFFF) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
    return 0;
}

int Port::GetSoundState(int* volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (volume) *volume = volume_;
    return sound_ ? 1 : 0;
}

// ---- digital zoom ----

int Port::EnterDigitalZoom(HWND window, VPLAY_DrawCB cb, void* user) {
    if (!window) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ == Kind::kNone) return Fail(VPLAY_ERR_ORDER);
    zooming_ = true;
    zoom_window_ = window;
    zoom_cb_ = cb;
    zoom_user_ = user;
    // Zooming starts from the whole picture, also when it was already on with another window.
    zoom_ = {0, 0, 1, 1, false, true};
    return 0;
}

int Port::LeaveDigitalZoom() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        zooming_ = false;
        zoom_window_ = nullptr;
        zoom_cb_ = nullptr;
        zoom_user_ = nullptr;
        zoom_ = {0, 0, 1, 1, false, true};
    }
    WaitCallbacks();
    return 0;
}

// Sets the part of the picture to show. The request is taken as it stands (absolute), as a part of
// the current part (relative), or with neither mark as a step back out. zoom_ changes only after
// all checks have passed.
int Port::SetDisplayZoom(const VPLAY_ZOOM_RECT* request) {
    if (!request) return Fail(VPLAY_ERR_PARA);
    VPLAY_ZOOM_RECT r = *request;
    r.width = std::min(r.width, 1.0f);
    r.height = std::min(r.height, 1.0f);
    // The whole picture is refused as a request, whichever mark it carries.
    if (!InPicture(r) || (r.left == 0 && r.top == 0 && r.width == 1 && r.height == 1))
        return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    const VPLAY_ZOOM_RECT& b = zoom_;
    VPLAY_ZOOM_RECT n;
    if (r.absolute) {
        n = r;
    } else if (r.relative) {
        // With the current part at left 0.5, top 0.5 and size 0.5 x 0.5, a request for left 0.5,
        // top 0, size 0.5 x 0.5 gives left 0.75, top 0.5 and size 0.25 x 0.25.
        n = {b.width * r.left + b.left,
             b.height * r.top + b.top,
             b.width * r.width,
             b.height * r.height,
             true,
             false};
    } else {
        // Dividing by the request makes the part larger: a current width of 0.25 and a requested
        // 0.5 give 0.5. The left edge moves back by that new width, so from 0.5 it goes to 0; the
        // limits keep it inside the picture.
        n.width = std::min(1.0f, b.width / r.width);
        n.height = std::min(1.0f, b.height / r.height);
        n.left = std::max(0.0f, b.left - b.width / r.width);
        n.top = std::max(0.0f, b.top - b.height / r.height);
        n.relative = n.absolute = false;
    }
    if (!InPicture(n)) return Fail(VPLAY_ERR_PARA);
    // Less than 16 source pixels either way is refused: of 1920 pixels, a width of 0.008 is 15.
    // Before the first picture the size is unknown and this is not checked.
    if (have_picture_ && (std::lround(n.width * width_) < 16 || std::lround(n.height * height_) < 16))
        return Fail(VPLAY_ERR_PARA);
    zoom_ = n;
    return 0;
}

int Port::GetDisplayZoom(VPLAY_ZOOM_RECT* rect) {
    if (!rect) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    *rect = zoom_;
    // zoom_ is held in terms of the whole picture however it was requested, so it is handed out as
    // absolute.
    rect->absolute = true;
    rect->relative = false;
    return 0;
}

// ---- fisheye ----

int Port::FecEnable(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (on && kind_ == Kind::kNone) return Fail(VPLAY_ERR_ORDER);
        fec_enabled_ = on;
        // Turning the correction off forgets all sub ports, and their numbers are then refused.
        if (!on) subs_.clear();
    }
    if (!on) WaitCallbacks();
    return 0;
}

int Port::FecGetSubPort(unsigned* sub, int placeType, int correctType) {
    if (!sub || placeType < 1 || placeType > 3 ||
        (correctType != VPLAY_FEC_CORRECT_PTZ && correctType != VPLAY_FEC_CORRECT_PANORAMA &&
         correctType != VPLAY_FEC_CORRECT_PANORAMA_FULL))
        return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fec_enabled_) return Fail(VPLAY_ERR_ORDER);
    SubPort s;
    s.placeType = placeType;
    s.correctType = correctType;
    s.param = DefaultFecParam(placeType, correctType);
    *sub = next_sub_++;
    subs_[*sub] = s;
    return 0;
}

int Port::FecSetWnd(unsigned sub, HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subs_.find(sub);
    if (it == subs_.end()) return Fail(VPLAY_ERR_PARA);
    it->second.window = window;
    return 0;
}

int Port::FecSetCallBack(unsigned sub, VPLAY_FecDrawCB cb, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subs_.find(sub);
    if (it == subs_.end()) return Fail(VPLAY_ERR_PARA);
    it->second.callback = cb;
    it->second.user = user;
    return 0;
}

int Port::FecGetParam(unsigned sub, VPLAY_FEC_PARAM* param) {
    if (!param) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subs_.find(sub);
    if (it == subs_.end()) return Fail(VPLAY_ERR_PARA);
    *param = it->second.param;
    return 0;
}

int Port::FecSetParam(unsigned sub, const VPLAY_FEC_PARAM* param) {
    if (!param) return Fail(VPLAY_ERR_PARA);
    // NaN has to be caught here, since it would pass through the clamps below.
    for (float v : {param->ptzX, param->ptzY, param->zoom, param->wideScanOffset})
        if (!std::isfinite(v)) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subs_.find(sub);
    if (it == subs_.end()) return Fail(VPLAY_ERR_PARA);
    VPLAY_FEC_PARAM p = *param;
    // Only this correction type has its values limited: a zoom of 20 becomes 16 and a ptzX of -0.1
    // becomes 0. The others keep what was given.
    if (it->second.correctType == VPLAY_FEC_CORRECT_PTZ) {
        p.ptzX = std::clamp(p.ptzX, 0.0f, 1.0f);
        p.ptzY = std::clamp(p.ptzY, 0.0f, 1.0f);
        p.zoom = std::clamp(p.zoom, 1.0f, 16.0f);
    }
    // The types were chosen in FecGetSubPort; what the caller puts in this field is ignored.
    p.placeAndCorrect = it->second.param.placeAndCorrect;
    it->second.param = p;
    return 0;
}

int Port::FecDelSubPort(unsigned sub) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!subs_.erase(sub)) return Fail(VPLAY_ERR_PARA);
    }
    // A picture being drawn may still use its own copy of the sub port, so its callback can run
    // until this returns.
    WaitCallbacks();
    return 0;
}

}  // namespace playctrl

namespace playctrl::testing {

void SetFirstPictureHook(std::function<void(int port)> hook) {
    std::lock_guard<std::mutex> lock(g_first_picture_hook_lock);
    // Has to stand before the move, which leaves `hook` unspecified. A picture that sees the flag
    // and the old hook does no harm, as RunFirstPictureHook reads the hook under the lock and
    // tests it.
    g_first_picture_hooked.store(static_cast<bool>(hook));
    g_first_picture_hook = std::move(hook);
}

}  // namespace playctrl::testing
