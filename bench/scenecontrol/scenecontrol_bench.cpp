// A page's live-view command to the first picture shown in the tile, through the whole road:
// PVX_StartPreview on the browser control, the pipe to the real host program, its live-view
// dialog and tile wall, the gateway login at the sample platform server, the RTSP stream from
// the sample camera, decoding and display in the tile. The picture is seen as the page sees
// it: the control's window is rendered (the host's window inside it included) until the
// tile shows the camera's picture. Beside it in the same run, the baseline: a plain
// libavformat open of the camera's URL and its first decoded picture, in turns with the
// page's starts, every start on a camera that has rested as long (goal: at most 1.2 times the
// baseline, and at most 250 ms on loopback). Most of either start is the camera's RTSP set-up
// and encoder start, which on a loaded machine takes anywhere from 0.1 to 0.8 s: the figures
// are the medians of the starts (`median_ms`, `baseline_median_ms`, their `ratio`), which a
// few stalled starts do not move as they move a mean.
//
// The control and its host are made once; each iteration starts camera "benchN" in the
// one-tile layout and then closes it with the toolbar's close-all button, waiting until the
// tile is empty again. The page's starts alternate between two cameras with different
// still pictures (colour bars, plain green), and a start counts only once the tile shows its
// own camera's picture: a picture of the start before (which a faulty close could leave or
// bring back) is never timed. `stale` counts the starts during which the other camera's
// picture was seen. The page renders each time the host's windows have changed (it waits for
// the host's next change through the window system rather than rendering over and over, which
// kept the host composing pictures while its tile started). The time read is the end of the
// first rendering that shows the picture, so it is late by one rendering (a few
// milliseconds, printed as render_ms).
//
//   scenecontrol_bench [--pin_cpu=N] [--benchmark_...]
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScenecontrolIds.h"
#include "com/com.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "support/bench_main.h"
#include "support/first_decoded_picture.h"
#include "support/live_peers.h"
#include "support/median.h"
#include "win32/display.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wt = win32::testing;

// The page: the size the main job uses, so the toolbar's buttons sit where it clicks them.
constexpr int kWidth = 960, kHeight = 600;
constexpr int kToolbarHeight = 51;
constexpr POINT kCloseAll{696, 573};
constexpr auto kWait = std::chrono::seconds(10);

using bench_support::LivePeers;
using bench_support::Median;

// What the tile shows: nothing recognisable, the colour bars, or the plain green picture.
enum class Shown { kNone, kBars, kGreen };

// The second camera (plain green); the first is the live peers' camera (colour bars).
SampleCameraProcess* g_green_camera = nullptr;
SampleCameraProcess& CameraOf(Shown picture) {
    return picture == Shown::kGreen ? *g_green_camera : *LivePeers().camera;
}
// The picture of start `n` (0-based): the cameras take turns.
Shown PictureOfStart(int n) {
    return n % 2 ? Shown::kGreen : Shown::kBars;
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

class Site : public IOleClientSite {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object =
            (iid == IID_IUnknown || iid == IID_IOleClientSite) ? static_cast<IOleClientSite*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// The control made by its ProgID in a page window, as scenepage does.
class Page {
  public:
    bool Open(std::string* error) {
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        module_ = dlopen((self / "libscenecontrol.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto register_server =
            module_ ? reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer")) : nullptr;
        CLSID clsid;
        std::u16string prog_id = com::Utf16FromUtf8(kScenecontrolProgId);
        if (!register_server || FAILED(register_server()) ||
            FAILED(CLSIDFromProgID(prog_id.c_str(), &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&control_)))) {
            *error = "the control module does not load";
            return false;
        }
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BenchPage";
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "BenchPage", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, nullptr, nullptr);
        if (FAILED(control_->QueryInterface(IID_IOleObject, object_.put_void())) ||
            FAILED(control_->QueryInterface(IID_IOleWindow, ole_window_.put_void())) ||
            FAILED(object_->SetClientSite(&site_)) || FAILED(ole_window_->GetWindow(&control_window_))) {
            *error = "the control did not start its host";
            return false;
        }
        SetParent(control_window_, window_);
        ShowWindow(control_window_, SW_SHOW);
        MoveWindow(control_window_, 0, 0, kWidth, kHeight, TRUE);
        Pump();
        return true;
    }
    ~Page() {
        if (object_) object_->Close(0);
        object_.reset();
        ole_window_.reset();
        if (control_) control_->Release();
        if (window_) DestroyWindow(window_);
        CoFreeUnusedLibraries();
        if (module_) dlclose(module_);
    }

    bool StartPreview(const std::string& camera, int media_port) {
        char json[512];
        snprintf(json, sizeof json,
                 R"({"monitorName":"%s","monitorNo":"%s","DXWIP":"127.0.0.1","DXWPort":%d,)"
                 R"("mediaIP":"127.0.0.1","mediaPort":%d})",
                 camera.c_str(), camera.c_str(), LivePeers().server->port(), media_port);
        com::Variant result;
        return SUCCEEDED(com::InvokeByName(control_, "PVX_StartPreview", {com::Variant(std::string(json))},
                                           &result)) &&
               result.ToText() == "0";
    }
    bool CloseAll() { return win32::ClickEmbeddedWindow(control_window_, kCloseAll.x, kCloseAll.y); }
    // Waits (at most 100 ms) until the host's windows change after its change `seen`; the host's
    // change number then (0 when it did not answer: the next wait then ends at once).
    uint64_t WaitForHostChange(uint64_t seen) {
        return win32::WaitForEmbeddedChange(control_window_, seen, 100);
    }

    // What the tile shows, from the pixels along the wall's middle row: the colour bars are
    // mostly strongly coloured and not green, the green picture mostly green.
    Shown TileShows() {
        Pump();
        wt::Picture picture = wt::RenderWindow(control_window_);
        int coloured = 0, green = 0, samples = 0;
        const int y = (kHeight - kToolbarHeight) / 2;
        for (int x = 8; x < kWidth - 8; x += 4, ++samples) {
            COLORREF c = picture.At(x, y);
            if (c == CLR_INVALID) continue;
            int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            if (g > 150 && r < 100 && b < 100)
                green++;
            else if (std::max({r, g, b}) - std::min({r, g, b}) > 100)
                coloured++;
        }
        if (coloured > samples / 3) return Shown::kBars;
        if (green > samples * 2 / 3) return Shown::kGreen;
        return Shown::kNone;
    }

  private:
    void* module_ = nullptr;
    IDispatch* control_ = nullptr;
    com::ComPtr<IOleObject> object_;
    com::ComPtr<IOleWindow> ole_window_;
    Site site_;
    HWND window_ = nullptr;
    HWND control_window_ = nullptr;
};

Page* g_page = nullptr;

// Renders until the tile shows `wanted`; the time of the first rendering that does. `other`
// is set when a rendering showed the other camera's picture meanwhile.
std::optional<Clock::time_point> WaitForTile(Shown wanted, double* render_seconds = nullptr,
                                             bool* other = nullptr) {
    const auto until = Clock::now() + kWait;
    int renders = 0;
    Clock::duration rendering{};
    uint64_t seen = 0;
    while (Clock::now() < until) {
        seen = g_page->WaitForHostChange(seen);
        renders++;
        const auto begin = Clock::now();
        const Shown shown = g_page->TileShows();
        rendering += Clock::now() - begin;
        if (shown == wanted) {
            auto now = Clock::now();
            if (render_seconds) *render_seconds = std::chrono::duration<double>(rendering).count() / renders;
            return now;
        }
        if (other && shown != Shown::kNone) *other = true;
    }
    return std::nullopt;
}

// How long a camera rests before each start, the page's and the baseline's alike, counted
// from the end of its last session (the tile's stop leaves its session's last read and
// TEARDOWN to finish on their own, bounded to 200 ms). How fast the camera sets up a session
// depends on what it did before: with the page's and the baseline's starts on one camera in
// turn, 0.5 s apart, the page's start always met a camera that had rested about 2 s (while
// the other camera served two starts) and the baseline's one that had rested 0.5 s; the
// camera took about 1.8 times as long to answer the page's DESCRIBE and PLAY, and with the
// two starts swapped it was the baseline's that it answered slowly. So the cameras take
// turns start by start, and every start waits until its camera has rested this long.
constexpr auto kCameraRest = std::chrono::seconds(1);

// When each camera's last session ended: the bars camera's, the green one's.
Clock::time_point g_rested_since[2];
Clock::time_point& RestedSince(Shown picture) {
    return g_rested_since[picture == Shown::kGreen ? 1 : 0];
}
void RestCamera(Shown picture) {
    std::this_thread::sleep_until(RestedSince(picture) + kCameraRest);
}
void CameraDone(Shown picture) {
    RestedSince(picture) = Clock::now();
}

Shown OtherCamera(Shown picture) {
    return picture == Shown::kGreen ? Shown::kBars : Shown::kGreen;
}

// Seconds from a plain libavformat open of camera `picture` to its first decoded picture.
std::optional<double> BaselineStart(Shown picture, int n) {
    const std::string path =
        "127.0.0.1:" + std::to_string(LivePeers().server->port()) + ":bench" + std::to_string(n + 1);
    RestCamera(picture);
    std::optional<double> seconds =
        bench_support::OpenToFirstDecodedPicture(CameraOf(picture).Url(path, "?rlxMode=0&usrName=admin"));
    CameraDone(picture);
    return seconds;
}

// Start `n` of the page, on the camera of its picture; its seconds to the first rendering
// that shows that picture. `other` is set when a rendering showed the other camera's
// picture meanwhile; `render_seconds` is the mean time of one rendering.
std::optional<double> PageStart(int n, double* render_seconds, bool* other, std::string* error) {
    const Shown wanted = PictureOfStart(n);
    RestCamera(wanted);
    const auto begin = Clock::now();
    if (!g_page->StartPreview("bench" + std::to_string(n + 1), CameraOf(wanted).port())) {
        *error = "PVX_StartPreview failed";
        return std::nullopt;
    }
    std::optional<Clock::time_point> shown = WaitForTile(wanted, render_seconds, other);
    if (!shown) {
        *error = "no picture of the started camera in the tile within 10 s";
        return std::nullopt;
    }
    if (!g_page->CloseAll() || !WaitForTile(Shown::kNone)) {
        *error = "the tile did not close";
        return std::nullopt;
    }
    CameraDone(wanted);
    return std::chrono::duration<double>(*shown - begin).count();
}

void BM_PageLiveViewToFirstPictureInTheTile(benchmark::State& state) {
    double render_total = 0;
    int n = 0, stale = 0;
    std::vector<double> page, plain;
    for (Shown picture : {Shown::kBars, Shown::kGreen}) CameraDone(picture);
    for (auto _ : state) {
        // The cameras take turns: the page's start on one and the baseline's on the other, the
        // page first in even iterations and the baseline first in odd ones, so each camera
        // serves the page and the baseline in turn and every start follows one on the other
        // camera.
        const Shown baseline_camera = OtherCamera(PictureOfStart(n));
        std::optional<double> baseline;
        if (n % 2) baseline = BaselineStart(baseline_camera, n);
        double render = 0;
        bool other = false;
        std::string error;
        const std::optional<double> seconds = PageStart(n, &render, &other, &error);
        if (!seconds) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (n % 2 == 0) baseline = BaselineStart(baseline_camera, n);
        if (!baseline) {
            state.SkipWithError("no decoded picture in the baseline");
            break;
        }
        state.SetIterationTime(*seconds);
        render_total += render;
        stale += other ? 1 : 0;
        page.push_back(*seconds);
        plain.push_back(*baseline);
        n++;
    }
    if (n) {
        state.counters["render_ms"] = render_total / n * 1000;
        state.counters["median_ms"] = Median(page) * 1000;
        state.counters["baseline_median_ms"] = Median(plain) * 1000;
        state.counters["ratio"] = Median(page) / Median(plain);
    }
    state.counters["stale"] = stale;
}
BENCHMARK(BM_PageLiveViewToFirstPictureInTheTile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // Pictures of the page are megabytes each: kept in the heap between renderings instead
    // of being mapped and faulted in afresh every time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // The control registers in, and the pipe lives in, folders of this run only.
    char pattern[] = "/tmp/scenecontrol-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path dir = pattern;
    mkdir((dir / "run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("SCENE_COM_REGISTRY", (dir / "registry").c_str(), 1);
    SampleCameraProcess::Options camera;
    camera.still = true;  // colour bars: the tile's picture is plain to see
    const int status = bench_support::RunWithLivePeers(argc, argv, "scenecontrol_bench", true, camera, [] {
        SampleCameraProcess::Options green_options;
        green_options.still = true;
        green_options.pattern = "green";
        std::unique_ptr<SampleCameraProcess> green;
        {
            bench_support::UnpinnedScope unpinned;  // a peer: not on the measured core
            green = std::make_unique<SampleCameraProcess>(green_options);
        }
        if (!green->ok()) {
            std::fprintf(stderr, "scenecontrol_bench: second camera: %s\n", green->error().c_str());
            return 1;
        }
        g_green_camera = green.get();
        Page page;
        std::string error;
        if (!page.Open(&error)) {
            std::fprintf(stderr, "scenecontrol_bench: %s\n", error.c_str());
            return 1;
        }
        g_page = &page;
        benchmark::RunSpecifiedBenchmarks();
        g_page = nullptr;
        return 0;
    });
    std::filesystem::remove_all(dir);
    return status;
}
