// The process-wide part of the platform: how the BBS's hang-up reaches the
// door.  The BBS sends SIGHUP when the caller leaves and SIGTERM when it
// ends the door; either one only raises a flag and writes one byte into a
// pipe, so that a wait blocked in poll wakes at once and the door can take
// its orderly road out (the one a lost carrier takes).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform.h"

static volatile sig_atomic_t hangUpFlag = 0;
static int signalPipe[2] = {-1, -1};
static bool started = false;

static void OnHangUpSignal(int signalNumber) {
    int savedErrno = errno;
    if (hangUpFlag == 0) hangUpFlag = signalNumber;
    if (signalPipe[1] >= 0) {
        char byte = 1;
        (void)!write(signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

static void AtExitRestore() { ConsoleRestore(); }

void PlatformStart() {
    if (started) return;
    started = true;
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) signalPipe[0] = signalPipe[1] = -1;

    // No SA_RESTART: a blocking wait for an outside program must come back
    // with EINTR so that the door can pass the hang-up on to it.
    struct sigaction action {};
    action.sa_handler = OnHangUpSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // A caller who hangs up must never kill the door in the middle of a
    // write: the write fails and the door sees the hang-up instead.
    signal(SIGPIPE, SIG_IGN);

    // A BBS may start the door with SIGCHLD ignored, and that survives exec:
    // the kernel would then reap the outside programs itself and their exit
    // status would be lost to the wait.
    signal(SIGCHLD, SIG_DFL);

    atexit(AtExitRestore);
}

bool HangUpSignalled() {
    PlatformStart();
    return hangUpFlag != 0;
}

int HangUpSignalNumber() {
    PlatformStart();
    return hangUpFlag;
}

int HangUpSignalFd() {
    PlatformStart();
    return signalPipe[0];
}

std::string HangUpSignalName(int signalNumber) {
    if (signalNumber == SIGHUP) return "SIGHUP";
    if (signalNumber == SIGTERM) return "SIGTERM";
    return std::to_string(signalNumber);
}

// The sysop's limit on a caller who has walked away: TALVIRE_IDLE_LIMIT
// whole seconds without a key at any key wait end the call.  0: no limit.
// A limit of years is as good as none and is held there, so that counting
// it in milliseconds cannot overflow.
long IdleLimitSeconds() {
    constexpr long LongestLimit = 100000000;  // about three years
    const char* setting = std::getenv("TALVIRE_IDLE_LIMIT");
    if (setting == nullptr) return 0;
    char* end = nullptr;
    long seconds = std::strtol(setting, &end, 10);
    if (end == setting || *end != '\0' || seconds <= 0) return 0;
    return seconds > LongestLimit ? LongestLimit : seconds;
}
