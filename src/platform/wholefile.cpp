// A whole file read at once, for the readers that report what they found
// instead of ending the door: the failure comes back as the error number
// that the faulting routines (textfile.cpp, recordfile.cpp) raise for it.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile.h"
#include "platform.h"

int ReadHostFileBytes(const std::string& hostPath, std::string& bytes, WholeFileAccess access, FileKind& kind) {
    bytes.clear();
    int flags = access == WholeFileAccess::ReadWriteCreate ? O_RDWR | O_CREAT : O_RDONLY;
    int fd = OpenDataFile(hostPath, flags, kind);
    if (fd < 0) return errno;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    int failure = 0;
    char block[16384];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) break;
        bytes.append(block, static_cast<size_t>(n));
    }
    close(fd);
    if (failure != 0) bytes.clear();
    return failure;
}

int ReadFileBytes(const std::string& dosName, std::string& bytes, WholeFileAccess access) {
    std::string path = HostPath(dosName);
    FileKind kind;
    int failure = ReadHostFileBytes(path, bytes, access, kind);
    return failure == 0 ? 0 : ErrorNumberFromErrno(failure, path);
}
