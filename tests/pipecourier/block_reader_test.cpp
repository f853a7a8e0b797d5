// The transport's block reassembly, fed as a socket may give the bytes: whole, in small cuts,
// and with a body read straight into place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "socket_io.h"

namespace {

using ipc::pipecourier::BlockReader;

std::string Framed(const std::vector<std::string>& blocks) {
    std::string stream;
    for (const std::string& block : blocks) {
        const uint32_t length = static_cast<uint32_t>(block.size());
        for (int i = 0; i < 4; ++i) stream.push_back(static_cast<char>(length >> (8 * i)));
        stream += block;
    }
    return stream;
}

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return s;
}

struct Fed {
    std::vector<std::string> blocks;
    size_t handed_in_place = 0;  // blocks that pointed into the bytes fed, not into a copy
};

// Feeds `stream` in pieces of `cut` bytes (0: all at once); a body still missing at least
// `direct` bytes is written through BodySpace/BodyRead instead, as a socket read would.
Fed FeedAll(const std::string& stream, size_t cut, size_t direct) {
    Fed fed;
    BlockReader reader;
    size_t at = 0;
    auto take = [&](BlockReader::Result result, const char* begin, const char* end) {
        if (result != BlockReader::Result::kBlock) return;
        const std::string_view block = reader.block();
        fed.blocks.emplace_back(block);
        if (block.data() >= begin && block.data() + block.size() <= end) ++fed.handed_in_place;
    };
    while (at < stream.size()) {
        const size_t missing = reader.BodyMissing();
        if (direct > 0 && missing >= direct) {
            std::copy_n(stream.data() + at, missing, reader.BodySpace());
            at += missing;
            take(reader.BodyRead(missing), nullptr, nullptr);
            continue;
        }
        const size_t piece = cut == 0 ? stream.size() - at : std::min(cut, stream.size() - at);
        const char* begin = stream.data() + at;
        size_t used = 0;
        while (used < piece) {
            size_t consumed = 0;
            const BlockReader::Result result = reader.Feed(begin + used, piece - used, &consumed);
            EXPECT_NE(result, BlockReader::Result::kTooLong);
            take(result, begin, begin + piece);
            used += consumed;
            if (reader.BodyMissing() >= direct && direct > 0) break;
        }
        at += used;
    }
    return fed;
}

// Every block comes out whole and in order however the bytes arrive; a block lying whole in
// what is fed is handed on from there without a copy.
TEST(BlockReader, BlocksComeOutWholeHoweverTheBytesArrive) {
    const std::vector<std::string> blocks = {Pattern(1, 1), Pattern(100, 2), Pattern(5000, 3),
                                             Pattern(70000, 4), Pattern(3, 5)};
    const std::string stream = Framed(blocks);
    struct Case {
        size_t cut, direct;
        int in_place;  // blocks handed on where they lie; -1: not checked
    } cases[] = {
        {0, 0, static_cast<int>(blocks.size())},  // one read takes everything: no block is copied
        {3, 0, -1},                               // blocks straddle pieces
        {4 + 1, 0, -1},
        {8192, 4096, 4},  // all but the large one lie in a piece; its rest is read into place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cut " + std::to_string(c.cut) + ", direct " + std::to_string(c.direct));
        const Fed fed = FeedAll(stream, c.cut, c.direct);
        EXPECT_EQ(fed.blocks, blocks);
        if (c.in_place >= 0) {
            EXPECT_EQ(fed.handed_in_place, static_cast<size_t>(c.in_place));
        }
    }
}

}  // namespace
