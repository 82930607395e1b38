// Text files, one whole line at a time.
//
// A DOS text line ends at CR, and one LF right after it belongs to the same
// line end.  Files written on Linux (DOOR.SYS from several BBSes, anything a
// sysop edits) end their lines with LF alone, so a lone LF ends a line too,
// taking one CR right after it.  CR LF files read exactly as on DOS.  NUL
// bytes are dropped; the last line needs no end; reading a line when none
// is left is error 62.  Lines written end with CR LF.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "datafile.h"
#include "faults.h"
#include "platform.h"

namespace {

constexpr size_t ReadBlock = 1024;

// Makes at least one unread byte available unless the file is at its end.
bool HaveByte(TextFile& file, int location) {
    if (file.position < file.buffer.size()) return true;
    if (file.endOfFile || file.fd < 0) return false;
    file.buffer.resize(ReadBlock);
    file.position = 0;
    for (;;) {
        ssize_t n = read(file.fd, &file.buffer[0], ReadBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) PlatformFault(errno, location);
        file.buffer.resize((size_t)n);
        if (n == 0) file.endOfFile = true;
        return n > 0;
    }
}

void WriteAll(int fd, const std::string& bytes, int location) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) PlatformFault(errno, location);
        if (n == 0) PlatformFault(ENOSPC, location);
        p += n;
        left -= (size_t)n;
    }
}

}  // namespace

void OpenTextForReading(TextFile& file, const std::string& dosName, int location) {
    file = TextFile{};
    std::string path = HostPath(dosName);
    FileKind kind;
    int fd = OpenDataFile(path, O_RDONLY, kind);
    if (fd < 0) PlatformFault(errno, location, path);
    file.fd = fd;
    RememberOpenFile(fd);
}

void TextFromBytes(TextFile& file, const std::string& bytes) {
    file = TextFile{};
    file.buffer = bytes;
    file.endOfFile = true;
}

bool TextAtEnd(TextFile& file, int location) { return !HaveByte(file, location); }

std::string ReadTextLine(TextFile& file, int location) {
    if (!HaveByte(file, location)) RaiseError(ErrInputPastEnd, location);
    std::string line;
    while (HaveByte(file, location)) {
        char c = file.buffer[file.position++];
        if (c == '\r' || c == '\n') {
            char partner = c == '\r' ? '\n' : '\r';
            if (HaveByte(file, location) && file.buffer[file.position] == partner) file.position++;
            break;
        }
        if (c != '\0') line += c;
    }
    return line;
}

void CreateTextFile(TextFile& file, const std::string& dosName, int location) {
    file = TextFile{};
    std::string path = HostPath(dosName);
    FileKind kind;
    int fd = OpenDataFile(path, O_WRONLY | O_CREAT | O_TRUNC, kind);
    if (fd < 0) PlatformFault(errno, location, path);
    file.fd = fd;
    file.endOfFile = true;
    RememberOpenFile(fd);
}

void WriteTextLine(TextFile& file, const std::string& line, int location) {
    if (file.fd < 0) PlatformFault(EBADF, location);
    WriteAll(file.fd, line + "\r\n", location);
}

void CloseTextFile(TextFile& file) {
    if (file.fd >= 0) {
        ForgetOpenFile(file.fd);
        close(file.fd);
    }
    file = TextFile{};
}
