/*
 * Turns one decoded frame into a picture file on disk. Both writers first convert the frame to the
 * pixel layout their format needs and prepare the compressed data or the header in memory, and
 * open the file only then, so a failed conversion or encode creates no file. Frames, codec
 * contexts and files sit in owning pointers, which lets the many early returns release them.
 * SnapshotPath is the step before a writer: it checks the name, makes the folders and returns the
 * path to write to, empty when it refuses.
 */
#include "picture_writer.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace playctrl {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct CodecCtxDeleter {
    // libavcodec's free functions take the address of the pointer and null it; here that touches
    // only the local copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool IsFullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// The plain YUV layout of a full-range format (the same planes), any other format as it is.
AVPixelFormat PlainLayout(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
        default: return format;
    }
}

// Converts `frame` into a new frame of `format` at the same size.
std::unique_ptr<AVFrame, FrameDeleter> Convert(const AVFrame* frame, AVPixelFormat format) {
    std::unique_ptr<AVFrame, FrameDeleter> out(av_frame_alloc());
    if (!out) return nullptr;
    out->format = format;
    out->width = frame->width;
    out->height = frame->height;
    // The buffer size follows from format, width and height, so these are set first. Rows may come
    // out longer than their pixels, which is why readers must step by linesize.
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    // libswscale takes the full-range ("J") formats as their plain layouts with the range said
    // apart (it warns about the J names); the pixels come out the same.
    const AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
    const bool source_full = IsFullRangeFormat(source) || frame->color_range == AVCOL_RANGE_JPEG;
    const bool target_full = IsFullRangeFormat(format);
    std::unique_ptr<SwsContext, SwsDeleter> sws(sws_getContext(frame->width, frame->height, PlainLayout(source),
                                                               frame->width, frame->height, PlainLayout(format),
                                                               SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    if (source_full || target_full) {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        // Brightness 0 and contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point) leave the
        // colours unchanged; only the ranges matter here.
        sws_setColorspaceDetails(sws.get(), coefficients, source_full ? 1 : 0, coefficients, target_full ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    return out;
}

// Makes each leading part in turn: "a/b/c" creates "a", "a/b" and "a/b/c". A leading "/" gives an
// empty first part, which is skipped.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    std::string partial;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        pos = next + 1;
    }
    struct stat st;
    // EEXIST also comes back when a plain file has the name, so the full path must prove to be a
    // folder.
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    // The size test comes first, or a short name would put the start of the comparison before the
    // string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

}  // namespace

bool WriteJpeg(const AVFrame* frame, int quality, const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    auto yuv = Convert(frame, AV_PIX_FMT_YUVJ420P);
    if (!yuv) return false;
    std::unique_ptr<AVCodecContext, CodecCtxDeleter> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return false;
    // A quality outside 1..100 becomes 80, which gives qscale 2 + 20 * 29 / 99 = 7.
    if (quality < 1 || quality > 100) quality = 80;
    int qscale = 2 + (100 - quality) * 29 / 99;  // 100 → 2 (best), 1 → 31
    ctx->width = frame->width;
    ctx->height = frame->height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->time_base = AVRational{1, 25};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = qscale * FF_QP2LAMBDA;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    yuv->quality = ctx->global_quality;
    yuv->pts = 0;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    // The null frame tells the encoder that no more input follows, so the single picture's packet
    // can be fetched at once.
    if (!packet || avcodec_send_frame(ctx.get(), yuv.get()) < 0 ||
        avcodec_send_frame(ctx.get(), nullptr) < 0 || avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        return false;
    FilePtr file(fopen(path.c_str(), "wb"));
    if (!file) return false;
    bool ok = fwrite(packet->data, 1, packet->size, file.get()) == static_cast<size_t>(packet->size);
    // release() keeps the deleter from closing a second time, and fclose is checked because
    // buffered data may fail to reach the disk only then.
    return fclose(file.release()) == 0 && ok;
}

bool WriteBmp(const AVFrame* frame, const std::string& path) {
    auto bgr = Convert(frame, AV_PIX_FMT_BGR24);
    if (!bgr) return false;
    const int w = frame->width, h = frame->height;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 4 stays at 12.
    const int row = (w * 3 + 3) & ~3;
    const uint32_t image = static_cast<uint32_t>(row) * h;
    uint8_t head[54] = {'B', 'M'};
    // Stores little-endian whatever the machine: 54 becomes the bytes 54, 0, 0, 0.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, 54 + image);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    head[26] = 1;   // planes
    head[28] = 24;  // bits per pixel
    put32(34, image);
    FilePtr file(fopen(path.c_str(), "wb"));
    if (!file) return false;
    bool ok = fwrite(head, 1, sizeof head, file.get()) == sizeof head;
    std::vector<uint8_t> line(row, 0);
    // A positive height in the header means the bottom row comes first. The padding bytes of
    // `line` stay zero, as only w * 3 bytes are copied over.
    for (int y = h - 1; ok && y >= 0; --y) {
        std::memcpy(line.data(), bgr->data[0] + static_cast<ptrdiff_t>(y) * bgr->linesize[0], w * 3);
        ok = fwrite(line.data(), 1, row, file.get()) == static_cast<size_t>(row);
    }
    return fclose(file.release()) == 0 && ok;
}

std::string SnapshotPath(const char* folder, const char* name, const char* extension) {
    if (!folder || !name) return {};
    std::string file(name, strnlen(name, 260));
    // Checked before MakeFolders, so a refused name leaves no new folders.
    if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos)
        return {};
    std::string dir(folder, strnlen(folder, 260));
    for (char& c : dir)
        if (c == '\\') c = '/';
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeFolders(dir)) return {};
    // "shot" becomes "shot.jpg", "shot.JPG" and "shot.jpeg" stay, and "shot.png" becomes
    // "shot.png.jpg".
    if (!EndsWithNoCase(file, extension) &&
        !(strcmp(extension, ".jpg") == 0 && EndsWithNoCase(file, ".jpeg")))
        file += extension;
    return dir.empty() ? file : dir + "/" + file;
}

}  // namespace playctrl
