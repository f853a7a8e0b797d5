#include "media.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display.h"
#include "playctrl/media_head.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace playctrl {

bool AnalyzeHeader(const uint8_t* data, int length, VPLAY_MEDIAHEAD_INFO* info) {
    if (!data || !info || length < media_head::kSize) return false;
    *info = VPLAY_MEDIAHEAD_INFO{};
    uint16_t first = media_head::SystemOf(data, length);
    if (media_head::IsInlineSystem(first)) {
        std::copy(data, data + media_head::kSize, info->inlineBlock);
        info->inlineLength = media_head::kSize;
        if (length >= 2 * media_head::kSize) {
            info->mediaHeader = data + media_head::kSize;
            info->mediaHeaderLength = media_head::kSize;
        }
    } else {
        info->mediaHeader = data;
        info->mediaHeaderLength = media_head::kSize;
    }
    return true;
}

uint16_t EffectiveSystem(const VPLAY_MEDIAHEAD_INFO& info) {
    if (info.mediaHeaderLength >= media_head::kSize)
        return media_head::SystemOf(info.mediaHeader, info.mediaHeaderLength);
    if (info.inlineLength >= media_head::kSize)
        return media_head::SystemOf(info.inlineBlock, info.inlineLength);
    return 0;
}

uint16_t EffectiveCodec(const VPLAY_MEDIAHEAD_INFO& info) {
    if (info.mediaHeaderLength >= media_head::kSize)
        return media_head::CodecOf(info.mediaHeader, info.mediaHeaderLength);
    if (info.inlineLength >= media_head::kSize)
        return media_head::CodecOf(info.inlineBlock, info.inlineLength);
    return 0;
}

const char* DemuxerFor(uint16_t system) {
    switch (system) {
        case media_head::kSysPs:
        case media_head::kSysInlinePs:
        case media_head::kSysInlineRtpPs:
            return "mpeg";
        case media_head::kSysTs:
            return "mpegts";
        default:
            return nullptr;
    }
}

AVCodecID ChooseCodec(AVCodecID probed, uint16_t header_codec) {
    AVCodecID named = AV_CODEC_ID_NONE;
    if (media_head::IsH264(header_codec))
        named = AV_CODEC_ID_H264;
    else if (header_codec == media_head::kCodecH265)
        named = AV_CODEC_ID_HEVC;
    else if (header_codec == media_head::kCodecMpeg4 || header_codec == media_head::kCodecInlineMpeg4)
        named = AV_CODEC_ID_MPEG4;
    else if (header_codec == media_head::kCodecMjpeg)
        named = AV_CODEC_ID_MJPEG;
    else if (header_codec == media_head::kCodecMpeg2)
        named = AV_CODEC_ID_MPEG2VIDEO;
    if (probed == AV_CODEC_ID_NONE) return named;
    if ((probed == AV_CODEC_ID_MPEG2VIDEO || probed == AV_CODEC_ID_MPEG1VIDEO) && named != AV_CODEC_ID_NONE)
        return named;
    return probed;
}

AVCodecID CodecOfStreamType(uint8_t type) {
    switch (type) {
        case 0x01:
            return AV_CODEC_ID_MPEG1VIDEO;
        case 0x02:
            return AV_CODEC_ID_MPEG2VIDEO;
        case 0x10:
            return AV_CODEC_ID_MPEG4;
        case 0x1B:
            return AV_CODEC_ID_H264;
        case 0x24:
            return AV_CODEC_ID_HEVC;
        default:
            return AV_CODEC_ID_NONE;
    }
}

AVCodecID ProbeVideoCodec(const uint8_t* data, int size) {
    static const struct {
        const char* format;
        AVCodecID codec;
    } kRawFormats[] = {{"h264", AV_CODEC_ID_H264},
                       {"hevc", AV_CODEC_ID_HEVC},
                       {"mpegvideo", AV_CODEC_ID_MPEG2VIDEO},
                       {"m4v", AV_CODEC_ID_MPEG4},
                       {"mjpeg", AV_CODEC_ID_MJPEG}};
    AVProbeData probe{};
    probe.buf = const_cast<uint8_t*>(data);
    probe.buf_size = size;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (!format || score <= AVPROBE_SCORE_MAX / 4) return AV_CODEC_ID_NONE;
    for (const auto& raw : kRawFormats)
        if (std::strcmp(format->name, raw.format) == 0) return raw.codec;
    return AV_CODEC_ID_NONE;
}

// ---- FileSource ----

namespace {

struct FileIo {
    FILE* file = nullptr;
    int64_t base = 0;
};

int ReadFile(void* opaque, uint8_t* buffer, int size) {
    auto* io = static_cast<FileIo*>(opaque);
    size_t n = fread(buffer, 1, static_cast<size_t>(size), io->file);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<FileIo*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        long at = ftell(io->file);
        fseek(io->file, 0, SEEK_END);
        int64_t size = ftell(io->file) - io->base;
        fseek(io->file, at, SEEK_SET);
        return size;
    }
    if (whence == SEEK_SET) offset += io->base;
    if (fseeko(io->file, offset, whence) != 0) return -1;
    return ftello(io->file) - io->base;
}

}  // namespace

FileSource::~FileSource() = default;

bool FileSource::Open(const std::string& file_path, int* error) {
    path = file_path;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = VPLAY_ERR_OPEN_FILE;
        return false;
    }
    uint8_t head[2 * media_head::kSize];
    size_t got = fread(head, 1, sizeof head, f);
    fclose(f);
    VPLAY_MEDIAHEAD_INFO info;
    if (!AnalyzeHeader(head, static_cast<int>(got), &info) || !DemuxerFor(EffectiveSystem(info))) {
        *error = VPLAY_ERR_HEADER;
        return false;
    }
    system = EffectiveSystem(info);
    codec_word = EffectiveCodec(info);
    body_offset = info.inlineLength + info.mediaHeaderLength;

    AVFormatContext* ic = OpenDemuxer();
    if (!ic) {
        *error = VPLAY_ERR_OPEN_FILE;
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    std::vector<int64_t> stamps;  // decode times, for the pictures' durations
    while (packet && av_read_frame(ic, packet) >= 0) {
        AVStream* st = ic->streams[packet->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (video_index < 0 || video_index == packet->stream_index)) {
            video_index = packet->stream_index;
            video_stream_id = st->id;
            time_base = st->time_base;
            int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            stamps.push_back(packet->dts != AV_NOPTS_VALUE ? packet->dts : pts);
            if (pts == AV_NOPTS_VALUE) pts = packets.empty() ? 0 : packets.back().pts + frame_duration;
            packets.push_back({packet->pos, pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    CloseDemuxer(ic);
    if (packets.empty()) {
        *error = VPLAY_ERR_OPEN_FILE;
        return false;
    }
    TimeFrames(stamps);
    return true;
}

void FileSource::TimeFrames(const std::vector<int64_t>& stamps) {
    // Recordings hold jumps (a camera that started again begins at 0), wraps of the 33-bit
    // clock and damaged timestamps, so the usual step is not the span of all timestamps over
    // the count, nor taken from the forward steps alone: with every other packet's timestamp
    // off by a jump, every forward step is a jump. Between two packets that damage left alone,
    // or moved alike, the step is as recorded, and damage makes a step small only by rare
    // chance. So the usual step is the median of the small forward steps (up to a minute per
    // picture: a slow camera's pictures are that far apart) between packets up to kSpan
    // apart, each over the number of pictures it covers.
    constexpr size_t kSpan = 4;
    const int64_t small = av_rescale_q(60, AVRational{1, 1}, time_base);
    const size_t n = stamps.size();
    std::vector<int64_t> usual;
    for (size_t i = 0; i < n; ++i) {
        if (stamps[i] == AV_NOPTS_VALUE) continue;
        for (size_t k = 1; k <= kSpan && i + k < n; ++k) {
            if (stamps[i + k] == AV_NOPTS_VALUE) continue;
            const int64_t step = stamps[i + k] - stamps[i];
            if (step > 0 && step <= static_cast<int64_t>(k) * small)
                usual.push_back(step / static_cast<int64_t>(k));
        }
    }
    if (!usual.empty()) {
        auto middle = usual.begin() + static_cast<ptrdiff_t>(usual.size() / 2);
        std::nth_element(usual.begin(), middle, usual.end());
        frame_duration = *middle;
    } else {
        frame_duration = av_rescale_q(1, AVRational{1, 25}, time_base);
    }
    if (frame_duration <= 0) frame_duration = 1;

    // Which timestamps the time line goes through. Those that follow a jump tell real time
    // from damage: after a camera paused, or pictures were lost in damaged bytes, they go on
    // from the jump; after a damaged timestamp they go back below it. So a timestamp is taken
    // when none of the kFollow after it goes back below it, and
    // - it is in pace with the last one taken (ahead of it, by at most `longest` for each
    //   picture from there), or
    // - it jumps ahead of or steps back from that one, and kFollow timestamps follow, most of
    //   them in pace with it or with the one before them; after a step back (a camera that
    //   started again, a wrapped clock) none of them may be at or above the last one taken, as
    //   a return to the old time line shows the step back was damage; or
    // - it goes on at the usual pace from the last one taken before the last jump or step back:
    //   that break, and the run of timestamps after it, were damage too long for kFollow to
    //   show (a stuck bit of the clock), and are dropped; or
    // - nothing is taken yet, and most of those after it go on from it at the usual pace.
    // Looking at several timestamps catches a few damaged in a row, and a jump near the end
    // of the file, where fewer follow, is not confirmed.
    constexpr size_t kFollow = 8;
    constexpr size_t kNone = static_cast<size_t>(-1);
    const int64_t longest = std::max(10 * frame_duration, av_rescale_q(1, AVRational{1, 1}, time_base));
    auto in_pace = [&](size_t from, size_t to) {
        const int64_t step = stamps[to] - stamps[from];
        return step > 0 && step <= static_cast<int64_t>(to - from) * longest;
    };
    // Ahead by more than half the usual step for each picture, and by at most twice it and
    // `longest` more.
    auto usual_pace = [&](size_t from, size_t to) {
        const int64_t step = stamps[to] - stamps[from],
                      usual_span = static_cast<int64_t>(to - from) * frame_duration;
        return 2 * step > usual_span && step <= 2 * usual_span + longest;
    };
    std::vector<size_t> taken, next;
    size_t before_break = kNone;  // where in `taken` the one before the last break taken is
    for (size_t i = 0; i < n; ++i) {
        if (stamps[i] == AV_NOPTS_VALUE) continue;
        next.clear();
        for (size_t j = i + 1; j < n && next.size() < kFollow; ++j)
            if (stamps[j] != AV_NOPTS_VALUE) next.push_back(j);
        if (std::any_of(next.begin(), next.end(), [&](size_t j) { return stamps[j] < stamps[i]; })) continue;
        bool take = true;
        if (taken.empty()) {
            const auto going_on =
                std::count_if(next.begin(), next.end(), [&](size_t j) { return usual_pace(i, j); });
            take = 2 * static_cast<size_t>(going_on) >= next.size();
        } else if (!in_pace(taken.back(), i)) {
            if (before_break != kNone && usual_pace(taken[before_break], i)) {
                taken.resize(before_break + 1);
                before_break = kNone;
            } else {
                const bool back = stamps[i] <= stamps[taken.back()];
                size_t going_on = 0, before = i;
                for (size_t j : next) {
                    if (back && stamps[j] >= stamps[taken.back()]) take = false;
                    if (in_pace(i, j) || in_pace(before, j)) ++going_on;
                    before = j;
                }
                take = take && next.size() == kFollow && 2 * going_on >= kFollow;
                if (take) before_break = taken.size() - 1;
            }
        }
        if (take) taken.push_back(i);
    }

    // Between two timestamps taken, the pictures share the time evenly; across a step back
    // (a new time line), and before the first and from the last taken, each picture lasts the
    // usual step.
    starts_us.assign(n + 1, 0);
    int64_t at = 0;  // in time_base units
    size_t picture = 0;
    auto usual_steps_to = [&](size_t end) {
        for (; picture < end; ++picture) {
            starts_us[picture] = av_rescale_q(at, time_base, AVRational{1, 1000000});
            at += frame_duration;
        }
    };
    for (size_t t = 0; t + 1 < taken.size(); ++t) {
        const size_t from = taken[t], to = taken[t + 1];
        usual_steps_to(from);
        const int64_t span = stamps[to] - stamps[from];
        if (span <= 0) {
            usual_steps_to(to);
            continue;
        }
        for (; picture < to; ++picture) {
            const int64_t share =
                av_rescale(span, static_cast<int64_t>(picture - from), static_cast<int64_t>(to - from));
            starts_us[picture] = av_rescale_q(at + share, time_base, AVRational{1, 1000000});
        }
        at += span;
    }
    usual_steps_to(n);
    starts_us[n] = av_rescale_q(at, time_base, AVRational{1, 1000000});
}

AVFormatContext* FileSource::OpenDemuxer() {
    auto* io = new FileIo;
    io->file = fopen(path.c_str(), "rb");
    io->base = body_offset;
    if (!io->file || fseeko(io->file, body_offset, SEEK_SET) != 0) {
        if (io->file) fclose(io->file);
        delete io;
        return nullptr;
    }
    const int kBuffer = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    AVIOContext* avio = avio_alloc_context(buffer, kBuffer, 0, io, ReadFile, nullptr, SeekFile);
    AVFormatContext* ic = avformat_alloc_context();
    if (!avio || !ic) {
        av_free(buffer);
        if (avio) avio_context_free(&avio);
        avformat_free_context(ic);
        fclose(io->file);
        delete io;
        return nullptr;
    }
    ic->pb = avio;
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&ic, nullptr, av_find_input_format(DemuxerFor(system)), nullptr) < 0) {
        // avformat_open_input frees the context on failure; the I/O is ours.
        av_freep(&avio->buffer);
        avio_context_free(&avio);
        fclose(io->file);
        delete io;
        return nullptr;
    }
    return ic;
}

void FileSource::CloseDemuxer(AVFormatContext* ic) {
    if (!ic) return;
    AVIOContext* avio = ic->pb;
    avformat_close_input(&ic);
    if (avio) {
        auto* io = static_cast<FileIo*>(avio->opaque);
        av_freep(&avio->buffer);
        avio_context_free(&avio);
        fclose(io->file);
        delete io;
    }
}

bool FileSource::SeekPoint(int64_t frame, SeekPlan* plan) const {
    if (frame < 0 || frame >= frames()) return false;
    int64_t k = frame;
    while (k > 0 && !packets[static_cast<size_t>(k)].key) --k;
    plan->key = k;
    // The nearest packet at or before the key packet that the demuxer reports with both a
    // position and a timestamp of its own: reading from its position finds it again.
    plan->checkpoint = -1;
    for (int64_t c = k; c >= 0; --c) {
        const Entry& e = packets[static_cast<size_t>(c)];
        if (e.pos >= 0 && e.pts != AV_NOPTS_VALUE) {
            plan->checkpoint = c;
            plan->pos = e.pos;
            plan->pts = e.pts;
            break;
        }
    }
    return true;
}

double FileSource::Duration() const {
    return starts_us.empty() ? 0 : static_cast<double>(starts_us.back()) / 1e6;
}

int64_t FileSource::StartMicros(int64_t frame) const {
    if (starts_us.empty()) return 0;
    return starts_us[static_cast<size_t>(std::clamp<int64_t>(frame, 0, frames()))];
}

// ---- Decoder ----

Decoder::~Decoder() {
    av_parser_close(parser_);
    avcodec_free_context(&ctx_);
}

std::vector<AVPacket*> Decoder::Parse(const AVPacket* packet) {
    std::vector<AVPacket*> out;
    if (!ctx_) return out;
    if (!parser_) parser_ = av_parser_init(id_);
    if (!parser_) return out;
    const uint8_t* data = packet->data;
    int size = packet->size;
    while (size > 0) {
        uint8_t* picture = nullptr;
        int picture_size = 0;
        int used = av_parser_parse2(parser_, ctx_, &picture, &picture_size, data, size, packet->pts,
                                    packet->dts, packet->pos);
        if (used < 0) break;
        data += used;
        size -= used;
        if (picture_size > 0) {
            AVPacket* p = av_packet_alloc();
            if (!p || av_new_packet(p, picture_size) < 0) {
                av_packet_free(&p);
                break;
            }
            std::copy(picture, picture + picture_size, p->data);
            p->pts = parser_->pts;
            p->dts = parser_->dts;
            p->stream_index = packet->stream_index;
            if (parser_->key_frame == 1 ||
                (parser_->key_frame == -1 && parser_->pict_type == AV_PICTURE_TYPE_I))
                p->flags |= AV_PKT_FLAG_KEY;
            out.push_back(p);
        }
    }
    return out;
}

bool Decoder::Open(AVCodecID id, const AVCodecParameters* parameters) {
    av_parser_close(parser_);
    parser_ = nullptr;
    avcodec_free_context(&ctx_);
    id_ = AV_CODEC_ID_NONE;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    if (!ctx_) return false;
    if (parameters && parameters->codec_id == id) avcodec_parameters_to_context(ctx_, parameters);
    ctx_->thread_count = 1;                       // one port, one thread: many tiles share the cores
    ctx_->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;  // damaged pictures are shown concealed
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        avcodec_free_context(&ctx_);
        return false;
    }
    id_ = id;
    wait_key_ = true;
    return true;
}

double Decoder::NominalRate() const {
    if (!ctx_ || ctx_->framerate.num <= 0 || ctx_->framerate.den <= 0) return 0;
    double rate = av_q2d(ctx_->framerate);
    return rate > 0 && rate <= 1000 ? rate : 0;
}

void Decoder::SetSkip(int throw_b, int decode_type) {
    if (!ctx_) return;
    key_only_ = decode_type == 1;
    // Key frames only, or every frame that no other frame refers to (B frames, and P frames
    // marked unreferenced) left undecoded.
    ctx_->skip_frame =
        decode_type == 1 ? AVDISCARD_NONKEY : (throw_b > 0 ? AVDISCARD_NONREF : AVDISCARD_DEFAULT);
}

bool Decoder::Send(const AVPacket* packet, VPLAY_PORT_STATS* stats, int64_t tag) {
    if (!ctx_) return false;
    if (!packet->data && packet->size == 0) return avcodec_send_packet(ctx_, nullptr) == 0;  // drain
    if (draining_) {  // a key picture's drain not yet received to its end
        avcodec_flush_buffers(ctx_);
        draining_ = false;
    }
    // Key pictures only: the others are not even parsed, and each key picture is drained out
    // at once instead of waiting in the decoder's reordering delay for pictures that never
    // come.
    if (key_only_ && !(packet->flags & AV_PKT_FLAG_KEY)) return false;
    if (wait_key_) {
        if (!(packet->flags & AV_PKT_FLAG_KEY)) {
            ++stats->framesSkipped;
            return false;
        }
        wait_key_ = false;
    }
    // The decoder gives each picture the value this field had when the picture's packet was
    // decoded, which is at once: the caller receives every picture before sending again.
    ctx_->reordered_opaque = tag;
    int r = avcodec_send_packet(ctx_, packet);
    if (r == AVERROR(EAGAIN)) {
        // Drain first; the caller receives before sending again, so this is rare.
        AVFrame* spare = av_frame_alloc();
        while (avcodec_receive_frame(ctx_, spare) == 0) av_frame_unref(spare);
        av_frame_free(&spare);
        r = avcodec_send_packet(ctx_, packet);
    }
    if (r < 0) {
        // The packet is lost; the decoder conceals what refers to it, as players do. Waiting
        // for a clean key picture instead would freeze a stream whose every key picture
        // carries some damage.
        ++stats->decodeErrors;
        return false;
    }
    if (key_only_) draining_ = avcodec_send_packet(ctx_, nullptr) == 0;
    return true;
}

bool Decoder::Receive(AVFrame* frame, VPLAY_PORT_STATS* stats, int64_t* tag) {
    while (ctx_) {
        int r = avcodec_receive_frame(ctx_, frame);
        if (r == AVERROR_EOF && draining_) {  // drained: ready for the next key picture
            avcodec_flush_buffers(ctx_);
            draining_ = false;
        }
        if (r < 0) return false;
        // A picture with damage is counted and shown as the decoder concealed it: the next
        // ones mend it, and a damaged stream keeps moving instead of freezing.
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++stats->decodeErrors;
        if (wait_key_) {  // pictures still queued in the decoder from before a flush
            av_frame_unref(frame);
            continue;
        }
        // A decoder that reorders (B frames) puts pictures out in another order than their
        // packets came in: a picture's place is then not its packet's.
        if (tag) *tag = ctx_->has_b_frames == 0 ? frame->reordered_opaque : -1;
        return true;
    }
    return false;
}

void Decoder::Flush() {
    if (ctx_) avcodec_flush_buffers(ctx_);
    wait_key_ = true;
    draining_ = false;
}

// ---- Renderer ----

bool Renderer::Sws::Get(int src_w, int src_h, AVPixelFormat src, int dst_w, int dst_h, AVPixelFormat dst) {
    const int wanted[6] = {src_w, src_h, src, dst_w, dst_h, dst};
    if (ctx && std::equal(wanted, wanted + 6, key)) return true;
    Free();
    ctx = sws_getContext(src_w, src_h, src, dst_w, dst_h, dst, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (ctx) std::copy(wanted, wanted + 6, key);
    return ctx != nullptr;
}

void Renderer::Sws::Free() {
    sws_freeContext(ctx);
    ctx = nullptr;
}

bool Renderer::UseLibyuv() {
    static const bool use = [] {
        const char* choice = std::getenv("VPLAY_SCALER");
        return !choice || std::strcmp(choice, "swscale") != 0;
    }();
    return use;
}

void Renderer::Free(Target& target) {
    target.sws.Free();
    target.upscale.Free();
    target.tail.Free();
    av_freep(&target.larger[0]);
    target = Target{};
}

Renderer::~Renderer() {
    for (auto& t : targets_) Free(t.second);
}

void Renderer::Forget(int target) {
    for (auto it = targets_.begin(); it != targets_.end(); ++it) {
        if (it->first == target) {
            Free(it->second);
            targets_.erase(it);
            return;
        }
    }
}

bool Renderer::Draw(int target, HWND window, const AVFrame* frame, const VPLAY_ZOOM_RECT& crop,
                    const int color[4], const std::function<void(HDC, int, int)>& after) {
    Canvas canvas(window, frame->width, frame->height);
    if (!canvas.valid()) return false;
    if (!Scale(target, frame, crop, color, canvas.surface())) return false;
    after(canvas.surface().hdc, canvas.surface().width, canvas.surface().height);
    return true;
}

bool Renderer::ToBgrx(int target, const AVFrame* frame, const int color[4], std::vector<uint8_t>* pixels) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    pixels->resize(static_cast<size_t>(frame->width) * frame->height * 4);
    VPLAY_SURFACE surface{pixels->data(), frame->width, frame->height, frame->width * 4, nullptr};
    return Scale(target, frame, {0, 0, 1, 1, false, true}, color, surface);
}

const libyuv::YuvConstants* Renderer::LibyuvMatrix(const AVFrame* frame, const int color[4]) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const bool yuv420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    const bool neutral = color[0] == 64 && color[1] == 64 && color[2] == 64;
    if (!yuv420 || !neutral || !UseLibyuv()) return nullptr;
    const bool full_range = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P;
    return full_range ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

void Renderer::ScaleLibyuv(Target& t, const libyuv::YuvConstants* matrix, const uint8_t* const src[4],
                           const int src_stride[4], int src_w, int src_h, const VPLAY_SURFACE& surface) {
    const uint8_t* y = src[0];
    const uint8_t* u = src[1];
    const uint8_t* v = src[2];
    int y_stride = src_stride[0], u_stride = src_stride[1], v_stride = src_stride[2];
    if ((src_w != surface.width || src_h != surface.height) &&
        t.band.Prepare(src_w, src_h, surface.width, surface.height)) {
        // Scaled and converted a row at a time straight into the surface (see BandScaler);
        // the roads below are for machines without AVX2.
        t.band.Run(y, y_stride, u, u_stride, v, v_stride, matrix, surface.pixels, surface.stride);
        return;
    }
    const int64_t shown_pixels = static_cast<int64_t>(surface.width) * surface.height;
    const int64_t picture_pixels = static_cast<int64_t>(src_w) * src_h;
    if (shown_pixels != picture_pixels && shown_pixels * 4 >= picture_pixels) {
        // Enlarging, or shrinking to a quarter of the pixels or more: converted at the
        // picture's size, then scaled as BGRA, which takes fewer instructions than scaling
        // the YUV planes (libyuv filters every output pixel of each plane) and converting.
        const size_t bytes = static_cast<size_t>(src_w) * src_h * 4;
        if (t.scaled.size() != bytes) t.scaled.assign(bytes, 0);
        t.scaled_width = t.scaled_height = 0;  // the buffer holds BGRA now
        libyuv::I420ToARGBMatrix(y, y_stride, u, u_stride, v, v_stride, t.scaled.data(), src_w * 4, matrix,
                                 src_w, src_h);
        libyuv::ARGBScale(t.scaled.data(), src_w * 4, src_w, src_h, surface.pixels, surface.stride,
                          surface.width, surface.height, libyuv::kFilterBilinear);
        return;
    }
    if (src_w != surface.width || src_h != surface.height) {
        // Shrinking further: scaled in YUV first, so that fewer pixels are converted.
        const int w = surface.width, h = surface.height;
        const int luma_stride = FFALIGN(w, 64), chroma_stride = FFALIGN((w + 1) / 2, 64);
        const size_t luma = static_cast<size_t>(luma_stride) * h;
        const size_t chroma = static_cast<size_t>(chroma_stride) * ((h + 1) / 2);
        if (t.scaled_width != w || t.scaled_height != h || t.scaled.size() != luma + 2 * chroma) {
            t.scaled.assign(luma + 2 * chroma, 0);
            t.scaled_width = w;
            t.scaled_height = h;
        }
        uint8_t* sy = t.scaled.data();
        uint8_t* su = sy + luma;
        uint8_t* sv = su + chroma;
        libyuv::I420Scale(y, y_stride, u, u_stride, v, v_stride, src_w, src_h, sy, luma_stride, su,
                          chroma_stride, sv, chroma_stride, w, h, libyuv::kFilterBilinear);
        y = sy, u = su, v = sv;
        y_stride = luma_stride, u_stride = v_stride = chroma_stride;
    }
    libyuv::I420ToARGBMatrix(y, y_stride, u, u_stride, v, v_stride, surface.pixels, surface.stride, matrix,
                             surface.width, surface.height);
}

bool Renderer::Scale(int target, const AVFrame* frame, const VPLAY_ZOOM_RECT& crop, const int color[4],
                     const VPLAY_SURFACE& surface) {
    auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) return false;
    // Crop in picture pixels, aligned to the chroma grid.
    const int align_x = 1 << desc->log2_chroma_w, align_y = 1 << desc->log2_chroma_h;
    int x = static_cast<int>(std::lround(crop.left * frame->width)) & ~(align_x - 1);
    int y = static_cast<int>(std::lround(crop.top * frame->height)) & ~(align_y - 1);
    int w = static_cast<int>(std::lround(crop.width * frame->width));
    int h = static_cast<int>(std::lround(crop.height * frame->height));
    x = std::clamp(x, 0, frame->width - 2);
    y = std::clamp(y, 0, frame->height - 2);
    w = std::clamp(w, 2, frame->width - x);
    h = std::clamp(h, 2, frame->height - y);

    Target* t = nullptr;
    for (auto& entry : targets_)
        if (entry.first == target) t = &entry.second;
    if (!t) {
        targets_.push_back({target, Target{}});
        t = &targets_.back().second;
    }
    int steps[4];
    av_image_fill_max_pixsteps(steps, nullptr, desc);
    const uint8_t* src[4] = {};
    int src_stride[4] = {};
    for (int p = 0; p < 4 && frame->data[p]; ++p) {
        bool chroma = (p == 1 || p == 2);
        int px = chroma ? x >> desc->log2_chroma_w : x;
        int py = chroma ? y >> desc->log2_chroma_h : y;
        src[p] = frame->data[p] + static_cast<ptrdiff_t>(py) * frame->linesize[p] + px * steps[p];
        src_stride[p] = frame->linesize[p];
    }
    const bool yuv420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    const bool full_range = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                            format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    const bool neutral = color[0] == 64 && color[1] == 64 && color[2] == 64;
    const bool enlarge = (surface.width > w || surface.height > h) && yuv420;
    if (const libyuv::YuvConstants* matrix = LibyuvMatrix(frame, color)) {
        ScaleLibyuv(*t, matrix, src, src_stride, w, h, surface);
        return true;
    }

    // Enlarging planar YUV 4:2:0 goes in two steps: scaled in YUV, then converted at the
    // shown size (see Target).
    if (enlarge) {
        if (t->larger_width != surface.width || t->larger_height != surface.height ||
            t->larger_format != format) {
            av_freep(&t->larger[0]);
            t->larger_width = t->larger_height = 0;
            if (av_image_alloc(t->larger, t->larger_stride, surface.width, surface.height, format, 64) < 0)
                return false;
            t->larger_width = surface.width;
            t->larger_height = surface.height;
            t->larger_format = format;
        }
        if (!t->upscale.Get(w, h, format, surface.width, surface.height, format)) return false;
    }
    const int convert_w = enlarge ? surface.width : w, convert_h = enlarge ? surface.height : h;
    SwsContext* before = t->sws.ctx;
    SwsContext* tail_before = t->tail.ctx;
    if (!t->sws.Get(convert_w, convert_h, format, surface.width, surface.height, AV_PIX_FMT_BGRA))
        return false;
    if (NeedsTail(format, convert_w, convert_h, surface)) {
        if (!t->tail.Get(surface.width, 2, format, surface.width, 2, AV_PIX_FMT_BGRA)) return false;
    }
    if (t->sws.ctx != before || t->tail.ctx != tail_before) t->color_applied = false;
    if (!t->color_applied || !std::equal(color, color + 3, t->color)) {
        if (!neutral || t->color_applied) {
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            for (SwsContext* ctx : {t->sws.ctx, t->tail.ctx})
                if (ctx)
                    sws_setColorspaceDetails(ctx, coefficients, full_range, coefficients, 1,
                                             ((color[0] - 64) << 16) / 128, (color[1] << 16) / 64,
                                             (color[2] << 16) / 64);
        }
        std::copy(color, color + 3, t->color);
        t->color_applied = true;
    }

    if (enlarge) {
        sws_scale(t->upscale.ctx, src, src_stride, 0, h, t->larger, t->larger_stride);
        Convert(*t, format, t->larger, t->larger_stride, convert_h, surface);
    } else {
        Convert(*t, format, src, src_stride, h, surface);
    }
    return true;
}

bool Renderer::NeedsTail(AVPixelFormat format, int src_w, int src_h, const VPLAY_SURFACE& surface) {
    // libswscale converts planar YUV to RGB without scaling when the sizes match and the
    // height is even; scaling writes each row exactly.
    const bool yuv = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
                     format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P;
    return yuv && src_w == surface.width && src_h == surface.height && src_h % 2 == 0;
}

void Renderer::Convert(Target& t, AVPixelFormat format, const uint8_t* const src[4], const int src_stride[4],
                       int src_h, const VPLAY_SURFACE& surface) {
    uint8_t* dst[4] = {surface.pixels};
    int dst_stride[4] = {surface.stride};
    if (!t.tail.ctx || !NeedsTail(format, surface.width, src_h, surface)) {
        sws_scale(t.sws.ctx, src, src_stride, 0, src_h, dst, dst_stride);
        return;
    }
    const int head = src_h - 2;
    if (head > 0) sws_scale(t.sws.ctx, src, src_stride, 0, head, dst, dst_stride);
    // The last two rows, each with room for a block of spill after it.
    const int row_bytes = surface.width * 4;
    const int tail_stride = FFALIGN(row_bytes, 64) + 64;
    t.tail_pixels.resize(static_cast<size_t>(tail_stride) * 2);
    const int chroma_shift = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
    const uint8_t* tail_src[4] = {src[0] + static_cast<ptrdiff_t>(head) * src_stride[0],
                                  src[1] + static_cast<ptrdiff_t>(head >> chroma_shift) * src_stride[1],
                                  src[2] + static_cast<ptrdiff_t>(head >> chroma_shift) * src_stride[2],
                                  nullptr};
    uint8_t* tail_dst[4] = {t.tail_pixels.data()};
    int tail_dst_stride[4] = {tail_stride};
    sws_scale(t.tail.ctx, tail_src, src_stride, 0, 2, tail_dst, tail_dst_stride);
    for (int row = 0; row < 2; ++row)
        std::memcpy(surface.pixels + static_cast<ptrdiff_t>(head + row) * surface.stride,
                    t.tail_pixels.data() + static_cast<ptrdiff_t>(row) * tail_stride, row_bytes);
}

}  // namespace playctrl
