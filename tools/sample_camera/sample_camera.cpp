// sample_camera: a real RTSP server with a synthetic live H.264 camera, for tests and
// benchmarks of the stream path. Every path of the form "/rlx01/<camera>" (any camera
// text, colons included; a query string is ignored) serves the same live picture.
//
//   sample_camera [--address A] [--port N] [--width W] [--height H] [--fps F]
//                 [--source ball|ceiling|wall|desktop] [--still 0|1] [--audio aac|pcma]
//                 [--pattern NAME] [--shared 0|1] [--refuse CAMERA]... [--damage P] [--silent 0|1]
//                 [--end-with-stdin 0|1]
//
// --source picks the picture: a moving ball (the default), or a fisheye camera mounted on the
// ceiling, a wall or a desk, looking at a gridded room (640x640 unless --width/--height say
// otherwise) with a red mark circling in it. --still 1 keeps the picture still, for screenshots:
// colour bars in place of the ball, the fisheye mark standing at its first place. --audio adds a sound track,
// a 440 Hz tone, as AAC (16 kHz) or G.711 A-law (8 kHz). --pattern shows another still
// videotestsrc pattern (for example "green") in place of the ball or bars. --shared 1 encodes
// once for all clients (a client joins the running stream at its next key picture) instead
// of starting an encoder per client; that stream runs from the camera's start to its end.
//
// --port 0 (the default) binds an ephemeral port. Once the server listens (with --shared 1:
// once the shared stream plays and its first data are out) it prints one line "PORT <n>" on
// standard output and flushes it; a shared stream that cannot start ends the program with
// status 1 instead. --refuse makes the server answer
// "404 Not Found" for that camera: the whole segment, or its camera code (the text after
// the segment's last ':', as in "<server>:<port>:<code>"). SIGTERM or SIGINT end it.
//
// --damage P changes each byte of the encoded video with probability P (0 to 1; GStreamer's
// breakmydata between encoder and payloader), as a link that damages data does; 1 leaves no
// picture to decode while the data keep flowing. --silent 1 answers every RTSP request but
// sends no media data at all, as a camera whose encoder hangs.
//
// --end-with-stdin 1 ends the server as SIGTERM does once its standard input reaches its end:
// a test that starts it holds the other end of that pipe, so a test program that dies (a
// sanitizer report, a crash) takes its camera with it instead of leaving it running and
// holding the test runner's output pipe open.
#include <arpa/inet.h>
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fisheye_scene.h"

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

// Every camera path shares one media when the stream is shared: the key is the same for all.
gchar* shared_media_key(GstRTSPMediaFactory* /*factory*/, const GstRTSPUrl* /*url*/) {
    return g_strdup(kMount);
}

// GStreamer's RTSP server (1.22) aborts on an assertion while it answers a PLAY for a stream
// that is set up but has no segment yet to take the play rates from (a shared media whose
// first picture has not reached the payloader). The camera publishes its port only once its
// keeping clients play the shared stream and have its first data (see
// KeepSharedStreamRunning), so every client meets a media that has them. Should a PLAY still
// find a sending stream without rates, it waits for them (bounded) and is answered "503" rather
// than let the server abort.
bool HasPlayRates(GstRTSPMedia* media) {
    const guint streams = gst_rtsp_media_n_streams(media);
    for (guint i = 0; i < streams; ++i) {
        GstRTSPStream* stream = gst_rtsp_media_get_stream(media, i);
        gdouble rate = 0, applied = 0;
        if (gst_rtsp_stream_is_sender(stream) && !gst_rtsp_stream_get_rates(stream, &rate, &applied))
            return false;
    }
    return true;
}

// A PLAY of the shared stream joins it where it runs: its Range (FFmpeg asks for "npt=0.000-")
// is dropped before the server reads it. The server would otherwise seek the shared live
// pipeline for that one client, and 1.22 sometimes deadlocks there under load: the client
// thread that seeks waits, holding the media, for the streams to block, while the streaming
// threads stay stuck in the server's own pad probes. From then on no client of the camera gets
// an answer, though its port still takes connections.
GstRTSPStatusCode on_pre_play_request(GstRTSPClient* /*client*/, GstRTSPContext* ctx, gpointer /*data*/) {
    if (ctx->request) gst_rtsp_message_remove_header(ctx->request, GST_RTSP_HDR_RANGE, -1);
    GstRTSPMedia* media = ctx->media;
    if (!media && ctx->sessmedia) media = gst_rtsp_session_media_get_media(ctx->sessmedia);
    if (!media) return GST_RTSP_STS_OK;
    const gint64 deadline = g_get_monotonic_time() + 3 * G_TIME_SPAN_SECOND;
    while (!HasPlayRates(media)) {
        if (g_get_monotonic_time() > deadline) {
            std::fprintf(stderr, "sample_camera: a PLAY came before the shared stream's first picture\n");
            return GST_RTSP_STS_SERVICE_UNAVAILABLE;
        }
        g_usleep(2000);
    }
    return GST_RTSP_STS_OK;
}

void on_client_connected(GstRTSPServer* /*server*/, GstRTSPClient* client, gpointer /*data*/) {
    g_signal_connect(client, "pre-play-request", G_CALLBACK(on_pre_play_request), nullptr);
}

int usage() {
    std::fprintf(stderr,
                 "usage: sample_camera [--address A] [--port N] [--width W] [--height H] [--fps F] "
                 "[--source ball|ceiling|wall|desktop] [--still 0|1] [--audio aac|pcma] "
                 "[--pattern NAME] [--shared 0|1] [--refuse CAMERA]... [--damage P] [--silent 0|1] "
                 "[--end-with-stdin 0|1]\n");
    return 2;
}

// The fisheye picture, rendered once; each client's pipeline pulls copies of it with the mark
// moved on.
fisheye_scene::Picture g_fisheye;
int g_fps = 25;
bool g_still = false;

struct FisheyeFeed {
    guint64 frame = 0;
};

void on_need_data(GstElement* source, guint /*length*/, gpointer data) {
    auto* feed = static_cast<FisheyeFeed*>(data);
    fisheye_scene::Picture p = g_fisheye;
    const double turn = g_still ? 0 : static_cast<double>(feed->frame) / (4.0 * g_fps);  // a turn in 4 s
    const double angle = 2 * M_PI * turn;
    const double ring = 0.35 * std::min(p.width, p.height);
    fisheye_scene::Disc(&p, static_cast<int>(p.width / 2 + ring * std::cos(angle)),
                        static_cast<int>(p.height / 2 + ring * std::sin(angle)), std::max(4, p.width / 60),
                        81, 90, 240);
    const gsize y_size = p.y.size(), c_size = p.u.size();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, y_size + 2 * c_size, nullptr);
    gst_buffer_fill(buffer, 0, p.y.data(), y_size);
    gst_buffer_fill(buffer, y_size, p.u.data(), c_size);
    gst_buffer_fill(buffer, y_size + c_size, p.v.data(), c_size);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(feed->frame, GST_SECOND, g_fps);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, g_fps);
    ++feed->frame;
    GstFlowReturn result;
    g_signal_emit_by_name(source, "push-buffer", buffer, &result);
    gst_buffer_unref(buffer);
}

void on_media_configure(GstRTSPMediaFactory* /*factory*/, GstRTSPMedia* media, gpointer /*data*/) {
    GstElement* element = gst_rtsp_media_get_element(media);
    GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(element), "fisheye");
    if (source) {
        auto* feed = new FisheyeFeed;
        g_object_set_data_full(G_OBJECT(media), "fisheye-feed", feed,
                               [](gpointer f) { delete static_cast<FisheyeFeed*>(f); });
        g_signal_connect(source, "need-data", G_CALLBACK(on_need_data), feed);
        gst_object_unref(source);
    }
    gst_object_unref(element);
}

bool parse_int(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

// --silent: a camera that answers every RTSP request (an H.264 stream described, set up over
// TCP or UDP, played) and never sends a byte of media. Plain sockets, one thread; the process
// ends with SIGTERM's default action.
std::string HeaderValue(const std::string& request, const char* name) {
    const std::string key = std::string("\r\n") + name + ":";
    size_t at = request.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    while (at < request.size() && request[at] == ' ') ++at;
    return request.substr(at, request.find("\r\n", at) - at);
}

// Answers one request; false when the client is to be closed.
bool AnswerSilently(int fd, const std::string& request) {
    const std::string method = request.substr(0, request.find(' '));
    const size_t urlStart = request.find(' ') + 1;
    const std::string url = request.substr(urlStart, request.find(' ', urlStart) - urlStart);
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + HeaderValue(request, "CSeq") + "\r\n";
    std::string body;
    if (method == "OPTIONS") {
        reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
    } else if (method == "DESCRIBE") {
        body =
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=silent camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
            "a=control:stream=0\r\n";
        reply += "Content-Base: " + url + (url.empty() || url.back() != '/' ? "/" : "") +
                 "\r\nContent-Type: application/sdp\r\n";
    } else if (method == "SETUP") {
        std::string transport = HeaderValue(request, "Transport");
        if (transport.find("TCP") == std::string::npos) transport += ";server_port=50000-50001";
        reply += "Transport: " + transport + "\r\nSession: 5EC0D1;timeout=60\r\n";
    } else if (method == "PLAY") {
        reply += "Session: 5EC0D1\r\nRange: npt=now-\r\n";
    } else if (method != "GET_PARAMETER" && method != "SET_PARAMETER" && method != "TEARDOWN") {
        reply = "RTSP/1.0 405 Method Not Allowed\r\nCSeq: " + HeaderValue(request, "CSeq") + "\r\n";
    }
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size()) &&
           method != "TEARDOWN";
}

int RunSilentCamera(const std::string& address, int port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof at;
    if (listener < 0 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
        bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        std::fprintf(stderr, "sample_camera: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    std::printf("PORT %d\n", ntohs(at.sin_port));
    std::fflush(stdout);
    struct Client {
        int fd;
        std::string pending;
    };
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0) clients.push_back({fd, ""});
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Client& client = clients[i - 1];
            char buffer[4096];
            const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
            bool open = n > 0;
            if (open) client.pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; open && (end = client.pending.find("\r\n\r\n")) != std::string::npos;) {
                const std::string request = client.pending.substr(0, end + 2);
                const size_t body =
                    static_cast<size_t>(std::atoi(HeaderValue(request, "Content-Length").c_str()));
                if (client.pending.size() < end + 4 + body) break;
                client.pending.erase(0, end + 4 + body);
                open = AnswerSilently(client.fd, request);
            }
            if (!open) {
                close(client.fd);
                client.fd = -1;
            }
        }
        clients.erase(
            std::remove_if(clients.begin(), clients.end(), [](const Client& c) { return c.fd < 0; }),
            clients.end());
    }
}

// Sends one RTSP request and reads its whole answer (head and body); empty when either fails.
std::string KeeperRequest(int fd, const std::string& request) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    std::string answer;
    char buffer[4096];
    for (;;) {
        const size_t head_end = answer.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const size_t body = static_cast<size_t>(std::atoi(HeaderValue(answer, "Content-Length").c_str()));
            if (answer.size() >= head_end + 4 + body) return answer;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        answer.append(buffer, static_cast<size_t>(n));
    }
}

// The shared stream's keeping clients report to the main loop: the port is published once
// every one of them plays and has its first data, and a keeper that cannot start ends the
// camera (a camera that would answer its clients with errors is of no use to a test).
constexpr int kKeepers = 2;
int g_bound_port = 0;
int g_keepers_ready = 0;
int g_exit_status = 0;

void PublishPort(int port) {
    std::printf("PORT %d\n", port);
    std::fflush(stdout);
}

gboolean on_keeper_result(gpointer started) {
    if (!GPOINTER_TO_INT(started)) {
        std::fprintf(stderr, "sample_camera: the shared stream could not be started ahead of its clients\n");
        g_exit_status = 1;
        g_main_loop_quit(g_loop);
    } else if (++g_keepers_ready == kKeepers) {
        PublishPort(g_bound_port);
    }
    return G_SOURCE_REMOVE;
}

void ReportKeeper(bool started) {
    g_main_context_invoke(nullptr, on_keeper_result, GINT_TO_POINTER(started ? 1 : 0));
}

// A keeping client's connection: the RTSP connection, the UDP ports its data come to (RTP and
// RTCP of each stream; none over TCP) and its session.
struct Keeper {
    int fd = -1;
    std::vector<int> sinks;
    std::string url;
    std::string session;
    int cseq = 1;

    ~Keeper() {
        if (fd >= 0) close(fd);
        for (int s : sinks) close(s);
    }
    std::string Request(const std::string& method, const std::string& target, const std::string& headers) {
        return KeeperRequest(fd, method + " " + target + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq++) +
                                     "\r\n" + headers + "\r\n");
    }
    // Two bound UDP ports as a client_port transport; empty when they cannot be had.
    std::string UdpTransport() {
        int ports[2] = {0, 0};
        for (int& p : ports) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            if (s < 0) return {};
            sinks.push_back(s);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof local;
            if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) != 0)
                return {};
            p = ntohs(local.sin_port);
        }
        return "RTP/AVP;unicast;client_port=" + std::to_string(ports[0]) + "-" + std::to_string(ports[1]);
    }
};

constexpr int kKeeperAnswerMs = 30000;  // for each answer and for the first data
constexpr int kKeepAliveMs = 20000;     // well inside the session's 60 s time-out

// Connects, sets up every stream of the description ("a=control:stream=N") in one session and
// plays it; true when the server said yes to all.
bool StartKeeper(Keeper* keeper, int port, bool udp) {
    keeper->fd = socket(AF_INET, SOCK_STREAM, 0);
    if (keeper->fd < 0) return false;
    timeval limit{kKeeperAnswerMs / 1000, 0};
    setsockopt(keeper->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(keeper->fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return false;
    keeper->url = "rtsp://127.0.0.1:" + std::to_string(port) + kMount;
    const std::string sdp = keeper->Request("DESCRIBE", keeper->url, "Accept: application/sdp\r\n");
    std::vector<std::string> controls;
    const std::string key = "a=control:stream=";
    for (size_t found = sdp.find(key); found != std::string::npos; found = sdp.find(key, found + 1)) {
        const size_t start = found + std::strlen("a=control:");
        controls.push_back(sdp.substr(start, sdp.find_first_of("\r\n", start) - start));
    }
    if (controls.empty()) return false;
    for (size_t i = 0; i < controls.size(); ++i) {
        const std::string transport = udp ? keeper->UdpTransport()
                                          : "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(2 * i) + "-" +
                                                std::to_string(2 * i + 1);
        if (transport.empty()) return false;
        const std::string setup =
            keeper->Request("SETUP", keeper->url + "/" + controls[i],
                            "Transport: " + transport + "\r\n" +
                                (keeper->session.empty() ? "" : "Session: " + keeper->session + "\r\n"));
        if (setup.rfind("RTSP/1.0 200", 0) != 0) return false;
        if (keeper->session.empty()) {
            const std::string session = HeaderValue(setup, "Session");
            keeper->session = session.substr(0, session.find(';'));
            if (keeper->session.empty()) return false;
        }
    }
    return keeper->Request("PLAY", keeper->url, "Session: " + keeper->session + "\r\n")
               .rfind("RTSP/1.0 200", 0) == 0;
}

// Reads (and throws away) what comes to the keeper for up to `ms` milliseconds; true when data
// came (over TCP anything after PLAY's answer, over UDP a datagram), false when nothing came
// or the server closed the connection (`*closed`).
bool Drain(Keeper* keeper, bool udp, int ms, bool* closed) {
    std::vector<pollfd> ends{{keeper->fd, POLLIN, 0}};
    for (int s : keeper->sinks) ends.push_back({s, POLLIN, 0});
    const int ready = poll(ends.data(), ends.size(), ms);
    if (ready <= 0) return false;
    char sink[65536];
    bool data = false;
    if (ends[0].revents) {
        const ssize_t n = recv(keeper->fd, sink, sizeof sink, 0);
        if (n <= 0) *closed = true;
        data = n > 0 && !udp;
    }
    for (size_t i = 1; i < ends.size(); ++i)
        if (ends[i].revents && recv(ends[i].fd, sink, sizeof sink, 0) > 0) data = true;
    return data;
}

std::atomic<int> g_keepers_playing{0};

// Plays the stream and waits (bounded) for its first data; false when the server said no,
// closed the connection or sent nothing.
bool PlayAndWaitForData(Keeper* keeper, int port, bool udp) {
    if (!StartKeeper(keeper, port, udp)) return false;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeeperAnswerMs);
    while (!closed && std::chrono::steady_clock::now() < deadline)
        if (Drain(keeper, udp, 100, &closed)) return true;
    return false;
}

// Keeps a shared stream running from start-up to the end: a client of the server's own that
// plays every stream of the media and throws the data away, over the RTSP connection (`udp`
// false) or to UDP ports of its own; one of each, so that both of the stream's ways out run
// before any other client needs them. Without them the shared media is torn down whenever its
// last client leaves, and clients that arrive meanwhile (a benchmark's next wall) meet a media
// half gone, which the RTSP server does not survive. Reports once it plays and its first data
// came (or it could not start in three tries); then asks for the session's parameters now and then, so the
// session never times out, until the server closes the connection. Runs on a thread of its own.
void KeepSharedStreamRunning(int port, bool udp, int order) {
    // The keepers start one after the other (`order` of them before this one): the first
    // prepares the shared media, so the next does not meet it half prepared.
    const auto start_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeeperAnswerMs);
    while (g_keepers_playing.load() < order && std::chrono::steady_clock::now() < start_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::unique_ptr<Keeper> keeper;
    bool data = false;
    for (int attempt = 1; attempt <= 3 && !data; ++attempt) {
        if (attempt > 1) {
            std::fprintf(stderr, "sample_camera: a keeping client could not start; trying again\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        keeper = std::make_unique<Keeper>();
        data = PlayAndWaitForData(keeper.get(), port, udp);
    }
    if (data) ++g_keepers_playing;
    ReportKeeper(data);
    bool closed = false;
    auto keep_alive = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepAliveMs);
    while (data && !closed) {
        Drain(keeper.get(), udp, 1000, &closed);
        if (std::chrono::steady_clock::now() < keep_alive) continue;
        // Its answer comes among the data and is thrown away with them.
        const std::string request = "GET_PARAMETER " + keeper->url +
                                    " RTSP/1.0\r\nCSeq: " + std::to_string(keeper->cseq++) +
                                    "\r\nSession: " + keeper->session + "\r\n\r\n";
        if (send(keeper->fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            break;
        keep_alive = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepAliveMs);
    }
}

bool parse_probability(const char* text, double* out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!text[0] || *end || !(value >= 0 && value <= 1)) return false;
    *out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    std::string address = "127.0.0.1";
    int port = 0, width = 0, height = 0, fps = 25, still = 0, silent = 0, shared = 0, endWithStdin = 0;
    double damage = 0;
    std::string source = "ball", audio, pattern;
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
        else if (arg == "--source")
            source = value,
            ok = source == "ball" || source == "ceiling" || source == "wall" || source == "desktop";
        else if (arg == "--still")
            ok = parse_int(value, 0, 1, &still);
        else if (arg == "--pattern")
            pattern = value,
            ok = !pattern.empty() &&
                 pattern.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
        else if (arg == "--shared")
            ok = parse_int(value, 0, 1, &shared);
        else if (arg == "--audio")
            audio = value, ok = audio == "aac" || audio == "pcma";
        else if (arg == "--refuse")
            g_refused.emplace_back(value);
        else if (arg == "--damage")
            ok = parse_probability(value, &damage);
        else if (arg == "--silent")
            ok = parse_int(value, 0, 1, &silent);
        else if (arg == "--end-with-stdin")
            ok = parse_int(value, 0, 1, &endWithStdin);
        else
            ok = false;
        if (!ok) return usage();
    }

    if (endWithStdin) {
        // Reads until the end of the input, then ends the process the way SIGTERM does.
        std::thread([] {
            char byte;
            ssize_t n;
            do n = read(STDIN_FILENO, &byte, 1);
            while (n > 0 || (n < 0 && errno == EINTR));
            kill(getpid(), SIGTERM);
        }).detach();
    }
    if (silent) return RunSilentCamera(address, port);

    g_loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, address.c_str());
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());

    auto* mounts = static_cast<GstRTSPMountPoints*>(g_object_new(any_camera_mounts_get_type(), nullptr));
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    // A key frame every second, so a client joining at any time gets a picture within a
    // second; zerolatency keeps B-frames and lookahead out.
    const bool fisheye = source != "ball";
    if (width == 0) width = 640;
    if (height == 0) height = fisheye ? 640 : 360;
    g_fps = fps;
    g_still = still != 0;
    const std::string caps = "video/x-raw,format=I420,width=" + std::to_string(width) +
                             ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1";
    std::string picture;
    if (fisheye) {
        // Pictures pushed with their time stamps; the server's sinks pace them.
        const auto mount = source == "ceiling" ? fisheye_scene::Mount::kCeiling
                           : source == "wall"  ? fisheye_scene::Mount::kWall
                                               : fisheye_scene::Mount::kDesktop;
        g_fisheye = fisheye_scene::Render(width, height, mount);
        picture = "appsrc name=fisheye format=time ! " + caps;
    } else {
        const std::string shown = !pattern.empty() ? pattern : g_still ? "smpte100" : "ball";
        picture = "videotestsrc is-live=true pattern=" + shown + " ! " + caps;
    }
    const std::string live = fisheye ? "false" : "true";
    std::string sound;
    if (audio == "aac")
        sound =
            " audiotestsrc is-live=" + live +
            " wave=sine freq=440 volume=0.3 ! audio/x-raw,format=S16LE,rate=16000,channels=1 ! voaacenc ! "
            "rtpmp4gpay name=pay1 pt=97";
    else if (audio == "pcma")
        sound = " audiotestsrc is-live=" + live +
                " wave=sine freq=440 volume=0.3 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! alawenc ! "
                "rtppcmapay name=pay1 pt=8";
    const std::string launch =
        "( " + picture +
        " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" + std::to_string(fps) +
        (damage > 0 ? " ! breakmydata probability=" + std::to_string(damage) + " seed=7" : std::string()) +
        " ! rtph264pay name=pay0 pt=96 config-interval=1" + sound + " )";
    if (fisheye) g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), nullptr);
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, shared != 0);
    if (shared) {
        GST_RTSP_MEDIA_FACTORY_GET_CLASS(factory)->gen_key = shared_media_key;
        g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), nullptr);
    }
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

    g_bound_port = gst_rtsp_server_get_bound_port(server);
    if (shared) {
        // The port is published when the keepers play (on_keeper_result).
        std::thread(KeepSharedStreamRunning, g_bound_port, false, 0).detach();
        std::thread(KeepSharedStreamRunning, g_bound_port, true, 1).detach();
    } else {
        PublishPort(g_bound_port);
    }
    g_main_loop_run(g_loop);

    g_object_unref(server);
    g_main_loop_unref(g_loop);
    return g_exit_status;
}
