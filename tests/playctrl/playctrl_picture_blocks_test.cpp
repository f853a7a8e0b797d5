// Streams whose every block ends a picture (the stream client's blocks): each picture is
// decoded as soon as its own block is in.
#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "playctrl_fixture.h"
#include "ps_muxer.h"

namespace playctrl_test {
namespace {

// Checks that a port fed one whole picture per block shows each picture before the next block
// arrives. A generated transport-stream clip is demuxed from memory through a custom read
// callback, and its video packets are remuxed into one program-stream block each. The tests open a
// port in picture-block mode, start it, then feed block i and wait until i + 1 pictures are shown.
// The second test repeats this with damaged input and checks the error count.
struct InputContext {
    const Bytes* data;
    size_t offset = 0;
};

// Hands out at most `size` bytes from the current offset, so the last read may be short. The end
// is reported as AVERROR_EOF, since a read callback must not return 0 for it.
int ReadClip(void* opaque, uint8_t* buffer, int size) {
    auto* in = static_cast<InputContext*>(opaque);
    size_t left = in->data->size() - in->offset;
    if (left == 0) return AVERROR_EOF;
    size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buffer, in->data->data() + in->offset, n);
    in->offset += n;
    return static_cast<int>(n);
}

// The video of `clip` (a transport stream) repackaged as the stream client does it: one
// program-stream block per picture, by the stream client's own muxer.
std::vector<Bytes> PictureBlocks(const Bytes& clip) {
    std::vector<Bytes> blocks;
    InputContext in{&clip};
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    AVIOContext* avio = avio_alloc_context(buffer, kBuffer, 0, &in, ReadClip, nullptr, nullptr);
    AVFormatContext* ic = avformat_alloc_context();
    ic->pb = avio;
    // With this flag avformat_close_input leaves `pb` alone, so the I/O context and its buffer are
    // still there to be freed below.
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&ic, nullptr, av_find_input_format("mpegts"), nullptr) == 0 &&
        avformat_find_stream_info(ic, nullptr) >= 0) {
        int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        flowpipe::PsMuxer muxer;
        AVPacket* packet = av_packet_alloc();
        if (video >= 0 && muxer.Open(ic->streams[video])) {
            while (av_read_frame(ic, packet) >= 0) {
                if (packet->stream_index != video) {
                    av_packet_unref(packet);
                    continue;
                }
                Bytes block;
                // A failed write ends the loop with the blocks gathered so far; the callers' exact
                // block counts turn that into a test failure.
                if (!muxer.Write(packet, &block)) break;
                if (!block.empty()) blocks.push_back(std::move(block));
            }
        }
        av_packet_free(&packet);
        avformat_close_input(&ic);
    } else {
        avformat_free_context(ic);
    }
    // Freed through the context because libavformat may have replaced the buffer allocated above;
    // avio_context_free does not free it.
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    return blocks;
}

// Opens `port` for an H.264 program stream given one whole-picture block at a time.
void OpenForPictureBlocks(int port) {
    ASSERT_EQ(VPLAY_SetStreamOpenMode(port, VPLAY_STREAM_PICTURE_BLOCKS), 0);
    Bytes header = Header(media_head::kSysPs, media_head::kCodecH264);
    ASSERT_EQ(VPLAY_OpenStream(port, header.data(), static_cast<int>(header.size()), 1 << 20), 0);
}

TEST_F(PlayTest, EachWholePictureBlockIsDecodedBeforeTheNextBlockIsFed) {
    Bytes clip = MakeClip(dir_, 320, 180, 2, "libx264", "mpegts");
    ASSERT_FALSE(clip.empty());
    std::vector<Bytes> blocks = PictureBlocks(clip);
    ASSERT_EQ(blocks.size(), 50u);

    HWND window = Window(1101);
    int port = NewPort();
    ASSERT_NO_FATAL_FAILURE(OpenForPictureBlocks(port));
    ASSERT_EQ(VPLAY_SetDrawCallback(port, Calls::OnDraw, &calls_), 0);
    ASSERT_EQ(VPLAY_Play(port, window), 0);

    Bytes previous;
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_TRUE(Feed(port, {blocks[i]}));
        // For i = 0 one picture must be shown before block 1 is fed; a decoder holding a picture
        // back until more data came would time out here.
        ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= static_cast<int64_t>(i) + 1; }))
            << "picture " << i << " not shown while its block was the last one fed";
        // Whole pictures, each one new: the clip's picture moves every frame.
        Bytes shown = Picture(window);
        ASSERT_FALSE(shown.empty());
        // `previous` starts empty, so the first picture passes as long as it isn't empty.
        EXPECT_NE(shown, previous) << "picture " << i;
        previous = std::move(shown);
    }
    VPLAY_PORT_STATS stats = Stats(port);
    EXPECT_EQ(stats.framesDecoded, 50);
    EXPECT_EQ(stats.decodeErrors, 0);
    EXPECT_EQ(stats.framesSkipped, 0);
    int w = 0, h = 0;
    EXPECT_EQ(VPLAY_GetPictureSize(port, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
}

TEST_F(PlayTest, DamagedWholePictureBlocksAreCountedAndTheRestStillPlays) {
    Bytes clip = MakeClip(dir_, 320, 180, 1, "libx264", "mpegts");
    ASSERT_FALSE(clip.empty());
    std::vector<Bytes> blocks = PictureBlocks(clip);
    ASSERT_EQ(blocks.size(), 25u);

    HWND window = Window(1102);
    int port = NewPort();
    ASSERT_NO_FATAL_FAILURE(OpenForPictureBlocks(port));
    ASSERT_EQ(VPLAY_Play(port, window), 0);

    const Bytes garbage(300, 0x47);
    for (size_t i = 0; i < blocks.size(); ++i) {
        Bytes block = blocks[i];
        if (i == 10) {
            // An extra block ahead of block 10: it adds no picture, so the wait below still
            // expects i + 1 = 11.
            ASSERT_TRUE(Feed(port, {garbage}));  // a block that holds nothing
        }
        // The picture's own data follows these five bytes intact, so it must still be shown, as
        // the 13th.
        if (i == 12) block.insert(block.begin(), {0x47, 0x00, 0x00, 0x01, 0x05});  // bytes before the pack
        ASSERT_TRUE(Feed(port, {block}));
        ASSERT_TRUE(WaitFor([&] { return Stats(port).framesShown >= static_cast<int64_t>(i) + 1; }))
            << "picture " << i;
    }
    const VPLAY_PORT_STATS stats = Stats(port);
    EXPECT_EQ(stats.framesShown, 25);
    // One error for the garbage block and one for the prefixed block, though neither costs a
    // picture.
    EXPECT_EQ(stats.decodeErrors, 2) << "the two damaged blocks";
    EXPECT_EQ(stats.framesSkipped, 0);
}

}  // namespace
}  // namespace playctrl_test
