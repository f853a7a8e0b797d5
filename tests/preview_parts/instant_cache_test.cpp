// The instant-playback cache: its window of seconds, its temporary file, and that the file
// made from the last seconds of a real stream plays in the play library.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "InstantCache.h"
#include "media_support.h"
#include "parts_support.h"
#include "playctrl/media_head.h"
#include "playctrl/playctrl.h"
#include "tilewall/TileWallCommon.h"
#include "win32/paths.h"

namespace {

using parts_test::ManualClock;
using parts_test::Pattern;
using Bytes = std::vector<uint8_t>;

const Bytes kHeader = media_test::Header(media_head::kSysPs, media_head::kCodecH264);

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(InstantCache, SecondsOutsideTheWindowBecomeTheDefaultAndZeroSwitchesTheCacheOff) {
    const struct {
        int set;
        int get;
    } cases[] = {{301, 120}, {-1, 120}, {0, 0}, {300, 300}, {1, 1}};
    for (const auto& c : cases) {
        CInstantCache cache;
        cache.SetSeconds(c.set);
        EXPECT_EQ(cache.GetSeconds(), c.get) << c.set;
    }
    CInstantCache off;
    const Bytes block = Pattern(100);
    EXPECT_FALSE(off.Append(2, block.data(), 100)) << "off at construction";
    off.SetSeconds(0);
    EXPECT_FALSE(off.Append(2, block.data(), 100));
    EXPECT_EQ(off.WriteTempFile(kHeader.data(), 40), "");
    EXPECT_EQ(off.GetPoolCapacity(), 0);
}

TEST(InstantCache, RingGrowsUntilTheWindowIsFullThenHoldsAboutTheLastSeconds) {
    // A steady 1 MiB per second in 25 blocks, ten seconds kept.
    const size_t block = (1 << 20) / 25;
    ManualClock clock;
    CInstantCache cache;
    cache.SetSeconds(10);
    size_t total = 0;
    std::vector<int> capacities;
    for (int second = 0; second < 15; second++) {
        for (int i = 0; i < 25; i++) {
            const Bytes data = Pattern(block, total);
            total += block;
            ASSERT_TRUE(cache.Append(2, data.data(), static_cast<int>(block)));
        }
        capacities.push_back(cache.GetPoolCapacity());
        clock.Advance(1);
    }
    const int MiB = 1 << 20;
    const std::vector<int> growing = {2 * MiB, 2 * MiB, 4 * MiB, 4 * MiB, 8 * MiB,
                                      8 * MiB, 8 * MiB, 8 * MiB, 16 * MiB};
    EXPECT_EQ(std::vector<int>(capacities.begin(), capacities.begin() + 9), growing);
    // Fitted at the tenth second to the bytes of the window (a little over 9 MiB, refitted
    // while the window fills beyond the threshold); from then on it stays and wraps.
    const int fitted = capacities[9];
    EXPECT_GT(fitted, 9 * MiB);
    EXPECT_LT(fitted, 10 * MiB);
    for (size_t s = 10; s < capacities.size(); s++) EXPECT_EQ(capacities[s], fitted) << "second " << s;
    EXPECT_EQ(cache.GetPoolContentLength(), fitted);

    const std::string path = cache.WriteTempFile(kHeader.data(), 40);
    ASSERT_NE(path, "");
    EXPECT_EQ(media_test::ReadFile(path), Join(kHeader, Pattern(fitted, total - fitted)))
        << "the newest bytes, oldest first, behind the header";
}

TEST(InstantCache, ABlockLargerThanTheFittedRingKeepsItsNewestBytes) {
    // One second kept: the ring is fitted to one block, and a slightly larger block (within
    // the 0.5 % threshold of a 1 MB ring, so no refit) is longer than the whole ring.
    ManualClock clock;
    CInstantCache cache;
    cache.SetSeconds(1);
    size_t total = 0;
    for (int length : {1000000, 1030000, 1035000}) {
        const Bytes data = Pattern(length, total);
        total += length;
        ASSERT_TRUE(cache.Append(2, data.data(), length));
        clock.Advance(1);
    }
    EXPECT_EQ(cache.GetPoolCapacity(), 1030000);
    const std::string path = cache.WriteTempFile(kHeader.data(), 40);
    EXPECT_EQ(media_test::ReadFile(path), Join(kHeader, Pattern(1030000, total - 1030000)));
}

TEST(InstantCache, TemporaryFileIsMadeInTheTemporaryFolderCopiedAndDeleted) {
    media_test::TempDir dir;
    CInstantCache cache;
    cache.SetSeconds(5);
    EXPECT_EQ(cache.WriteTempFile(kHeader.data(), 40), "") << "nothing cached yet";
    EXPECT_FALSE(cache.CopyTo(dir.file("none.mp4")));

    const Bytes data = Pattern(5000);
    ASSERT_TRUE(cache.Append(2, data.data(), 5000));
    EXPECT_EQ(cache.WriteTempFile(nullptr, 40), "") << "no stream header";
    const std::string first = cache.WriteTempFile(kHeader.data(), 40);
    ASSERT_NE(first, "");
    EXPECT_EQ(first.rfind(win32::ToNativePath(GetTempDir()), 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".mp4");
    EXPECT_EQ(cache.GetTempFilePath(), first);

    // Saving replaces a file at the target.
    const std::string target = dir.file("saved.mp4");
    ASSERT_TRUE(media_test::WriteFile(target, Bytes(3, 7)));
    ASSERT_TRUE(cache.CopyTo(target));
    EXPECT_EQ(media_test::ReadFile(target), Join(kHeader, data));

    // A second file replaces the first, which is not left behind.
    ASSERT_TRUE(cache.Append(2, data.data(), 5000));
    const std::string second = cache.WriteTempFile(kHeader.data(), 40);
    ASSERT_NE(second, "");
    if (second != first) {
        EXPECT_TRUE(media_test::ReadFile(first).empty());
    }
    EXPECT_EQ(media_test::ReadFile(second).size(), 40u + 10000u);

    cache.DeleteTempFile();
    EXPECT_EQ(cache.GetTempFilePath(), "");
    EXPECT_TRUE(media_test::ReadFile(second).empty());
    EXPECT_FALSE(cache.CopyTo(target));

    // Clear deletes the file and empties the ring; the seconds stay.
    const std::string third = cache.WriteTempFile(kHeader.data(), 40);
    ASSERT_NE(third, "");
    cache.Clear();
    EXPECT_TRUE(media_test::ReadFile(third).empty());
    EXPECT_EQ(cache.GetPoolContentLength(), 0);
    EXPECT_EQ(cache.GetSeconds(), 5);
    EXPECT_EQ(cache.WriteTempFile(kHeader.data(), 40), "");

    // The destructor deletes a file still there.
    std::string last;
    {
        CInstantCache scoped;
        scoped.SetSeconds(5);
        ASSERT_TRUE(scoped.Append(2, data.data(), 5000));
        last = scoped.WriteTempFile(kHeader.data(), 40);
        ASSERT_NE(last, "");
    }
    EXPECT_TRUE(media_test::ReadFile(last).empty());
}

std::atomic<int> g_fileEnds{0};
void CALLBACK CountFileEnd(int, void*) {
    ++g_fileEnds;
}

TEST(InstantCache, LastSecondsOfAStreamPlayBackInThePlayLibraryAndReadInFfprobe) {
    // Six seconds of H.264 in a program stream, handed in as blocks spread over six seconds
    // of the clock; three seconds kept, so the ring wraps in the middle of a pack.
    media_test::TempDir dir;
    const Bytes clip = media_test::MakeClip(dir, 320, 240, 6, "libx264", "vob", 25);
    ASSERT_FALSE(clip.empty());
    const std::vector<Bytes> blocks = media_test::Split(clip, 1500);
    ManualClock clock;
    CInstantCache cache;
    cache.SetSeconds(3);
    for (size_t i = 0; i < blocks.size(); i++) {
        if (i > 0 && i * 6 / blocks.size() != (i - 1) * 6 / blocks.size()) clock.Advance(1);
        ASSERT_TRUE(cache.Append(2, blocks[i].data(), static_cast<int>(blocks[i].size())));
    }
    ASSERT_LT(cache.GetPoolContentLength(), static_cast<int>(clip.size()));
    const std::string path = cache.WriteTempFile(kHeader.data(), 40);
    ASSERT_NE(path, "");

    ASSERT_EQ(VPLAY_Init(), 0);
    const int port = VPLAY_GetPlayHandle(nullptr);
    ASSERT_GE(port, 0);
    ASSERT_EQ(VPLAY_OpenFile(port, path.c_str()), 0);
    const int64_t frames = VPLAY_GetFileTotalFrames(port);
    // About the last three seconds at 25 frames per second.
    EXPECT_GE(frames, 50);
    EXPECT_LE(frames, 100);
    g_fileEnds = 0;
    ASSERT_EQ(VPLAY_SetFileEndCallback(port, CountFileEnd, nullptr), 0);
    ASSERT_EQ(VPLAY_Play(port, IntToHandle<HWND>(7100)), 0);
    EXPECT_TRUE(media_test::WaitFor([] { return g_fileEnds.load() == 1; }));
    // Pictures before the first key picture of the ring cannot be decoded; the rest show.
    VPLAY_PORT_STATS stats{};
    ASSERT_EQ(VPLAY_GetPortStats(port, &stats), 0);
    EXPECT_GE(stats.framesShown, 40);
    VPLAY_FreePlayHandle(port);
    VPLAY_Fini();

    bool ok = false;
    const std::string probe = media_test::Run(
        "ffprobe -v error -skip_initial_bytes 40 -f mpeg -show_entries stream=codec_name,width,height -of "
        "csv=p=0 " +
            path,
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(probe, "h264,320,240\n");
}

}  // namespace
