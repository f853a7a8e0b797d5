// Unix stream sockets in a folder private to the user, at any depth: the folder is opened
// once and sockets in it are bound, reached and removed through that descriptor, so the
// length of the folder's path never decides whether a socket works (a socket address holds
// at most 107 bytes of path). Every call is thread-safe: the working folder is never changed.
#pragma once

#include <string>

namespace sockfolder {

// An opened private folder. Moves only; closes its descriptor when it goes.
class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens `path`, first creating it (mode 0700, only the last component) when `create`.
    // Refused unless it is a real folder (not a link) owned by this user that nobody else may
    // enter (no group or other bits): then the folder is not open and `error()` says why in
    // a sentence naming the folder. A folder that does not exist (and is not created) is
    // refused with errno ENOENT as `error_number()`.
    static Folder Open(const std::string& path, bool create);

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    int error_number() const { return errno_; }

    // Binds `socket_fd` (AF_UNIX) to `name` in the folder and gives the socket mode 0600.
    // `name` must not exist. Returns 0, or -1 with errno set.
    int Bind(int socket_fd, const std::string& name) const;
    // Connects `socket_fd` to the socket `name` in the folder; retried on EINTR. Returns 0,
    // or -1 with errno set: ENOENT when there is no such file, ECONNREFUSED when nobody
    // listens on it (a socket left by a process that ended), ENOTSOCK when it is no socket.
    int Connect(int socket_fd, const std::string& name) const;
    // Removes the file `name` from the folder; false (errno set) when it could not.
    bool Remove(const std::string& name) const;

  private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
    int errno_ = 0;
};

}  // namespace sockfolder
