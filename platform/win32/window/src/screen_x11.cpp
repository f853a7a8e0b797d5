// The X screen's presenting side: one X window per visible top-level window, kept at the
// window's place, size, stacking and title; what the window tree shows is composed into a
// buffer per X window (a shared memory segment when the server offers MIT-SHM) and the changed
// rectangles are sent to the server.
//
// Threads: the window system tells of changes through ScreenNotify, which only records them.
// The presenter thread composes and sends: it reads the windows through the window system's
// calls (each takes its lock briefly), never composes under that lock and never waits on a
// window's thread. It sends at most once per frame of the fastest drawing window: the period
// follows the shortest smoothed interval between two draws of one window. The event thread
// reads the server's events and hands them to the input side (screen_x11_input.cpp).
//
// Windows of two processes: where a window of ours holds a window of another process
// (EmbedWindowOfProcess), an X child window marks its area, tagged with the holding window's
// handle in the property _WIN32_HWND; the other process finds it by that tag and makes its
// embedded window an X child of it, as a window parented across processes is on Windows. That
// process counts its screen coordinates as the server does: its embedded window's origin is
// where the holding X window is on the screen (ForeignParentOrigin), so its pop-ups, the
// monitors and the cursor are all in the server's coordinates.
#include "screen_x11.h"

#include <cairo.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"
#include "win32/gdi.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "win32/window.h"

#if defined(__SANITIZE_THREAD__)
// Provided by ThreadSanitizer's runtime.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#define IGNORE_PIXEL_READS_BEGIN() AnnotateIgnoreReadsBegin(__FILE__, __LINE__)
#define IGNORE_PIXEL_READS_END() AnnotateIgnoreReadsEnd(__FILE__, __LINE__)
#else
#define IGNORE_PIXEL_READS_BEGIN()
#define IGNORE_PIXEL_READS_END()
#endif

namespace win32::detail::x11 {
namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A change told by the window system, waiting for the presenter.
struct Pending {
    Clock::time_point since;
    bool drawn = false;       // the window drew itself
    bool layout = false;      // it was shown, hidden, moved or sized: its top-level anew
    std::vector<RECT> rects;  // shown again by the server, in the window's client coordinates
};

// How often one window draws, smoothed.
struct DrawRate {
    Clock::time_point last;
    double intervalMs = 0;
};

// An X window of ours and what the presenter keeps for it. Touched by the presenter only.
struct XWin {
    HWND hwnd = nullptr;
    xcb_window_t xid = 0;
    xcb_window_t xparent = 0;
    RECT placed{0, 0, 0, 0};  // in the X parent
    bool mapped = false;
    bool override = false;
    bool embedded = false;
    bool keyboard = false;  // given the server's keyboard while it is active
    std::string title;
    // The composed picture, as large as the window.
    int width = 0, height = 0;
    unsigned char* pixels = nullptr;
    int shmId = -1;
    xcb_shm_seg_t segment = 0;
    std::vector<RECT> damage;
};

// An X child window marking where a window of another process is held.
struct Holder {
    xcb_window_t xid = 0;
    xcb_window_t xparent = 0;
    RECT placed{0, 0, 0, 0};
    bool mapped = false;
};

struct Session {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    std::string name;
    xcb_gcontext_t gc = 0;
    bool shm = false;
    uint32_t maxRequestBytes = 0;
    xcb_atom_t atomTag = 0, atomProtocols = 0, atomDelete = 0, atomNetName = 0, atomUtf8 = 0, atomPid = 0,
               atomTransient = 0, atomWorkArea = 0, atomCardinal = XCB_ATOM_CARDINAL, atomWmState = 0,
               atomType = 0, atomTypeDialog = 0, atomTypeNormal = 0, atomMotifHints = 0;
    std::thread presenter, events;
    int wakePipe[2] = {-1, -1};

    // Presenter only.
    std::map<HWND, XWin> windows;
    std::map<HWND, Holder> holders;
    std::vector<xcb_window_t> stacking;  // the override-redirect windows, bottom to top
    std::map<int, xcb_window_t> foundTags;
    std::vector<win32::testing::Monitor> monitors;
};

// What the presenter shares with the window system's threads and the event thread. Never
// destroyed: the presenter and the threads of the window system may still run at exit.
struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::map<HWND, Pending> pending;
    std::map<HWND, DrawRate> rates;
    std::map<xcb_window_t, WindowOfX> byX;
    std::map<HWND, xcb_window_t> xOf, holderOf;
    std::map<xcb_window_t, uint16_t> configureSeq;
    std::vector<xcb_window_t> lost;
    bool pressedHere = false;
    uint32_t pressTime = 0;  // the server's time of that press
    screen::Stats stats;
    std::shared_ptr<const std::function<void(int)>> pressHook;  // SetPressHook
};
Shared& TheShared() {
    static Shared* shared = new Shared;
    return *shared;
}

// Everything below is guarded by g_mu.
std::mutex& g_mu = TheShared().mu;
std::condition_variable& g_cv = TheShared().cv;
Session* g_session = nullptr;
std::atomic<bool> g_active{false};
bool g_stop = false;
bool g_layout = false;
bool g_allDirty = false;
std::map<HWND, Pending>& g_pending = TheShared().pending;
std::map<HWND, DrawRate>& g_rates = TheShared().rates;
uint64_t g_noted = 0, g_done = 0;
std::map<xcb_window_t, WindowOfX>& g_byX = TheShared().byX;
std::map<HWND, xcb_window_t>&g_xOf = TheShared().xOf, &g_holderOf = TheShared().holderOf;
std::map<xcb_window_t, uint16_t>& g_configureSeq =
    TheShared().configureSeq;  // our last configure of a window
std::vector<xcb_window_t>& g_lost = TheShared().lost;
bool& g_pressedHere = TheShared().pressedHere;
uint32_t& g_pressTime = TheShared().pressTime;
screen::Stats& g_stats = TheShared().stats;
std::shared_ptr<const std::function<void(int)>>& g_pressHook = TheShared().pressHook;
std::vector<xcb_shm_seg_t>& g_retired = *new std::vector<xcb_shm_seg_t>;  // segments to detach
uint64_t g_sessionNumber = 0;  // counts attachments, so shared pixels know their segment's session
std::atomic<bool> g_sharedSurfaces{false};

// A window surface's pixels in a shared memory segment, and that segment as the X server of
// one session knows it (attached on first use by the presenter).
struct SharedPixels {
    int shmId = -1;
    void* data = nullptr;
    uint64_t session = 0;  // guarded by g_mu
    xcb_shm_seg_t segment = 0;
};
const cairo_user_data_key_t kSharedPixels{};
// Surfaces this large and larger (tiles playing video) live in shared memory.
constexpr int kSharedPixelsArea = 160 * 120;

void ReleaseSharedPixels(void* data) {
    auto* shared = static_cast<SharedPixels*>(data);
    {
        // Often called under the window system's lock: the presenter tells the server.
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_session && shared->segment && shared->session == g_sessionNumber)
            g_retired.push_back(shared->segment);
    }
    shmdt(shared->data);
    delete shared;
}

// ---- Small X helpers ----

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : 0;
    free(r);
    return atom;
}

void SetText(Session* s, xcb_window_t xid, const std::string& text) {
    xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, xid, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(text.size()), text.data());
    xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, xid, s->atomNetName, s->atomUtf8, 8,
                        static_cast<uint32_t>(text.size()), text.data());
}

std::string TitleOf(HWND hwnd) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The top-level window `hwnd` belongs to (itself for a top-level window).
HWND TopLevelOf(HWND hwnd) {
    for (int depth = 0; depth < 64; depth++) {
        if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) return hwnd;
        HWND parent = GetParent(hwnd);
        if (!IsWindow(parent)) return hwnd;
        hwnd = parent;
    }
    return hwnd;
}

// ---- Buffers ----

void FreeBuffer(Session* s, XWin& w) {
    if (w.segment) xcb_shm_detach(s->conn, w.segment);
    if (w.shmId >= 0 && w.pixels) shmdt(w.pixels);
    if (w.shmId < 0) free(w.pixels);
    w.segment = 0;
    w.shmId = -1;
    w.pixels = nullptr;
    w.width = w.height = 0;
}

bool EnsureBuffer(Session* s, XWin& w, int width, int height) {
    if (w.pixels && w.width == width && w.height == height) return true;
    FreeBuffer(s, w);
    if (width <= 0 || height <= 0) return false;
    size_t bytes = size_t(width) * height * 4;
    if (s->shm) {
        int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (at != reinterpret_cast<void*>(-1)) {
            xcb_shm_seg_t seg = xcb_generate_id(s->conn);
            xcb_generic_error_t* error = xcb_request_check(
                s->conn, xcb_shm_attach_checked(s->conn, seg, static_cast<uint32_t>(id), 0));
            shmctl(id, IPC_RMID, nullptr);  // goes once both sides let go
            if (!error) {
                w.shmId = id;
                w.segment = seg;
                w.pixels = static_cast<unsigned char*>(at);
            } else {
                free(error);
                shmdt(at);
                LogLine(4, "screen: the X server refused shared memory; sending plain images");
                s->shm = false;
            }
        } else if (id >= 0) {
            shmctl(id, IPC_RMID, nullptr);
        }
    }
    if (!w.pixels) w.pixels = static_cast<unsigned char*>(calloc(bytes, 1));
    if (!w.pixels) return false;
    w.width = width;
    w.height = height;
    return true;
}

// ---- Composing (never under the window system's lock) ----

// The children of `hwnd`, bottom to top.
std::vector<HWND> ChildrenOf(HWND hwnd) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c && out.size() < 4096; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    std::reverse(out.begin(), out.end());
    return out;
}

// Copies the pixels of `hwnd` and of its visible children, with `hwnd` at (x, y) of the
// picture, inside `clip`. Windows are opaque and their areas rectangles, so each is a copy of
// rows; the windows' surfaces are read as plain memory, never through cairo, whose surface
// records the window's own thread changes while it draws.
void ComposeWindow(XWin& w, HWND hwnd, int x, int y, RECT clip, int depth) {
    int width = 0, height = 0;
    if (!WindowClientSize(hwnd, &width, &height) || width <= 0 || height <= 0) return;
    RECT area{x, y, x + width, y + height};
    if (!IntersectRect(&area, &area, &clip)) return;
    if (cairo_surface_t* surface = win32::WindowReferenceSurface(hwnd)) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        RECT inSurface{x, y, x + cairo_image_surface_get_width(surface),
                       y + cairo_image_surface_get_height(surface)};
        RECT copy;
        if (data && IntersectRect(&copy, &area, &inSurface)) {
            // A play port draws its pictures into the surface under the picture lock: the copy
            // takes a whole picture. The window's own thread paints without it (a later paint
            // is presented again), so these reads stay racy on purpose and the thread checker
            // is told so.
            win32::LockPictureShared(surface);
            IGNORE_PIXEL_READS_BEGIN();
            const size_t bytes = size_t(copy.right - copy.left) * 4;
            for (int row = copy.top; row < copy.bottom; row++)
                memcpy(w.pixels + (size_t(row) * w.width + copy.left) * 4,
                       data + size_t(row - y) * stride + size_t(copy.left - x) * 4, bytes);
            IGNORE_PIXEL_READS_END();
            win32::UnlockPictureShared(surface);
        }
        cairo_surface_destroy(surface);
    }
    if (depth >= 64) return;
    for (HWND c : ChildrenOf(hwnd)) {
        if (!(GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT r{}, p{};
        if (!GetWindowRect(c, &r) || !GetWindowRect(hwnd, &p)) continue;
        ComposeWindow(w, c, x + r.left - p.left, y + r.top - p.top, area, depth + 1);
    }
}

// Merges overlapping rectangles (tiles side by side stay apart); past 32 of them, their bounds.
void AddDamage(std::vector<RECT>& damage, RECT r) {
    for (size_t i = 0; i < damage.size();) {
        RECT both;
        if (IntersectRect(&both, &damage[i], &r)) {
            UnionRect(&r, &r, &damage[i]);
            damage.erase(damage.begin() + static_cast<long>(i));
            i = 0;
        } else {
            i++;
        }
    }
    damage.push_back(r);
    if (damage.size() > 32) {
        RECT all = damage[0];
        for (const RECT& d : damage) UnionRect(&all, &all, &d);
        damage.assign(1, all);
    }
}

// Sends a rectangle of the picture to the server.
void Put(Session* s, XWin& w, const RECT& r) {
    int rw = r.right - r.left, rh = r.bottom - r.top;
    if (rw <= 0 || rh <= 0) return;
    uint8_t depth = s->screen->root_depth;
    if (w.segment) {
        xcb_shm_put_image(s->conn, w.xid, s->gc, static_cast<uint16_t>(w.width),
                          static_cast<uint16_t>(w.height), static_cast<uint16_t>(r.left),
                          static_cast<uint16_t>(r.top), static_cast<uint16_t>(rw), static_cast<uint16_t>(rh),
                          static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, w.segment, 0);
    } else {
        // In bands that fit one request.
        size_t rowBytes = size_t(rw) * 4;
        int rowsPerPut = std::max(1, static_cast<int>((s->maxRequestBytes - 64) / rowBytes));
        std::vector<unsigned char> band;
        for (int y = r.top; y < r.bottom; y += rowsPerPut) {
            int rows = std::min(rowsPerPut, r.bottom - y);
            band.resize(rowBytes * rows);
            for (int i = 0; i < rows; i++)
                memcpy(band.data() + rowBytes * i, w.pixels + (size_t(y + i) * w.width + r.left) * 4,
                       rowBytes);
            xcb_put_image(s->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w.xid, s->gc, static_cast<uint16_t>(rw),
                          static_cast<uint16_t>(rows), static_cast<int16_t>(r.left), static_cast<int16_t>(y),
                          0, depth, static_cast<uint32_t>(band.size()), band.data());
        }
    }
    std::lock_guard<std::mutex> lock(g_mu);
    (w.segment ? g_stats.sharedPuts : g_stats.plainPuts)++;
    g_stats.pixelsSent += uint64_t(rw) * rh;
}

// Composes and sends the damaged rectangles of one X window; true when anything was sent.
// The deepest window of the tree of `top` that shows the whole rectangle `r` (in `top`'s
// coordinates) with nothing of another window over it there: composing from it gives the
// rectangle's picture, since windows are opaque. Its origin in `top` goes to `x`, `y`.
HWND CoveringWindow(HWND top, const RECT& r, int* x, int* y) {
    HWND at = top;
    RECT topRect{};
    if (!GetWindowRect(top, &topRect)) return top;
    RECT screen = r;
    OffsetRect(&screen, topRect.left, topRect.top);
    for (int depth = 0; depth < 64; depth++) {
        std::vector<HWND> children = ChildrenOf(at);
        HWND inside = nullptr;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            RECT c{}, both{};
            if (!(GetWindowLongA(*it, GWL_STYLE) & WS_VISIBLE) || !GetWindowRect(*it, &c) ||
                !IntersectRect(&both, &c, &screen))
                continue;
            // The topmost child there: it holds the rectangle whole, or composing starts here.
            if (EqualRect(&both, &screen)) inside = *it;
            break;
        }
        if (!inside) break;
        at = inside;
    }
    RECT a{};
    GetWindowRect(at, &a);
    *x = a.left - topRect.left;
    *y = a.top - topRect.top;
    return at;
}

// Sends a rectangle straight from the surface of `from` (a window without visible children
// whose pixels live in shared memory, at (x, y) of the picture): no copy on our side. The
// surface is kept in `held`, with its picture lock held shared, until the server has read it,
// so that no play port draws its next picture while the server copies this one.
bool PutShared(Session* s, XWin& w, HWND from, int x, int y, const RECT& r,
               std::vector<cairo_surface_t*>& held) {
    if (!s->shm) return false;
    for (HWND c : ChildrenOf(from))
        if (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) return false;
    cairo_surface_t* surface = win32::WindowReferenceSurface(from);
    if (!surface) return false;
    auto* shared = static_cast<SharedPixels*>(cairo_surface_get_user_data(surface, &kSharedPixels));
    const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    RECT src{r.left - x, r.top - y, r.right - x, r.bottom - y};
    if (!shared || src.left < 0 || src.top < 0 || src.right > sw || src.bottom > sh) {
        cairo_surface_destroy(surface);
        return false;
    }
    xcb_shm_seg_t segment = 0;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (shared->session == g_sessionNumber) segment = shared->segment;
    }
    if (!segment) {
        segment = xcb_generate_id(s->conn);
        xcb_generic_error_t* error = xcb_request_check(
            s->conn, xcb_shm_attach_checked(s->conn, segment, static_cast<uint32_t>(shared->shmId), 1));
        if (error) {
            free(error);
            cairo_surface_destroy(surface);
            return false;
        }
        std::lock_guard<std::mutex> lock(g_mu);
        shared->session = g_sessionNumber;
        shared->segment = segment;
    }
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    win32::LockPictureShared(surface);
    xcb_shm_put_image(s->conn, w.xid, s->gc, static_cast<uint16_t>(sw), static_cast<uint16_t>(sh),
                      static_cast<uint16_t>(src.left), static_cast<uint16_t>(src.top),
                      static_cast<uint16_t>(rw), static_cast<uint16_t>(rh), static_cast<int16_t>(r.left),
                      static_cast<int16_t>(r.top), s->screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      segment, 0);
    std::lock_guard<std::mutex> lock(g_mu);
    g_stats.sharedPuts++;
    g_stats.pixelsSent += uint64_t(rw) * rh;
    held.push_back(surface);
    return true;
}

// Composes and sends the damaged rectangles of one X window; true when anything was sent.
bool PresentWindow(Session* s, XWin& w, std::vector<cairo_surface_t*>& held) {
    if (!w.mapped || w.damage.empty()) return false;
    int width = w.placed.right - w.placed.left, height = w.placed.bottom - w.placed.top;
    if (!EnsureBuffer(s, w, width, height)) return false;
    RECT bounds{0, 0, width, height};
    std::vector<RECT> composed;
    bool direct = false;
    for (RECT r : w.damage) {
        if (!IntersectRect(&r, &r, &bounds)) continue;
        int x = 0, y = 0;
        HWND from = CoveringWindow(w.hwnd, r, &x, &y);
        if (from != w.hwnd && PutShared(s, w, from, x, y, r, held)) {
            direct = true;
            continue;
        }
        if (from == w.hwnd) {  // black where no window's pixels are, as in memory
            for (int row = r.top; row < r.bottom; row++)
                memset(w.pixels + (size_t(row) * w.width + r.left) * 4, 0, size_t(r.right - r.left) * 4);
        }
        ComposeWindow(w, from, x, y, r, 0);
        composed.push_back(r);
    }
    for (const RECT& r : composed) Put(s, w, r);
    w.damage.clear();
    return direct || !composed.empty();
}

// ---- Windows ----

void Publish(Session* s) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_byX.clear();
    g_xOf.clear();
    g_holderOf.clear();
    for (auto& [hwnd, w] : s->windows) {
        g_byX[w.xid] = WindowOfX{hwnd, !w.override && !w.embedded, w.embedded, w.placed, 0};
        g_xOf[hwnd] = w.xid;
    }
    for (auto& [hwnd, h] : s->holders) g_holderOf[hwnd] = h.xid;
}

void DestroyX(Session* s, XWin& w, bool serverGone) {
    FreeBuffer(s, w);
    if (!serverGone) xcb_destroy_window(s->conn, w.xid);
}

// An X window of ours tagged with `handle`, searched from the root down (cached).
xcb_window_t FindTagged(Session* s, int handle) {
    auto cached = s->foundTags.find(handle);
    if (cached != s->foundTags.end()) return cached->second;
    std::vector<xcb_window_t> queue{s->screen->root};
    for (size_t i = 0; i < queue.size() && i < 20000; i++) {
        xcb_window_t x = queue[i];
        if (i > 0) {
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                s->conn, xcb_get_property(s->conn, 0, x, s->atomTag, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            bool match = p && p->format == 32 && xcb_get_property_value_length(p) == 4 &&
                         *static_cast<int32_t*>(xcb_get_property_value(p)) == handle;
            free(p);
            if (match) {
                s->foundTags[handle] = x;
                return x;
            }
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(s->conn, xcb_query_tree(s->conn, x), nullptr);
        if (!tree) continue;
        xcb_window_t* children = xcb_query_tree_children(tree);
        queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree));
        free(tree);
    }
    return 0;
}

// Whether a top-level window floats over the others without a window manager's frame: tool,
// topmost and non-activating windows (tips, the layout panel, full screen) and pop-ups with
// neither caption nor system menu (menus, drop-downs, drag pictures). Windows with a caption
// or a system menu (main windows, dialogs) are left to the window manager.
bool FloatsFree(HWND hwnd) {
    LONG style = GetWindowLongA(hwnd, GWL_STYLE), ex = GetWindowLongA(hwnd, GWL_EXSTYLE);
    if (ex & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE)) return true;
    return !(style & (WS_CAPTION | WS_SYSMENU)) && !(ex & WS_EX_APPWINDOW);
}

xcb_window_t CreateX(Session* s, xcb_window_t xparent, const RECT& r, bool overrideRedirect, bool input) {
    xcb_window_t xid = xcb_generate_id(s->conn);
    // Our top-level windows are painted whole by us: no background. A holder is black where
    // the other process's window leaves it uncovered.
    uint32_t mask =
        (input ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (input)
        events |= XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                  XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
    uint32_t values[] = {input ? uint32_t(XCB_BACK_PIXMAP_NONE) : s->screen->black_pixel,
                         overrideRedirect ? 1u : 0u, events};
    int width = std::max(1, static_cast<int>(r.right - r.left)),
        height = std::max(1, static_cast<int>(r.bottom - r.top));
    xcb_create_window(s->conn, s->screen->root_depth, xid, xparent, static_cast<int16_t>(r.left),
                      static_cast<int16_t>(r.top), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->screen->root_visual,
                      mask, values);
    return xid;
}

xcb_void_cookie_t Configure(Session* s, xcb_window_t xid, const RECT& r) {
    uint32_t values[] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                         static_cast<uint32_t>(std::max(1, static_cast<int>(r.right - r.left))),
                         static_cast<uint32_t>(std::max(1, static_cast<int>(r.bottom - r.top)))};
    return xcb_configure_window(
        s->conn, xid,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
}

bool CoversMonitor(Session* s, const RECT& r) {
    for (const auto& m : s->monitors)
        if (r.left <= m.rcMonitor.left && r.top <= m.rcMonitor.top && r.right >= m.rcMonitor.right &&
            r.bottom >= m.rcMonitor.bottom)
            return true;
    return false;
}

// Whether this is the program the person works with: they pressed a button on it since another
// program took the keyboard, or the keyboard is in one of its X windows. `*time` is when to
// take the keyboard for their work here: at that press, so that a take that comes late (the
// presenter runs after the press, later still on a busy machine) never overrides a change of
// the keyboard made after it, such as another program taking it on a click there (the server
// ignores a take older than the last change); else at the server's present time.
bool PersonWorksHere(Session* s, xcb_timestamp_t* time) {
    *time = XCB_CURRENT_TIME;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_pressedHere) {
            *time = g_pressTime;
            return true;
        }
    }
    xcb_get_input_focus_reply_t* f =
        xcb_get_input_focus_reply(s->conn, xcb_get_input_focus(s->conn), nullptr);
    const xcb_window_t focus = f ? f->focus : XCB_NONE;
    free(f);
    return std::any_of(s->windows.begin(), s->windows.end(),
                       [focus](const auto& entry) { return entry.second.xid == focus; });
}

// Whether an X window of ours is shown on the server (it and its ancestors are mapped).
bool Viewable(Session* s, xcb_window_t xid) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(s->conn, xcb_get_window_attributes(s->conn, xid), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

// Where the X window holding a window of this process placed inside another process's
// window is on the screen: the origin of that window's screen coordinates. The other process's
// window may have moved since the last round.
void UpdateForeignOrigin(Session* s, const XWin& w) {
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        s->conn, xcb_translate_coordinates(s->conn, w.xparent, s->screen->root, 0, 0), nullptr);
    if (t) SetForeignParentOrigin(w.hwnd, POINT{t->dst_x, t->dst_y});
    free(t);
}

// Where a window manager put a window, until the window system's rectangle has caught up
// with it (or for two seconds, should it never): the presenter asks the server for no other
// place meanwhile, or it would undo the manager's move with an older one.
struct ServerPlace {
    RECT rect;
    Clock::time_point when;
};

std::map<HWND, ServerPlace>& g_serverPlaces = *new std::map<HWND, ServerPlace>;

// How the presenter treats the window system's rectangle `r` of a window the server may
// have moved: 0 ask the server for it, 1 take it as it is (the server has it), 2 wait.
int ServerPlaceOf(HWND hwnd, const RECT& r) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_serverPlaces.find(hwnd);
    if (it == g_serverPlaces.end()) return 0;
    if (SameRect(it->second.rect, r)) {
        g_serverPlaces.erase(it);
        return 1;
    }
    if (Clock::now() - it->second.when > std::chrono::seconds(2)) {
        g_serverPlaces.erase(it);
        return 0;
    }
    return 2;
}

void NoteConfigure(xcb_window_t xid, xcb_void_cookie_t cookie) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_configureSeq[xid] = static_cast<uint16_t>(cookie.sequence);
}

void SetCardinal(Session* s, xcb_window_t xid, xcb_atom_t property, uint32_t value) {
    xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, xid, property, XCB_ATOM_CARDINAL, 32, 1, &value);
}

// The X window a window manager manages for the one that holds `xid` (an X window of ours
// placed inside another program's window): the nearest ancestor the manager marked with
// WM_STATE, or without a manager the one that is a child of the root. `xid` itself when the
// tree cannot be read.
xcb_window_t ManagedAncestor(Session* s, xcb_window_t xid) {
    xcb_window_t at = xid;
    for (int depth = 0; depth < 32; depth++) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(s->conn, xcb_query_tree(s->conn, at), nullptr);
        if (!tree) return xid;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (at != xid) {
            xcb_get_property_reply_t* state = xcb_get_property_reply(
                s->conn, xcb_get_property(s->conn, 0, at, s->atomWmState, s->atomWmState, 0, 1), nullptr);
            const bool managed = state && state->type == s->atomWmState;
            free(state);
            if (managed) return at;
        }
        if (parent == s->screen->root || parent == XCB_NONE) return at;
        at = parent;
    }
    return xid;
}

// A new X window for a top-level window, with the properties a window manager reads.
XWin MakeTopLevel(Session* s, HWND hwnd, xcb_window_t xparent, const RECT& r, bool embedded) {
    XWin w;
    w.hwnd = hwnd;
    w.xparent = xparent;
    w.embedded = embedded;
    w.override = !embedded && FloatsFree(hwnd);
    w.xid = CreateX(s, xparent, r, w.override, true);
    w.placed = r;
    w.title = TitleOf(hwnd);
    SetText(s, w.xid, w.title);
    SetCardinal(s, w.xid, s->atomPid, static_cast<uint32_t>(getpid()));
    xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, w.xid, s->atomProtocols, XCB_ATOM_ATOM, 32, 1,
                        &s->atomDelete);
    // WM_NORMAL_HINTS: the program chose the position and size.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
    hints[1] = static_cast<uint32_t>(r.left);
    hints[2] = static_cast<uint32_t>(r.top);
    hints[3] = static_cast<uint32_t>(r.right - r.left);
    hints[4] = static_cast<uint32_t>(r.bottom - r.top);
    xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, w.xid, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    auto o = owner ? s->windows.find(owner) : s->windows.end();
    if (o != s->windows.end()) {
        // An owned window stays above its owner: a window manager keeps it above the window it
        // manages for the owner, which for an owner placed inside another program's window is
        // that program's window, not ours inside it.
        xcb_window_t transientFor = o->second.embedded ? ManagedAncestor(s, o->second.xid) : o->second.xid;
        xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, w.xid, s->atomTransient, XCB_ATOM_WINDOW, 32, 1,
                            &transientFor);
    }
    if (!w.override && !embedded) {
        // What a window manager needs to treat the window as on Windows: an owned window is a
        // dialog, and a window without a caption draws all it shows itself (a skinned
        // dialog's own title and close button), so the manager adds no frame or title.
        xcb_atom_t type = owner ? s->atomTypeDialog : s->atomTypeNormal;
        xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, w.xid, s->atomType, XCB_ATOM_ATOM, 32, 1, &type);
        if ((GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) {
            // flags MWM_HINTS_DECORATIONS, functions, decorations none, input mode, status
            const uint32_t motif[5] = {2, 0, 0, 0, 0};
            xcb_change_property(s->conn, XCB_PROP_MODE_REPLACE, w.xid, s->atomMotifHints, s->atomMotifHints,
                                32, 5, motif);
        }
    }
    return w;
}

// Brings the X windows in line with the window system's visible top-level windows. Returns
// whether something waits to be resolved (a holding window of another process not found yet).
bool Reconcile(Session* s, bool allDirty) {
    std::vector<xcb_window_t> lost;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        lost.swap(g_lost);
    }
    for (xcb_window_t xid : lost) {
        for (auto it = s->windows.begin(); it != s->windows.end(); ++it) {
            if (it->second.xid != xid) continue;
            DestroyX(s, it->second, true);
            s->windows.erase(it);
            break;
        }
        for (auto it = s->foundTags.begin(); it != s->foundTags.end();)
            it = it->second == xid ? s->foundTags.erase(it) : std::next(it);
    }
    bool unresolved = false;
    std::vector<HWND> visible = VisibleTopLevelWindows();
    for (auto it = s->windows.begin(); it != s->windows.end();) {
        if (std::find(visible.begin(), visible.end(), it->first) != visible.end()) {
            ++it;
        } else if (IsWindow(it->first)) {
            if (it->second.mapped) xcb_unmap_window(s->conn, it->second.xid);
            it->second.mapped = false;
            it->second.keyboard = false;
            ++it;
        } else {
            DestroyX(s, it->second, false);
            it = s->windows.erase(it);
        }
    }
    // Windows placed inside windows of other processes first: the others move with them.
    std::stable_partition(visible.begin(), visible.end(), [](HWND h) {
        HWND parent = GetParent(h);
        return parent && !IsWindow(parent);
    });
    for (HWND hwnd : visible) {
        // A top-level window at its place on the screen; an embedded one at its place in the
        // holding X window.
        RECT r{};
        int x = 0, y = 0, width = 0, height = 0;
        const bool embedded = EmbeddedWindowPlace(hwnd, &x, &y, &width, &height);
        if (embedded)
            r = RECT{x, y, x + width, y + height};
        else if (!GetWindowRect(hwnd, &r))
            continue;
        xcb_window_t xparent = s->screen->root;
        if (embedded) {
            xparent = FindTagged(s, HandleToInt(GetParent(hwnd)));
            if (!xparent) {
                unresolved = true;
                continue;
            }
        }
        auto it = s->windows.find(hwnd);
        if (it != s->windows.end() && it->second.xparent != xparent) {
            DestroyX(s, it->second, false);
            s->windows.erase(it);
            it = s->windows.end();
            // What a window manager did with the old X window is nothing to the new one.
            std::lock_guard<std::mutex> lock(g_mu);
            g_serverPlaces.erase(hwnd);
        }
        if (it == s->windows.end()) {
            it = s->windows.emplace(hwnd, MakeTopLevel(s, hwnd, xparent, r, embedded)).first;
        } else if (!SameRect(it->second.placed, r)) {
            // A place the server (its window manager) gave the window is not asked for again:
            // the manager would move its frame by the decoration once more.
            int server = ServerPlaceOf(hwnd, r);
            if (server == 0) NoteConfigure(it->second.xid, Configure(s, it->second.xid, r));
            if (server != 2) {
                it->second.placed = r;
                it->second.damage.assign(1, RECT{0, 0, r.right - r.left, r.bottom - r.top});
            }
        }
        XWin& w = it->second;
        if (!w.mapped) {
            xcb_map_window(s->conn, w.xid);
            w.mapped = true;
            w.damage.assign(1, RECT{0, 0, r.right - r.left, r.bottom - r.top});
        }
        // A floating window that activates takes the server's keyboard once it is full screen
        // (Esc ends it), or once it is the active window (the layout panel) of the program the
        // person works with (a program they do not work with takes nothing from the one they
        // do, as on Windows): no window manager hands the keyboard to a window of its kind. So
        // it hears from the server when another program takes the keyboard, and with it the
        // activation. A managed window (a dialog opened from a click) takes it the same way once
        // it is active, as soon as it shows: without a window manager nobody else gives it, and
        // a manager may keep it with the window the person clicked.
        const bool managed = !w.override && !embedded;
        const bool activates =
            managed || (w.override && !(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE));
        const bool fullScreen = w.override && CoversMonitor(s, r);
        xcb_timestamp_t when = XCB_CURRENT_TIME;  // a full-screen window takes it at once
        bool keyboard =
            activates &&
            (fullScreen || (GetForegroundWindow() == hwnd && (w.keyboard || PersonWorksHere(s, &when))));
        if (keyboard && !w.keyboard) {
            // A window manager maps a managed window when it is ready: until then, the next round.
            if (managed && !Viewable(s, w.xid))
                keyboard = false;
            else
                xcb_set_input_focus(s->conn, XCB_INPUT_FOCUS_POINTER_ROOT, w.xid, when);
        }
        w.keyboard = keyboard;
        if (allDirty) w.damage.assign(1, RECT{0, 0, r.right - r.left, r.bottom - r.top});
        std::string title = TitleOf(hwnd);
        if (title != w.title) {
            w.title = title;
            SetText(s, w.xid, title);
        }
        if (embedded) UpdateForeignOrigin(s, w);
    }

    // The holding windows.
    std::vector<HWND> parents = EmbeddingParents();
    for (auto it = s->holders.begin(); it != s->holders.end();) {
        bool keep =
            std::find(parents.begin(), parents.end(), it->first) != parents.end() && IsWindow(it->first);
        if (keep) {
            ++it;
            continue;
        }
        xcb_destroy_window(s->conn, it->second.xid);
        it = s->holders.erase(it);
    }
    for (HWND parent : parents) {
        HWND top = TopLevelOf(parent);
        auto t = s->windows.find(top);
        RECT pr{}, tr{};
        bool shown = IsWindowVisible(parent) && t != s->windows.end() && t->second.mapped &&
                     GetWindowRect(parent, &pr) && GetWindowRect(top, &tr);
        auto h = s->holders.find(parent);
        if (!shown) {
            if (h != s->holders.end() && h->second.mapped) {
                xcb_unmap_window(s->conn, h->second.xid);
                h->second.mapped = false;
            }
            continue;
        }
        RECT r{pr.left - tr.left, pr.top - tr.top, pr.right - tr.left, pr.bottom - tr.top};
        if (h != s->holders.end() && h->second.xparent != t->second.xid) {
            xcb_destroy_window(s->conn, h->second.xid);
            s->holders.erase(h);
            h = s->holders.end();
        }
        if (h == s->holders.end()) {
            Holder holder;
            holder.xparent = t->second.xid;
            holder.xid = CreateX(s, holder.xparent, r, false, false);
            holder.placed = r;
            SetCardinal(s, holder.xid, s->atomTag, static_cast<uint32_t>(HandleToInt(parent)));
            h = s->holders.emplace(parent, holder).first;
        } else if (!SameRect(h->second.placed, r)) {
            Configure(s, h->second.xid, r);
            h->second.placed = r;
        }
        if (!h->second.mapped) {
            xcb_map_window(s->conn, h->second.xid);
            h->second.mapped = true;
        }
    }

    // Floating windows stack as the window system stacks them, over the managed ones.
    std::vector<xcb_window_t> stacking;
    for (HWND hwnd : VisibleTopLevelWindows()) {
        auto it = s->windows.find(hwnd);
        if (it != s->windows.end() && it->second.override && it->second.mapped)
            stacking.push_back(it->second.xid);
    }
    if (stacking != s->stacking) {
        uint32_t above = XCB_STACK_MODE_ABOVE;
        for (xcb_window_t xid : stacking)
            xcb_configure_window(s->conn, xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        s->stacking = stacking;
    }
    Publish(s);
    return unresolved;
}

// Adds what a window system change damaged to its top-level X window.
void Damage(Session* s, HWND hwnd, const Pending& p) {
    HWND top = TopLevelOf(hwnd);
    auto it = s->windows.find(top);
    if (it == s->windows.end()) return;
    XWin& w = it->second;
    RECT whole{0, 0, w.placed.right - w.placed.left, w.placed.bottom - w.placed.top};
    if (p.layout) {
        w.damage.assign(1, whole);
        return;
    }
    RECT hr{}, tr{};
    if (!GetWindowRect(hwnd, &hr) || !GetWindowRect(top, &tr)) return;
    int dx = hr.left - tr.left, dy = hr.top - tr.top;
    auto add = [&](RECT r) {
        OffsetRect(&r, dx, dy);
        if (IntersectRect(&r, &r, &whole)) AddDamage(w.damage, r);
    };
    if (p.drawn) add(RECT{0, 0, hr.right - hr.left, hr.bottom - hr.top});
    for (const RECT& r : p.rects) add(r);
}

// The shortest time between two frames of a window drawing now, a little less to absorb
// jitter; 0 when none draws steadily.
double FramePeriodLocked(Clock::time_point now) {
    double best = 0;
    for (auto it = g_rates.begin(); it != g_rates.end();) {
        if (now - it->second.last > std::chrono::seconds(1)) {
            it = g_rates.erase(it);
            continue;
        }
        if (it->second.intervalMs > 0 && (best == 0 || it->second.intervalMs < best))
            best = it->second.intervalMs;
        ++it;
    }
    return std::min(best * 0.9, 100.0);
}

void PresenterLoop(Session* s) {
    bool unresolved = false;
    Clock::time_point lastPresent{};
    for (;;) {
        std::map<HWND, Pending> pending;
        std::vector<xcb_shm_seg_t> retired;
        bool allDirty;
        uint64_t noted;
        {
            std::unique_lock<std::mutex> lock(g_mu);
            g_cv.wait_for(lock, std::chrono::milliseconds(unresolved ? 50 : 250), [] {
                return g_stop || g_layout || g_allDirty || !g_pending.empty() || !g_lost.empty() ||
                       !g_retired.empty();
            });
            if (g_stop) return;
            if (!g_layout && !g_allDirty && !g_pending.empty()) {
                auto due = lastPresent + std::chrono::microseconds(
                                             static_cast<int64_t>(FramePeriodLocked(Clock::now()) * 1000));
                if (Clock::now() < due && g_cv.wait_until(lock, due, [] { return g_stop; })) return;
            }
            pending.swap(g_pending);
            retired.swap(g_retired);
            allDirty = g_allDirty;
            g_layout = g_allDirty = false;
            noted = g_noted;
        }
        for (xcb_shm_seg_t segment : retired) xcb_shm_detach(s->conn, segment);
        unresolved = Reconcile(s, allDirty);
        for (const auto& [hwnd, p] : pending) Damage(s, hwnd, p);
        bool sent = false;
        std::vector<cairo_surface_t*> held;
        for (auto& [hwnd, w] : s->windows) sent = PresentWindow(s, w, held) || sent;
        // One round trip: the server has taken every put, so the buffers may be drawn again.
        free(xcb_get_input_focus_reply(s->conn, xcb_get_input_focus(s->conn), nullptr));
        for (cairo_surface_t* surface : held) {
            win32::UnlockPictureShared(surface);
            cairo_surface_destroy(surface);
        }
        auto now = Clock::now();
        std::lock_guard<std::mutex> lock(g_mu);
        if (sent) {
            lastPresent = now;
            g_stats.presents++;
            for (const auto& [hwnd, p] : pending) {
                if (!p.drawn) continue;
                double ms = MsBetween(p.since, now);
                g_stats.latencySamples++;
                g_stats.latencyTotalMs += ms;
                g_stats.latencyMaxMs = std::max(g_stats.latencyMaxMs, ms);
            }
        }
        g_done = noted;
        g_cv.notify_all();
    }
}

void EventLoop(Session* s) {
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(s->conn);
        if (!event) {
            LogLine(4, "screen: the connection to the X server %s was lost", s->name.c_str());
            return;
        }
        bool stop;
        std::shared_ptr<const std::function<void(int)>> pressHook;
        {
            std::lock_guard<std::mutex> lock(g_mu);
            stop = g_stop;
            pressHook = g_pressHook;
        }
        if (!stop && pressHook && (event->response_type & 0x7f) == XCB_BUTTON_PRESS)
            (*pressHook)(reinterpret_cast<xcb_button_press_event_t*>(event)->detail);
        if (!stop) HandleEvent(event);
        free(event);
        if (stop) return;
    }
}

// The monitors of the server (RandR), each with its part of the work area (_NET_WORKAREA).
std::vector<win32::testing::Monitor> ServerMonitors(Session* s) {
    std::vector<win32::testing::Monitor> monitors;
    xcb_connection_t* c = s->conn;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        xcb_randr_get_monitors_reply_t* r =
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, s->screen->root, 1), nullptr);
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                RECT m{it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height};
                monitors.push_back({m, m, it.data->primary != 0});
            }
            free(r);
        }
    }
    if (monitors.empty()) {
        RECT m{0, 0, s->screen->width_in_pixels, s->screen->height_in_pixels};
        monitors.push_back({m, m, true});
    }
    if (std::none_of(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; }))
        monitors.front().primary = true;
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, s->screen->root, s->atomWorkArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (p && p->format == 32 && xcb_get_property_value_length(p) >= 16) {
        const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
        RECT work{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                  static_cast<LONG>(v[1] + v[3])};
        for (auto& m : monitors) {
            RECT in;
            if (IntersectRect(&in, &m.rcMonitor, &work)) m.rcWork = in;
        }
    }
    free(p);
    return monitors;
}

bool UsableScreen(xcb_connection_t* c, xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24) return false;
    bool bits32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) bits32 = f.data->bits_per_pixel == 32;
    bool rgb = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                rgb = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                      v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    return bits32 && rgb;
}

// The window the event thread is woken with when the session ends.
xcb_window_t g_wakeWindow = 0;

// The screen the settings ask for, looked up once (unless a program attached one itself).
std::atomic<bool> g_decided{false};

void AutoAttach() {
    if (g_decided.exchange(true)) return;
    const char* mode = std::getenv("WIN32_SCREEN");
    const char* display = std::getenv("DISPLAY");
    bool want = (mode && strcmp(mode, "x11") == 0) || ((!mode || !*mode) && display && *display);
    if (want) screen::Attach(nullptr);
}

}  // namespace

bool FindWindowOfX(uint32_t xid, WindowOfX* out) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_byX.find(xid);
    if (it == g_byX.end()) return false;
    *out = it->second;
    auto seq = g_configureSeq.find(xid);
    out->configureSeq = seq == g_configureSeq.end() ? 0 : seq->second;
    return true;
}

void Exposed(HWND hwnd, const RECT& rect) {
    std::lock_guard<std::mutex> lock(g_mu);
    Pending& p = g_pending[hwnd];
    if (p.rects.empty() && !p.drawn && !p.layout) p.since = Clock::now();
    p.rects.push_back(rect);
    g_cv.notify_all();
}

void PlacedOnServer(HWND hwnd, const RECT& rect) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_serverPlaces[hwnd] = ServerPlace{rect, Clock::now()};
}

bool LatestServerPlace(HWND hwnd, RECT* rect) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_serverPlaces.find(hwnd);
    if (it == g_serverPlaces.end()) return false;
    *rect = it->second.rect;
    return true;
}

void Lost(uint32_t xid) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_lost.push_back(xid);
    g_cv.notify_all();
}

void PressedHere(uint32_t serverTime) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_pressedHere = true;
    g_pressTime = serverTime;
}

void KeyboardTakenElsewhere() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_pressedHere = false;
}

}  // namespace win32::detail::x11

namespace win32::detail {

cairo_surface_t* NewWindowSurface(int width, int height) {
    using namespace x11;
    if (g_sharedSurfaces.load(std::memory_order_relaxed) && width * height >= kSharedPixelsArea) {
        int id = shmget(IPC_PRIVATE, size_t(width) * height * 4, IPC_CREAT | 0600);
        void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        // Marked for removal at once: it goes with the last process that has it attached.
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        if (at != reinterpret_cast<void*>(-1)) {
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                static_cast<unsigned char*>(at), CAIRO_FORMAT_RGB24, width, height, width * 4);
            auto* shared = new SharedPixels;
            shared->shmId = id;
            shared->data = at;
            if (cairo_surface_set_user_data(surface, &kSharedPixels, shared, ReleaseSharedPixels) ==
                CAIRO_STATUS_SUCCESS) {
                AttachPictureLock(surface);
                return surface;
            }
            cairo_surface_destroy(surface);
            shmdt(at);
            delete shared;
        }
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    AttachPictureLock(surface);
    return surface;
}

void ScreenNotify(HWND hwnd, bool drawn) {
    using namespace x11;
    NoteWindowChange();
    if (!g_active.load(std::memory_order_acquire)) {
        AutoAttach();
        if (!g_active.load(std::memory_order_acquire)) return;
    }
    bool stale = !drawn && !IsWindow(hwnd);
    auto now = Clock::now();
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_session) return;
    g_noted++;
    if (stale) {
        g_allDirty = true;
    } else {
        auto [it, fresh] = g_pending.try_emplace(hwnd);
        if (fresh) it->second.since = now;
        if (drawn) {
            it->second.drawn = true;
            DrawRate& rate = g_rates[hwnd];
            if (rate.last != Clock::time_point{}) {
                double ms = MsBetween(rate.last, now);
                rate.intervalMs = rate.intervalMs > 0 ? rate.intervalMs * 0.8 + ms * 0.2 : ms;
            }
            rate.last = now;
        } else {
            it->second.layout = true;
            g_layout = true;
        }
    }
    g_cv.notify_all();
}

}  // namespace win32::detail

namespace win32::screen {

using namespace win32::detail::x11;

bool Attach(const char* display) {
    g_decided = true;
    Detach();
    int number = 0;
    xcb_connection_t* c = xcb_connect(display, &number);
    if (!c || xcb_connection_has_error(c)) {
        win32::detail::LogLine(4, "screen: cannot reach the X server %s", display ? display : "of DISPLAY");
        if (c) xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = nullptr;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; xcb_screen_next(&it), i++)
        if (i == number) screen = it.data;
    if (!screen || !UsableScreen(c, screen)) {
        win32::detail::LogLine(4, "screen: the X server's pixels are not 24-bit true colour in 32 bits");
        xcb_disconnect(c);
        return false;
    }
    auto* s = new Session;
    s->conn = c;
    s->screen = screen;
    const char* name = display ? display : std::getenv("DISPLAY");
    s->name = name ? name : "";
    s->gc = xcb_generate_id(c);
    uint32_t noExposures = 0;
    xcb_create_gc(c, s->gc, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    const char* useShm = std::getenv("WIN32_SCREEN_SHM");
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (shm && shm->present && !(useShm && strcmp(useShm, "0") == 0)) {
        xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        s->shm = v != nullptr;
        free(v);
    }
    s->maxRequestBytes = std::min<uint32_t>(xcb_get_maximum_request_length(c), 1u << 22) * 4;
    s->atomTag = Atom(c, "_WIN32_HWND");
    s->atomProtocols = Atom(c, "WM_PROTOCOLS");
    s->atomDelete = Atom(c, "WM_DELETE_WINDOW");
    s->atomNetName = Atom(c, "_NET_WM_NAME");
    s->atomUtf8 = Atom(c, "UTF8_STRING");
    s->atomPid = Atom(c, "_NET_WM_PID");
    s->atomTransient = Atom(c, "WM_TRANSIENT_FOR");
    s->atomWorkArea = Atom(c, "_NET_WORKAREA");
    s->atomWmState = Atom(c, "WM_STATE");
    s->atomType = Atom(c, "_NET_WM_WINDOW_TYPE");
    s->atomTypeDialog = Atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
    s->atomTypeNormal = Atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    s->atomMotifHints = Atom(c, "_MOTIF_WM_HINTS");
    g_wakeWindow = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, g_wakeWindow, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    std::vector<win32::testing::Monitor> monitors = ServerMonitors(s);
    s->monitors = monitors;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_session = s;
        g_sessionNumber++;
        g_stop = false;
        g_layout = true;
        g_allDirty = true;
        g_pending.clear();
        g_rates.clear();
        g_lost.clear();
        g_pressedHere = false;
        g_stats = Stats{};
    }
    win32::testing::SetMonitors(monitors);
    InputStart(c, screen->root, s->atomProtocols, s->atomDelete);
    xcb_flush(c);
    s->presenter = std::thread(PresenterLoop, s);
    s->events = std::thread(EventLoop, s);
    g_sharedSurfaces = s->shm;
    g_active = true;
    // The X windows go before the process's other objects do.
    static std::once_flag atExit;
    std::call_once(atExit, [] { atexit([] { Detach(); }); });
    win32::detail::LogLine(2, "screen: windows show on the X server %s (%s)", s->name.c_str(),
                           s->shm ? "shared memory" : "plain images");
    return true;
}

void Detach() {
    Session* s;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        s = g_session;
        if (!s) return;
        g_stop = true;
        g_cv.notify_all();
    }
    g_active = false;
    g_sharedSurfaces = false;
    s->presenter.join();
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.window = g_wakeWindow;
    wake.format = 32;
    wake.type = XCB_ATOM_NONE;
    xcb_send_event(s->conn, 0, g_wakeWindow, 0, reinterpret_cast<const char*>(&wake));
    xcb_flush(s->conn);
    s->events.join();
    InputStop();
    for (auto& [hwnd, w] : s->windows) DestroyX(s, w, false);
    for (auto& [hwnd, h] : s->holders) xcb_destroy_window(s->conn, h.xid);
    xcb_destroy_window(s->conn, g_wakeWindow);
    xcb_flush(s->conn);
    xcb_disconnect(s->conn);
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_session = nullptr;
        g_stop = false;
        g_pending.clear();
        g_rates.clear();
        g_byX.clear();
        g_xOf.clear();
        g_holderOf.clear();
        g_configureSeq.clear();
        g_lost.clear();
        g_retired.clear();
        g_serverPlaces.clear();
        g_cv.notify_all();
    }
    delete s;
    win32::testing::ResetMonitors();
}

bool Attached() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_session != nullptr;
}

const char* DisplayName() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_session ? g_session->name.c_str() : "";
}

uint32_t XWindowOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_xOf.find(hwnd);
    return it == g_xOf.end() ? 0 : it->second;
}

uint32_t XWindowHoldingEmbedded(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_holderOf.find(hwnd);
    return it == g_holderOf.end() ? 0 : it->second;
}

bool ReadBackToPng(HWND hwnd, const char* path) {
    HWND top = TopLevelOf(hwnd);
    RECT hr{}, tr{};
    if (!path || !GetWindowRect(hwnd, &hr) || !GetWindowRect(top, &tr)) return false;
    xcb_window_t xid = XWindowOf(top);
    std::unique_lock<std::mutex> lock(g_mu);
    if (!g_session || !xid) return false;
    xcb_connection_t* c = g_session->conn;
    lock.unlock();  // the session lives until Detach, which the caller does not run meanwhile
    int width = hr.right - hr.left, height = hr.bottom - hr.top;
    if (width <= 0 || height <= 0) return false;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xid, static_cast<int16_t>(hr.left - tr.left),
                      static_cast<int16_t>(hr.top - tr.top), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), ~0u),
        nullptr);
    bool ok = image && xcb_get_image_data_length(image) == width * height * 4;
    if (ok) {
        cairo_surface_t* picture = cairo_image_surface_create_for_data(
            xcb_get_image_data(image), CAIRO_FORMAT_RGB24, width, height, width * 4);
        ok = cairo_surface_write_to_png(picture, path) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(picture);
    }
    free(image);
    return ok;
}

bool GrabInput(HWND hwnd, DWORD realMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(realMs);
    if (!WaitPresented(realMs)) return false;
    xcb_window_t xid = XWindowOf(hwnd);
    std::unique_lock<std::mutex> lock(g_mu);
    if (!g_session || !xid) return false;
    xcb_connection_t* c = g_session->conn;
    lock.unlock();  // the session lives until Detach, which the caller does not run meanwhile
    const uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;
    // Another client's grab (a menu of its own, a key held in a drag) ends soon: try again.
    uint8_t pointer = XCB_GRAB_STATUS_ALREADY_GRABBED, keyboard = XCB_GRAB_STATUS_ALREADY_GRABBED;
    for (;;) {
        if (pointer != XCB_GRAB_STATUS_SUCCESS) {
            xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
                c,
                xcb_grab_pointer(c, 0, xid, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                 XCB_NONE, XCB_CURRENT_TIME),
                nullptr);
            pointer = r ? r->status : uint8_t(XCB_GRAB_STATUS_NOT_VIEWABLE);
            free(r);
        }
        if (keyboard != XCB_GRAB_STATUS_SUCCESS) {
            xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
                c, xcb_grab_keyboard(c, 0, xid, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr);
            keyboard = r ? r->status : uint8_t(XCB_GRAB_STATUS_NOT_VIEWABLE);
            free(r);
        }
        if (pointer == XCB_GRAB_STATUS_SUCCESS && keyboard == XCB_GRAB_STATUS_SUCCESS) return true;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    win32::detail::LogLine(4,
                           "screen: the pop-up %d did not get the server's input (pointer %d, keyboard %d)",
                           HandleToInt(hwnd), pointer, keyboard);
    return false;
}

void UngrabInput() {
    std::unique_lock<std::mutex> lock(g_mu);
    if (!g_session) return;
    xcb_connection_t* c = g_session->conn;
    lock.unlock();
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
}

bool WaitPresented(DWORD realMs) {
    std::unique_lock<std::mutex> lock(g_mu);
    if (!g_session) return false;
    uint64_t target = ++g_noted;
    g_layout = true;  // a round even when nothing changed, so the windows are in line
    g_cv.notify_all();
    return g_cv.wait_for(lock, std::chrono::milliseconds(realMs), [&] {
        return !g_session || g_done >= target;
    }) && g_session;
}

Stats GetStats() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_stats;
}

void ResetStats() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_stats = Stats{};
}

void SetPressHook(std::function<void(int button)> hook) {
    auto shared = hook ? std::make_shared<const std::function<void(int)>>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> lock(g_mu);
    g_pressHook = std::move(shared);
}

bool UsesSharedMemory() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_session && g_session->shm;
}

}  // namespace win32::screen
