// Record files: fixed-length records by number from 1, read and written
// in place.  A missing file is created empty.  Neither access takes a lock:
// every node reads the shared catalogue while others do, as on DOS, and the
// only file a door writes this way is its own scan copy, whose name it
// claimed.  ReadOnlyShared opens without write access, so that a catalogue
// the door's user may only read still lists.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile.h"
#include "faults.h"
#include "platform.h"

namespace {

off_t RecordOffset(RecordFile& file, int32_t number, int location) {
    if (number < 1 || file.recordLength <= 0) RaiseError(ErrBadRecordNumber, location);
    return (off_t)(number - 1) * file.recordLength;
}

}  // namespace

void OpenRecordFile(RecordFile& file, const std::string& dosName, int recordLength,
                    RecordAccess access, int location) {
    file = RecordFile{};
    int flags = (access == RecordAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CREAT;
    std::string path = HostPath(dosName);
    FileKind kind;
    int fd = OpenDataFile(path, flags, kind);
    if (fd < 0) PlatformFault(errno, location, path);
    file.fd = fd;
    file.recordLength = recordLength;
    RememberOpenFile(fd);
}

int32_t RecordCount(RecordFile& file, int location) {
    struct stat st {};
    if (fstat(file.fd, &st) != 0) PlatformFault(errno, location);
    if (file.recordLength <= 0) return 0;
    return (int32_t)(st.st_size / file.recordLength);
}

std::string ReadRecord(RecordFile& file, int32_t number, int location) {
    off_t offset = RecordOffset(file, number, location);
    std::string bytes((size_t)file.recordLength, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(file.fd, &bytes[got], bytes.size() - got, offset + (off_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) PlatformFault(errno, location);
        if (n == 0) break;  // past the end: the rest stays NUL
        got += (size_t)n;
    }
    return bytes;
}

void WriteRecord(RecordFile& file, int32_t number, const std::string& bytes, int location) {
    off_t offset = RecordOffset(file, number, location);
    std::string record = bytes;
    record.resize((size_t)file.recordLength, '\0');
    size_t put = 0;
    while (put < record.size()) {
        ssize_t n = pwrite(file.fd, record.data() + put, record.size() - put, offset + (off_t)put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) PlatformFault(errno, location);
        if (n == 0) PlatformFault(ENOSPC, location);
        put += (size_t)n;
    }
}

void CloseRecordFile(RecordFile& file) {
    if (file.fd >= 0) {
        ForgetOpenFile(file.fd);
        close(file.fd);
    }
    file = RecordFile{};
}
