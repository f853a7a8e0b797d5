/*
 * Runs an Xvfb child process and answers questions about it, with queries made over short-lived
 * xcb connections through OnServer. A query lambda fills a local captured by reference, so an
 * unreachable server or a missing reply leaves the default (0, false, empty) as the answer. No
 * server state is cached: two calls in a row can see different window trees, and the waiting
 * methods rely on that by asking again until a deadline. Test programs and xdotool are spawned
 * with DISPLAY set to the server's name, so the server must be up before them; a child that does
 * not end in time is killed and reaped.
 */
#include "xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace xserver {
namespace {

// Waits for a child to end, at most `ms`; true when it did.
bool Reap(int pid, int ms, int* status) {
    // Polls with WNOHANG every 5 ms instead of blocking, so the limit holds. After true the pid is
    // released and must not be waited for or signalled again; after false the child is still the
    // caller's to end.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        usleep(5000);
    }
    return false;
}

xcb_atom_t AtomOf(xcb_connection_t* c, const char* name) {
    // The 0 is only_if_exists: a name no client has used yet is created, so the result is 0 only
    // when the request itself fails. xcb replies are malloc'd and belong to the caller, hence the
    // free, which accepts null.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
}

// Runs `query` on a connection of its own to the X server `display`; nothing when the server
// cannot be reached.
template <typename Query>
void OnServer(const std::string& display, Query&& query) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // disconnect is needed either way. The query has finished before the disconnect, which is why
    // lambdas may capture locals by reference.
    if (!xcb_connection_has_error(c)) query(c);
    xcb_disconnect(c);
}

// An X event as the 32 bytes SendEvent carries (a shorter one padded with zeros).
using EventBytes = std::array<char, 32>;
template <typename Event>
EventBytes AsEvent(const Event& e) {
    // xcb_send_event reads 32 bytes whatever the event's type. A SelectionClear struct has 16, so
    // passing it directly would read past its end; a type larger than 32 would overflow the array
    // and is stopped at compile time.
    static_assert(sizeof(Event) <= sizeof(EventBytes));
    EventBytes bytes{};
    std::memcpy(bytes.data(), &e, sizeof e);
    return bytes;
}

// Sends `window` the event `make` builds, from a client connection of its own (so the event's
// send bit is set); true once the server has passed it on.
bool SendFromClient(const std::string& display, uint32_t window,
                    const std::function<EventBytes(xcb_connection_t*)>& make) {
    bool ok = false;
    OnServer(display, [&](xcb_connection_t* c) {
        EventBytes event = make(c);
        // With an empty event mask the server delivers to the client that created the window,
        // whatever events that client selected. The checked request waits for the server's answer,
        // so the event is processed before OnServer disconnects; a window that is gone gives an
        // error and false.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, event.data()));
        ok = error == nullptr;
        free(error);
    });
    return ok;
}

// What a pipe holds at least (Linux).
constexpr size_t kPipeBytes = 65536;

// This process's environment with DISPLAY naming `display`.
std::vector<std::string> EnvironmentOn(const std::string& display) {
    std::vector<std::string> env{"DISPLAY=" + display};
    // An inherited DISPLAY is left out, since with two entries it would be up to the program which
    // one counts. The comparison includes the equals sign, so a variable whose name merely begins
    // with DISPLAY is kept.
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    return env;
}

// The null-terminated array of the strings' characters, as exec takes them.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    // The pointers refer into the strings themselves: `strings` must outlive the result and must
    // not change after this call.
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<uint32_t> ReadFrom(const std::string& display, uint32_t window, bool root, int x, int y,
                               int width, int height) {
    std::vector<uint32_t> out;
    OnServer(display, [&](xcb_connection_t* c) {
        // For the whole screen the caller's window id is ignored and replaced by the root of the
        // first screen.
        if (root) window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                                              static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                              static_cast<uint16_t>(height), ~0u),
                                nullptr);
        // The size check accepts only 4 bytes per pixel: a 2 x 3 rectangle must give 24 bytes. A
        // failed request, such as one for an unmapped window or a rectangle reaching off the
        // screen, has no reply and leaves `out` empty.
        if (image && xcb_get_image_data_length(image) == width * height * 4) {
            const uint32_t* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
            out.assign(data, data + size_t(width) * height);
            // At depth 24 the top byte of each pixel carries no colour and may hold anything;
            // clearing it lets tests compare with plain 0x00RRGGBB values.
            for (uint32_t& p : out) p &= 0xFFFFFF;
        }
        free(image);
    });
    return out;
}

}  // namespace

// `name_` is set as the very last step, and ok() looks only at it, so each early return leaves the
// object not ok with `error_` filled. Xvfb may be running even then, and the destructor still ends
// it through `pid_`.
Xvfb::Xvfb(int width, int height) {
    int fds[2];
    // Close-on-exec keeps both ends out of other children the test starts. The duplicate made for
    // Xvfb as descriptor 3 does not carry the flag and so survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The write end is handed to Xvfb as descriptor 3; it writes the display number there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset matters because the queries here connect and leave: without it the server resets
    // when its last client goes, which would wipe root properties such as the one SetWorkArea
    // writes.
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    // The parent's copy of the write end has to go, or the read below would never see end of file
    // if Xvfb died without writing.
    close(fds[1]);
    if (spawned != 0) {
        // After a failed spawn the pid is unspecified; -1 keeps the destructor from signalling
        // some other process. posix_spawnp returns the error number, so strerror takes `spawned`,
        // not errno.
        pid_ = -1;
        close(fds[0]);
        error_ = std::string("cannot start Xvfb: ") + strerror(spawned);
        return;
    }
    char number[32] = {};
    size_t used = 0;
    pollfd pfd{fds[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads one byte at a time up to the newline: "99\n" leaves `used` at 2 and gives the name
    // ":99". The poll wakes every 200 ms so that the 20 s deadline is checked even when nothing
    // arrives, and the bound keeps the index inside `number`.
    while (used < sizeof number - 1 && std::chrono::steady_clock::now() < end && poll(&pfd, 1, 200) >= 0) {
        if (!(pfd.revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(fds[0], number + used, 1);
        if (n <= 0 || number[used] == '\n') break;
        used++;
    }
    close(fds[0]);
    if (used == 0) {
        error_ = "Xvfb did not tell its display number";
        return;
    }
    name_ = std::string(":") + std::string(number, used);
}

Xvfb::~Xvfb() {
    // Without a child there is nothing to end, and kill with -1 would signal every process the
    // user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    if (!Reap(pid_, 5000, &status)) {
        // SIGKILL cannot be caught, so this last wait may block without a limit; it leaves no
        // zombie behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

std::vector<uint32_t> Xvfb::Read(uint32_t window, int x, int y, int width, int height) const {
    return ReadFrom(name_, window, false, x, y, width, height);
}

std::vector<uint32_t> Xvfb::ReadScreen(int x, int y, int width, int height) const {
    return ReadFrom(name_, 0, true, x, y, width, height);
}

bool Xvfb::Geometry(uint32_t window, int* x, int* y, int* width, int* height) const {
    bool ok = false;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        // GetGeometry gives a position relative to the parent, which is the frame once a window
        // manager has put the window in one. Translating the window's own (0, 0) to the root gives
        // the place on the screen. The root id comes from the first reply, so the two requests run
        // in turn.
        xcb_translate_coordinates_reply_t* t =
            g ? xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, g->root, 0, 0),
                                                nullptr)
              : nullptr;
        if (g && t) {
            *x = t->dst_x;
            *y = t->dst_y;
            *width = g->width;
            *height = g->height;
            ok = true;
        }
        free(t);
        free(g);
    });
    return ok;
}

uint32_t Xvfb::WaitForWindow(const std::function<uint32_t()>& find, int ms) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // `find` is called at least once, even with `ms` at 0.
    do {
        uint32_t window = find();
        // Reading one pixel is the test for being shown: the server refuses GetImage for a window
        // that is not viewable. It also refuses a pixel off the screen, so a window whose top left
        // corner lies outside is not counted as shown.
        if (window && !Read(window, 0, 0, 1, 1).empty()) return window;
        usleep(10000);
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

bool Xvfb::Xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> env = EnvironmentOn(name_);
    std::vector<std::string> args{"xdotool"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointer arrays are built only after `env` and `args` are complete, because a later
    // insertion could move the strings they point to.
    std::vector<char*> envp = Pointers(env), argv = Pointers(args);
    int pid;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    // xdotool gets 20 s; one that hangs is killed and reaped here, and the call counts as failed.
    if (!Reap(pid, 20000, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace xserver

namespace xserver {

bool Xvfb::Close(uint32_t window) const {
    // True means that the server took the message, not that the window has closed: the owning
    // program decides what to do with it, and may ignore it or ask the user first. Tests have to
    // wait for the effect.
    return SendFromClient(name_, window, [window](xcb_connection_t* c) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.window = window;
        e.format = 32;
        e.type = AtomOf(c, "WM_PROTOCOLS");
        e.data.data32[0] = AtomOf(c, "WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        return AsEvent(e);
    });
}

uint32_t Xvfb::TopmostWindow() const {
    std::vector<TopLevel> shown = TopLevels();
    // The list runs from bottom to top, the order QueryTree gives, so the last entry is the
    // topmost.
    return shown.empty() ? 0 : shown.back().window;
}

std::vector<TopLevel> Xvfb::TopLevels() const {
    std::vector<TopLevel> shown;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (tree) {
            xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); i++) {
                // A window can vanish between the tree query and these requests. Its replies are
                // then null and it is skipped, while the rest of the list is still built.
                xcb_get_window_attributes_reply_t* a =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
                xcb_get_geometry_reply_t* g =
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
                if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE)
                    shown.push_back(
                        TopLevel{children[i], g->x, g->y, g->width, g->height, a->override_redirect != 0});
                free(g);
                free(a);
            }
            free(tree);
        }
    });
    return shown;
}

bool Xvfb::OverrideRedirect(uint32_t window) const {
    bool yes = false;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        yes = a && a->override_redirect;
        free(a);
    });
    return yes;
}

uint32_t Xvfb::TransientFor(uint32_t window) const {
    uint32_t owner = 0;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, AtomOf(c, "WM_TRANSIENT_FOR"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        // A missing property, or one of a type other than WINDOW, comes back with no value bytes;
        // only a full 4-byte id is read, so the cast never touches absent data.
        if (p && xcb_get_property_value_length(p) == 4)
            owner = *static_cast<uint32_t*>(xcb_get_property_value(p));
        free(p);
    });
    return owner;
}

bool Xvfb::SetWorkArea(int x, int y, int width, int height) const {
    bool ok = false;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // _NET_WORKAREA holds x, y, width and height for each desktop; four values therefore
        // describe a single desktop.
        uint32_t area[4] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                            static_cast<uint32_t>(height)};
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, AtomOf(c, "_NET_WORKAREA"),
                                           XCB_ATOM_CARDINAL, 32, 4, area));
        ok = error == nullptr;
        free(error);
    });
    return ok;
}

uint32_t Xvfb::SelectionOwner(const std::string& selection) const {
    uint32_t owner = 0;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, AtomOf(c, selection.c_str())), nullptr);
        if (r) owner = r->owner;
        free(r);
    });
    return owner;
}

uint32_t Xvfb::WaitForSelectionOwner(const std::string& selection, uint32_t other, int ms) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        uint32_t owner = SelectionOwner(selection);
        // Passing the present owner as `other` makes this wait for a takeover. A window that takes
        // the selection again while already owning it is not noticed, since only the window id is
        // compared.
        if (owner && owner != other) return owner;
        usleep(10000);
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

bool Xvfb::SendSelectionClear(uint32_t window, const std::string& selection) const {
    return SendFromClient(name_, window, [window, &selection](xcb_connection_t* c) {
        xcb_selection_clear_event_t e{};
        e.response_type = XCB_SELECTION_CLEAR;
        e.time = XCB_CURRENT_TIME;
        // In this event `owner` is the window losing the selection. Sending it changes nothing in
        // the server's own record, so SelectionOwner still names the same window afterwards.
        e.owner = window;
        e.selection = AtomOf(c, selection.c_str());
        return AsEvent(e);
    });
}

Program::Program(const Xvfb& x, const std::vector<std::string>& arguments, const std::string& input) {
    if (arguments.empty() || input.size() > kPipeBytes) {
        error_ = arguments.empty() ? "no program named" : "an input larger than a pipe holds";
        return;
    }
    // The input waits in the pipe before the program starts: writing never blocks, and never
    // meets a reader that went.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // Nothing reads yet, so the input has to fit the pipe whole; 65536 bytes just do. With an
    // empty input write returns 0, which equals the size, and the program finds end of file at
    // once.
    bool written = write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    // Closing the only write end is what lets the program see the end of its input after the last
    // byte.
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        error_ = "the input could not be written";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = EnvironmentOn(x.name()), args = arguments;
    std::vector<char*> envp = Pointers(env), argv = Pointers(args);
    int spawned = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        // Resetting `pid_` makes started() false and keeps Wait and the destructor away from a
        // process that never existed.
        pid_ = -1;
        error_ = "cannot start " + args[0] + ": " + strerror(spawned);
    }
}

int Program::Wait(int ms) {
    if (pid_ <= 0) return -1;
    // `reaped_` and `status_` keep the outcome, so a later Wait returns the same status without
    // waiting for a pid that is already released. A program that exits with 3 gives 3 each time;
    // one ended by a signal gives -1.
    if (!reaped_) reaped_ = Reap(pid_, ms, &status_);
    return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

Program::~Program() {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ <= 0 || reaped_) return;
    // A window manager given the chance to end tidily leaves the server as it found it.
    kill(pid_, SIGTERM);
    if (!Reap(pid_, 5000, &status_)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

}  // namespace xserver

namespace xserver {

namespace {

std::string NameOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string name;
    if (p) name.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
    free(p);
    return name;
}

}  // namespace

std::vector<Xvfb::Floating> Xvfb::FloatingWindows() const {
    std::vector<Floating> out;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); i++) {
            const xcb_window_t window = xcb_query_tree_children(tree)[i];
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
            // As in TopLevels, windows that vanish during the walk have null replies and are
            // passed over.
            if (a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) {
                xcb_get_property_reply_t* pid = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, window, AtomOf(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                    nullptr);
                out.push_back(Floating{window, g->x, g->y, g->width, g->height, NameOf(c, window),
                                       pid && xcb_get_property_value_length(pid) == 4
                                           ? *static_cast<int32_t*>(xcb_get_property_value(pid))
                                           : 0});
                free(pid);
            }
            free(g);
            free(a);
        }
        free(tree);
    });
    return out;
}

uint32_t Xvfb::WindowNamed(const std::string& name) const {
    std::vector<uint32_t> found = WindowsNamed(name);
    // The search goes level by level, so the first match is one nearest to the root.
    return found.empty() ? 0 : found.front();
}

std::vector<uint32_t> Xvfb::WindowsNamed(const std::string& name) const {
    std::vector<uint32_t> found;
    OnServer(name_, [&](xcb_connection_t* c) {
        std::vector<xcb_window_t> queue{xcb_setup_roots_iterator(xcb_get_setup(c)).data->root};
        // A breadth-first walk over a vector that grows while it is read, which is why it uses an
        // index and not iterators. The root at index 0 is never matched, only expanded.
        for (size_t i = 0; i < queue.size(); i++) {
            if (i > 0 && NameOf(c, queue[i]) == name) {
                xcb_get_window_attributes_reply_t* a =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, queue[i]), nullptr);
                // Viewable means that the window and all its ancestors are mapped, so a window
                // inside a hidden frame is not reported. Its children are still searched.
                if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) found.push_back(queue[i]);
                free(a);
            }
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, queue[i]), nullptr);
            if (!tree) continue;
            xcb_window_t* children = xcb_query_tree_children(tree);
            queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
    });
    return found;
}

bool Xvfb::Framed(uint32_t window) const {
    bool framed = false;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        // Only the parent is compared, so this should be asked of a window that was created as a
        // child of the root; a window nested by its own program would count as framed too.
        framed = tree && tree->parent != tree->root;
        free(tree);
    });
    return framed;
}

bool Xvfb::WindowManagerRuns() const {
    bool runs = false;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, AtomOf(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        // Only the property's presence is checked. Properties on the root stay after the client
        // that set them has gone, so the answer turns false only once the property is removed.
        runs = p && xcb_get_property_value_length(p) == 4;
        free(p);
    });
    return runs;
}

}  // namespace xserver

namespace xserver {

std::vector<uint32_t> Xvfb::Values32(uint32_t window, const std::string& property) const {
    std::vector<uint32_t> values;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, AtomOf(c, property.c_str()), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        // A missing property has format 0 and one of text has 8, so both give an empty list. xcb
        // stores format 32 values as 4 bytes each, hence the division; at most 64 values are read.
        if (p && p->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
            values.assign(v, v + xcb_get_property_value_length(p) / 4);
        }
        free(p);
    });
    return values;
}

std::vector<std::string> Xvfb::AtomNames(uint32_t window, const std::string& property) const {
    std::vector<std::string> names;
    OnServer(name_, [&](xcb_connection_t* c) {
        // Values32 opens a second connection while this one is open; atoms belong to the server,
        // so their ids hold on both. A value that is no atom yields no name, so the list can be
        // shorter than the property.
        for (uint32_t atom : Values32(window, property)) {
            xcb_get_atom_name_reply_t* n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
            if (n) names.emplace_back(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
            free(n);
        }
    });
    return names;
}

std::string Xvfb::Name(uint32_t window) const {
    std::string name;
    OnServer(name_, [&](xcb_connection_t* c) { name = NameOf(c, window); });
    return name;
}

uint32_t Xvfb::InputFocus() const {
    uint32_t focus = 0;
    OnServer(name_, [&](xcb_connection_t* c) {
        xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        if (f) focus = f->focus;
        free(f);
    });
    return focus;
}

uint32_t Xvfb::TopLevelHolding(uint32_t window) const {
    uint32_t top = 0;
    OnServer(name_, [&](xcb_connection_t* c) {
        // Climbs from parent to parent until the next one is the root. For a client inside a frame
        // the first step moves to the frame, whose parent is the root, so the frame is returned.
        // Starting at the root gives 0, since it has no parent.
        for (xcb_window_t at = window; at && !top;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
            if (!tree) break;
            if (tree->parent == tree->root) top = at;
            at = tree->parent;
            free(tree);
        }
    });
    return top;
}

}  // namespace xserver
