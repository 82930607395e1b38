// The fault road's platform part: the installed route, the guard against a
// fault on the way out, and the machine's own faults as signals.
#include <csignal>
#include <cstdio>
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

// A fault whose handling itself hangs (a crash inside the allocator, say)
// still ends the run, after this many seconds.
constexpr unsigned FaultWatchdogSeconds = 3;
constexpr size_t FaultStackBytes = 256 * 1024;

static void OnFaultWatchdog(int) { _exit(0); }

// A fatal signal: the program's state can no longer be trusted, but the
// sysop still gets the two fault lines and the caller's port is put back.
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
    RaiseError(number, LocUnknown);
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
