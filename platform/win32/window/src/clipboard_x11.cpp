// The X clipboard: a picture copied in this process is offered on the CLIPBOARD selection of
// the X server the windows are on, as "image/png", so that other programs can paste it.
//
// Threads: a server object holds a connection of its own, an unseen window that owns the
// selection and a thread that answers the other programs' requests (SelectionRequest) and
// hears when one of them takes the selection (SelectionClear). Offering and releasing may
// come from any thread; the picture is shared under the server's lock.
#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "internal.h"
#include "win32/gdi.h"
#include "win32/screen.h"

namespace win32::detail {
namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return atom;
}

class ClipboardServer {
  public:
    // Connects to `display`; ok() tells whether it could.
    explicit ClipboardServer(const std::string& display) : display_(display) {
        int number = 0;
        conn_ = xcb_connect(display.c_str(), &number);
        if (!conn_ || xcb_connection_has_error(conn_)) return;
        xcb_screen_t* screen = nullptr;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; it.rem; xcb_screen_next(&it), i++)
            if (i == number) screen = it.data;
        if (!screen) return;
        window_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = Intern(conn_, "CLIPBOARD");
        targets_ = Intern(conn_, "TARGETS");
        png_ = Intern(conn_, "image/png");
        // What one property may hold: a request's limit less its own header.
        maxBytes_ = static_cast<size_t>(xcb_get_maximum_request_length(conn_)) * 4 - 64;
        xcb_flush(conn_);
        ok_ = clipboard_ && targets_ && png_ && !xcb_connection_has_error(conn_);
        if (ok_) thread_ = std::thread([this] { Serve(); });
    }
    ~ClipboardServer() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                stopping_ = true;
            }
            // Wake the serving thread with a message to our own window.
            xcb_client_message_event_t wake{};
            wake.response_type = XCB_CLIENT_MESSAGE;
            wake.window = window_;
            wake.format = 32;
            xcb_send_event(conn_, 0, window_, 0, reinterpret_cast<const char*>(&wake));
            xcb_flush(conn_);
            thread_.join();
        }
        if (conn_) xcb_disconnect(conn_);
    }
    ClipboardServer(const ClipboardServer&) = delete;
    ClipboardServer& operator=(const ClipboardServer&) = delete;

    bool ok() const { return ok_; }
    const std::string& display() const { return display_; }
    // The connection broke (the server went, or a new server took its name).
    bool Gone() {
        if (xcb_connection_has_error(conn_)) return true;
        std::lock_guard<std::mutex> lock(mu_);
        return gone_;
    }

    bool Offer(std::vector<unsigned char> png) {
        if (png.empty() || png.size() > maxBytes_) {
            LogLine(4, "clipboard: a picture of %zu bytes cannot be offered", png.size());
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            png_data_ = std::move(png);
            owned_ = true;
        }
        xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr);
        bool owner = r && r->owner == window_;
        free(r);
        if (!owner) {
            std::lock_guard<std::mutex> lock(mu_);
            owned_ = false;
            png_data_.clear();
            LogLine(4, "clipboard: the X server did not give us the CLIPBOARD selection");
        }
        return owner;
    }

    void Release() {
        bool had;
        {
            std::lock_guard<std::mutex> lock(mu_);
            had = owned_;
            owned_ = false;
            png_data_.clear();
        }
        if (!had) return;
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr);
        if (r && r->owner == window_) xcb_set_selection_owner(conn_, XCB_NONE, clipboard_, XCB_CURRENT_TIME);
        free(r);
        xcb_flush(conn_);
    }

  private:
    void Serve() {
        for (;;) {
            xcb_generic_event_t* event = xcb_wait_for_event(conn_);
            if (!event) {
                std::lock_guard<std::mutex> lock(mu_);
                gone_ = true;
                owned_ = false;
                return;
            }
            uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            } else if (type == XCB_SELECTION_CLEAR && !(event->response_type & 0x80)) {
                // Another program copied something: the picture is no longer ours to give.
                // Only the server says so; the same event sent by a client is a forgery.
                std::lock_guard<std::mutex> lock(mu_);
                owned_ = false;
                png_data_.clear();
            }
            free(event);
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_) return;
        }
    }

    // Puts what the requestor asked for into its property (or refuses with property None)
    // and tells it.
    void Answer(const xcb_selection_request_event_t& request) {
        // Clients from before ICCCM 2 name no property: the target's name serves as one.
        xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (!owned_ || request.selection != clipboard_) {
                property = XCB_ATOM_NONE;
            } else if (request.target == targets_) {
                xcb_atom_t offered[] = {targets_, png_};
                xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                    32, 2, offered);
            } else if (request.target == png_) {
                xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, png_, 8,
                                    static_cast<uint32_t>(png_data_.size()), png_data_.data());
            } else {
                property = XCB_ATOM_NONE;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(conn_);
    }

    std::string display_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, png_ = 0;
    size_t maxBytes_ = 0;
    bool ok_ = false;
    std::thread thread_;

    std::mutex mu_;  // guards what follows
    std::vector<unsigned char> png_data_;
    bool owned_ = false;
    bool gone_ = false;  // the connection broke (the server went)
    bool stopping_ = false;
};

std::mutex g_mu;
ClipboardServer* g_server = nullptr;  // guarded by g_mu; kept to the end of the process

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<unsigned char>*>(closure)->insert(
        static_cast<std::vector<unsigned char>*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool OfferPngOnXClipboard(std::vector<unsigned char> png) {
    if (!screen::Attached()) return false;
    std::string display = screen::DisplayName();
    std::lock_guard<std::mutex> lock(g_mu);
    // A connection to a server that went is made anew, once.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (g_server && (g_server->display() != display || g_server->Gone())) {
            delete g_server;
            g_server = nullptr;
        }
        if (!g_server) {
            auto* server = new ClipboardServer(display);
            if (!server->ok()) {
                LogLine(4, "clipboard: cannot reach the X server %s", display.c_str());
                delete server;
                return false;
            }
            g_server = server;
            // The serving thread ends with the process, not left running.
            static std::once_flag atExit;
            std::call_once(atExit, [] {
                atexit([] {
                    std::lock_guard<std::mutex> lock(g_mu);
                    delete g_server;
                    g_server = nullptr;
                });
            });
        }
        if (g_server->Offer(png)) return true;
        if (!g_server->Gone()) return false;
    }
    return false;
}

void ReleaseXClipboard() {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_server) g_server->Release();
}

std::vector<unsigned char> BitmapToPng(HBITMAP bitmap) {
    std::vector<unsigned char> png;
    cairo_surface_t* surface = BitmapGetSurface(bitmap);
    if (!surface) return png;
    // A bitmap's fourth byte means nothing: the picture is written without it.
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(opaque);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png_stream(opaque, AppendBytes, &png) != CAIRO_STATUS_SUCCESS) png.clear();
    cairo_surface_destroy(opaque);
    return png;
}

}  // namespace win32::detail
