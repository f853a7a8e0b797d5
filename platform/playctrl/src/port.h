// One port of the play library: its settings, its callbacks, and the port thread that
// demuxes, decodes and shows a live stream or a file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "block_queue.h"
#include "playctrl/playctrl.h"
#include "ps_block_reader.h"
#include "wake_word.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVFormatContext;
struct AVStream;

namespace playctrl {

class Decoder;
class DewarpMap;
class RowPairs;
class Renderer;
class SoundDecoder;
class SoundOutput;
struct FileSource;

// Sets the calling thread's last error and returns -1 (for `return Fail(...)`).
int Fail(int error);
void SetLastError(int error);

// Lives in the handle table; API calls come from any thread, guarded by mutex_. The port
// thread owns the FFmpeg state; callbacks are called without mutex_ held.
class Port : public std::enable_shared_from_this<Port> {
  public:
    explicit Port(int id);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    int id() const { return id_; }

    int SetTransFormatCallback(VPLAY_TransFormatCB cb, void* user);
    int InputTransformData(int type, const uint8_t* data, int64_t length);

    int SetStreamOpenMode(int mode);
    int SetDisplayBuf(int frames);
    int OpenStream(const uint8_t* header, int length, int64_t pool);
    int OpenFile(const char* path);
    int Play(HWND window);
    int Stop();
    int InputStreamData(const uint8_t* data, int length);
    int RefreshPlay();
    int RenderPrivateData(int kind, bool on);
    int ThrowBFrameNum(int n);
    int SetDecodeFrameType(int type);

    int SetDrawCallback(VPLAY_DrawCB cb, void* user);
    int SetEncTypeChangeCallBack(VPLAY_EncChangeCB cb, void* user);
    int SetFileEndCallback(VPLAY_FileEndCB cb, void* user);

    int GetPictureSize(int* width, int* height);
    int GetCurrentFrameRate();
    int64_t GetSpecialDataEx();
    int GetStats(VPLAY_PORT_STATS* stats);

    int SetColorParam(int b, int c, int s, int h);
    int GetColorParam(int* b, int* c, int* s, int* h);

    int StartSnapShot(const VPLAY_SNAPSHOT_PARAM* param, VPLAY_SnapShotCB cb, void* user);
    int StopSnapShot();

    int PlaySoundShare();
    int StopSoundShare();
    int SetVolume(int volume);
    int GetSoundState(int* volume);

    int EnterDigitalZoom(HWND window, VPLAY_DrawCB cb, void* user);
    int LeaveDigitalZoom();
    int SetDisplayZoom(const VPLAY_ZOOM_RECT* rect);
    int GetDisplayZoom(VPLAY_ZOOM_RECT* rect);

    int FecEnable(bool on);
    int FecGetSubPort(unsigned* sub, int placeType, int correctType);
    int FecSetWnd(unsigned sub, HWND window);
    int FecSetCallBack(unsigned sub, VPLAY_FecDrawCB cb, void* user);
    int FecGetParam(unsigned sub, VPLAY_FEC_PARAM* param);
    int FecSetParam(unsigned sub, const VPLAY_FEC_PARAM* param);
    int FecDelSubPort(unsigned sub);

    int Pause(int pause);
    int OneByOne();
    int OneByOneBack();
    int SetFilePlayPos(float position);
    int64_t GetFileTotalFrames();
    int64_t GetFileCurrentFrame();
    int GetFileTime();
    int GetFilePlayedTime();

  private:
    enum class Kind { kNone, kStream, kFile };

    struct SubPort {
        int placeType = 3;
        int correctType = VPLAY_FEC_CORRECT_PTZ;
        HWND window = nullptr;
        VPLAY_FecDrawCB callback = nullptr;
        void* user = nullptr;
        VPLAY_FEC_PARAM param{};
    };

    // What the port thread needs to show one picture, copied under the lock.
    struct ShowPlan;

    void StartThreadLocked();
    void RunStream();
    // Plays the live stream through libavformat's demuxer `demuxer` until the port stops.
    void RunDemuxed(const char* demuxer);
    void RunFile();
    // The demuxer's read function for live streams: waits for queued blocks, serving refresh
    // and snapshot requests while it waits. AVERROR_EOF once the port stops.
    int ReadLive(uint8_t* buffer, int size);
    static int ReadLiveEntry(void* opaque, uint8_t* buffer, int size);
    // Refresh and snapshot requests, on the port thread.
    void ServeRequests();
    // True once the calling port thread has been told to stop.
    bool StopRequested() const;

    // Decodes one packet of the video stream; shows the pictures unless `show` is false
    // (then only the last one is kept). Returns the pictures decoded.
    // `show_from`: for files, the first frame number to show (earlier ones are decoded only).
    int DecodePacket(AVFormatContext* ic, AVPacket* packet, bool show, int64_t show_from);
    // What the decoder needs of the video stream a packet belongs to.
    struct VideoTrack {
        AVCodecID probed;                     // the demuxer's codec (none: not known)
        const AVCodecParameters* parameters;  // may be null
        AVRational time_base;
    };
    // Decodes one packet of `track` as DecodePacket does.
    int DecodeVideo(const VideoTrack& track, AVPacket* packet, bool show, int64_t show_from);
    int ReceivePictures(AVFrame* frame, AVRational time_base, bool show, int64_t show_from,
                        VPLAY_PORT_STATS* counts);
    void OnPicture(AVFrame* frame, int64_t pts, double time_base, bool show);
    void ShowPicture(bool count);
    // Draws the corrected views of the fisheye sub-ports with windows (port thread).
    void ShowFisheyeViews(const std::vector<std::pair<unsigned, SubPort>>& subs, const int color[4]);
    void TakeSnapshot();
    // Decodes and plays a packet of the sound track while the port's sound is on (port thread).
    void PlaySoundPacket(const AVCodecParameters* parameters, const AVPacket* packet);

    int RequireKind(Kind kind) const;  // under mutex_
    // After a callback was replaced or removed: waits until the port thread has left any
    // callback that may still use the old one (nothing when called on the port thread).
    void WaitCallbacks();

    const int id_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Stop flag of the running port thread; each thread has its own, so a thread that was
    // stopped from its own callback and still winds down never runs on with a new one.
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};
    int active_threads_ = 0;               // port threads not yet ended (a stopped one may still wind down)
    std::recursive_mutex callback_mutex_;  // held by the port thread while it calls back

    Kind kind_ = Kind::kNone;
    VPLAY_TransFormatCB transform_cb_ = nullptr;
    void* transform_user_ = nullptr;
    VPLAY_DrawCB draw_cb_ = nullptr;
    void* draw_user_ = nullptr;
    VPLAY_EncChangeCB enc_cb_ = nullptr;
    void* enc_user_ = nullptr;
    VPLAY_FileEndCB file_end_cb_ = nullptr;
    void* file_end_user_ = nullptr;

    // Stream input.
    std::vector<uint8_t> header_;
    uint16_t system_ = 0;
    uint16_t codec_word_ = 0;
    size_t pool_limit_ = 0;
    BlockQueue queue_;
    size_t front_offset_ = 0;
    bool reader_waiting_ = false;  // the port thread waits for blocks: a new block wakes it
    WakeWord reader_wake_;         // what the live port thread sleeps on while it waits for blocks
    int open_mode_ = 0;
    bool picture_blocks_ = false;  // opened with VPLAY_STREAM_PICTURE_BLOCKS
    int display_buf_ = 1;
    int throw_b_ = 0;
    int decode_type_ = 0;
    std::map<int, bool> private_data_;

    // Display.
    HWND window_ = nullptr;
    bool zooming_ = false;
    HWND zoom_window_ = nullptr;
    VPLAY_DrawCB zoom_cb_ = nullptr;
    void* zoom_user_ = nullptr;
    VPLAY_ZOOM_RECT zoom_{0, 0, 1, 1, false, true};
    int color_[4] = {64, 64, 64, 64};
    bool sound_ = false;
    int volume_ = 0x7FFF;
    std::shared_ptr<SoundOutput> sound_output_;  // while the sound is on
    bool fec_enabled_ = false;
    unsigned next_sub_ = 1;
    std::map<unsigned, SubPort> subs_;

    // Requests served on the port thread.
    bool refresh_requested_ = false;
    bool snapshot_pending_ = false;
    VPLAY_SNAPSHOT_PARAM snapshot_param_{};
    VPLAY_SnapShotCB snapshot_cb_ = nullptr;
    void* snapshot_user_ = nullptr;

    // Picture state (written by the port thread under mutex_).
    int width_ = 0;
    int height_ = 0;
    int last_codec_ = 0;
    bool have_picture_ = false;
    std::deque<int64_t> recent_pts_us_;
    double nominal_rate_ = 0;
    int64_t base_wall_us_ = 0;  // local time (µs since epoch) of pts 0 of the stream
    int64_t first_pts_us_ = INT64_MIN;
    int64_t shown_time_s_ = 0;  // local time of the shown picture
    VPLAY_PORT_STATS stats_{};

    // File play.
    std::shared_ptr<FileSource> file_;  // shared with the file thread
    bool paused_ = false;
    int pending_steps_ = 0;  // +1 forward, -1 back
    int64_t pending_seek_ = -1;
    int64_t current_frame_ = -1;
    bool at_end_ = false;

    // Port-thread state.
    bool kind_file_thread_ = false;
    // A program stream of whole-unit blocks (opened with VPLAY_STREAM_PICTURE_BLOCKS): each
    // block is taken apart where it lies and its picture decoded at once (RunPictureBlocks).
    bool picture_blocks_thread_ = false;
    AVPacket* gathered_ = nullptr;  // the last block's picture as sent to the decoder; its buffer
                                    // is used again once the decoder has let go of it
    // The codec the pictures' content was probed as (AV_CODEC_ID_PROBE: not probed yet).
    AVCodecID picture_probe_ = AV_CODEC_ID_PROBE;
    int barren_packets_ = 0;  // video packets since the last picture
    bool errors_since_picture_ = false;
    // Plays a program stream of whole-unit blocks until the port stops.
    void RunPictureBlocks();
    // Decodes the picture of a block the reader took apart; `named`: the codec the stream map
    // names (none: it names none).
    void DecodeBlockPicture(const PsBlockReader::Block& block, AVCodecID named);
    // Waits until a block is queued (true) or the port stops (false), serving refresh and
    // snapshot requests meanwhile. `lock` holds mutex_.
    bool WaitForBlocks(std::unique_lock<std::mutex>& lock);
    // Counts a video packet's pictures for the re-probe of a stream that stopped decoding:
    // true once the stream has made no picture and failed for long enough that its codec may
    // have changed without a new header, and is to be probed anew.
    bool CountPictures(int pictures, int64_t errors_before);
    // After such a re-probe: a new decoder that takes the probed codec, the count begun again.
    void DecodeAfresh();
    bool trust_probe_ = false;  // after a re-probe the demuxer's codec wins over the header's
    bool probing_ = false;      // the demuxer probes: reads end when the queue is empty
    int64_t Errors();
    int file_budget_ = -1;  // pictures still to show before pausing; -1 while playing
    // Frame number (in the file's index) of the next video packet the file thread decodes.
    // Each packet's number goes through the decoder with it and comes out on its picture:
    // pictures the decoder does not make leave their time to the picture before instead of
    // pulling the later ones forward. Pictures of a stream with B frames, which come out in
    // another order than their packets, are counted as they come.
    int64_t file_packet_ = 0;
    int64_t file_picture_ = 0;  // frame number of the picture being handled
    // The pace's anchor: the wall time at which picture `pace_frame_` was shown. Later
    // pictures are due at the anchor plus their time in the file after that picture.
    int64_t pace_wall_us_ = 0;
    int64_t pace_frame_ = 0;
    bool pace_started_ = false;
    std::shared_ptr<FileSource> pace_file_;  // the file the port thread plays
    bool end_signalled_ = false;
    // Forgets the pause, pending steps and seek, the frame position and the end; under mutex_.
    void ResetFilePosition();
    // Waits until picture file_picture_ is due: its time in the file after the anchor's
    // picture has passed since the anchor was shown. A new anchor is taken when the pace
    // (re)starts and when the port fell more than a second behind.
    void PaceFilePicture();
    void SignalFileEnd();
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Renderer> renderer_;
    std::map<unsigned, std::unique_ptr<DewarpMap>> dewarp_;  // remap table per fisheye sub-port
    std::vector<uint8_t> fisheye_picture_;                   // the picture the views sample
    std::unique_ptr<RowPairs> fisheye_pairs_;                // or its planes' row pairs
    std::unique_ptr<SoundDecoder> sound_decoder_;
    AVFrame* last_frame_ = nullptr;
    AVFrame* decoded_frame_ = nullptr;  // the decoder's output, reused from picture to picture
    bool wait_key_ = true;
};

}  // namespace playctrl
