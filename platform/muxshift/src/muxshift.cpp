// Converters: handle table, input queue and the output thread.
#include "muxshift/muxshift.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "faultcap/faultcap.h"
#include "playctrl/media_head.h"
#include "ps_writer.h"
#include "rtp_depacketizer.h"

namespace muxshift {
namespace {

// Whichever limit is reached first makes Input report busy. 8 MiB over 1024 blocks is 8192 bytes
// each, so with smaller blocks on average the count decides.
constexpr size_t kQueueBlocks = 1024;
constexpr size_t kQueueBytes = 8 * 1024 * 1024;

// Holds one stream's queue, callback, counters and output thread. mutex_ guards the shared state
// and is released before the callback or the depacketizer runs, because both lead to code that
// locks it again.
class Converter : public std::enable_shared_from_this<Converter> {
  public:
    Converter(uint16_t codec, bool h265) : codec_(codec), h265_(h265) {}
    ~Converter() { Stop(); }

    void SetCallback(MUXSHIFT_OutputCB cb, void* user) {
        std::lock_guard<std::mutex> lock(mutex_);
        cb_ = cb;
        user_ = user;
    }

    // Does nothing when a thread is already held. Blocks queued before the start are kept and
    // processed after the header.
    bool Start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable()) return true;
        stop_ = false;
        try {
            auto self = shared_from_this();  // a thread stopped from its own callback outlives Release
            thread_ = std::thread([self] {
                FaultCap_PrepareThread();
                self->Run();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Copies the block, so the caller may reuse its buffer at once. Blocks are accepted whether or
    // not the thread runs; without it they wait in the queue. The length must be positive, which
    // MUXSHIFT_InputData has checked.
    int Input(const uint8_t* data, int length) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() >= kQueueBlocks || queued_bytes_ + static_cast<size_t>(length) > kQueueBytes)
            return 1;
        queue_.emplace_back(data, data + length);
        queued_bytes_ += static_cast<size_t>(length);
        wake_.notify_one();
        return 0;
    }

    // Moves the thread out under the lock but joins it after releasing the lock, since Run and
    // Emit need mutex_ to finish. A second call finds no thread to join and is harmless.
    void Stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            wake_.notify_all();
            if (thread_.joinable()) {
                // A thread cannot join itself, so a stop from inside the callback detaches it. The
                // reference captured in Start keeps the converter alive until Run returns.
                if (thread_.get_id() == std::this_thread::get_id())
                    thread_.detach();  // from its own callback: it ends after the callback
                else
                    thread = std::move(thread_);
            }
            queue_.clear();
            queued_bytes_ = 0;
        }
        if (thread.joinable()) thread.join();
    }

    MUXSHIFT_STATS Stats() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }

  private:
    // Copies the callback and its user pointer together under the lock, so a replacement never
    // mixes old and new. A call that has already taken its copy still goes to the old callback.
    // Without a callback the output is discarded.
    void Emit(const std::vector<uint8_t>& bytes, int type) {
        MUXSHIFT_OutputCB cb;
        void* user;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cb = cb_;
            user = user_;
        }
        MUXSHIFT_OUTPUT out{bytes.data(), static_cast<int>(bytes.size()), type};
        if (cb) cb(&out, user);
    }

    // Output thread: header first, then one program-stream block per picture.
    void Run() {
        std::vector<uint8_t> header(media_head::kSize);
        media_head::Build(header.data(), media_head::kSysPs, codec_);
        Emit(header, 1);
        PsWriter writer(h265_ ? 0x24 : 0x1B);
        std::vector<uint8_t> block;
        // The sink runs inside rtp.Input, on the output thread with mutex_ free. One block buffer
        // is reused for each picture, which is why the output data is valid only during the
        // callback.
        RtpDepacketizer rtp(h265_, [&](const RtpDepacketizer::Picture& picture) {
            block.clear();
            writer.WritePicture(picture.data, picture.pts90k, picture.key, &block);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++stats_.picturesOut;
            }
            Emit(block, 2);
        });
        for (;;) {
            std::vector<uint8_t> input;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                // Stopping takes precedence over queued blocks, and a picture still being
                // assembled is not handed out.
                if (stop_) break;
                input = std::move(queue_.front());
                queue_.pop_front();
                queued_bytes_ -= input.size();
            }
            Split(input, rtp);
            std::lock_guard<std::mutex> lock(mutex_);
            // These three counters are copied after a whole block, while picturesOut rises before
            // each picture's callback. Inside a callback they therefore still show the state
            // before the current block.
            stats_.packetsIn = rtp.packets();
            stats_.packetsLost = rtp.lost();
            stats_.picturesDropped = rtp.dropped();
        }
    }

    // One block: interleaved frames ('$', channel, length, packet) or one raw RTP packet.
    static void Split(const std::vector<uint8_t>& input, RtpDepacketizer& rtp) {
        if (input.empty()) return;
        // '$' is 0x24, whose top two bits are 0. An RTP version 2 packet starts with 0x80 to 0xBF,
        // so the two kinds of block cannot be confused.
        if (input[0] != '$') {
            rtp.Input(input.data(), input.size());
            return;
        }
        size_t at = 0;
        while (at + 4 <= input.size() && input[at] == '$') {
            uint8_t channel = input[at + 1];
            // The length is big-endian and excludes the four prefix bytes: 0x05 0xDC means 1500,
            // putting the next frame 1504 bytes further on. A frame that runs past the block ends
            // the loop and is ignored.
            size_t length = (input[at + 2] << 8) | input[at + 3];
            if (at + 4 + length > input.size()) break;
            if (channel % 2 == 0) rtp.Input(input.data() + at + 4, length);
            at += 4 + length;
        }
    }

    const uint16_t codec_;
    const bool h265_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stop_ = false;
    std::deque<std::vector<uint8_t>> queue_;
    size_t queued_bytes_ = 0;
    MUXSHIFT_OutputCB cb_ = nullptr;
    void* user_ = nullptr;
    MUXSHIFT_STATS stats_{};
};

struct Table {
    std::mutex mutex;
    std::map<intptr_t, std::shared_ptr<Converter>> converters;
    intptr_t next = 1;
};

Table& table() {
    // Never destroyed, so handles can still be looked up while other static objects are being torn
    // down at exit.
    static Table* t = new Table;
    return *t;
}

// The returned reference keeps the converter alive for the rest of the call, even if another
// thread releases the handle meanwhile.
std::shared_ptr<Converter> Find(MUXSHIFT_HANDLE handle) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.converters.find(reinterpret_cast<intptr_t>(handle));
    return it == t.converters.end() ? nullptr : it->second;
}

}  // namespace
}  // namespace muxshift

MUXSHIFT_HANDLE MUXSHIFT_Create(const MUXSHIFT_CREATE* create) {
    if (!create || !create->header || create->targetFormat != 2) return nullptr;
    const uint8_t* h = create->header;
    int length = create->headerLength;
    // A media header naming RTP, possibly behind an inline header.
    if (length >= 2 * media_head::kSize && media_head::IsInlineSystem(media_head::SystemOf(h, length))) {
        h += media_head::kSize;
        length -= media_head::kSize;
    }
    uint16_t system = media_head::SystemOf(h, length);
    uint16_t codec = media_head::CodecOf(h, length);
    if (system != media_head::kSysRtp && system != media_head::kSysInlineRtp) return nullptr;
    bool h265 = codec == media_head::kCodecH265;
    if (!h265 && !media_head::IsH264(codec)) return nullptr;
    auto& t = muxshift::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Numbers start at 1 and are not reused, so a handle is never null and a released one cannot
    // reach a newer converter.
    intptr_t id = t.next++;
    t.converters[id] =
        std::make_shared<muxshift::Converter>(h265 ? media_head::kCodecH265 : media_head::kCodecH264Alt, h265);
    return reinterpret_cast<MUXSHIFT_HANDLE>(id);
}

int MUXSHIFT_RegisterOutputDataCallBack(MUXSHIFT_HANDLE handle, MUXSHIFT_OutputCB callback, void* user) {
    auto c = muxshift::Find(handle);
    if (!c) return -1;
    c->SetCallback(callback, user);
    return 0;
}

int MUXSHIFT_Start(MUXSHIFT_HANDLE handle, void*, void*) {
    auto c = muxshift::Find(handle);
    return c && c->Start() ? 0 : -1;
}

int MUXSHIFT_InputData(MUXSHIFT_HANDLE handle, int, const uint8_t* data, int length) {
    if (!data || length <= 0) return -1;
    auto c = muxshift::Find(handle);
    return c ? c->Input(data, length) : -1;
}

int MUXSHIFT_Stop(MUXSHIFT_HANDLE handle) {
    auto c = muxshift::Find(handle);
    if (!c) return -1;
    c->Stop();
    return 0;
}

int MUXSHIFT_Release(MUXSHIFT_HANDLE handle) {
    std::shared_ptr<muxshift::Converter> c;
    {
        auto& t = muxshift::table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.converters.find(reinterpret_cast<intptr_t>(handle));
        if (it == t.converters.end()) return -1;
        c = std::move(it->second);
        t.converters.erase(it);
    }
    // Runs after the table lock is released: Stop may wait for a callback that itself calls a
    // MUXSHIFT function, and that call needs the table lock. With the entry already erased, a
    // second release gets -1.
    c->Stop();
    return 0;
}

int MUXSHIFT_GetStats(MUXSHIFT_HANDLE handle, MUXSHIFT_STATS* stats) {
    auto c = muxshift::Find(handle);
    if (!c || !stats) return -1;
    *stats = c->Stats();
    return 0;
}
