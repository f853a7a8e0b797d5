// FFmpeg helpers shared by the port thread: header analysis, codec choice, demuxer over a
// file behind its media header, the decoder with key-frame resynchronisation, and the
// renderer that scales pictures into windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "band_scaler.h"
#include "playctrl/playctrl.h"
#include "playctrl/playctrl_display.h"

namespace playctrl {

// Splits a header block into its inline and media parts (see VPLAY_AnalyzeMediaHead).
bool AnalyzeHeader(const uint8_t* data, int length, VPLAY_MEDIAHEAD_INFO* info);
// The system format that decides the demuxer (media header first, then inline), and the
// libavformat name for it; null for formats the play library cannot demux.
uint16_t EffectiveSystem(const VPLAY_MEDIAHEAD_INFO& info);
uint16_t EffectiveCodec(const VPLAY_MEDIAHEAD_INFO& info);
const char* DemuxerFor(uint16_t system);
// The decoder to use: the demuxer's probed codec unless it is missing or the program
// stream's MPEG-2 fallback while the header names another codec.
AVCodecID ChooseCodec(AVCodecID probed, uint16_t header_codec);
// The codec of a program stream map's stream type (none for types it does not name).
AVCodecID CodecOfStreamType(uint8_t type);
constexpr uint8_t kStreamTypeAac = 0x0F;
// The video codec `data` (followed by AVPROBE_PADDING_SIZE zero bytes) looks like, as
// libavformat's probes tell it; none when they cannot.
AVCodecID ProbeVideoCodec(const uint8_t* data, int size);

// A recording file opened for reading behind its header; seekable custom I/O.
struct FileSource {
    ~FileSource();
    // Opens and indexes the file; false with a VPLAY_ERR_* in `error`.
    bool Open(const std::string& path, int* error);
    // A demuxer positioned at the start of the body; the caller closes it with CloseDemuxer.
    AVFormatContext* OpenDemuxer();
    static void CloseDemuxer(AVFormatContext* ic);

    struct Entry {
        int64_t pos;  // -1 when the demuxer gives none
        int64_t pts;  // AV_NOPTS_VALUE when the packet carries none
        bool key;
    };
    std::string path;
    int64_t body_offset = 0;
    uint16_t system = 0;
    uint16_t codec_word = 0;
    // Video packets in file order. Frames are numbered in this order (decoding order, which
    // is the display order of streams without B frames).
    std::vector<Entry> packets;
    AVRational time_base{1, 90000};
    // The usual step between pictures (the median of the small forward decode-time steps
    // over a few pictures, which damaged timestamps cannot outvote), in time_base units.
    int64_t frame_duration = 3600;
    // When each picture begins, in microseconds from the start of the file, one entry per
    // frame and one more for the end: by the decode times that those after them confirm,
    // pictures between two such times sharing the time evenly; across a step back (a camera
    // that started again, a wrapped clock) and where nothing confirms, a picture lasts the
    // usual step.
    std::vector<int64_t> starts_us;
    int video_index = -1;
    int video_stream_id = 0;  // the container's id of that stream (PS stream id, TS PID)

    int64_t frames() const { return static_cast<int64_t>(packets.size()); }
    // How to reach frame `frame`: its group's key packet, and the checkpoint packet to read
    // from (-1: from the start of the file) with its position and timestamp.
    struct SeekPlan {
        int64_t key = 0;
        int64_t checkpoint = -1;
        int64_t pos = 0;
        int64_t pts = 0;
    };
    bool SeekPoint(int64_t frame, SeekPlan* plan) const;
    // Length of the file in seconds.
    double Duration() const;
    // When frame `frame` (0 to frames()) begins, in microseconds from the file's start.
    int64_t StartMicros(int64_t frame) const;

  private:
    // Fills frame_duration and starts_us from the decode times (`stamps`, one per packet,
    // AV_NOPTS_VALUE where the demuxer gave none).
    void TimeFrames(const std::vector<int64_t>& stamps);
};

// Decoder of one video stream; after an error it drops packets until a key packet.
class Decoder {
  public:
    ~Decoder();
    // (Re)opens for `id`; false when no decoder exists.
    bool Open(AVCodecID id, const AVCodecParameters* parameters);
    AVCodecID id() const { return id_; }
    // Frames per second the stream announces (0 when it does not).
    double NominalRate() const;
    void SetSkip(int throw_b, int decode_type);
    // Sends one packet. `tag` (>= 0) comes back with the picture the packet makes, through the
    // decoder's reordering. Returns false when the packet was dropped or refused.
    bool Send(const AVPacket* packet, VPLAY_PORT_STATS* stats, int64_t tag = -1);
    // Next picture (true) or none ready, with the tag of the packet it was made from in `tag`
    // (-1: none given, or the decoder reorders pictures, so that their order is not their
    // packets'). Damaged pictures are counted and dropped, and the decoder then waits for the
    // next key packet.
    bool Receive(AVFrame* frame, VPLAY_PORT_STATS* stats, int64_t* tag = nullptr);
    void Flush();
    void WaitForKey() { wait_key_ = true; }
    // For streams the demuxer hands out unparsed (it could not name their codec): cuts a
    // packet into pictures with key flags. Returns the pictures found (owned by the caller).
    std::vector<AVPacket*> Parse(const AVPacket* packet);

  private:
    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVCodecID id_ = AV_CODEC_ID_NONE;
    bool wait_key_ = true;
    bool key_only_ = false;  // decode key pictures only
    bool draining_ = false;  // a key picture was sent and drained; flush once it is out
};

// Scales pictures into windows; one scaler per target (main, zoom, fisheye sub-ports).
class Renderer {
  public:
    ~Renderer();
    // Draws the part `crop` (fractions) of `frame` into `window` and calls `after` with the
    // device context while the surface is still open. Returns false when nothing was drawn.
    bool Draw(int target, HWND window, const AVFrame* frame, const VPLAY_ZOOM_RECT& crop, const int color[4],
              const std::function<void(HDC, int, int)>& after);
    // The whole picture at its own size as B, G, R, X rows of width x 4 bytes.
    bool ToBgrx(int target, const AVFrame* frame, const int color[4], std::vector<uint8_t>* pixels);
    void Forget(int target);

    // Which library scales and converts pictures in the neutral colour setting: libyuv (the
    // default) or libswscale (VPLAY_SCALER=swscale in the environment, for comparisons).
    // Colour adjustments always go through libswscale.
    static bool UseLibyuv();
    // The colour matrix libyuv converts `frame` with, when the picture goes through libyuv:
    // planar 4:2:0, the neutral colour setting, libyuv chosen. Null otherwise.
    static const libyuv::YuvConstants* LibyuvMatrix(const AVFrame* frame, const int color[4]);

  private:
    bool Scale(int target, const AVFrame* frame, const VPLAY_ZOOM_RECT& crop, const int color[4],
               const VPLAY_SURFACE& surface);
    // A libswscale context with the parameters it was asked for: libswscale changes a
    // context's flags (odd widths add full chroma interpolation), so comparing against the
    // context itself, as sws_getCachedContext does, would make a new one for every picture.
    struct Sws {
        SwsContext* ctx = nullptr;
        int key[6] = {};
        bool Get(int src_w, int src_h, AVPixelFormat src, int dst_w, int dst_h, AVPixelFormat dst);
        void Free();
    };
    struct Target {
        // libyuv: 4:2:0 pictures shrunk below a quarter of their pixels are scaled in YUV
        // to the shown size (into `scaled`), then converted to BGRA straight into the
        // surface; the others are converted at their own size (into `scaled`) and then
        // scaled as BGRA into the surface. Each row is written exactly.
        std::vector<uint8_t> scaled;
        int scaled_width = 0, scaled_height = 0;
        // Those converted at their own size go through the band scaler where it can take
        // them (no full-size intermediate picture).
        BandScaler band;
        // libswscale, for colour adjustments and other pixel formats.
        Sws sws;
        int color[4] = {64, 64, 64, 64};
        bool color_applied = false;
        // Enlarging planar YUV: scaled first in YUV (upscale, into `larger`), then converted
        // to BGRA at the shown size by the unscaled converter, which costs less than
        // converting while scaling up.
        Sws upscale;
        uint8_t* larger[4] = {};
        int larger_stride[4] = {};
        int larger_width = 0, larger_height = 0, larger_format = -1;
        // The unscaled YUV to BGRA converter writes whole blocks of pixels, up to 15 past the
        // end of a row. Every row but the last two goes straight into the surface (its spill
        // lands in the next row, which is written after it); the last two are converted by
        // `tail` into `tail_pixels`, which has room for the spill, and copied from there.
        Sws tail;
        std::vector<uint8_t> tail_pixels;
    };
    // The libyuv road for 4:2:0 pictures in the neutral colour setting.
    static void ScaleLibyuv(Target& t, const libyuv::YuvConstants* matrix, const uint8_t* const src[4],
                            const int src_stride[4], int src_w, int src_h, const VPLAY_SURFACE& surface);
    static void Free(Target& target);
    // True when a conversion of src_w x src_h into `surface` runs libswscale's unscaled
    // converter, so its last rows go through the tail.
    static bool NeedsTail(AVPixelFormat format, int src_w, int src_h, const VPLAY_SURFACE& surface);
    // Converts `src` (src_h rows) into `surface` with the target's converters.
    static void Convert(Target& t, AVPixelFormat format, const uint8_t* const src[4], const int src_stride[4],
                        int src_h, const VPLAY_SURFACE& surface);
    std::vector<std::pair<int, Target>> targets_;
};

}  // namespace playctrl
