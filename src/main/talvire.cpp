// The door's spine: the command line, the start-up steps, the greeting,
// the menus and every way out.  Each way out ends with exit code 0: the BBS
// takes any other code as a broken door.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>

#include "calllog.h"
#include "link.h"
#include "platform.h"
#include "rip.h"
#include "screens.h"
#include "session.h"
#include "startup.h"
#include "talvire.h"
#include "toolbox.h"

SessionFacts Session;

// Error numbers of faults that only the machine itself reports.
constexpr int ErrDivisionByZero = 11;
constexpr int ErrInternal = 51;

// A fault whose handling itself hangs (a crash inside the allocator, say)
// still ends the run, after this many seconds.
constexpr unsigned FaultWatchdogSeconds = 3;
constexpr size_t FaultStackBytes = 256 * 1024;

// ------------------------------------------------------------ fault routes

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
    ErrorHandler(number, LocUnknown);
}

static void OnTerminate() {
    int number = ErrInternal;
    if (std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc&) {
            number = ErrOutOfMemory;
        } catch (...) {
        }
    }
    ErrorHandler(number, LocUnknown);
}

static void OnOutOfMemory() { ErrorHandler(ErrOutOfMemory, LocUnknown); }

void InstallErrorHandler() {
    // The handlers run on a stack of their own, so that a stack overflow
    // reaches them too.  It lives as long as the process, so it is static
    // storage rather than an allocation that is never given back.
    alignas(16) static char faultStackBytes[FaultStackBytes];
    stack_t faultStack {};
    faultStack.ss_sp = faultStackBytes;
    faultStack.ss_size = FaultStackBytes;
    sigaltstack(&faultStack, nullptr);

    // SA_NODEFER: a second fault while the first is handled reaches the
    // handler again (and ErrorHandler ends at once) instead of killing us.
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signalNumber, &action, nullptr);

    std::set_terminate(OnTerminate);
    std::set_new_handler(OnOutOfMemory);
}

void ErrorHandler(int errorNumber, int location) {
    // A fault while ending: give the sysop's terminal back once more if we
    // can, and go.
    if (++Session.FaultsOnTheWayOut > 1) {
        if (Session.FaultsOnTheWayOut == 2) ConsoleRestore();
        _exit(0);
    }
    ConsolePrintLine(" An ERROR Occurred --" + SignedNumberForm(errorNumber));
    ConsolePrintLine(" online " + SignedNumberForm(location));
    // As every other way out, leave no file of the scan behind; this road
    // may run in a signal handler, so only the names kept ready are used.
    EndRunningProgram();
    RemoveScratchPaths();
    if (Session.PortOpened) ClosePort();
    LogEnd("error " + DecimalText(errorNumber) + " location " + DecimalText(location));
    EndProgram();
}

void EndProgram() {
    ConsoleRestore();
    // Whatever fails while the process winds down (a destructor, an atexit
    // routine) must not print fault lines after the door has ended.
    if (Session.FaultsOnTheWayOut == 0) Session.FaultsOnTheWayOut = 1;
    std::exit(0);
}

void HaltWithCode(const std::string& code) {
    LogEnd("halt " + code);
    ConsoleColour(7, 0);
    ConsolePrintLine(" Program halted :" + code);
    // Long enough for the sysop to read it.
    TickDelay(54);
    EndProgram();
}

// ------------------------------------------------------------ command line

// The arguments, joined with single spaces, stand for the DOS command tail.
static std::string CommandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; i++) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    size_t first = tail.find_first_not_of(' ');
    return first == std::string::npos ? "" : tail.substr(first);
}

// Word 1 is the node number or configuration path, word 2 the door code or
// DOOR; words after those are ignored.
static void SplitCommandLine(const std::string& tail) {
    std::string text = UpperCaseLetters(UpperCaseLetters(tail));
    int position = 1;
    Session.NodeOrPath = NextWord(position, text, " ");
    if (!Session.NodeOrPath.empty()) Session.DoorCode = NextWord(position, text, " ");
}

// ------------------------------------------------------------ the session

static bool IsCatalogueMode() { return Session.DoorCode == "DOOR"; }

void StartSession() {
    ReadConfiguration();
    ReadDropFile();
    OpenCallerPort();
    if (!IsCatalogueMode()) LookUpDoor();
}

void EndSession() {
    RemoveTempFiles();
    TransmitText(Session.LineEnd + "!|*" + Session.LineEnd);
    ClosePort();
}

static void GreetCaller() {
    const std::string& end = Session.LineEnd;
    TransmitText(end + "!|*" + end + end);  // resets all RIP windows
    ConsoleClear();
    ConsolePrintLine("");
    ConsolePrintLine(std::string(" Starting Icon Scan.... version ") + TalvireVersionText);
    TransmitText(end + " Starting Icon Scan....  version " + TalvireVersionText + end);
}

void Main(int argc, char** argv) {
    InstallErrorHandler();
    PlatformStart();
    SplitCommandLine(CommandTail(argc, argv));
    LogStart();
    Session.ConfigFileName = DefaultConfigFileName;
    Session.FoundCount = 0;
    Session.MissingCount = 0;

    StartSession();

    Session.LineEnd = "\n\r";
    Session.Esc = "\x1b";
    GreetCaller();
    DetectRipTerminal();

    if (!IsCatalogueMode()) {
        LogDoorChosen();
        ScannerMenu();
    } else {
        do {
            DoorSelectionMenu();
            LogDoorChosen();
        } while (ScannerMenu() == 0);
    }

    ConsoleColour(7, 0);
    EndSession();
    LogEnd("normal");
    EndProgram();
}
