// Data files are regular files.  DOS opened a name on a disk as a file and
// refused a directory; a POSIX name can also be a FIFO (whose open waits for
// a writer for ever), a terminal (which an open can make the door's
// controlling terminal), a device such as /dev/zero (endless bytes) or a
// socket.  None of them is data the door can mean, so each is refused the
// way DOS refused a directory, before any open that could block or change
// the device, and once more on the open descriptor in case the name was
// swapped meanwhile.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile.h"
#include "platform.h"

namespace {

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    return FileKind::Other;
}

int Refused(FileKind& kind, FileKind found) {
    kind = found;
    errno = EACCES;
    return -1;
}

}  // namespace

FileKind FileKindAt(const std::string& hostPath) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) == 0) return KindOfMode(st.st_mode);
    int saved = errno;
    if ((saved == ENOENT || saved == ELOOP) && lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return FileKind::DanglingLink;
    errno = saved;
    return FileKind::Missing;
}

const char* FileKindText(FileKind kind) {
    switch (kind) {
    case FileKind::Missing: return "missing";
    case FileKind::Regular: return "a regular file";
    case FileKind::Directory: return "a directory";
    case FileKind::Fifo: return "a FIFO";
    case FileKind::Socket: return "a socket";
    case FileKind::CharacterDevice: return "a character device";
    case FileKind::BlockDevice: return "a block device";
    case FileKind::DanglingLink: return "a symbolic link to nothing";
    case FileKind::Other: break;
    }
    return "not a regular file";
}

int OpenDataFile(const std::string& hostPath, int flags, FileKind& kind) {
    bool creates = (flags & O_CREAT) != 0;
    // Two rounds at most: a file another node made between the look and
    // the exclusive create is looked at once more and then opened as found.
    for (int round = 0; round < 2; round++) {
        kind = FileKindAt(hostPath);
        bool nothingThere = kind == FileKind::Missing || (kind == FileKind::DanglingLink && !creates);
        if (kind != FileKind::Regular && !nothingThere) return Refused(kind, kind);
        int how = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        // A file is created only where no name stands, so that a link to
        // nothing that appears meanwhile is never followed to make its target.
        if (kind == FileKind::Missing && creates) how |= O_EXCL;
        int fd = open(hostPath.c_str(), how, 0666);
        if (fd < 0) {
            if (errno == EEXIST && (how & O_EXCL) && round == 0) continue;
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            close(fd);
            return Refused(kind, KindOfMode(st.st_mode));
        }
        kind = FileKind::Regular;
        int status = fcntl(fd, F_GETFL);
        if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
        return fd;
    }
    return Refused(kind, FileKind::DanglingLink);
}
