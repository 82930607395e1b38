// The fault road's platform part: the installed route, the guard against a
// fault on the way out, and the machine's own faults as signals, with the
// road a fatal signal takes in async-signal-safe calls alone.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "faults.h"
#include "platform.h"

static FaultRoute installedRoute = nullptr;
static volatile sig_atomic_t faultsOnTheWayOut = 0;

void InstallFaultRoute(FaultRoute route) { installedRoute = route; }

void RaiseError(int errorNumber, int location) {
    if (installedRoute != nullptr) installedRoute(errorNumber, location);
    BeginFaultRoad();
    fprintf(stderr, "error %d location %d\n", errorNumber, location);
    _exit(1);
}

void BeginFaultRoad() {
    faultsOnTheWayOut = faultsOnTheWayOut + 1;
    if (faultsOnTheWayOut == 1) return;
    if (faultsOnTheWayOut == 2) ConsoleRestore();
    _exit(0);
}

void MarkProgramEnding() {
    if (faultsOnTheWayOut == 0) faultsOnTheWayOut = 1;
}

// ------------------------------------------------ texts built beforehand
// Plain buffers, each with a flag that is clear while it is rewritten, so
// that a signal meanwhile never reads half a text.
namespace {

constexpr size_t FatalTextBytes = 256;
struct FatalSignalTexts {
    volatile sig_atomic_t ready = 0;
    int errorNumber = 0;
    char errorLine[FatalTextBytes];
    char locationLine[FatalTextBytes];
    char logEndReason[FatalTextBytes];
};
FatalSignalTexts fatalTexts[std::size(FatalSignalErrors)];

// The log's path (PATH_MAX) and the rest of its line; a caller's name may
// be long, and every byte may have been escaped as four.
constexpr size_t LogPathBytes = 4096;
constexpr size_t LogMiddleBytes = 16384;
volatile sig_atomic_t faultLogReady = 0;
char faultLogPath[LogPathBytes];
char faultLogMiddle[LogMiddleBytes];

void CopyText(char* into, size_t room, const std::string& text) {
    size_t length = text.size() < room ? text.size() : room - 1;
    memcpy(into, text.data(), length);
    into[length] = '\0';
}

void Fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

void KeepFatalSignalTexts(int errorNumber, const std::string& errorLine, const std::string& locationLine,
                          const std::string& logEndReason) {
    for (size_t i = 0; i < std::size(FatalSignalErrors); i++) {
        if (FatalSignalErrors[i] != errorNumber) continue;
        FatalSignalTexts& texts = fatalTexts[i];
        texts.ready = 0;
        Fence();
        texts.errorNumber = errorNumber;
        CopyText(texts.errorLine, sizeof texts.errorLine, errorLine);
        CopyText(texts.locationLine, sizeof texts.locationLine, locationLine);
        CopyText(texts.logEndReason, sizeof texts.logEndReason, logEndReason);
        Fence();
        texts.ready = 1;
    }
}

void KeepFaultLogLine(const std::string& logPath, const std::string& lineMiddle) {
    faultLogReady = 0;
    Fence();
    // A path or a line too long for the buffers is no line at all, rather
    // than a line cut short or a file of another name.
    if (logPath.empty() || logPath.size() >= LogPathBytes || lineMiddle.size() >= LogMiddleBytes) return;
    CopyText(faultLogPath, sizeof faultLogPath, logPath);
    CopyText(faultLogMiddle, sizeof faultLogMiddle, lineMiddle);
    Fence();
    faultLogReady = 1;
}

// --------------------------------------------------- the fatal-signal road
namespace {

void Append(char* line, size_t& length, size_t room, const char* text) {
    for (; *text != '\0' && length < room; text++) line[length++] = *text;
}

void WriteStandardError(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= (size_t)n;
    }
}

void AppendNumber(char* line, size_t& length, size_t room, int n) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 11);
    while (count > 0 && length < room) line[length++] = digits[--count];
}

// "error N location 0" for a program without the door's texts.
void ReportBareFault(int errorNumber) {
    char text[40];
    size_t length = 0;
    Append(text, length, sizeof text - 1, "error ");
    AppendNumber(text, length, sizeof text - 1, errorNumber);
    Append(text, length, sizeof text - 1, " location 0\n");
    text[length] = '\0';
    WriteStandardError(text);
}

}  // namespace

void AppendFaultLogLine(const char* endReason) {
    if (!faultLogReady) return;
    static char line[20 + LogMiddleBytes + FatalTextBytes + 2];
    LocalDateTimeNow(line);
    size_t length = strlen(line);
    size_t room = sizeof line - 1;
    Append(line, length, room, faultLogMiddle);
    Append(line, length, room, endReason);
    Append(line, length, room, "\n");
    int fd = open(faultLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return;
    ssize_t written;
    while ((written = write(fd, line, length)) < 0 && errno == EINTR) {
    }
    if (written > 0 && (size_t)written < length) {
        off_t end = lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (end >= written && fstat(fd, &st) == 0 && st.st_size == end) (void)!ftruncate(fd, end - written);
    }
    close(fd);
}

// A fault whose handling itself hangs (a crash inside the allocator, say)
// still ends the run, after this many seconds.
constexpr unsigned FaultWatchdogSeconds = 3;
constexpr size_t FaultStackBytes = 256 * 1024;

static void OnFaultWatchdog(int) { _exit(0); }

static const FatalSignalTexts* TextsFor(int errorNumber) {
    for (const FatalSignalTexts& texts : fatalTexts)
        if (texts.ready && texts.errorNumber == errorNumber) return &texts;
    return nullptr;
}

// A fatal signal: the program's state can no longer be trusted, but the
// sysop still gets the two fault lines and the call log's end, the
// caller's port is put back and nothing the door started is left.
static void OnFatalSignal(int signalNumber, siginfo_t* info, void*) {
    struct sigaction watchdog {};
    watchdog.sa_handler = OnFaultWatchdog;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, nullptr);
    alarm(FaultWatchdogSeconds);

    int number = ErrInternal;
    if (signalNumber == SIGFPE)
        number = (info->si_code == FPE_INTDIV || info->si_code == FPE_FLTDIV) ? ErrDivisionByZero
                                                                                : ErrOverflow;
    BeginFaultRoad();
    const FatalSignalTexts* texts = TextsFor(number);
    if (texts == nullptr) {
        ReportBareFault(number);
        _exit(1);
    }
    ConsoleBeginReport();
    ConsolePrintLineBytes(texts->errorLine);
    ConsolePrintLineBytes(texts->locationLine);
    EndRunningProgramNow();
    RemoveScratchPaths();
    ClosePortNow();
    AppendFaultLogLine(texts->logEndReason);
    ConsoleRestore();
    _exit(0);
}

void RouteMachineFaults() {
    // The stack lives as long as the process, so it is static storage
    // rather than an allocation that is never given back.
    alignas(16) static char faultStackBytes[FaultStackBytes];
    stack_t faultStack {};
    faultStack.ss_sp = faultStackBytes;
    faultStack.ss_size = FaultStackBytes;
    sigaltstack(&faultStack, nullptr);

    // SA_NODEFER: a second fault while the first is handled reaches the
    // handler again (and the fault road ends at once) instead of killing us.
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
}
