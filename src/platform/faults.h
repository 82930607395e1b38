// The fault road: the program's one numbering of errors and of the places
// they arise, and the way every unexpected fault reaches the door's error
// handler.
//
// The error handler belongs to the top of the program (it closes the
// caller's port, writes the call log, removes the scan's files), yet faults
// arise at every level, down to a failing read here in the platform.  So
// the top installs its handler as the fault route at start, and every lower
// level calls RaiseError, which never returns.
#pragma once

#include <string>

// Where a fault arose, printed by the error handler after " online ".
enum FaultLocation {
    LocUnknown = 0,
    LocMain = 1,
    LocConfiguration = 2,
    LocDropFile = 3,
    LocCatalogue = 4,
    LocPort = 5,
    LocLink = 6,
    LocDetect = 7,
    LocStatus = 8,
    LocDoorMenu = 9,
    LocScannerMenu = 10,
    LocDoorInfo = 11,
    LocScan = 12,
    LocDelivery = 13,
    LocIconFiles = 14,
    LocPlatform = 15,
};

// Error numbers, one numbering for the whole program.
enum ErrorNumber {
    ErrIllegalFunctionCall = 5,
    ErrOverflow = 6,
    ErrOutOfMemory = 7,
    ErrDivisionByZero = 11,
    ErrInternal = 51,
    ErrFileNotFound = 53,
    ErrDeviceIo = 57,
    ErrDiskFull = 61,
    ErrInputPastEnd = 62,
    ErrBadRecordNumber = 63,
    ErrBadFileName = 64,
    ErrPermissionDenied = 70,
    ErrDiskNotReady = 71,
    ErrPathFileAccess = 75,
    ErrPathNotFound = 76,
};

// The routine that ends the program on a fault; it never returns.
using FaultRoute = void (*)(int errorNumber, int location);
void InstallFaultRoute(FaultRoute route);

// Hands a fault to the installed route.  Without a route (a program that
// is not the door) the fault is written to standard error and the process
// ends with exit code 1: a fault is never a silent success.
[[noreturn]] void RaiseError(int errorNumber, int location);

// The route's first step.  It returns on the first fault; a later one (the
// route itself failing, or a fault after the orderly end has begun) ends
// the process at once with exit code 0, putting the sysop's terminal back
// once more.  Safe in a signal handler.
void BeginFaultRoad();
// The orderly end has begun: from now on a fault ends the process silently.
void MarkProgramEnding();

// Sends the machine's own faults down the fault road: a bad memory access,
// a bus error, an illegal instruction or an abort is error 51, an integer
// or floating division by zero 11, any other arithmetic fault 6, all at
// location 0.  The handlers run on a stack of their own (so that a stack
// overflow reaches them too); a fault whose handling itself hangs still
// ends the run, with exit code 0, after three seconds.
//
// A fatal signal cannot take the installed route: the program's state may
// be broken (a crash inside the allocator), and a signal handler may only
// make async-signal-safe calls.  So the handler takes a road of its own,
// the error handler's in system calls, on texts the door built beforehand
// (KeepFatalSignalTexts, KeepFaultLogLine): the two console lines
// (ConsolePrintLineBytes, also reported on standard error when no terminal
// shows the console), the outside program's group ended
// (EndRunningProgramNow), the scan's files removed (RemoveScratchPaths),
// the caller's line put back (ClosePortNow), the call log's end line
// (AppendFaultLogLine), the sysop's terminal put back, then _exit(0).
// Without the door's texts for the number (a program that is not the
// door) the handler writes "error N location 0" to standard error and
// ends with exit code 1.
void RouteMachineFaults();

// The error numbers a fatal signal can give.
inline constexpr int FatalSignalErrors[] = {ErrOverflow, ErrDivisionByZero, ErrInternal};
// The door's texts for a fatal signal that gives this error number: the two
// console lines and the reason for the call log's end line ("error 51
// location 0").  Each is kept up to 255 bytes.
void KeepFatalSignalTexts(int errorNumber, const std::string& errorLine, const std::string& locationLine,
                          const std::string& logEndReason);
// The call log's end line as the fatal-signal road writes it: the log's
// path, and the line's text from after its date and time up to the end
// reason (" node 1 \"JOHN CALLER\" end ").  An empty path: no log is kept.
// The call log keeps it up to date at every line it writes and whenever
// the node or the caller's name changes.
void KeepFaultLogLine(const std::string& logPath, const std::string& lineMiddle);
// Appends the kept line with the local date and time (LocalDateTimeNow)
// before it and the reason and a line end after it, in one write to the
// log opened for appending without waiting; a write cut short is taken
// back, as AppendToFile does.  Safe in a signal handler.
void AppendFaultLogLine(const char* endReason);
