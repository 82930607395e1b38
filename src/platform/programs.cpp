// Starts an outside program (the archiver, the protocol driver) and waits
// for it, the way DOS's load-and-execute did: the program file itself, no
// shell, no PATH search, this program's environment and standard handles,
// except that nothing it writes reaches the caller's line unasked.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "linewatch.h"
#include "platform.h"

extern char** environ;

namespace {

// The outside program being waited for, for the fault road; 0 when none.
volatile sig_atomic_t runningChild = 0;
// The terminal whose foreground it was given, -1 when none.
volatile sig_atomic_t runningTerminal = -1;

constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosNotEnoughMemory = 8;
constexpr uint16_t DosInvalidFormat = 11;
// The program ran, but how it ended is unknown: reported as a critical-error
// end (termination kind 2), so that it can never read as a good run.
constexpr uint16_t DosStatusLost = 256 * 2;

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
// the child; an ignored SIGPIPE would otherwise be inherited.  The program
// leads a process group of its own, so that whatever it starts in turn (a
// script's commands, sz under a wrapper) is told to end with it.
void PrepareAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// The door's controlling terminal while the door has it in the foreground
// (a getty's line, or the sysop's terminal), as one of the descriptors it
// holds; -1 when it has none.  A program in a process group of its own
// must be given that terminal's foreground, or its first read there (or a
// change of the terminal's modes) would stop it.
int ForegroundTerminal() {
    for (int fd : {OpenLineFd(), (int)STDIN_FILENO, (int)STDOUT_FILENO, (int)STDERR_FILENO})
        if (fd >= 0 && isatty(fd) && tcgetpgrp(fd) == getpgrp()) return fd;
    return -1;
}

// Takes the terminal's foreground back once the program's group is done;
// the door is in the background until then, so SIGTTOU is held off.
void TakeForegroundBack(int terminal) {
    if (terminal < 0) return;
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(terminal, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// A program told to end on a hang-up gets this long before SIGKILL.
constexpr int KillGraceMilliseconds = 5000;
// Without a pidfd the child's end makes no poll event: look this often.
constexpr int ReapWatchMilliseconds = 100;

void LimitTimeout(int& timeout, long ms) {
    if (ms < 0) ms = 0;
    if (timeout < 0 || ms < timeout) timeout = (int)ms;
}

// What the program writes where it would reach the caller: kept for the
// call log through a pipe, at most this much of it.
constexpr size_t KeptTextLimit = 16384;

// A pipe from the program: the text it writes where it would reach the
// caller, or its report channel (with the record it has begun).
struct Pipe {
    int read = -1, write = -1;
    std::string partial;
};

// Hands take() what the pipe holds now.  True when the pipe has come to its
// end (every writer gone): it is then closed, so that the wait does not wake
// for it again.
template <typename Take>
bool TakeFromPipe(Pipe& pipe, Take take) {
    char bytes[4096];
    while (pipe.read >= 0) {
        ssize_t n = read(pipe.read, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            close(pipe.read);
            pipe.read = -1;
            return true;
        }
        take(bytes, (size_t)n);
    }
    return false;
}

void TakeText(Pipe& pipe, std::string& text) {
    TakeFromPipe(pipe, [&](const char* bytes, size_t n) {
        size_t room = text.size() < KeptTextLimit ? KeptTextLimit - text.size() : 0;
        text.append(bytes, n < room ? n : room);
    });
}

// A record longer than this is no record of a known kind: dropped.
constexpr size_t LongestRecord = 4096;

// Hands each whole line of the report channel to the handler, and at the
// channel's end a last line without its LF too.
void TakeReports(Pipe& pipe, void (*onReport)(const std::string&)) {
    bool ended = TakeFromPipe(pipe, [&](const char* bytes, size_t n) {
        for (size_t i = 0; i < n; i++) {
            if (bytes[i] != '\n') {
                if (pipe.partial.size() <= LongestRecord) pipe.partial += bytes[i];
                continue;
            }
            if (pipe.partial.size() <= LongestRecord) onReport(pipe.partial);
            pipe.partial.clear();
        }
    });
    if (ended && !pipe.partial.empty()) onReport(pipe.partial);
    if (ended) pipe.partial.clear();
}

void ClosePipe(Pipe& pipe) {
    if (pipe.read >= 0) close(pipe.read);
    if (pipe.write >= 0) close(pipe.write);
    pipe = Pipe{};
}

// The program's standard handles: input from /dev/null when asked, and each
// output handle that is the caller's line sent to the text pipe (when the
// text is kept) or to /dev/null instead.
void PrepareHandles(posix_spawn_file_actions_t& actions, const ProgramHandles& handles, Pipe& pipe) {
    if (handles.inputFromNull) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fd == STDOUT_FILENO && !handles.outputToo) continue;
        if (!IsCallersLine(fd)) continue;
        if (handles.keepText && pipe.write < 0) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) pipe = Pipe{ends[0], ends[1], ""};
        }
        if (pipe.write >= 0)
            posix_spawn_file_actions_adddup2(&actions, pipe.write, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
}

// The lowest descriptor number from 3 up that nothing uses now and that is
// not `taken` (one already given to the program): the program gets the
// caller's line and its report channel there.
int FreeDescriptor(int taken = -1) {
    for (int fd = 3;; fd++)
        if (fd != taken && fcntl(fd, F_GETFD) < 0 && errno == EBADF) return fd;
}

// The report channel, when the program is to have one: the pipe's write
// end goes to a free descriptor in the program.  -1 there when none.
int PrepareReport(posix_spawn_file_actions_t& actions, const ProgramHandles& handles, int lineInProgram,
                  Pipe& pipe) {
    int ends[2];
    if (!handles.onReport || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    pipe.read = ends[0];
    pipe.write = ends[1];
    int inProgram = FreeDescriptor(lineInProgram);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, inProgram);
    return inProgram;
}

// The door's line handed over: the descriptor it is on in the program (the
// door's own, where it is inherited anyway), -1 when the program gets none.
int PrepareLine(posix_spawn_file_actions_t& actions, int16_t port) {
    int lineFd = OpenLineFd();
    if (port <= 0 || lineFd < 0) return -1;
    int flags = fcntl(lineFd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) return lineFd;
    int inProgram = FreeDescriptor();
    posix_spawn_file_actions_adddup2(&actions, lineFd, inProgram);
    return inProgram;
}

// The door's environment, with what the program is handed: the setting of
// the port it is told names the line's descriptor, a telnet line also says
// what the client agreed to, and TALVIRE_REPORT names the report channel.
std::vector<std::string> ProgramEnvironment(int16_t port, int lineInProgram, int reportInProgram) {
    const std::string reportSetting = "TALVIRE_REPORT=", agreedSetting = "TALVIRE_TELNET_AGREED=";
    std::vector<std::string> replaced = {reportSetting}, added;
    if (lineInProgram >= 0) {
        std::string portSetting = PortSettingName(port) + "=";
        replaced.push_back(portSetting);
        replaced.push_back(agreedSetting);
        added.push_back(portSetting + "fd:" + std::to_string(lineInProgram));
        std::string agreed = LineTelnetAgreement();
        if (!agreed.empty()) added.push_back(agreedSetting + agreed);
    }
    if (reportInProgram >= 0) added.push_back(reportSetting + "fd:" + std::to_string(reportInProgram));
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; e++) {
        std::string entry = *e;
        bool kept = true;
        for (const std::string& name : replaced) kept = kept && entry.compare(0, name.size(), name) != 0;
        if (kept) environment.push_back(entry);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

struct ChildEnd {
    int status = 0;
    bool statusLost = false;  // waitpid failed: nothing is known of how it ended
};

// Sleeps in one poll on the child's pidfd, the hang-up signal pipe and the
// caller's line (for a hang-up only) until the child has ended.  A hang-up
// of either kind tells the child to end (SIGTERM, then SIGKILL after the
// grace time), and the wait goes on until it has: the door never leaves a
// program running on a line it is giving back.
ChildEnd WaitForChild(pid_t child, Pipe& text, Pipe& report, ProgramHandles& handles) {
    int pidfd = (int)syscall(SYS_pidfd_open, child, 0);
    long killAt = -1;  // set once the child has been told to end
    bool killed = false;
    bool lineGone = false;
    ChildEnd end;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            end.status = status;
            break;
        }
        if (done < 0 && errno != EINTR) {
            end.statusLost = true;
            break;
        }
        long now = MonotonicMilliseconds();
        if (killAt < 0 && (lineGone || HangUpSignalled())) {
            kill(-child, SIGTERM);
            killAt = now + KillGraceMilliseconds;
        }
        if (killAt >= 0 && !killed && now >= killAt) {
            kill(-child, SIGKILL);
            killed = true;
        }

        pollfd p[5];
        int n = 0;
        int timeout = -1;
        if (pidfd >= 0) p[n++] = {pidfd, POLLIN, 0};
        if (text.read >= 0) p[n++] = {text.read, POLLIN, 0};
        if (report.read >= 0) p[n++] = {report.read, POLLIN, 0};
        else LimitTimeout(timeout, ReapWatchMilliseconds);
        int lineSlot = -1;
        if (killAt < 0) {
            if (HangUpSignalFd() >= 0) p[n++] = {HangUpSignalFd(), POLLIN, 0};
            short events = 0;
            int watch = -1;
            int lineFd = LineHangUpWatch(events, watch);
            if (lineFd >= 0) {
                lineSlot = n;
                p[n++] = {lineFd, events, 0};
            }
            if (watch >= 0) LimitTimeout(timeout, watch);
        } else if (!killed) {
            LimitTimeout(timeout, killAt - now);
        }
        if (poll(p, n, timeout) < 0 && errno != EINTR && pidfd >= 0) {
            close(pidfd);  // from now on the child is looked for by the clock
            pidfd = -1;
            continue;
        }
        if (killAt < 0) lineGone = LineHungUpAfterWatch(lineSlot >= 0 ? p[lineSlot].revents : 0);
        TakeText(text, handles.text);
        TakeReports(report, handles.onReport);
    }
    TakeText(text, handles.text);
    TakeReports(report, handles.onReport);
    if (pidfd >= 0) close(pidfd);
    return end;
}

// What the program left running in its group when it ended (a command a
// script put in the background, a child it did not wait for) is told to
// end too, SIGKILL after the grace time: nothing the door started may go
// on holding the caller's line or the scan's files.
void EndLeftovers(pid_t group) {
    if (kill(-group, SIGTERM) != 0) return;  // none left
    long killAt = MonotonicMilliseconds() + KillGraceMilliseconds;
    while (kill(-group, 0) == 0) {
        if (MonotonicMilliseconds() >= killAt) {
            kill(-group, SIGKILL);
            return;
        }
        timespec pause{0, 20 * 1000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

uint16_t ExecuteProgram(const std::string& path, const std::vector<std::string>& words,
                        ProgramHandles& handles) {
    handles.text.clear();
    PlatformStart();
    if (path.empty()) return DosFileNotFound;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return DosErrorOfStart(errno, path);
    if (S_ISDIR(st.st_mode)) return DosAccessDenied;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    PrepareAttributes(attributes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The terminal is handed over first, while the child still holds it
    // where the door does.
    int terminal = ForegroundTerminal();
    if (terminal >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal);
    Pipe text;
    PrepareHandles(actions, handles, text);
    int lineInProgram = PrepareLine(actions, handles.linePort);
    Pipe report;
    int reportInProgram = PrepareReport(actions, handles, lineInProgram, report);
    std::vector<std::string> programEnvironment = ProgramEnvironment(handles.linePort, lineInProgram, reportInProgram);
    std::vector<char*> environment;
    for (std::string& entry : programEnvironment) environment.push_back(entry.data());
    environment.push_back(nullptr);
    // What the door has sent goes before anything the program sends.
    SendHeldTransmissions();
    ConsoleSuspend();
    pid_t child = 0;
    int failed = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int* end : {&text.write, &report.write}) {
        if (*end >= 0) close(*end);
        *end = -1;
    }
    if (failed != 0) {
        TakeForegroundBack(terminal);
        ClosePipe(text);
        ClosePipe(report);
        ConsoleResume();
        return DosErrorOfStart(failed, path);
    }
    runningTerminal = terminal;
    runningChild = child;
    ChildEnd end = WaitForChild(child, text, report, handles);
    EndLeftovers(child);
    runningChild = 0;
    runningTerminal = -1;
    TakeForegroundBack(terminal);
    ClosePipe(text);
    ClosePipe(report);
    ConsoleResume();

    // A status that the wait could not get is no proof of success.
    if (end.statusLost) return DosStatusLost;
    int status = end.status;
    if (WIFSIGNALED(status)) return (uint16_t)(256 * 1 + WTERMSIG(status));  // as a Ctrl-C end
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return (uint16_t)code;
}

void EndRunningProgram() {
    pid_t child = runningChild;
    if (child > 0) kill(-child, SIGTERM);
}

// A program told to end on the fatal-signal road gets this long before
// SIGKILL: the road itself has three seconds (faults.cpp).
constexpr long FaultKillGraceMilliseconds = 1000;
constexpr long FaultReapPollMilliseconds = 20;

void EndRunningProgramNow() {
    pid_t child = runningChild;
    if (child <= 0) return;
    runningChild = 0;
    kill(-child, SIGTERM);
    // The group is gone once no process is left in it; the program itself
    // stays a zombie of ours until it is reaped here.
    for (long waited = 0; kill(-child, 0) == 0; waited += FaultReapPollMilliseconds) {
        int status = 0;
        waitpid(child, &status, WNOHANG);
        if (kill(-child, 0) != 0) break;
        if (waited >= FaultKillGraceMilliseconds) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        timespec pause{0, FaultReapPollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
    TakeForegroundBack(runningTerminal);
    runningTerminal = -1;
}
