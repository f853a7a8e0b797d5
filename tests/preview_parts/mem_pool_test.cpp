// The instant-playback ring: appending, wrapping, growth, refitting and the file it writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "MemPool.h"
#include "media_support.h"
#include "parts_support.h"
#include "playctrl/media_head.h"
#include "qlog/qlog.h"

namespace {

using parts_test::Pattern;
using Bytes = std::vector<uint8_t>;

// Writes consecutive stretches of one patterned stream and remembers how much went in.
struct StreamWriter {
    CMemPool& pool;
    size_t total = 0;
    bool Write(size_t length) {
        Bytes block = Pattern(length, total);
        total += length;
        return pool.Write(block.data(), static_cast<int>(length));
    }
    // The newest `count` bytes of everything written.
    Bytes Newest(size_t count) const { return Pattern(count, total - count); }
};

struct WrapCase {
    const char* name;
    std::vector<size_t> writes;
    size_t kept;  // newest bytes the ring holds afterwards
    bool wrapped;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class RingWrites : public ::testing::TestWithParam<WrapCase> {};

TEST_P(RingWrites, KeepTheNewestBytesOldestFirstAndNeverWritePastTheEnd) {
    CMemPool pool;
    ASSERT_TRUE(pool.Init(10, false));
    StreamWriter writer{pool};
    for (size_t length : GetParam().writes) ASSERT_TRUE(writer.Write(length));
    EXPECT_EQ(pool.GetCapacity(), 10);
    EXPECT_EQ(pool.IsWrapped(), GetParam().wrapped);
    EXPECT_EQ(pool.GetContent(), writer.Newest(GetParam().kept));
}

INSTANTIATE_TEST_SUITE_P(Cases, RingWrites,
                         ::testing::Values(WrapCase{"Fits", {4}, 4, false},
                                           WrapCase{"FillsExactly", {4, 6}, 10, false},
                                           WrapCase{"WrapsAcrossTheEnd", {4, 6, 3}, 10, true},
                                           WrapCase{"WrapsInTheMiddleOfABlock", {7, 7}, 10, true},
                                           WrapCase{"BlockAsLongAsTheRing", {3, 10}, 10, true},
                                           // Longer than the whole ring: only its last bytes stay, nothing
                                           // lands past the buffer (AddressSanitizer watches the heap).
                                           WrapCase{"BlockLongerThanTheRing", {15}, 10, true},
                                           WrapCase{"LongBlockAfterAWrap", {4, 9, 25}, 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemPool, RefusesWritesItCannotTake) {
    CMemPool pool;
    const BYTE byte = 1;
    EXPECT_FALSE(pool.Write(nullptr, 5));
    EXPECT_FALSE(pool.Write(&byte, 0));
    EXPECT_FALSE(pool.Write(&byte, -3));
    EXPECT_FALSE(pool.Init(0, true));
    EXPECT_EQ(pool.GetContentLength(), 0);
}

// Memory faulted in by this thread so far.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A tile's first stream block makes its ring: a ring that took up its megabytes before
// anything was written held that block back from the display meanwhile.
TEST(MemPool, ANewRingTakesUpNoMemoryBeforeItIsWritten) {
    const long pages = CMemPool::kMaxSize / 4096;
    CMemPool pool;
    const long before = MinorFaults();
    ASSERT_TRUE(pool.Init(CMemPool::kMaxSize, false));
    // A quarter: an address sanitizer's shadow of the ring is an eighth of its size.
    EXPECT_LT(MinorFaults() - before, pages / 4);
    StreamWriter writer{pool};
    ASSERT_TRUE(writer.Write(4096));
    EXPECT_EQ(pool.GetContent(), writer.Newest(4096));
}

TEST(MemPool, GrowsByDoublingFromTheFirstBufferUpToThirtyMebibytesThenWraps) {
    const size_t MiB = 1 << 20;
    CMemPool pool;
    StreamWriter writer{pool};
    EXPECT_FALSE(pool.IsAllocated());
    ASSERT_TRUE(writer.Write(MiB + MiB / 2));
    EXPECT_EQ(pool.GetCapacity(), CMemPool::kFirstSize);
    EXPECT_TRUE(pool.IsGrowthOn());
    ASSERT_TRUE(writer.Write(MiB));
    EXPECT_EQ(pool.GetCapacity(), 4 * static_cast<int>(MiB));
    EXPECT_EQ(pool.GetContent(), writer.Newest(writer.total)) << "growth keeps every byte in order";

    // 22.5 MiB do not fit in 16 MiB: the next doubling is capped, and growth ends there.
    ASSERT_TRUE(writer.Write(20 * MiB));
    EXPECT_EQ(pool.GetCapacity(), CMemPool::kMaxSize);
    EXPECT_FALSE(pool.IsGrowthOn());
    EXPECT_FALSE(pool.IsWrapped());
    EXPECT_EQ(pool.GetContent(), writer.Newest(writer.total));

    ASSERT_TRUE(writer.Write(10 * MiB));
    EXPECT_EQ(pool.GetCapacity(), CMemPool::kMaxSize);
    EXPECT_TRUE(pool.IsWrapped());
    EXPECT_EQ(pool.GetContent(), writer.Newest(CMemPool::kMaxSize));
}

TEST(MemPool, GrowthWhileWrappedMakesRoomBehindTheWholeContent) {
    CMemPool pool;
    ASSERT_TRUE(pool.Init(100, false));
    StreamWriter writer{pool};
    ASSERT_TRUE(writer.Write(130));  // wrapped, the write position back at 0
    pool.Resize(0, true);            // growth on again, nothing else
    ASSERT_TRUE(writer.Write(150));
    EXPECT_EQ(pool.GetCapacity(), 400);
    EXPECT_FALSE(pool.IsWrapped());
    EXPECT_EQ(pool.GetContent(), writer.Newest(250));
}

struct ResizeCase {
    const char* name;
    int capacity;
    std::vector<size_t> writes;
    int size;
    int capacity_after;
    size_t kept;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.name;
}

class RingResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(RingResize, RefitsOnlyBeyondTheThresholdAndKeepsTheNewestBytesInOrder) {
    const ResizeCase& c = GetParam();
    CMemPool pool;
    ASSERT_TRUE(pool.Init(c.capacity, false));
    StreamWriter writer{pool};
    for (size_t length : c.writes) ASSERT_TRUE(writer.Write(length));
    pool.Resize(c.size, false);
    EXPECT_EQ(pool.GetCapacity(), c.capacity_after);
    EXPECT_EQ(pool.GetContent(), writer.Newest(c.kept));
    // The ring goes on from its newest byte.
    ASSERT_TRUE(writer.Write(7));
    EXPECT_EQ(pool.GetContent(), writer.Newest(std::min<size_t>(c.kept + 7, c.capacity_after)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingResize,
    ::testing::Values(
        // 0.1 % of a 400000-byte ring is within its threshold; 1 % is not.
        ResizeCase{"WithinThresholdDoesNothing", 400000, {300000}, 399700, 400000, 300000},
        ResizeCase{"OnePercentSmallerRefits", 400000, {300000}, 396000, 396000, 300000},
        ResizeCase{"LargerRingKeepsEverything", 1000, {600}, 4000, 4000, 600},
        ResizeCase{"ShrinkKeepsTheNewest", 1000, {900}, 500, 500, 500},
        // Wrapped: the newest bytes run back over the start of the ring into its end.
        ResizeCase{"ShrinkWhileWrapped", 1000, {700, 800}, 600, 600, 600},
        ResizeCase{"ShrinkWhileWrappedToLessThanTheTail", 1000, {700, 800}, 400, 400, 400},
        ResizeCase{"SizeAboveTheLimitIsCapped", 2 * 1048576, {1000}, 40000000, CMemPool::kMaxSize, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemPool, ResizeSetsTheGrowthFlagEvenWithoutABufferAndNeverShrinksAFullSizeRing) {
    CMemPool pool;
    pool.Resize(1000, true);
    EXPECT_TRUE(pool.IsGrowthOn());
    EXPECT_FALSE(pool.IsAllocated());
    ASSERT_TRUE(pool.Init(CMemPool::kMaxSize, false));
    pool.Resize(1000, true);
    EXPECT_EQ(pool.GetCapacity(), CMemPool::kMaxSize);
    EXPECT_TRUE(pool.IsGrowthOn());
}

Bytes MediaHeader() {
    return media_test::Header(media_head::kSysPs, media_head::kCodecH264);
}

Bytes InlineHeader() {
    Bytes block(40, 0x11);
    media_head::WriteWord(block.data() + media_head::kSystemOffset, media_head::kSysInlinePs);
    return block;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(MemPoolFile, HoldsTheMediaHeaderTheContentOldestFirstAndTheInlineBlock) {
    media_test::TempDir dir;
    CMemPool pool;
    ASSERT_TRUE(pool.Init(100, false));
    StreamWriter writer{pool};
    ASSERT_TRUE(writer.Write(70));
    ASSERT_TRUE(writer.Write(60));  // wrapped: the file must still read oldest first
    const Bytes content = writer.Newest(100);

    struct Case {
        const char* name;
        Bytes header;
        Bytes file;
    } cases[] = {
        {"media header", MediaHeader(), Join({MediaHeader(), content})},
        {"inline then media header", Join({InlineHeader(), MediaHeader()}),
         Join({MediaHeader(), content, InlineHeader()})},
        {"inline header alone", InlineHeader(), Join({content, InlineHeader()})},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("cache.mp4");
        ASSERT_TRUE(pool.WriteToFile(c.header.data(), static_cast<int>(c.header.size()), path.c_str()))
            << c.name;
        EXPECT_EQ(media_test::ReadFile(path), c.file) << c.name;
    }
}

TEST(MemPoolFile, RefusesWithALogLineWhatCannotMakeAPlayableFile) {
    media_test::TempDir dir;
    const Bytes header = MediaHeader();
    const std::string path = dir.file("x.mp4");
    CMemPool unallocated;
    CMemPool empty;
    ASSERT_TRUE(empty.Init(100, false));
    CMemPool filled;
    ASSERT_TRUE(filled.Init(100, false));
    StreamWriter writer{filled};
    ASSERT_TRUE(writer.Write(10));

    struct Case {
        const char* name;
        CMemPool& pool;
        const BYTE* header;
        int length;
        std::string path;
        const char* log;
    } cases[] = {
        {"unallocated", unallocated, header.data(), 40, path, "CreateFile Error Bad Param"},
        {"nothing cached", empty, header.data(), 40, path, "CreateFile Error Bad Param"},
        {"no header", filled, nullptr, 40, path, "CreateFile Error Bad Param"},
        {"header too short", filled, header.data(), 20, path, "CreateFile Error Bad Param"},
        {"folder missing", filled, header.data(), 40, dir.file("missing/x.mp4"), "CreateFile Error ["},
    };
    for (const Case& c : cases) {
        qlog::Capture log;
        EXPECT_FALSE(c.pool.WriteToFile(c.header, c.length, c.path.c_str())) << c.name;
        EXPECT_TRUE(log.contains(c.log, 4)) << c.name;
        EXPECT_TRUE(media_test::ReadFile(c.path).empty()) << c.name;
    }
    EXPECT_FALSE(filled.WriteToFile(header.data(), 40, nullptr));
}

}  // namespace
