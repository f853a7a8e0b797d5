// File play of a port: opening and indexing, the file thread with its pace, pause, steps
// and seeks.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "media.h"
#include "port.h"

namespace playctrl {
namespace {

// The steady clock does not jump when the system time is set, so the due times of pictures hold.
int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The file is opened before the lock is taken, so slow disk work does not hold up other calls on
// the port. The kind is therefore checked only afterwards; a port already in use drops the new
// source again through its shared pointer.
int Port::OpenFile(const char* path) {
    if (!path || !*path) return Fail(VPLAY_ERR_PARA);
    auto source = std::make_shared<FileSource>();
    int error = 0;
    if (!source->Open(path, &error)) return Fail(error);
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kNone) return Fail(VPLAY_ERR_ORDER);
    kind_ = Kind::kFile;
    system_ = source->system;
    codec_word_ = source->codec_word;
    file_ = std::move(source);
    ResetFilePosition();
    return 0;
}

// In both the seek and the current frame, -1 means none. The caller holds mutex_.
void Port::ResetFilePosition() {
    paused_ = false;
    pending_steps_ = 0;
    pending_seek_ = -1;
    current_frame_ = -1;
    at_end_ = false;
}

// A picture is due at the anchor's wall time plus the distance of the two start times in the file.
// With frame 100 anchored at 5,000,000 us, a frame starting 400,000 us after it is due at
// 5,400,000.
void Port::PaceFilePicture() {
    // Falling further behind than this (a slow machine, a long draw) takes a new anchor
    // rather than hurrying through the pictures in between.
    constexpr int64_t kMaxLateUs = 1'000'000;
    int64_t now = SteadyMicros();
    const FileSource* file = pace_file_.get();
    bool on_time = false;
    if (pace_started_ && file && file_picture_ >= pace_frame_) {
        const int64_t due = pace_wall_us_ + file->StartMicros(file_picture_) - file->StartMicros(pace_frame_);
        std::unique_lock<std::mutex> lock(mutex_);
        // A pause, seek, step or stop ends the wait early, and a wake for another reason goes back
        // to waiting. Leaving early keeps the anchor, as now is still before due.
        while (!StopRequested() && now < due && !paused_ && pending_seek_ < 0 && pending_steps_ == 0) {
            wake_.wait_for(lock, std::chrono::microseconds(due - now));
            now = SteadyMicros();
        }
        // A picture 300 ms late keeps the anchor, so the following ones catch up; one 1.2 s late
        // becomes the new anchor.
        on_time = now - due <= kMaxLateUs;
    }
    if (!on_time) {
        pace_wall_us_ = now;
        pace_frame_ = file_picture_;
    }
    pace_started_ = true;
}

// The callback is copied under mutex_ but called after its release, because calls such as Pause
// take that same mutex and would otherwise deadlock. end_signalled_ limits the report to one for
// each arrival at the end; RunFile clears it on a seek.
void Port::SignalFileEnd() {
    std::lock_guard<std::recursive_mutex> calling(callback_mutex_);
    VPLAY_FileEndCB cb;
    void* user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        at_end_ = true;
        cb = file_end_cb_;
        user = file_end_user_;
    }
    if (!end_signalled_ && cb) cb(id_, user);
    end_signalled_ = true;
}

// Each pass of the loop decides under the lock what to do, then seeks, reports the end or reads
// one packet without it. file_budget_ carries the decision: -1 runs freely, 0 stops reading until
// more is granted, and 1 is granted for a step or a seek.
void Port::RunFile() {
    decoder_ = std::make_unique<Decoder>();
    renderer_ = std::make_unique<Renderer>();
    kind_file_thread_ = true;
    picture_blocks_thread_ = false;
    std::shared_ptr<FileSource> source;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread's own reference keeps the source alive for as long as the demuxer uses it.
        source = file_;
    }
    AVFormatContext* ic = source ? source->OpenDemuxer() : nullptr;
    AVPacket* packet = av_packet_alloc();
    // After a seek: find the checkpoint packet, then count packets up to the key packet.
    enum { kNone, kFindCheckpoint, kCount } seek_phase = kNone;
    FileSource::SeekPlan seek_plan;
    int64_t next_packet = 0;
    int64_t show_from = 0;
    file_packet_ = 0;
    file_picture_ = -1;
    pace_file_ = source;
    bool draining = false;
    end_signalled_ = false;
    // This demuxer numbers streams in the order it meets them, which after a seek differs
    // from the indexing pass: the video stream is found again by its container id.
    int video_index = -1;
    while (ic && packet && !StopRequested()) {
        int64_t seek = -1;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Stop sets the flag and wakes this thread under the lock: checked here, under the
            // same lock as the wait below, a stop cannot slip in between and go unseen.
            if (StopRequested()) break;
            // A step back becomes a seek to the frame before: at frame 57 it asks for 56. At frame
            // 0, or before the first picture, it only pauses. This stands before the seek test so
            // that the same pass serves it.
            if (pending_steps_ < 0) {
                pending_steps_ = 0;
                paused_ = true;
                if (current_frame_ > 0) pending_seek_ = current_frame_ - 1;
            }
            if (pending_seek_ >= 0) {
                seek = pending_seek_;
                // Cleared while still locked, so a seek that arrives during this one is kept for a
                // later pass.
                pending_seek_ = -1;
                file_budget_ = 1;
            } else if (file_budget_ == 0 || at_end_) {
                bool can_run = !at_end_ && (!paused_ || pending_steps_ > 0);
                if (can_run) {
                    if (paused_) {
                        --pending_steps_;
                        file_budget_ = 1;
                    } else {
                        file_budget_ = -1;
                        // The old anchor dates from before the pause, whose length would otherwise
                        // count as lateness.
                        pace_started_ = false;
                    }
                } else {
                    // Steps asked for at the end are dropped, or they would run after a later
                    // seek.
                    if (at_end_) pending_steps_ = 0;
                    if (refresh_requested_ || (snapshot_pending_ && have_picture_)) {
                        lock.unlock();
                        ServeRequests();
                        continue;
                    }
                    wake_.wait(lock);
                    continue;
                }
            } else if (file_budget_ == -1 && paused_) {
                // A pause during free running takes the budget away; the next pass then waits or
                // takes a step.
                file_budget_ = 0;
                continue;
            }
        }
        if (seek >= 0) {
            FileSource::SeekPlan plan;
            if (source->SeekPoint(seek, &plan)) {
                bool from_checkpoint =
                    plan.checkpoint >= 0 && av_seek_frame(ic, -1, plan.pos, AVSEEK_FLAG_BYTE) >= 0;
                if (!from_checkpoint) av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);
                decoder_->Flush();
                seek_plan = plan;
                seek_phase = from_checkpoint ? kFindCheckpoint : kCount;
                next_packet = from_checkpoint ? plan.checkpoint : 0;
                // The key packet may lie before the wanted picture, so DecodePacket is given the
                // wanted number with each packet.
                show_from = seek;
                draining = false;
                end_signalled_ = false;
                pace_started_ = false;
                std::lock_guard<std::mutex> lock(mutex_);
                at_end_ = false;
                if (!paused_) file_budget_ = -1;
            }
            continue;
        }
        // The end is reported one pass after the last pictures were drained, so a stop or seek
        // made meanwhile is served first. SignalFileEnd sets at_end_, which parks the loop.
        if (draining) {
            SignalFileEnd();
            continue;
        }
        int r = av_read_frame(ic, packet);
        if (r < 0) {
            // End of the file: the decoder still holds the last pictures.
            AVPacket flush{};
            // A packet without data asks the decoder for the pictures it still holds.
            flush.stream_index = video_index;
            if (video_index >= 0) DecodePacket(ic, &flush, true, show_from);
            draining = true;
            continue;
        }
        if (video_index < 0 && packet->stream_index >= 0 &&
            packet->stream_index < static_cast<int>(ic->nb_streams)) {
            const AVStream* st = ic->streams[packet->stream_index];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->id == source->video_stream_id)
                video_index = packet->stream_index;
        }
        // Until the video stream is found video_index is -1, so packets are dropped here as well.
        if (packet->stream_index != video_index) {
            av_packet_unref(packet);
            continue;
        }
        if (seek_phase == kFindCheckpoint) {
            // The matching packet is the one numbered plan.checkpoint. It goes on to the counting
            // below in the same pass, since it may itself be the key packet.
            if (packet->pos == seek_plan.pos && packet->pts == seek_plan.pts) {
                seek_phase = kCount;
            } else {
                if (packet->pos > seek_plan.pos) {  // passed it: count from the file's start
                    av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);
                    seek_phase = kCount;
                    next_packet = 0;
                }
                av_packet_unref(packet);
                continue;
            }
        }
        if (seek_phase == kCount) {
            // Packets before the key packet are only demuxed, not decoded.
            if (next_packet++ < seek_plan.key) {
                av_packet_unref(packet);
                continue;
            }
            seek_phase = kNone;
            // The last picture is set one before the next packet, the same relation as at the
            // start of the file with 0 and -1.
            file_packet_ = seek_plan.key;
            file_picture_ = seek_plan.key - 1;
        }
        DecodePacket(ic, packet, true, show_from);
        ++file_packet_;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    FileSource::CloseDemuxer(ic);
    pace_file_.reset();
    decoder_.reset();
    renderer_.reset();
    kind_file_thread_ = false;
}

// Only the wish is recorded here; the file thread acts on it once woken from its idle or pacing
// wait. Resuming discards steps not yet taken.
int Port::Pause(int pause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile) return Fail(VPLAY_ERR_ORDER);
    paused_ = pause != 0;
    if (!paused_) pending_steps_ = 0;
    wake_.notify_all();
    return 0;
}

// Forward steps add up: three quick calls queue three pictures. A step back still waiting is
// replaced.
int Port::OneByOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !thread_.joinable()) return Fail(VPLAY_ERR_ORDER);
    paused_ = true;
    if (pending_steps_ < 0) pending_steps_ = 0;
    ++pending_steps_;
    wake_.notify_all();
    return 0;
}

// Steps back do not add up: the count is set to -1, so two calls before the thread wakes move back
// one frame.
int Port::OneByOneBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !thread_.joinable()) return Fail(VPLAY_ERR_ORDER);
    paused_ = true;
    pending_steps_ = -1;
    wake_.notify_all();
    return 0;
}

// For 1000 frames, 0.5 gives frame 500, and 1.0 gives 1000, which is held to 999. With no frames
// the result is -1, meaning no seek. The paused state is left alone.
int Port::SetFilePlayPos(float position) {
    if (!std::isfinite(position) || position < 0 || position > 1) return Fail(VPLAY_ERR_PARA);
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !file_) return Fail(VPLAY_ERR_ORDER);
    int64_t total = file_->frames();
    pending_seek_ = std::min<int64_t>(total - 1, static_cast<int64_t>(position * total));
    pending_steps_ = 0;
    wake_.notify_all();
    return 0;
}

int64_t Port::GetFileTotalFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !file_) return Fail(VPLAY_ERR_ORDER);
    return file_->frames();
}

int64_t Port::GetFileCurrentFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !file_) return Fail(VPLAY_ERR_ORDER);
    // Before the first picture the stored -1 is reported as 0.
    return std::max<int64_t>(0, current_frame_);
}

int Port::GetFileTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !file_) return Fail(VPLAY_ERR_ORDER);
    return static_cast<int>(file_->Duration());
}

int Port::GetFilePlayedTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ != Kind::kFile || !file_) return Fail(VPLAY_ERR_ORDER);
    if (current_frame_ < 0) return 0;
    // Counts to the start of the current picture, in whole seconds: 2,500,000 us gives 2.
    return static_cast<int>(file_->StartMicros(current_frame_) / 1'000'000);
}

}  // namespace playctrl
