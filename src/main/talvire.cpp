// The door's spine: the command line, the start-up steps, the greeting,
// the menus and every way out.  Each way out ends with exit code 0: the BBS
// takes any other code as a broken door.
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "callerlink.h"
#include "calllog.h"
#include "menus.h"
#include "platform.h"
#include "rip.h"
#include "session.h"
#include "startup.h"
#include "talvire.h"
#include "toolbox.h"

// ------------------------------------------------------------ fault routes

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

// The error handler's texts, shared with the fatal-signal road, which
// must have them built before any signal comes.
static std::string ErrorLine(int errorNumber) { return " An ERROR Occurred --" + SignedNumberForm(errorNumber); }
static std::string LocationLine(int location) { return " online " + SignedNumberForm(location); }
static std::string ErrorEndReason(int errorNumber, int location) {
    return "error " + DecimalText(errorNumber) + " location " + DecimalText(location);
}

void InstallErrorHandler() {
    InstallFaultRoute(ErrorHandler);
    for (int number : FatalSignalErrors)
        KeepFatalSignalTexts(number, ErrorLine(number), LocationLine(LocUnknown), ErrorEndReason(number, LocUnknown));
    RouteMachineFaults();
    std::set_terminate(OnTerminate);
    std::set_new_handler(OnOutOfMemory);
}

void ErrorHandler(int errorNumber, int location) {
    // A fault while ending: give the sysop's terminal back once more if we
    // can, and go.
    BeginFaultRoad();
    ConsoleBeginReport();
    ConsolePrintLine(ErrorLine(errorNumber));
    ConsolePrintLine(LocationLine(location));
    // As every other way out, leave no file of the scan behind.
    EndRunningProgram();
    RemoveScratchPaths();
    if (Session.PortOpened) ClosePort();
    LogEnd(ErrorEndReason(errorNumber, location));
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
