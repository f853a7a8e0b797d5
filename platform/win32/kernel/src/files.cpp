/*
 * Implements Windows file calls on POSIX ones. Paths go through ToNativePath first, and failures
 * become a last-error code with FALSE or an invalid handle value. Open files and directory
 * searches are kernel objects: they are registered with Insert, and later calls look them up by
 * handle and expected type. The hidden attribute lives only in a mutex-guarded set in this
 * process, which the attribute calls and DeleteFileA share, while free space can come from a
 * replaceable callback.
 */
#include "win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "objects.h"
#include "win32/error.h"
#include "win32/paths.h"
#include "win32/sync.h"

using win32::ToNativePath;

namespace {

std::mutex g_hidden_mutex;
// Entries are compared as exact strings, so a path must be spelled the same after ToNativePath to
// be found again.
std::set<std::string> g_hidden;  // native paths marked hidden
std::atomic<win32::DiskSpaceSource> g_disk_space_source{nullptr};

// Must directly follow the failed call, since any library call in between may change errno.
BOOL FailWithErrno() {
    SetLastError(win32::ErrorFromErrno(errno));
    return FALSE;
}

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Owns the descriptor: it is closed when the last reference to the object goes away, so nothing
// else may close it.
class FileObject : public win32::detail::KernelObject {
  public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override { close(fd); }
    const int fd;
};

// Copies the bytes of `source` into a newly created or truncated `target`.
bool CopyContents(const std::string& source, const std::string& target, bool fail_if_exists) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    if (fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        // info starts zeroed, so if fstat failed the directory test is false and the errno of
        // fstat is kept.
        int saved = S_ISDIR(info.st_mode) ? EACCES : errno;
        close(in);
        errno = saved;
        return false;
    }
    // Truncating the target would empty the source when both are one file.
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && existing.st_dev == info.st_dev &&
        existing.st_ino == info.st_ino) {
        close(in);
        // ETXTBSY is the signal that CopyFileA turns into a sharing violation, and EEXIST becomes
        // its file-exists error.
        errno = fail_if_exists ? EEXIST : ETXTBSY;
        return false;
    }
    // O_EXCL makes the existence check and the creation one step, so a target that appears after
    // the stat above is still not overwritten. The source's permission bits, reduced by the umask,
    // apply only to a newly created file.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
    int out = open(target.c_str(), flags, info.st_mode & 0777);
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return false;
    }
    char chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked, so the rest is sent again from done. If 65536
        // bytes were read and 40000 written, the next call sends 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    int saved = errno;
    close(in);
    // Some file systems report a write error only at close, so its result counts as part of the
    // copy.
    if (close(out) != 0) ok = false;
    if (!ok) {
        // A failed copy removes the target rather than leaving a truncated file.
        unlink(target.c_str());
        errno = saved ? saved : EIO;
    }
    return ok;
}

// A snapshot of the matches, taken when the search starts. Files created or removed later do not
// change what FindNextFileA returns, and next is the index of the entry it hands out.
class FindObject : public win32::detail::KernelObject {
  public:
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// The Unix epoch plus 1 s and 500 ns becomes 116444736000000000 + 10000000 + 5 ticks, split into
// low and high 32-bit halves.
FILETIME ToFileTime(const struct timespec& t) {
    // 100 ns intervals since 1601-01-01.
    uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string native = ToNativePath(pattern);
    size_t cut = native.rfind('/');
    std::string folder = cut == std::string::npos ? "." : native.substr(0, cut);
    // A pattern directly under the root, such as /x, leaves an empty folder name.
    if (folder.empty()) folder = "/";
    std::string wanted = cut == std::string::npos ? native : native.substr(cut + 1);
    // In Windows this pattern also matches names without a dot, while fnmatch would insist on one.
    if (wanted == "*.*") wanted = "*";
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    while (dirent* entry = readdir(dir)) {
        // With no flags a leading dot needs no special match, so * also returns the entries . and
        // .. as Windows does.
        if (fnmatch(wanted.c_str(), entry->d_name, 0) != 0) continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        // Skips entries that vanished since readdir and symbolic links whose target is gone.
        if (stat(path.c_str(), &info) != 0) continue;
        WIN32_FIND_DATAA item{};
        item.dwFileAttributes = GetFileAttributesA(path.c_str());
        item.ftCreationTime = ToFileTime(info.st_ctim);
        item.ftLastAccessTime = ToFileTime(info.st_atim);
        item.ftLastWriteTime = ToFileTime(info.st_mtim);
        uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
        item.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        item.nFileSizeLow = static_cast<DWORD>(size);
        snprintf(item.cFileName, sizeof(item.cFileName), "%s", entry->d_name);
        find->entries.push_back(item);
    }
    closedir(dir);
    // readdir gives no fixed order, so sorting ignoring case makes the listing predictable.
    std::sort(find->entries.begin(), find->entries.end(),
              [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
                  return strcasecmp(a.cFileName, b.cFileName) < 0;
              });
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    // Entry 0 was already returned through data, so FindNextFileA continues with the second.
    find->next = 1;
    HANDLE handle = win32::detail::Insert(find);
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
    auto find = win32::detail::FindAs<FindObject>(handle);
    if (!find || !data) return FailWith(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    if (find->next >= find->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // The type check keeps a handle of another kind, such as an open file, from being closed
    // through this call.
    if (!win32::detail::FindAs<FindObject>(handle)) return FailWith(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
}

DWORD GetFileAttributesA(LPCSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = ToNativePath(path);
    struct stat info {};
    if (stat(native.c_str(), &info) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32::ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Read-only reflects whether this process may write the path, not a stored flag.
    if (access(native.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    std::lock_guard lock(g_hidden_mutex);
    if (g_hidden.count(native)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    if (!path) return FailWith(ERROR_INVALID_PARAMETER);
    std::string native = ToNativePath(path);
    if (access(native.c_str(), F_OK) != 0) return FailWith(ERROR_FILE_NOT_FOUND);
    std::lock_guard lock(g_hidden_mutex);
    // Only the hidden bit is acted on, and leaving it out clears an earlier mark.
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        g_hidden.insert(native);
    else
        g_hidden.erase(native);
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
    if (!path || !*path) return FailWith(ERROR_PATH_NOT_FOUND);
    if (mkdir(ToNativePath(path).c_str(), 0777) != 0)
        return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32::ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    if (!path) return FailWith(ERROR_INVALID_PARAMETER);
    return rmdir(ToNativePath(path).c_str()) == 0 ? TRUE : FailWithErrno();
}

BOOL DeleteFileA(LPCSTR path) {
    if (!path) return FailWith(ERROR_INVALID_PARAMETER);
    std::string native = ToNativePath(path);
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a directory is removed as a link instead
    // of being refused.
    if (lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (unlink(native.c_str()) != 0) return FailWithErrno();
    std::lock_guard lock(g_hidden_mutex);
    // Without this, a new file created later at the same path would start out hidden.
    g_hidden.erase(native);
    return TRUE;
}

BOOL CopyFileA(LPCSTR source, LPCSTR target, BOOL fail_if_exists) {
    if (!source || !target) return FailWith(ERROR_INVALID_PARAMETER);
    if (!CopyContents(ToNativePath(source), ToNativePath(target), fail_if_exists != FALSE))
        return FailWith(errno == EEXIST    ? ERROR_FILE_EXISTS
                        : errno == ETXTBSY ? ERROR_SHARING_VIOLATION
                                           : win32::ErrorFromErrno(errno));
    return TRUE;
}

BOOL MoveFileA(LPCSTR source, LPCSTR target) {
    if (!source || !target) return FailWith(ERROR_INVALID_PARAMETER);
    std::string from = ToNativePath(source), to = ToNativePath(target);
    if (access(from.c_str(), F_OK) != 0) return FailWith(ERROR_FILE_NOT_FOUND);
    // rename would silently replace an existing target, so it is ruled out beforehand.
    if (access(to.c_str(), F_OK) == 0) return FailWith(ERROR_ALREADY_EXISTS);
    if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
    if (errno != EXDEV) return FailWithErrno();
    // Another file system: copy, then remove the original.
    if (!CopyContents(from, to, true)) return FailWithErrno();
    unlink(from.c_str());
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free) {
    std::string native = ToNativePath(folder && *folder ? folder : ".");
    uint64_t caller = 0, all = 0, free = 0;
    // Loaded once, so the pointer tested is the one called even if SetDiskSpaceSource runs at the
    // same time.
    if (auto source = g_disk_space_source.load()) {
        if (!source(native.c_str(), &caller, &all, &free)) return FailWith(ERROR_PATH_NOT_FOUND);
    } else {
        struct statvfs info {};
        if (statvfs(native.c_str(), &info) != 0)
            return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32::ErrorFromErrno(errno));
        // f_bavail leaves out blocks reserved for privileged users, while f_bfree includes them.
        // Counts are in f_frsize units: 1000 blocks of 4096 make 4096000 bytes.
        caller = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
        all = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
        free = static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
    }
    if (free_to_caller) free_to_caller->QuadPart = caller;
    if (total) total->QuadPart = all;
    if (total_free) total_free->QuadPart = free;
    return TRUE;
}

// The unnamed parameters, among them the share mode and the file flags, have no effect.
HANDLE CreateFileA(LPCSTR path, DWORD access_mode, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (!path || !*path || !(access_mode & (GENERIC_READ | GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    if ((access_mode & GENERIC_READ) && (access_mode & GENERIC_WRITE))
        flags |= O_RDWR;
    else
        flags |= (access_mode & GENERIC_WRITE) ? O_WRONLY : O_RDONLY;
    std::string native = ToNativePath(path);
    // Has to be read before open, which may create the file, because the final last-error value
    // depends on it.
    bool existed = ::access(native.c_str(), F_OK) == 0;
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    // open would accept a directory for reading, so directories are refused here.
    if (stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(native.c_str(), flags, 0666);
    if (fd < 0) {
        // When the call was allowed to create the file, ENOENT means its folder is missing;
        // otherwise the file itself may be.
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS
                     : errno == ENOENT && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING
                         ? ERROR_PATH_NOT_FOUND
                         : win32::ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The new object owns fd from here on, so the failure branch needs no close: dropping the
    // object does it.
    HANDLE handle = win32::detail::Insert(std::make_shared<FileObject>(fd));
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // The last error is set on success too, so callers can tell an existing file that was opened
    // or truncated from a new one.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return handle;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void*) {
    auto object = win32::detail::FindAs<FileObject>(file);
    if (!object) return FailWith(ERROR_INVALID_HANDLE);
    if (written) *written = 0;
    const char* p = static_cast<const char*>(data);
    DWORD done = 0;
    // Repeats until all bytes are written. On failure, written holds the part that did get
    // through.
    while (done < size) {
        ssize_t n = write(object->fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = done;
            return FailWithErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

// Makes one successful read at most, so the count can be below size. End of file is success with a
// count of 0.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read_count, void*) {
    auto object = win32::detail::FindAs<FileObject>(file);
    if (!object) return FailWith(ERROR_INVALID_HANDLE);
    ssize_t n;
    do {
        n = read(object->fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (read_count) *read_count = n > 0 ? static_cast<DWORD>(n) : 0;
    return n < 0 ? FailWithErrno() : TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
    auto object = win32::detail::FindAs<FileObject>(file);
    struct stat info {};
    if (!object || fstat(object->fd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    // A size of 5368709120 bytes gives high 1 and a returned low half of 1073741824.
    if (high) *high = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = win32::detail::FindAs<FileObject>(file);
    if (!object) return FailWith(ERROR_INVALID_HANDLE);
    return fsync(object->fd) == 0 ? TRUE : FailWithErrno();
}

int _access(const char* path, int mode) {
    if (!path) return -1;
    int how = F_OK;
    // Bit 2 asks for write and bit 4 for read permission, so 6 needs both and 0 tests existence
    // only.
    if (mode & 2) how |= W_OK;
    if (mode & 4) how |= R_OK;
    return access(ToNativePath(path).c_str(), how) == 0 ? 0 : -1;
}

namespace win32 {
// Passing null restores the statvfs figures.
void SetDiskSpaceSource(DiskSpaceSource source) {
    g_disk_space_source = source;
}
}  // namespace win32
