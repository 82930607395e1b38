// Starts an outside program (the archiver, the protocol driver) and waits
// for it, the way DOS's load-and-execute did: the program file itself, no
// shell, no PATH search, this program's environment and standard handles.
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform.h"
#include "toolbox.h"

extern char** environ;

namespace {

constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosNotEnoughMemory = 8;
constexpr uint16_t DosInvalidFormat = 11;

// The command tail split on blanks.  DOS's 126-character limit is not
// applied: the names in a tail are absolute host paths, often longer.
std::vector<std::string> TailWords(const std::string& tail) {
    std::vector<std::string> words;
    std::string word;
    for (char c : tail) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

uint16_t DosErrorOfStart(int e, const std::string& path) {
    switch (e) {
    case ENOENT: {
        // A missing directory is "path not found", a missing file "file not found".
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st {};
            if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return DosPathNotFound;
        }
        return DosFileNotFound;
    }
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DosPathNotFound;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return DosAccessDenied;
    case ENOMEM: case EAGAIN: case E2BIG: return DosNotEnoughMemory;
    case ENOEXEC: return DosInvalidFormat;
    default: return DosAccessDenied;
    }
}

// Signals that the door handles or ignores come back to their defaults in
// the child; an ignored SIGPIPE would otherwise be inherited.
void PrepareAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Blocks until the child ends.  A hang-up from the BBS while it runs is
// passed on as SIGTERM, and the door still waits for the child to go.
int WaitForChild(pid_t child) {
    int pidfd = (int)syscall(SYS_pidfd_open, child, 0);
    bool passedOn = false;
    for (;;) {
        if (HangUpSignalled() && !passedOn) {
            kill(child, SIGTERM);
            passedOn = true;
        }
        if (pidfd >= 0) {
            pollfd p[2] = {{pidfd, POLLIN, 0}, {HangUpSignalFd(), POLLIN, 0}};
            int n = (passedOn || p[1].fd < 0) ? 1 : 2;
            if (poll(p, n, -1) < 0 && errno != EINTR) {
                close(pidfd);
                pidfd = -1;
            }
            if (pidfd >= 0 && !(p[0].revents & POLLIN)) continue;
        }
        int status = 0;
        pid_t done = waitpid(child, &status, 0);
        if (done == child) {
            if (pidfd >= 0) close(pidfd);
            return status;
        }
        if (done < 0 && errno != EINTR) {
            if (pidfd >= 0) close(pidfd);
            return 0;  // not our child any more: nothing to report
        }
    }
}

}  // namespace

uint16_t RunProgram(const std::string& program, const std::string& tail) {
    PlatformStart();
    std::string path = HostPath(program);
    if (path.empty()) return DosFileNotFound;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return DosErrorOfStart(errno, path);
    if (S_ISDIR(st.st_mode)) return DosAccessDenied;

    std::vector<std::string> words = TailWords(tail);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    PrepareAttributes(attributes);
    ConsoleSuspend();
    pid_t child = 0;
    int failed = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        ConsoleResume();
        return DosErrorOfStart(failed, path);
    }
    int status = WaitForChild(child);
    ConsoleResume();

    if (WIFSIGNALED(status)) return (uint16_t)(256 * 1 + WTERMSIG(status));  // as a Ctrl-C end
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return (uint16_t)code;
}
