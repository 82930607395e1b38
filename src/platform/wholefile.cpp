// A whole file read at once, for the readers that report what they found
// instead of ending the door: the failure comes back as the error number
// that the faulting routines (textfile.cpp, recordfile.cpp) raise for it.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

int ReadFileBytes(const std::string& dosName, std::string& bytes, WholeFileAccess access) {
    bytes.clear();
    std::string path = HostPath(dosName);
    int flags = access == WholeFileAccess::ReadWriteCreate ? O_RDWR | O_CREAT : O_RDONLY;
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return ErrorNumberFromErrno(errno, path);
    int error = 0;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        // A directory opens for reading on Linux; DOS refused it.
        if (S_ISDIR(st.st_mode)) error = ErrorNumberFromErrno(EACCES);
        if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    }
    char block[16384];
    while (error == 0) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = ErrorNumberFromErrno(errno);
        if (n <= 0) break;
        bytes.append(block, static_cast<size_t>(n));
    }
    close(fd);
    if (error != 0) bytes.clear();
    return error;
}
