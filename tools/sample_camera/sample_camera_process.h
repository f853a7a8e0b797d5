// SampleCameraProcess: starts the sample_camera program (an RTSP server with a synthetic
// H.264 camera, optionally a fisheye one, optionally with sound) as a child process on 127.0.0.1 with an
// ephemeral port, reads the port it reports, and ends and reaps it when destroyed. For tests and benchmarks.
//
// Not thread-safe; use from one thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SampleCameraProcess {
  public:
    struct Options {
        std::vector<std::string> refused_cameras;  // answered with "404 Not Found"
        int fps = 25;
        // Port to listen on; 0 picks an ephemeral one. A camera started again on the port of
        // one that stopped comes back at the same address.
        int port = 0;
        int startup_timeout_ms = 10000;
        std::string source;  // picture: "" (a moving ball) or "ceiling", "wall", "desktop" (fisheye)
        std::string audio;   // sound track: "" (none), "aac" or "pcma" (G.711 A-law)
        bool still = false;  // a picture that does not move: colour bars, or the fisheye mark at rest
        // A still picture of another videotestsrc pattern in place of the bars (for example
        // "green"); letters, digits and '-' only.
        std::string pattern;
        // One encoder for all clients of the server (they join its running stream at its next
        // key picture) instead of one encoder per client.
        bool shared = false;
        double damage = 0;    // chance of each encoded video byte to be changed (1: no picture at all)
        bool silent = false;  // answers RTSP but sends no media data
    };

    SampleCameraProcess() : SampleCameraProcess(Options{}) {}
    // Starts the server and waits (bounded) for its port. Check ok() afterwards.
    explicit SampleCameraProcess(const Options& options);
    ~SampleCameraProcess();
    SampleCameraProcess(const SampleCameraProcess&) = delete;
    SampleCameraProcess& operator=(const SampleCameraProcess&) = delete;

    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }

    // Ends the server at once (SIGKILL) and reaps it, as a camera that dies would.
    void Kill();
    // Stops the server process (SIGSTOP): connections stay open and go silent, as a hung
    // camera's would. The destructor resumes it before ending it.
    void Freeze();

    // "rtsp://127.0.0.1:<port>/rlx01/<camera>" plus `query` (which starts with '?' or is empty).
    std::string Url(const std::string& camera, const std::string& query = "") const;

    // The program's path: $SAMPLE_CAMERA_PROGRAM, else "sample_camera" beside the running
    // program.
    static std::string ProgramPath();

  private:
    void Stop(int signal, int grace_ms);

    pid_t pid_ = -1;
    int life_fd_ = -1;  // writing end of the server's standard input
    int port_ = 0;
    std::string error_;
};
