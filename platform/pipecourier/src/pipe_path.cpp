// Maps pipe names onto sockets in a folder private to the user.
#include "pipe_path.h"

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

// The socket's name for a pipe name, or "" (logged) when the pipe name is refused.
std::string SocketName(const char* pipe_name) {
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
    return name;
}

}  // namespace

bool OpenPipePlace(const char* pipe_name, bool create_folder, PipePlace* place) {
    place->name = SocketName(pipe_name);
    if (place->name.empty()) return false;
    const std::string folder = PipeFolder();
    place->path = folder + "/" + place->name;
    place->folder = sockfolder::Folder::Open(folder, create_folder);
    if (place->folder.is_open()) return true;
    // A client finds no folder when nothing was ever served: it says so itself.
    if (create_folder || place->folder.error_number() != ENOENT)
        qlog::log(5, kModule, "%s", place->folder.error().c_str());
    return false;
}

std::string SocketPathForPipe(const char* pipe_name, bool create_folder) {
    PipePlace place;
    if (OpenPipePlace(pipe_name, create_folder, &place)) return place.path;
    // Without the folder a client hears at connect that nothing listens.
    const bool absent = !place.name.empty() && place.folder.error_number() == ENOENT;
    return !create_folder && absent ? place.path : "";
}

}  // namespace ipc::pipecourier
