// Sockets are bound and reached through /proc/self/fd of the opened folder (or of the opened
// socket file), whose path is short whatever the depth of the folder.
#include "sockfolder/sockfolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace sockfolder {
namespace {

// Fills `address` with `path`; false when it does not fit (it always does for the short
// /proc paths built here, but a name may be long).
bool AddressOf(const std::string& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    // The comparison is >= because the terminating NUL must fit too: in the 108 bytes of sun_path
    // a path of 107 bytes passes and one of 108 is refused.
    if (path.size() >= sizeof(address->sun_path)) return false;
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel resolves such a path to whatever the descriptor refers to, so it works only in this
// process and only while `fd` stays open.
std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A name must be a single path component: a slash or ".." would let the *at calls below reach
// outside the folder.
bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= NAME_MAX && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

int BindTo(int socket_fd, const std::string& path) {
    sockaddr_un address;
    if (!AddressOf(path, &address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

}  // namespace

Folder::~Folder() {
    if (fd_ >= 0) close(fd_);
}

// Leaving -1 in `other` passes on ownership, so the descriptor is closed once, by the new object.
Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)),
      errno_(other.errno_) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this test, assigning a folder to itself would close its descriptor and then keep the
    // stale number.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        errno_ = other.errno_;
    }
    return *this;
}

Folder Folder::Open(const std::string& path, bool create) {
    Folder folder;
    folder.path_ = path;
    // Each refusal goes through here, so a folder that carries an error has no open descriptor.
    // `folder` is captured by reference, and returning it needs the explicit move because copying
    // is deleted.
    auto refuse = [&](int number, const std::string& why) {
        folder.errno_ = number;
        folder.error_ = why;
        if (folder.fd_ >= 0) close(folder.fd_);
        folder.fd_ = -1;
        return std::move(folder);
    };
    if (path.empty()) return refuse(ENOENT, "no socket folder given");
    // An existing entry is no failure here; it has to pass the same checks below as a new folder.
    // errno is saved first since building the message may change it.
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int number = errno;
        return refuse(number, "cannot create the socket folder " + path + ": " + strerror(number));
    }
    folder.fd_ = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd_ < 0) {
        const int number = errno;
        if (number == ENOTDIR || number == ELOOP)
            return refuse(
                number, "socket folder " + path + " is not a folder of its own (a file or a link); refused");
        return refuse(number, "cannot open the socket folder " + path + ": " + strerror(number));
    }
    struct stat st {};
    // The checks run on the opened descriptor, not on the path, so they hold for the very folder
    // used later even if the path is replaced meanwhile. Mode 0750 is refused, as 0750 & 077
    // leaves 050.
    if (fstat(folder.fd_, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return refuse(EACCES,
                      "socket folder " + path +
                          " is not a private folder of this user (it must belong to the user, mode 0700); "
                          "refused");
    }
    return folder;
}

int Folder::Bind(int socket_fd, const std::string& name) const {
    if (fd_ < 0 || !ValidName(name)) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    const std::string direct = ProcPath(fd_) + "/" + name;
    // With descriptor 5 the prefix "/proc/self/fd/5/" takes 16 bytes, so names of up to 91 bytes
    // are bound directly.
    if (direct.size() < sizeof(sockaddr_un{}.sun_path)) {
        if (BindTo(socket_fd, direct) != 0) return -1;
        fchmodat(fd_, name.c_str(), 0600, 0);
        return 0;
    }
    // A name too long even for the short path: bound under a short name of this process,
    // then renamed into place (a bound socket is found by its file, whatever its name).
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart and the atomic counter keeps threads apart: the first
    // such call in process 1234 uses "~bind.1234.1".
    const std::string temporary = "~bind." + std::to_string(getpid()) + "." + std::to_string(++counter);
    unlinkat(fd_, temporary.c_str(), 0);  // left by an ended process of the same id
    if (BindTo(socket_fd, ProcPath(fd_) + "/" + temporary) != 0) return -1;
    fchmodat(fd_, temporary.c_str(), 0600, 0);
    // RENAME_NOREPLACE makes the rename fail if `name` exists, as a direct bind would; EEXIST
    // becomes EADDRINUSE so both ways report the same error. errno is saved because unlinkat may
    // overwrite it.
    if (renameat2(fd_, temporary.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) != 0) {
        const int number = errno == EEXIST ? EADDRINUSE : errno;
        unlinkat(fd_, temporary.c_str(), 0);
        errno = number;
        return -1;
    }
    return 0;
}

int Folder::Connect(int socket_fd, const std::string& name) const {
    if (fd_ < 0 || !ValidName(name)) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    // O_PATH yields a handle on the socket file without connecting to it, so the address below is
    // short however long the name is. With O_NOFOLLOW a link is opened as itself and then fails
    // the socket test.
    const int target = openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0) return -1;
    struct stat st {};
    if (fstat(target, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        close(target);
        errno = ENOTSOCK;
        return -1;
    }
    sockaddr_un address;
    AddressOf(ProcPath(target), &address);
    int rc;
    do {
        rc = connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    const int number = errno;
    // `target` must stay open until connect is done, because the address names this descriptor.
    // close may change errno, hence the saved copy.
    close(target);
    errno = number;
    return rc;
}

bool Folder::Remove(const std::string& name) const {
    if (fd_ < 0 || !ValidName(name)) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return false;
    }
    return unlinkat(fd_, name.c_str(), 0) == 0;
}

}  // namespace sockfolder
