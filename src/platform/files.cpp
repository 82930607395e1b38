// DOS file names on a POSIX file system, and the errors of file calls.
//
// Every name the door opens, tests, creates, deletes or runs passes through
// HostPath: "\" separates directories, a drive letter X: stands for the
// directory named by TALVIRE_DRIVE_X (without one the drive is dropped),
// and a component that does not exist as written is looked up without
// regard to case, as DOS would find it.  Names that nothing matches keep
// the rest as written, so a file to be created gets the name the door gave.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "faults.h"
#include "platform.h"

namespace {

std::vector<int> openFiles;

// The call log's open: O_NONBLOCK, so that a FIFO without a reader does not
// hold up the call.
constexpr int AppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); i++)
        if (b[i] == '\0' || FoldCase(a[i]) != FoldCase(b[i])) return false;
    return b[i] == '\0';
}

// The entry of dir that equals name without regard to case; the first in
// sorted order when several do; "" when none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::string best;
    while (dirent* entry = readdir(d)) {
        if (!SameIgnoringCase(name, entry->d_name)) continue;
        if (best.empty() || std::string(entry->d_name) < best) best = entry->d_name;
    }
    closedir(d);
    return best;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string MatchCase(const std::string& path) {
    std::string built = path[0] == '/' ? "/" : "";
    bool matching = true;  // once a component is missing, the rest cannot exist
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string candidate = Join(built, part);
        struct stat st {};
        if (matching && part != "." && part != ".." && lstat(candidate.c_str(), &st) != 0) {
            std::string found = FindIgnoringCase(built, part);
            if (!found.empty())
                candidate = Join(built, found);
            else
                matching = false;
        }
        built = candidate;
    }
    if (path.back() == '/' && (built.empty() || built.back() != '/')) built += '/';
    return built;
}

}  // namespace

std::string DriveSettingName(const std::string& dosName) {
    unsigned char first = dosName.empty() ? 0 : (unsigned char)dosName[0];
    if (dosName.size() < 2 || dosName[1] != ':' || (first | 0x20) < 'a' || (first | 0x20) > 'z') return "";
    return std::string("TALVIRE_DRIVE_") + (char)(first & ~0x20);
}

std::string HostPath(const std::string& dosName) {
    if (dosName.empty()) return "";
    std::string name = dosName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string variable = DriveSettingName(name);
    if (!variable.empty()) {
        std::string rest = name.substr(2);
        const char* root = getenv(variable.c_str());
        if (root && *root) {
            while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
            name = rest.empty() ? std::string(root) : Join(root, rest);
        } else {
            name = rest;
        }
        if (name.empty()) return ".";
    }
    return MatchCase(name);
}

std::string AbsoluteHostPath(const std::string& dosName) {
    std::string path = HostPath(dosName);
    if (path.empty() || path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return path;
    std::string here = cwd;
    free(cwd);
    return path == "." ? here : Join(here, path);
}

// DOS told a missing file from a missing directory on the way to it.
static bool DirectoryOfPathMissing(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return stat(hostPath.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

int DosErrorFromErrno(int e, const std::string& hostPath) {
    switch (e) {
    case ENOENT: return DirectoryOfPathMissing(hostPath) ? 3 : 2;  // path / file not found
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;  // path not found
    case EMFILE: case ENFILE: return 4;       // too many open files
    case EACCES: case EPERM: case EISDIR: return 5;  // access denied
    case EBADF: return 6;                     // invalid handle
    case ENOMEM: return 8;                    // not enough memory
    case ENOEXEC: return 11;                  // invalid format
    case ENODEV: case ENXIO: return 15;       // invalid drive
    case EBUSY: case ETXTBSY: return 32;      // sharing violation
    case EXDEV: return 17;                    // not the same device
    case EROFS: return 19;                    // write-protected disk
    case ENOSPC: case EDQUOT: case EFBIG: return 21;  // reported as disk full
    case ENOMEDIUM: return 21;                // drive not ready
    case EIO: return 31;                      // general failure (a device error)
    case EEXIST: return 80;                   // file exists
    default: return 31;
    }
}

int ErrorNumberFromErrno(int e, const std::string& hostPath) {
    // DOS reported these conditions through its critical-error handler, not
    // as a return code of the call: the program saw them by their own
    // numbers.
    switch (e) {
    case ENOSPC: case EDQUOT: case EFBIG: return ErrDiskFull;
    case EROFS: return ErrPermissionDenied;
    case ENOMEDIUM: return ErrDiskNotReady;
    case ENOMEM: return ErrOutOfMemory;
    case EIO: return ErrDeviceIo;
    default: break;
    }
    int dosError = DosErrorFromErrno(e, hostPath);
    // A general failure is what the critical-error handler gave for any
    // other device fault.
    if (dosError == 31) return ErrDeviceIo;
    return ErrorNumberFromDosError(dosError);
}

int ErrorNumberFromDosError(int dosError) {
    static const int DeviceErrors[14] = {64, 58, 61, 67, 62, 80, 81, 82, 83, 84, 73, 85, 86, 87};
    switch (dosError) {
    case 2: return 53;
    case 3: return 76;
    case 4: return 78;
    case 5: return 75;
    case 6: return 52;
    case 15: return 77;
    case 16: return 75;
    case 17: return 74;
    case 18: return 53;
    default:
        if (dosError >= 19 && dosError <= 32) return DeviceErrors[dosError - 19];
        return 127;
    }
}

void PlatformFault(int errnoValue, int location, const std::string& hostPath) {
    RaiseError(ErrorNumberFromErrno(errnoValue, hostPath), location);
}

int64_t FileLength(const std::string& dosName, int location) {
    std::string path = HostPath(dosName);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) PlatformFault(errno, location, path);
    return st.st_size;
}

int64_t FileModifiedTime(const std::string& dosName, int location) {
    std::string path = HostPath(dosName);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) PlatformFault(errno, location, path);
    return st.st_mtim.tv_sec;
}

void SetFileModifiedTime(const std::string& dosName, int64_t seconds, int location) {
    std::string path = HostPath(dosName);
    timespec times[2] = {{0, UTIME_OMIT}, {(time_t)seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) PlatformFault(errno, location, path);
}

// A file without write permission stands for the DOS read-only attribute:
// DOS refuses to delete such a file, and so does the door.
void DeleteFileNamed(const std::string& dosName, int location) {
    std::string path = HostPath(dosName);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) PlatformFault(errno, location, path);
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))
        PlatformFault(EACCES, location);
    if (unlink(path.c_str()) != 0) PlatformFault(errno, location, path);
}

bool IsFileAt(const std::string& hostPath) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

Claim ClaimNewFile(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        return Claim::Claimed;
    }
    return errno == EEXIST ? Claim::Taken : Claim::Failed;
}

Claim ClaimNewDirectory(const std::string& hostPath) {
    if (mkdir(hostPath.c_str(), 0777) == 0) return Claim::Claimed;
    return errno == EEXIST ? Claim::Taken : Claim::Failed;
}

void DiscardFile(const std::string& hostPath) { unlink(hostPath.c_str()); }

void RemoveDirectoryWithFiles(const std::string& hostPath) {
    if (DIR* dir = opendir(hostPath.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((hostPath + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(hostPath.c_str());
}

void AppendToFile(const std::string& name, const std::string& bytes) {
    int fd = open(name.c_str(), AppendFlags, 0666);
    if (fd < 0) return;
    // One write, so that lines from several writers never interleave.
    ssize_t written;
    while ((written = write(fd, bytes.data(), bytes.size())) < 0 && errno == EINTR) {
    }
    // A write cut short (a full disk) is taken back, so that a reader never
    // meets half a line: unless another writer has appended since.
    if (written > 0 && (size_t)written < bytes.size()) {
        off_t end = lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (end >= written && fstat(fd, &st) == 0 && st.st_size == end) (void)!ftruncate(fd, end - written);
    }
    close(fd);
}

int AppendWouldFail(const std::string& name) {
    int fd = open(name.c_str(), AppendFlags & ~O_CREAT);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    if (errno != ENOENT) return errno;
    // A missing file is created in its directory; a link to nothing makes
    // the file it names, in that one's directory.
    std::string created = name;
    char target[4096];
    ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string named(target, (size_t)length);
        size_t at = name.rfind('/');
        created = named[0] == '/' || at == std::string::npos ? named : name.substr(0, at + 1) + named;
    }
    struct stat st {};
    size_t slash = created.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : created.substr(0, slash);
    if (stat(directory.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

void RememberOpenFile(int fd) { openFiles.push_back(fd); }

void ForgetOpenFile(int fd) {
    auto at = std::find(openFiles.begin(), openFiles.end(), fd);
    if (at != openFiles.end()) openFiles.erase(at);
}

void CloseAllFiles() {
    for (int fd : openFiles) close(fd);
    openFiles.clear();
}
