// sample_camera: a real RTSP server with a synthetic live H.264 camera, for tests and
// benchmarks of the stream path. Every path of the form "/rlx01/<camera>" (any camera
// text, colons included; a query string is ignored) serves the same live picture.
//
//   sample_camera [--address A] [--port N] [--width W] [--height H] [--fps F]
//                 [--refuse CAMERA]...
//
// --port 0 (the default) binds an ephemeral port. Once the server listens it prints one
// line "PORT <n>" on standard output and flushes it. --refuse makes the server answer
// "404 Not Found" for that camera: the whole segment, or its camera code (the text after
// the segment's last ':', as in "<server>:<port>:<code>"). SIGTERM or SIGINT end it.
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char kPrefix[] = "/rlx01/";
// The one mount every camera path is mapped to.
constexpr const char kMount[] = "/rlx01/camera";

std::vector<std::string> g_refused;

// Mount points that map "/rlx01/<camera>[/<control>]" to "/rlx01/camera[/<control>]",
// so one factory serves any camera code while SETUP's control suffix still resolves.
struct AnyCameraMounts {
    GstRTSPMountPoints parent;
};
struct AnyCameraMountsClass {
    GstRTSPMountPointsClass parent_class;
};

G_DEFINE_TYPE(AnyCameraMounts, any_camera_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

gchar* any_camera_make_path(GstRTSPMountPoints* /*mounts*/, const GstRTSPUrl* url) {
    const char* path = url->abspath ? url->abspath : "";
    const size_t prefix_len = sizeof(kPrefix) - 1;
    if (std::strncmp(path, kPrefix, prefix_len) != 0) return g_strdup(path);
    const char* camera = path + prefix_len;
    const char* rest = std::strchr(camera, '/');
    const std::string code(camera, rest ? static_cast<size_t>(rest - camera) : std::strlen(camera));
    if (code.empty()) return g_strdup(path);
    // The gateway's camera segment is "<server>:<port>:<camera code>".
    const size_t colon = code.rfind(':');
    const std::string camera_code = colon == std::string::npos ? code : code.substr(colon + 1);
    for (const std::string& refused : g_refused)
        if (refused == code || refused == camera_code) return g_strdup(path);  // no factory there: 404
    return g_strconcat(kMount, rest ? rest : "", nullptr);
}

void any_camera_mounts_class_init(AnyCameraMountsClass* klass) {
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = any_camera_make_path;
}

void any_camera_mounts_init(AnyCameraMounts* /*self*/) {}

GMainLoop* g_loop = nullptr;

gboolean on_quit_signal(gpointer /*data*/) {
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
}

// Drops sessions whose client went away without TEARDOWN, so a long run doesn't pile
// them up.
gboolean on_cleanup_timer(gpointer data) {
    auto* server = static_cast<GstRTSPServer*>(data);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
    return G_SOURCE_CONTINUE;
}

int usage() {
    std::fprintf(stderr,
                 "usage: sample_camera [--address A] [--port N] [--width W] [--height H] [--fps F] "
                 "[--refuse CAMERA]...\n");
    return 2;
}

bool parse_int(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    std::string address = "127.0.0.1";
    int port = 0, width = 640, height = 360, fps = 25;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--address")
            address = value;
        else if (arg == "--port")
            ok = parse_int(value, 0, 65535, &port);
        else if (arg == "--width")
            ok = parse_int(value, 16, 4096, &width);
        else if (arg == "--height")
            ok = parse_int(value, 16, 4096, &height);
        else if (arg == "--fps")
            ok = parse_int(value, 1, 120, &fps);
        else if (arg == "--refuse")
            g_refused.emplace_back(value);
        else
            ok = false;
        if (!ok) return usage();
    }

    g_loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, address.c_str());
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());

    auto* mounts = static_cast<GstRTSPMountPoints*>(g_object_new(any_camera_mounts_get_type(), nullptr));
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    // A live source with a key frame every second, so a client joining at any time gets a
    // picture within a second; zerolatency keeps B-frames and lookahead out.
    const std::string launch =
        "( videotestsrc is-live=true pattern=ball ! video/x-raw,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) +
        "/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" + std::to_string(fps) +
        " ! rtph264pay name=pay0 pt=96 config-interval=1 )";
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_mount_points_add_factory(mounts, kMount, factory);
    gst_rtsp_server_set_mount_points(server, mounts);
    g_object_unref(mounts);

    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        std::fprintf(stderr, "sample_camera: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
    g_timeout_add_seconds(2, on_cleanup_timer, server);

    std::printf("PORT %d\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);
    g_main_loop_run(g_loop);

    g_object_unref(server);
    g_main_loop_unref(g_loop);
    return 0;
}
