// The sample camera is a separate program that stream tests start as their peer. It serves
// while the program that started it lives and ends when that program dies without stopping
// it (a crash, a sanitizer report): left running, it would keep the port and hold the test
// runner's output pipe open, so the runner would wait for it until its time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "sample_camera_process.h"

namespace {

bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    close(s);
    return accepted;
}

TEST(SampleCamera, ServesWhileItsStarterLivesAndEndsWhenTheStarterDies) {
    int report[2], release[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        close(report[0]);
        close(release[1]);
        // Never destroyed: the starter ends the way a program that crashes does.
        auto* camera = new SampleCameraProcess();
        const int port = camera->ok() ? camera->port() : 0;
        if (write(report[1], &port, sizeof port) != sizeof port) _exit(1);
        char byte;
        if (read(release[0], &byte, 1) < 0) _exit(1);
        _exit(0);
    }
    close(report[1]);
    close(release[0]);
    int port = 0;
    const ssize_t got = read(report[0], &port, sizeof port);
    close(report[0]);
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof port));
    EXPECT_GT(port, 0) << "the camera did not start";
    if (port > 0) {
        EXPECT_TRUE(Accepts(port)) << "the camera serves while its starter lives";
    }

    close(release[1]);  // the starter ends
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    ASSERT_GT(port, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Accepts(port) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Accepts(port)) << "the camera outlived the program that started it";
}

// One client's visit: open the camera's stream (over UDP unless `tcp`), read one packet,
// leave without waiting. True when a packet came.
bool Visit(int port, bool tcp) {
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/rlx01/visitor";
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", tcp ? "tcp" : "udp", 0);
    // Bounded, with room for a loaded machine: two dozen clients at once wait their turn at
    // the server's one client thread and for the next key picture.
    av_dict_set(&options, "timeout", "15000000", 0);
    AVFormatContext* context = nullptr;
    const bool opened = avformat_open_input(&context, url.c_str(), nullptr, &options) == 0;
    av_dict_free(&options);
    if (!opened) return false;
    AVPacket* packet = av_packet_alloc();
    const bool got = av_read_frame(context, packet) == 0;
    av_packet_free(&packet);
    avformat_close_input(&context);
    return got;
}

// Many clients of a shared stream arriving and leaving at once (a wall of tiles started while
// the previous wall goes): the camera serves them all and stays up. GStreamer's RTSP server
// aborted when a client played a shared stream that had no picture out yet or was being torn
// down after its last client.
TEST(SampleCamera, ASharedStreamServesManyClientsComingAndGoingAtOnce) {
    SampleCameraProcess::Options options;
    options.shared = true;
    SampleCameraProcess camera(options);
    ASSERT_TRUE(camera.ok());
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> served{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 24; ++i)
            clients.emplace_back([&, i] {
                if (Visit(camera.port(), i % 3 == 0)) ++served;
            });
        for (auto& client : clients) client.join();
        ASSERT_TRUE(Accepts(camera.port())) << "the camera ended in round " << round;
        EXPECT_EQ(served.load(), 24) << "round " << round;
    }
}

}  // namespace
