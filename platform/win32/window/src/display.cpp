// Windows of two processes on one display. The process whose window sits inside a window of
// another process serves, over a Unix socket, what it shows in that window's area (the
// embedded window and its own pop-ups over it) and takes clicks there; the embedding process
// fetches the picture when it composes its window tree and pastes it at its place.
//
// Both ends run on one machine, so numbers travel in its own byte order. A request is four
// 32-bit integers {kind, embedded window handle, a, b}:
//   kind 1, picture of the parent's client area of size a x b: answered with width and height
//           and width * height pixels of 32 bits (premultiplied ARGB, transparent where the
//           serving process shows nothing), row after row; 0 x 0 when the window is not
//           embedded (stale, or placed in none of our windows);
//   kind 2, a click at (a, b) of that area, kind 3 the mouse moved there: answered with 1 when
//           one of the serving process's windows took it, else 0;
//   kind 4, text typed on the keyboard: b bytes of UTF-8 follow (at most 4096), each becomes a
//           WM_CHAR to the window with the keyboard (the focus window within the window
//           clicked last, else the focus window of the embedded window's thread); answered
//           like 2;
//   kind 5, a wait of at most a milliseconds (up to 5000) for a change of what the serving
//           process shows: a 64-bit change number follows; answered with the process's change
//           number (64 bits) once it is past the one sent, or when the time is up; 0 when the
//           window is not embedded. Each change (a window drew, moved, showed, hid, ...) adds
//           one; the first number is 1.
// The area is the parent's client area: its corner is where the serving process knows that
// area to be on the screen (ForeignParentOrigin: from the X server when the windows are on
// one, else the screen's origin), so its embedded window stands at its place in the parent
// and its pop-ups are shown where they are on the screen.
#include "win32/display.h"

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "faultcap/faultcap.h"
#include "internal.h"
#include "sockfolder/sockfolder.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace win32::detail {
namespace {

constexpr int kMaxSide = 16384;
constexpr int kReplyWaitMs = 5000;
constexpr int kSocketBuffer = 4 << 20;  // the serving process paints through its UI thread first

struct Embedded {
    DWORD process = 0;
    HWND child = nullptr;
};

std::mutex g_mu;
std::map<HWND, Embedded> g_embedded;  // parent window -> window of another process inside it

std::string DisplayFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/win32-display";
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/win32-display-" + std::to_string(geteuid());
}

// The display folder, opened; not open (logged) when it is not a private folder of this user
// or cannot be made (when `create`). A folder that does not exist is not logged: nobody
// serves yet.
sockfolder::Folder OpenDisplayFolder(bool create) {
    sockfolder::Folder folder = sockfolder::Folder::Open(DisplayFolder(), create);
    if (!folder.is_open() && (create || folder.error_number() != ENOENT))
        LogLine(4, "display: %s", folder.error().c_str());
    return folder;
}

std::string SocketName(DWORD process) {
    return std::to_string(process);
}

// Removes the sockets left in the folder by processes that were killed: the socket of a
// process that no longer exists, when nobody listens on it.
void RemoveSocketsOfEndedProcesses(const sockfolder::Folder& folder) {
    const int listed = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) close(listed);
        return;
    }
    std::vector<std::string> ended;
    while (dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const unsigned long pid = strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == 0 || pid > INT_MAX) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ended.push_back(entry->d_name);
    }
    closedir(listing);
    for (const std::string& name : ended) {
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return;
        if (folder.Connect(probe, name) != 0 && errno == ECONNREFUSED) folder.Remove(name);
        close(probe);
    }
}

bool SendAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes, waiting at most `waitMs` for each piece.
bool ReceiveAll(int fd, void* data, size_t size, int waitMs) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

enum RequestKind : int32_t { kPicture = 1, kClick = 2, kMove = 3, kText = 4, kWaitForChange = 5 };
constexpr int kMaxText = 4096;
constexpr int kMaxChangeWaitMs = 5000;

// The changes of what this process shows, counted for the processes that wait for one. Never
// destroyed: a waiting thread may still hold it while the process ends.
struct ChangeCount {
    std::mutex mu;
    std::condition_variable changed;
    std::atomic<uint64_t> number{1};
    std::atomic<int> waiters{0};
};
ChangeCount& Changes() {
    static ChangeCount* changes = new ChangeCount;
    return *changes;
}

// The change number once it is past `after`, or after `waitMs`.
uint64_t WaitForChange(uint64_t after, int waitMs) {
    ChangeCount& changes = Changes();
    changes.waiters.fetch_add(1);
    {
        std::unique_lock<std::mutex> lock(changes.mu);
        changes.changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                                 [&] { return changes.number.load() > after; });
    }
    changes.waiters.fetch_sub(1);
    return changes.number.load();
}

struct Request {
    int32_t kind = 0;
    int32_t handle = 0;
    int32_t a = 0;
    int32_t b = 0;
};

// The top-level window a window belongs to (itself, or the top of its parent chain).
HWND TopLevelOf(HWND hwnd) {
    for (HWND parent; hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) && (parent = GetParent(hwnd));)
        hwnd = parent;
    return hwnd;
}

// The visible top-level windows bottom to top, each owned window above its owner, as a
// desktop keeps them (an owner raised later does not cover its dialogs).
std::vector<HWND> StackedTopLevelWindows() {
    std::vector<HWND> windows = VisibleTopLevelWindows();
    for (size_t i = 0; i < windows.size();) {
        HWND owner = TopLevelOf(GetWindow(windows[i], GW_OWNER));
        auto at = owner ? std::find(windows.begin() + i + 1, windows.end(), owner) : windows.end();
        if (at == windows.end()) {
            i++;
            continue;
        }
        HWND owned = windows[i];
        size_t owner_index = static_cast<size_t>(at - windows.begin());
        windows.erase(windows.begin() + i);
        windows.insert(windows.begin() + owner_index, owned);  // just above its owner
    }
    return windows;
}

// What this process shows in a width x height area with its corner at `origin` of the screen,
// bottom to top (the caller destroys its reference). The serving thread keeps the surface of a
// screen-sized area from one request to the next of the same size (a fresh surface of
// megabytes costs more in page faults than the drawing), and draws each window tree straight
// into it.
cairo_surface_t* ComposeArea(POINT origin, int width, int height) {
    constexpr long kKeptPixels = 4096L * 2160;
    static cairo_surface_t* kept = nullptr;  // the serving thread's only
    if (kept &&
        (cairo_image_surface_get_width(kept) != width || cairo_image_surface_get_height(kept) != height)) {
        cairo_surface_destroy(kept);
        kept = nullptr;
    }
    cairo_surface_t* area =
        kept ? cairo_surface_reference(kept) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (!kept && long{width} * height <= kKeptPixels) kept = cairo_surface_reference(area);
    cairo_t* cr = cairo_create(area);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (HWND top : StackedTopLevelWindows()) {
        RECT rect{};
        if (!GetWindowRect(top, &rect)) continue;
        OffsetRect(&rect, -origin.x, -origin.y);
        if (rect.right <= 0 || rect.bottom <= 0 || rect.left >= width || rect.top >= height) continue;
        PaintTree(top);
        ComposeTreeInto(top, cr, rect.left, rect.top);
    }
    cairo_destroy(cr);
    cairo_surface_flush(area);
    return area;
}

// Gives a click or a mouse move to the topmost window of this process at a point of the screen.
// The top-level window that took the last click: it has the keyboard, as a click makes a
// desktop's window active. Read and written on the serving thread only.
HWND g_keyboardWindow = nullptr;

// Where typed text goes: the focus window of the window that took the last click when the
// focus lies in it, else that window itself; without a click, the thread's focus window.
HWND KeyboardTarget(HWND embedded) {
    HWND focus = KeyboardTargetOfThreadOf(embedded);
    if (!g_keyboardWindow || !IsWindow(g_keyboardWindow) || !IsWindowVisible(g_keyboardWindow)) return focus;
    if (focus && (focus == g_keyboardWindow || IsChild(g_keyboardWindow, focus))) return focus;
    return g_keyboardWindow;
}

bool PointerAt(int kind, int x, int y) {
    std::vector<HWND> windows = StackedTopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        RECT rect{};
        if (!GetWindowRect(*it, &rect) || x < rect.left || y < rect.top || x >= rect.right ||
            y >= rect.bottom)
            continue;
        if (!IsWindowEnabled(*it)) return false;
        if (kind == kClick) g_keyboardWindow = *it;
        HWND target = kind == kClick ? testing::Click(*it, x - rect.left, y - rect.top)
                                     : testing::MouseMove(*it, x - rect.left, y - rect.top);
        return target != nullptr;
    }
    // Over none of this process's windows: their hover ends.
    if (kind == kMove) PointerLeft(POINT{x, y});
    return false;
}

// Answers one request; true when the connection was handed to a thread of its own (which
// closes it), false when the caller closes it.
bool Answer(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        LogLine(4, "display: a peer of another user was refused");
        return false;
    }
    Request request;
    if (!ReceiveAll(fd, &request, sizeof request, 2000)) return false;
    int buffer = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // Points of the parent's area, counted from where the process knows it on the screen.
    POINT origin{0, 0};
    bool embedded = ForeignParentOrigin(IntToHandle<HWND>(request.handle), &origin);
    if (request.kind == kClick || request.kind == kMove) {
        int32_t taken =
            embedded && PointerAt(request.kind, origin.x + request.a, origin.y + request.b) ? 1 : 0;
        SendAll(fd, &taken, sizeof taken);
        return false;
    }
    if (request.kind == kWaitForChange) {
        uint64_t after = 0;
        if (!ReceiveAll(fd, &after, sizeof after, 2000)) return false;
        const int waitMs = std::clamp(request.a, 0, kMaxChangeWaitMs);
        if (!embedded) {
            const uint64_t none = 0;
            SendAll(fd, &none, sizeof none);
            return false;
        }
        // On a thread of its own, so pictures, clicks and text are answered meanwhile.
        try {
            std::thread([fd, after, waitMs] {
                const uint64_t number = WaitForChange(after, waitMs);
                SendAll(fd, &number, sizeof number);
                close(fd);
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    if (request.kind == kText) {
        if (request.b < 0 || request.b > kMaxText) return false;
        std::string text(static_cast<size_t>(request.b), '\0');
        if (!ReceiveAll(fd, text.data(), text.size(), 2000)) return false;
        HWND target = embedded ? KeyboardTarget(IntToHandle<HWND>(request.handle)) : nullptr;
        if (target) testing::TypeText(text, target);
        int32_t taken = target ? 1 : 0;
        SendAll(fd, &taken, sizeof taken);
        return false;
    }
    if (request.kind != kPicture) return false;
    bool sized = request.a > 0 && request.b > 0 && request.a <= kMaxSide && request.b <= kMaxSide;
    cairo_surface_t* area = embedded && sized ? ComposeArea(origin, request.a, request.b) : nullptr;
    int32_t size[2] = {area ? request.a : 0, area ? request.b : 0};
    bool ok = SendAll(fd, size, sizeof size);
    if (!area) return false;
    const unsigned char* data = cairo_image_surface_get_data(area);
    int stride = cairo_image_surface_get_stride(area);
    if (stride == size[0] * 4) {
        ok = ok && SendAll(fd, data, size_t(stride) * size[1]);  // the whole picture in one write
    } else {
        for (int y = 0; ok && y < size[1]; y++) ok = SendAll(fd, data + y * stride, size_t(size[0]) * 4);
    }
    cairo_surface_destroy(area);
    return false;
}

void Serve(int listener) {
    FaultCap_PrepareThread();
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            LogLine(4, "display: accept failed: %s", strerror(errno));
            return;
        }
        if (!Answer(fd)) close(fd);
    }
}

// Connects to a process's display server and sends a request; -1 when nobody serves.
int Ask(DWORD process, const Request& request) {
    const sockfolder::Folder folder = OpenDisplayFolder(false);
    if (!folder.is_open()) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int buffer = kSocketBuffer;  // a picture passes in a few writes, not hundreds
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (folder.Connect(fd, SocketName(process)) != 0) {
        // Nobody listens: the socket of a process that was killed.
        if (errno == ECONNREFUSED) folder.Remove(SocketName(process));
        close(fd);
        return -1;
    }
    if (!SendAll(fd, &request, sizeof request)) {
        close(fd);
        return -1;
    }
    return fd;
}

// What window `child` of process `process` shows in an area of width x height.
bool Fetch(DWORD process, HWND child, int width, int height, std::vector<uint32_t>* pixels) {
    int fd = Ask(process, {kPicture, HandleToInt(child), width, height});
    int32_t size[2] = {};
    bool ok =
        fd >= 0 && ReceiveAll(fd, size, sizeof size, kReplyWaitMs) && size[0] == width && size[1] == height;
    if (ok) {
        if (pixels->size() < size_t(width) * height) pixels->resize(size_t(width) * height);
        ok = ReceiveAll(fd, pixels->data(), size_t(width) * height * 4, kReplyWaitMs);
    }
    if (fd >= 0) close(fd);
    if (!ok) LogLine(4, "display: no picture of window %d of process %u", HandleToInt(child), process);
    return ok;
}

std::optional<Embedded> EmbeddedIn(HWND parent) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_embedded.find(parent);
    if (it == g_embedded.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void NoteWindowChange() {
    ChangeCount& changes = Changes();
    changes.number.fetch_add(1);
    if (changes.waiters.load() > 0) {
        std::lock_guard<std::mutex> lock(changes.mu);
        changes.changed.notify_all();
    }
}

void ServeEmbeddedWindows() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Lives as long as the process, like the window table it reads.
        static sockfolder::Folder folder;
        folder = OpenDisplayFolder(true);
        if (!folder.is_open()) return;
        RemoveSocketsOfEndedProcesses(folder);
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) return;
        static const std::string name = SocketName(static_cast<DWORD>(getpid()));
        folder.Remove(name);  // left by an earlier process of the same id
        if (folder.Bind(listener, name) != 0 || listen(listener, 4) != 0) {
            LogLine(4, "display: cannot serve on %s/%s: %s", folder.path().c_str(), name.c_str(),
                    strerror(errno));
            close(listener);
            return;
        }
        // A process that ends normally takes its socket with it; one that is killed leaves it
        // to the next asker, or to the next process that starts serving.
        atexit([] { folder.Remove(name); });
        std::thread(Serve, listener).detach();
    });
}

void PasteEmbeddedWindows(HWND root, cairo_surface_t* picture) {
    std::vector<std::pair<HWND, Embedded>> embedded;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        for (auto it = g_embedded.begin(); it != g_embedded.end();) {
            if (!IsWindow(it->first)) {
                it = g_embedded.erase(it);
                continue;
            }
            if (it->first == root || IsChild(root, it->first)) embedded.emplace_back(*it);
            ++it;
        }
    }
    for (const auto& [parent, child] : embedded) {
        int width = 0, height = 0;
        if (!IsWindowVisible(parent) || !WindowClientSize(parent, &width, &height) || width <= 0 ||
            height <= 0 || width > kMaxSide || height > kMaxSide)
            continue;
        // Kept between pictures: a fresh buffer of megabytes costs more in page faults than
        // the transfer itself.
        thread_local std::vector<uint32_t> pixels;
        if (!Fetch(child.process, child.child, width, height, &pixels)) continue;
        POINT origin{0, 0};
        MapWindowPoints(parent, root, &origin, 1);
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
        cairo_t* cr = cairo_create(picture);
        cairo_set_source_surface(cr, source, origin.x, origin.y);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(source);
    }
    cairo_surface_flush(picture);
}

std::vector<HWND> EmbeddingParents() {
    std::lock_guard<std::mutex> lock(g_mu);
    std::vector<HWND> parents;
    for (const auto& entry : g_embedded) parents.push_back(entry.first);
    return parents;
}

}  // namespace win32::detail

namespace win32 {

BOOL EmbedWindowOfProcess(HWND parent, DWORD processId, HWND child) {
    if (!IsWindow(parent)) return FALSE;
    std::lock_guard<std::mutex> lock(detail::g_mu);
    if (processId == 0 || !child)
        detail::g_embedded.erase(parent);
    else
        detail::g_embedded[parent] = {processId, child};
    detail::ScreenNotify(parent, false);
    return TRUE;
}

namespace {

BOOL AskEmbedded(HWND parent, int kind, int x, int y, const std::string& text = {}) {
    std::optional<detail::Embedded> embedded = detail::EmbeddedIn(parent);
    if (!embedded) return FALSE;
    int fd = detail::Ask(embedded->process, {kind, HandleToInt(embedded->child), x, y});
    if (fd >= 0 && !text.empty() && !detail::SendAll(fd, text.data(), text.size())) {
        close(fd);
        return FALSE;
    }
    int32_t taken = 0;
    bool ok = fd >= 0 && detail::ReceiveAll(fd, &taken, sizeof taken, detail::kReplyWaitMs);
    if (fd >= 0) close(fd);
    return ok && taken == 1;
}

}  // namespace

uint64_t WaitForEmbeddedChange(HWND parent, uint64_t after, int waitMs) {
    std::optional<detail::Embedded> embedded = detail::EmbeddedIn(parent);
    if (!embedded) return 0;
    waitMs = std::clamp(waitMs, 0, detail::kMaxChangeWaitMs);
    int fd =
        detail::Ask(embedded->process, {detail::kWaitForChange, HandleToInt(embedded->child), waitMs, 0});
    if (fd < 0) return 0;
    uint64_t number = 0;
    const bool ok = detail::SendAll(fd, &after, sizeof after) &&
                    detail::ReceiveAll(fd, &number, sizeof number, waitMs + detail::kReplyWaitMs);
    close(fd);
    return ok ? number : 0;
}

BOOL ClickEmbeddedWindow(HWND parent, int x, int y) {
    return AskEmbedded(parent, detail::kClick, x, y);
}

BOOL MoveOverEmbeddedWindow(HWND parent, int x, int y) {
    return AskEmbedded(parent, detail::kMove, x, y);
}

BOOL TypeIntoEmbeddedWindow(HWND parent, const char* text) {
    size_t length = text ? strlen(text) : 0;
    if (length == 0 || length > size_t(detail::kMaxText)) return FALSE;
    return AskEmbedded(parent, detail::kText, 0, static_cast<int>(length), text);
}

}  // namespace win32
