// Fisheye correction: the views of a synthetic fisheye picture (a room with grid lines on every
// face) show the room's straight lines straight.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "fisheye_scene.h"
#include "playctrl_fixture.h"

namespace playctrl_test {
namespace {

using fisheye_scene::Mount;
using media_test::Header;
using media_test::Split;
using media_test::WaitFor;

// An H.264 program stream of a still fisheye picture, encoded by the ffmpeg program.
Bytes FisheyeClip(const media_test::TempDir& dir, Mount mount, int size) {
    fisheye_scene::Picture p = fisheye_scene::Render(size, size, mount);
    Bytes raw(p.y.begin(), p.y.end());
    raw.insert(raw.end(), p.u.begin(), p.u.end());
    raw.insert(raw.end(), p.v.begin(), p.v.end());
    std::string name = "fisheye" + std::to_string(static_cast<int>(mount));
    if (!media_test::WriteFile(dir.file(name + ".yuv"), raw)) return {};
    bool ok = false;
    media_test::Run(
        "ffmpeg -hide_banner -loglevel error -y -stream_loop 24 -f rawvideo -pix_fmt yuv420p -s " +
            std::to_string(size) + "x" + std::to_string(size) + " -r 25 -i " + dir.file(name + ".yuv") +
            " -c:v libx264 -qp 10 -g 25 -bf 0 -pix_fmt yuv420p -f vob " + dir.file(name + ".ps") +
            " </dev/null",
        &ok);
    return ok ? media_test::ReadFile(dir.file(name + ".ps")) : Bytes{};
}

// Luminance of a B, G, R, X picture.
struct Gray {
    int width = 0, height = 0;
    std::vector<float> v;
    Gray(const Bytes& bgrx, int w, int h) : width(w), height(h), v(static_cast<size_t>(w) * h) {
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.114f * bgrx[4 * i] + 0.587f * bgrx[4 * i + 1] + 0.299f * bgrx[4 * i + 2];
    }
    float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// Centres of the thin dark runs (grid lines) along one row, or one column when `columns`.
std::vector<double> LineCentres(const Gray& g, int index, bool columns) {
    std::vector<double> centres;
    const int length = columns ? g.height : g.width;
    int start = -1;
    for (int i = 0; i <= length; ++i) {
        bool dark = i < length && (columns ? g.at(index, i) : g.at(i, index)) < 100;
        if (dark && start < 0) start = i;
        if (!dark && start >= 0) {
            if (i - start <= 40) centres.push_back((start + i - 1) / 2.0);  // wider: a crossing or no picture
            start = -1;
        }
    }
    return centres;
}

// Grid lines followed across the picture: rows (lines running down) or columns (lines running
// across). Each point is (position along the scan, position of the line's centre).
using Track = std::vector<std::pair<double, double>>;
std::vector<Track> LineTracks(const Gray& g, bool columns) {
    const int scans = columns ? g.width : g.height;
    std::vector<Track> tracks;
    // Lines are picked up on a few scans near the middle (one scan may run along a line).
    for (int middle : {scans * 2 / 5, scans / 2, scans * 3 / 5}) {
        for (double start : LineCentres(g, middle, columns)) {
            bool known = false;
            for (const Track& t : tracks)
                for (auto& p : t) known = known || (p.first == middle && std::fabs(p.second - start) < 3);
            if (known) continue;
            Track t{{middle, start}};
            for (int dir : {1, -1}) {
                // Followed from scan to scan along its own slope so far, also across the gap
                // where another line crosses it.
                std::vector<std::pair<double, double>> seen{{middle, start}};
                int gap = 0;
                for (int s = middle + dir; s >= 0 && s < scans && gap <= 60; s += dir) {
                    const auto& last = seen.back();
                    const auto& back = seen[seen.size() > 10 ? seen.size() - 11 : 0];
                    double slope = last.first != back.first
                                       ? (last.second - back.second) / (last.first - back.first)
                                       : 0;
                    double at = last.second + slope * (s - last.first);
                    double best = 1e9;
                    for (double c : LineCentres(g, s, columns))
                        if (std::fabs(c - at) < std::fabs(best - at)) best = c;
                    if (std::fabs(best - at) <= 2) {
                        seen.push_back({s, best});
                        t.push_back({s, best});
                        gap = 0;
                    } else {
                        ++gap;
                    }
                }
            }
            double low = 1e9, high = -1e9;
            for (auto& p : t) low = std::min(low, p.first), high = std::max(high, p.first);
            if (high - low >= 0.5 * scans) tracks.push_back(t);
        }
    }
    return tracks;
}

struct Fit {
    double slope = 0;  // across per along
    double bend = 0;   // distance from the line (pixels) that 95 % of the points stay within
};
Fit FitLine(const Track& t) {
    double n = t.size(), sa = 0, sc = 0, saa = 0, sac = 0;
    for (auto& [a, c] : t) sa += a, sc += c, saa += a * a, sac += a * c;
    Fit f;
    f.slope = (n * sac - sa * sc) / (n * saa - sa * sa);
    double offset = (sc - f.slope * sa) / n;
    // Where a line crosses another, the two blur into each other: a few points stray there.
    std::vector<double> off;
    for (auto& [a, c] : t) off.push_back(std::fabs(c - offset - f.slope * a));
    std::sort(off.begin(), off.end());
    f.bend = off[static_cast<size_t>(0.95 * (off.size() - 1))];
    return f;
}

// How far a grid line of a view may stray from a straight line (pixels): the picture's own
// sampling and coding blur the lines' edges.
constexpr double kStraight = 2.0;

double WorstBend(const std::vector<Track>& tracks) {
    double worst = 0;
    for (const Track& t : tracks) worst = std::max(worst, FitLine(t).bend);
    return worst;
}

// Upright lines of a picture: runs of neighbouring columns that are dark from top to bottom
// (but where other lines cross them).
int UprightLines(const Gray& g) {
    int lines = 0;
    bool in_line = false;
    for (int x = 0; x < g.width; ++x) {
        int dark = 0;
        for (int y = 0; y < g.height; ++y) dark += g.at(x, y) < 100;
        bool upright = dark >= 0.9 * g.height;
        if (upright && !in_line) ++lines;
        in_line = upright;
    }
    return lines;
}

// Median of each of B, G and R over the square of `half` pixels either side of (cx, cy).
std::array<int, 3> MedianColour(const Bytes& bgrx, int width, int cx, int cy, int half) {
    std::array<int, 3> median{};
    for (int ch = 0; ch < 3; ++ch) {
        std::vector<uint8_t> values;
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x)
                values.push_back(bgrx[(static_cast<size_t>(y) * width + x) * 4 + ch]);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        median[ch] = values[values.size() / 2];
    }
    return median;
}

// Windows bound to surfaces of their own size (the memory picture has the decoded size).
struct WideSurfaces {
    static constexpr int kWidth = 1024, kHeight = 100;
    static inline std::mutex mutex;
    static inline std::map<HWND, Bytes> pixels;
    static bool Acquire(HWND window, int, int, VPLAY_SURFACE* s) {
        if (HandleToInt(window) < 9100 || HandleToInt(window) >= 9200) return false;
        std::lock_guard<std::mutex> lock(mutex);
        Bytes& p = pixels[window];
        p.resize(kWidth * kHeight * 4);
        *s = VPLAY_SURFACE{p.data(), kWidth, kHeight, kWidth * 4, nullptr};
        return true;
    }
    static void Release(HWND, VPLAY_SURFACE*) {}
    static Bytes Of(HWND window) {
        std::lock_guard<std::mutex> lock(mutex);
        return pixels[window];
    }
};

class FisheyePort : public PlayTest {
  protected:
    void TearDown() override {
        PlayTest::TearDown();
        VPLAY_SetWindowBinder(nullptr, nullptr);
    }
    // Plays the still fisheye picture of `mount`; the main window shows it uncorrected.
    void Play(Mount mount) {
        Bytes clip = FisheyeClip(dir_, mount, kSize);
        ASSERT_FALSE(clip.empty());
        port_ = OpenLive(Header(media_head::kSysPs, 1), main_);
        ASSERT_EQ(VPLAY_FEC_Enable(port_), 0);
        ASSERT_TRUE(Feed(port_, Split(clip, 4096)));
        ASSERT_TRUE(WaitFor([&] { return Stats(port_).framesShown >= 5; }));
    }
    // The view of a new sub-port with `param`'s PTZ point, zoom and offset, drawn into `window`.
    Bytes View(int place, int correct, float x, float y, float zoom, float offset, HWND window, int* w,
               int* h) {
        unsigned sub = 0;
        EXPECT_EQ(VPLAY_FEC_GetSubPort(port_, &sub, place, correct), 0);
        VPLAY_FEC_PARAM p{};
        EXPECT_EQ(VPLAY_FEC_GetParam(port_, sub, &p), 0);
        p.ptzX = x, p.ptzY = y, p.zoom = zoom, p.wideScanOffset = offset;
        EXPECT_EQ(VPLAY_FEC_SetParam(port_, sub, &p), 0);
        std::atomic<int> draws{0};
        auto cb = [](void* user, int, int, HDC, int, int) { ++*static_cast<std::atomic<int>*>(user); };
        EXPECT_EQ(VPLAY_FEC_SetCallBack(port_, sub, cb, &draws), 0);
        EXPECT_EQ(VPLAY_FEC_SetWnd(port_, sub, window), 0);
        VPLAY_RefreshPlay(port_);
        EXPECT_TRUE(WaitFor([&] { return draws >= 1; }));
        EXPECT_EQ(VPLAY_FEC_DelSubPort(port_, sub), 0);
        Bytes bound = WideSurfaces::Of(window);
        if (!bound.empty()) {
            *w = WideSurfaces::kWidth, *h = WideSurfaces::kHeight;
            return bound;
        }
        return Picture(window, w, h);
    }

    static constexpr int kSize = 640;
    HWND main_ = Window(9000);
    int port_ = -1;
};

TEST_F(FisheyePort, GridLinesAreCurvedInTheFisheyePicture) {
    Play(Mount::kCeiling);
    int w = 0, h = 0;
    Bytes fisheye = Picture(main_, &w, &h);
    ASSERT_EQ(w, kSize);
    // Without correction the grid bends: the checker sees it.
    EXPECT_GT(WorstBend(LineTracks(Gray(fisheye, w, h), false)), 5 * kStraight);
}

struct PtzCase {
    Mount mount;
    float x, y, zoom;
};

std::string PtzCaseName(const ::testing::TestParamInfo<PtzCase>& info) {
    static const char* const kMounts[] = {"", "Wall", "Desktop", "Ceiling"};
    auto percent = [](float v) { return std::to_string(std::lround(v * 100)); };
    return std::string(kMounts[static_cast<int>(info.param.mount)]) + "_" + percent(info.param.x) + "_" +
           percent(info.param.y) + "_zoom" + percent(info.param.zoom);
}

class FisheyePtzView : public FisheyePort, public ::testing::WithParamInterface<PtzCase> {};

TEST_P(FisheyePtzView, ShowsTheGridStraight) {
    const PtzCase c = GetParam();
    Play(c.mount);
    int w = 0, h = 0;
    Bytes view =
        View(static_cast<int>(c.mount), VPLAY_FEC_CORRECT_PTZ, c.x, c.y, c.zoom, 0, Window(9001), &w, &h);
    ASSERT_EQ(w, kSize);
    Gray g(view, w, h);
    auto down = LineTracks(g, false), across = LineTracks(g, true);
    EXPECT_GE(down.size(), 2u);
    EXPECT_GE(across.size(), 2u);
    EXPECT_LE(WorstBend(down), kStraight);
    EXPECT_LE(WorstBend(across), kStraight);
}

INSTANTIATE_TEST_SUITE_P(Views, FisheyePtzView,
                         // Each view looks at one face of the room, so every grid line it shows is
                         // one straight line of the world.
                         ::testing::Values(PtzCase{Mount::kCeiling, 0.5f, 0.5f, 1.2f},  // the floor below
                                           PtzCase{Mount::kCeiling, 0.5f, 0.64f, 3},    // the floor, aside
                                           PtzCase{Mount::kCeiling, 0.36f, 0.5f, 3},    // the floor, aside
                                           PtzCase{Mount::kWall, 0.5f, 0.5f, 1.2f},     // the wall ahead
                                           PtzCase{Mount::kWall, 0.4f, 0.45f, 2},
                                           PtzCase{Mount::kDesktop, 0.5f, 0.5f, 1.2f},  // the ceiling
                                           PtzCase{Mount::kDesktop, 0.64f, 0.5f, 3}),
                         PtzCaseName);

TEST_F(FisheyePort, PtzViewsShowTheColourOfTheirPoint) {
    // A PTZ view looks along the ray of its PTZ point: the middle of the view shows the colour
    // the fisheye picture has there. Points amid a grid cell of the floor and of each wall,
    // each face a colour of its own; in the neutral colour setting (views remapped from the
    // picture's planes) and with colour adjustments (from the adjusted B, G, R, X picture),
    // which the uncorrected picture shows too.
    Play(Mount::kCeiling);
    const std::pair<float, float> points[] = {
        {0.54f, 0.54f}, {0.548f, 0.116f}, {0.884f, 0.548f}, {0.452f, 0.884f}, {0.116f, 0.452f}};
    const int settings[][3] = {{64, 64, 64}, {52, 60, 110}};  // brightness, contrast, saturation
    int window = 9010;
    for (const auto& colour : settings) {
        ASSERT_EQ(VPLAY_SetColorParam(port_, colour[0], colour[1], colour[2], 64), 0);
        for (auto [x, y] : points) {
            SCOPED_TRACE(std::to_string(colour[0]) + ": " + std::to_string(x) + ", " + std::to_string(y));
            int vw = 0, vh = 0, w = 0, h = 0;
            Bytes view =
                View(VPLAY_FEC_PLACE_CEILING, VPLAY_FEC_CORRECT_PTZ, x, y, 1, 0, Window(window++), &vw, &vh);
            ASSERT_EQ(vw, kSize);
            const Bytes fisheye = Picture(main_, &w, &h);  // shown uncorrected, before the view
            ASSERT_EQ(w, kSize);
            const auto expected = MedianColour(fisheye, w, std::lround(x * w), std::lround(y * h), 4);
            const auto shown = MedianColour(view, vw, vw / 2, vh / 2, 12);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(shown[ch], expected[ch], 6) << "channel " << ch;
        }
    }
}

TEST_F(FisheyePort, PanoramasStandTheRoomsVerticalsUpright) {
    struct Case {
        Mount mount;
        int correct;
        int lines;  // upright grid lines the view shows at least
    };
    // All round from the ceiling: four walls of eight lines; ahead from a wall: the wall in front
    // (nine lines) and the near halves of the side walls.
    for (Case c : {Case{Mount::kCeiling, VPLAY_FEC_CORRECT_PANORAMA_FULL, 32},
                   Case{Mount::kWall, VPLAY_FEC_CORRECT_PANORAMA, 16}}) {
        SCOPED_TRACE(static_cast<int>(c.mount));
        VPLAY_SetWindowBinder(WideSurfaces::Acquire, WideSurfaces::Release);
        Play(c.mount);
        int w = 0, h = 0;
        Bytes view = View(static_cast<int>(c.mount), c.correct, 0.5f, 0.5f, 1, 0, Window(9100), &w, &h);
        EXPECT_GE(UprightLines(Gray(view, w, h)), c.lines);
        VPLAY_FreePlayHandle(port_);
    }
}

TEST_F(FisheyePort, WideScanOffsetTurnsThePanorama) {
    VPLAY_SetWindowBinder(WideSurfaces::Acquire, WideSurfaces::Release);
    Play(Mount::kCeiling);
    int w = 0, h = 0;
    Bytes still = View(3, VPLAY_FEC_CORRECT_PANORAMA_FULL, 0.5f, 0.5f, 1, 0, Window(9101), &w, &h);
    Bytes turned = View(3, VPLAY_FEC_CORRECT_PANORAMA_FULL, 0.5f, 0.5f, 1, 0.25f, Window(9102), &w, &h);
    // A quarter of the full turn: what stood a quarter of the width to the right is now at the left.
    const int shift = w / 4;
    double diff = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch)
                diff += std::abs(turned[(y * w + x) * 4 + ch] - still[(y * w + (x + shift) % w) * 4 + ch]);
    EXPECT_LT(diff / (w * h * 3), 3.0);
    double moved = 0;
    for (size_t i = 0; i < still.size(); ++i) moved += std::abs(still[i] - turned[i]);
    EXPECT_GT(moved / (w * h * 3), 10.0);  // and it did change
}

}  // namespace
}  // namespace playctrl_test
