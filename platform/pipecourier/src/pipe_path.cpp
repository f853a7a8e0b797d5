// Maps pipe names onto socket paths in a folder private to the user.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipecourier/pipecourier.h"
#include "qlog/qlog.h"

namespace ipc::pipecourier {
namespace {

constexpr char kModule[] = "pipecourier";
constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr size_t kMaxNameLength = 100;

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '{' ||
           c == '}' || c == '-' || c == '_' || c == '.';
}

std::string PipeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/pipecourier";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    return base + "/pipecourier-" + std::to_string(geteuid());
}

// The folder must be a real folder of ours that nobody else can enter.
bool CheckFolder(const std::string& folder, bool create) {
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        qlog::log(5, kModule, "cannot create pipe folder %s: %s", folder.c_str(), strerror(errno));
        return false;
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        if (create) qlog::log(5, kModule, "cannot read pipe folder %s: %s", folder.c_str(), strerror(errno));
        return create ? false : true;  // a client finds out at connect that nothing listens
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        qlog::log(5, kModule, "pipe folder %s is not a private folder of this user; refused", folder.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string SocketPathForPipe(const char* pipe_name, bool create_folder) {
    if (!pipe_name) return "";
    const size_t prefix_length = sizeof(kPipePrefix) - 1;
    if (strncmp(pipe_name, kPipePrefix, prefix_length) != 0) {
        qlog::log(4, kModule, "pipe name without the \\\\.\\pipe\\ prefix refused");
        return "";
    }
    std::string name(pipe_name + prefix_length);
    bool valid = !name.empty() && name.size() <= kMaxNameLength && name != "." && name != "..";
    for (char c : name) valid = valid && IsNameCharacter(c);
    if (!valid) {
        qlog::log(4, kModule, "pipe name refused: only letters, digits and {}-_. up to %zu characters",
                  kMaxNameLength);
        return "";
    }
    std::string folder = PipeFolder();
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        qlog::log(4, kModule, "socket path %s is too long", path.c_str());
        return "";
    }
    if (!CheckFolder(folder, create_folder)) return "";
    return path;
}

}  // namespace ipc::pipecourier
