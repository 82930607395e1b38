// Copying a file through a fixed buffer, keeping its date and time.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "datafile.h"
#include "faults.h"
#include "platform.h"

static CopyResult CopyFailed(int errorNumber, int indicator) {
    CopyResult result;
    result.ok = false;
    result.errorNumber = errorNumber;
    result.indicator = indicator;
    return result;
}

static CopyResult CopyFailedWithErrno(int errnoValue, int indicator, const std::string& hostPath = "") {
    return CopyFailed(ErrorNumberFromErrno(errnoValue, hostPath), indicator);
}

// Writes all of count bytes unless the disk takes fewer; false for a short
// write.  Other write failures leave errno set and return false as well.
static bool WriteAll(int fd, const char* bytes, size_t count, bool& shortWrite) {
    size_t written = 0;
    while (written < count) {
        ssize_t n = write(fd, bytes + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            shortWrite = (errno == ENOSPC || errno == EFBIG);
            return false;
        }
        if (n == 0) {
            shortWrite = true;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

CopyResult CopyFileContents(const std::string& sourcePath, const std::string& destinationPath,
                            int bufferSize) {
    FileKind kind;
    int in = OpenDataFile(sourcePath, O_RDONLY, kind);
    if (in < 0) return CopyFailedWithErrno(errno, 1, sourcePath);
    struct stat sourceInfo;
    if (fstat(in, &sourceInfo) != 0) {
        int saved = errno;
        close(in);
        return CopyFailedWithErrno(saved, 1);
    }

    if (destinationPath.empty()) {
        close(in);
        return CopyFailed(ErrBadFileName, 2);
    }
    int out = OpenDataFile(destinationPath, O_WRONLY | O_CREAT | O_TRUNC, kind);
    if (out < 0) {
        int saved = errno;
        close(in);
        return CopyFailedWithErrno(saved, 2, destinationPath);
    }

    std::vector<char> buffer(bufferSize > 0 ? bufferSize : 1024);
    for (;;) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int saved = errno;
            close(in);
            close(out);
            return CopyFailedWithErrno(saved, 2);
        }
        if (got == 0) break;
        bool shortWrite = false;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got), shortWrite)) {
            int saved = errno;
            close(in);
            close(out);
            if (shortWrite) {
                // A partly written copy is worse than none.
                unlink(destinationPath.c_str());
                return CopyFailed(ErrDiskFull, 2);
            }
            return CopyFailedWithErrno(saved, 2);
        }
    }

    struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    int timeFailure = futimens(out, times) == 0 ? 0 : errno;
    close(in);
    int closeFailure = close(out) == 0 ? 0 : errno;
    if (timeFailure != 0) return CopyFailedWithErrno(timeFailure, 2);
    if (closeFailure != 0) return CopyFailedWithErrno(closeFailure, 2);
    return CopyResult{};
}
