/*
 * Keeps the last error code separately for each thread and translates errno values into Windows
 * codes.
 */
#include "win32/error.h"

#include <cerrno>

namespace {
thread_local DWORD g_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return g_last_error;
}
void SetLastError(DWORD error) {
    g_last_error = error;
}

namespace win32 {
DWORD ErrorFromErrno(int error_number) {
    // Callers pass errno before another library call can change it. Some handle a value themselves
    // first when the operation calls for a more specific code than this table gives.
    switch (error_number) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ERANGE:
        case ENAMETOOLONG:
            return ERROR_INSUFFICIENT_BUFFER;
        // EACCES and EPERM land here along with every errno not listed.
        default:
            return ERROR_ACCESS_DENIED;
    }
}
}  // namespace win32
