/*
 * Produces media bytes for tests by running ffmpeg through a shell, and offers small helpers for
 * files, blocks and waiting. MakeClip looks in the per-user cache first; on a miss it encodes
 * through Run into the caller's TempDir, reads the result with ReadFile and then stores a copy in
 * the cache. The TempDir must therefore outlive the call but not the returned bytes.
 */
#include "media_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "playctrl/media_head.h"

namespace media_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "media-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy. If
    // it fails, path_ stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string Run(const std::string& command, bool* ok) {
    std::string out;
    FILE* pipe = popen(("timeout 60 " + command).c_str(), "r");
    if (!pipe) {
        if (ok) *ok = false;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The pipe is read to its end first, so the command cannot stall on a full pipe. The status is
    // zero only for a normal exit with code 0; a timeout counts as failure.
    int status = pclose(pipe);
    if (ok) *ok = status == 0;
    return out;
}

namespace {

// Clips are kept in a per-user cache folder so that the test programs (one process per test
// case) encode each clip once; a clip is written under a unique name and renamed into place.
std::string CacheFolder() {
    std::string folder =
        (std::filesystem::temp_directory_path() / ("media-test-cache-" + std::to_string(getuid()))).string();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace

Bytes MakeClip(const TempDir& dir, int width, int height, double seconds, const std::string& codec,
               const std::string& format, int gop, int bframes, const std::string& filter) {
    // Every argument that changes the clip must be part of the key, or a stale clip would be
    // returned. 320x240 for 2 seconds with the defaults gives
    // "320x240_2.000000_libx264_25_0_<hash>.vob".
    std::string key = std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(seconds) +
                      "_" + codec + "_" + std::to_string(gop) + "_" + std::to_string(bframes) + "_" +
                      std::to_string(std::hash<std::string>{}(filter)) + "." + format;
    std::string cached = CacheFolder() + "/" + key;
    Bytes data = ReadFile(cached);
    // A missing cache file also reads as empty, so it leads to encoding.
    if (!data.empty()) return data;
    static int counter = 0;
    std::string out = dir.file("clip" + std::to_string(++counter) + (format == "vob" ? ".ps" : ".ts"));
    std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
        std::to_string(height) + ":rate=25 -t " + std::to_string(seconds) + " -c:v " + codec +
        " -pix_fmt yuv420p -g " + std::to_string(gop) + " -bf " + std::to_string(bframes);
    if (!filter.empty()) command += " -vf " + filter;
    if (codec == "libx265") command += " -x265-params log-level=none";
    command += " -f " + format + " " + out + " </dev/null";
    bool ok = false;
    Run(command, &ok);
    if (!ok) return {};
    data = ReadFile(out);
    // The process id keeps parallel test programs from writing the same partial file.
    std::string unique = cached + "." + std::to_string(getpid()) + ".part";
    std::error_code ec;
    std::filesystem::copy_file(out, unique, std::filesystem::copy_options::overwrite_existing, ec);
    // Caching is best effort: if the copy or rename fails, the clip is still returned.
    if (!ec) std::filesystem::rename(unique, cached, ec);
    return data;
}

Bytes Header(uint16_t system, uint16_t codec) {
    Bytes h(media_head::kSize);
    media_head::Build(h.data(), system, codec);
    return h;
}

std::vector<Bytes> Split(const Bytes& data, size_t size) {
    std::vector<Bytes> blocks;
    // Ten bytes with size 4 give blocks of 4, 4 and 2; empty data gives none. The size must be
    // above zero for the loop to advance.
    for (size_t at = 0; at < data.size(); at += size)
        blocks.emplace_back(data.begin() + at, data.begin() + std::min(data.size(), at + size));
    return blocks;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    // The steady clock keeps the deadline unaffected by system time changes. The condition is
    // tested before the deadline, so it runs at least once even with ms at 0.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace media_test
